#pragma once

#include "batchlib/base/sectionFile.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/conf/queueEntry.h"

// The small parsers of a Queue section's values. Each checks one value,
// writes what it accepts into the queue or the caller's cells, logs what it
// refuses (naming the calling reader, the file and the line) with vyqerrno 98
// unless said otherwise, and lets the reader carry on.

// "[default] maximum", each 1 to 2147483646; a refused number leaves its cell
// INT_MAX; a default above the maximum becomes the maximum. Always 0.
int parseDefaultMaxLimit(int* defLimit, int* limit, const char* fileName, int lineNum,
                         const char* reader, const char* keyword, const char* value);
// "[minimum [default]] maximum" (cut at "#"): 1 when set or empty, 0 after a
// message (vyqerrno left alone), -1 for a null value.
int parseTaskLimit(const char* value, queueInfoEnt* queue, const char* fileName, int lineNum,
                   const char* reader);
// The keyword row's value: y/yes sets the bit of attribute word 1, n/no
// clears it, anything else clears it after a message; no value does nothing,
// and an NQS queue takes none. The second form works on word 2.
void addBinaryAttributes(const char* fileName, int lineNum, queueInfoEnt* queue,
                         const keywordRow* row, int bit, const char* keyword);
void addBinaryAttributes2(const char* fileName, int lineNum, queueInfoEnt* queue,
                          const keywordRow* row, int bit, const char* keyword);
// MAX_RESERVE_TIME[n] of SLOT_RESERVE or RESOURCE_RESERVE, BACKFILL too: 0,
// or -1 after a message.
int getReserve(queueInfoEnt* queue, const char* fileName, int lineNum, const char* keyword,
               const char* value);
// [hours:]minutes[/host_spec] into seconds; a host specification other than
// the one in force is dropped with a message. A number outside 0 to 35791394,
// or a total past 2147483646 seconds, leaves -1. -1 for a null value, else 0.
int parseTimeLimit(const char* value, int* seconds, char** hostSpec, const char* specInForce,
                   const char* keyword, const queueInfoEnt* queue, const char* fileName,
                   int lineNum, const char* reader);
// PLAN: -1, -1 and INT_MAX first; 0 for n/no, 1 for y/yes or a fully read list
// of delay[0..525600], max_jobs[1..] and rsched_time[0..]; -1 otherwise.
int parsePlan(const char* value, int* delay, int* maxJobs, int* reschedTime);
// A CPU frequency with an optional unit GHz (the default), MHz or KHz, spelt
// so, in kHz: 0 when it is from 1 kHz to 1000 GHz; -1 when it is no number or
// zero, -2 when it is out of that range, the cell 0 then. A null text is 0
// with the cell 0.
int parseCpuFrequency(const char* text, int* kHz);
// Points *factor at the CPU factor of the host model, or else of the host of
// the host table, that the text names; the cell it points at is shared and
// overwritten by the next call, so copy the value at once. Nothing when the
// text is null, *factor is set or enable is 0. No match: a message, the text
// freed and nulled (DEFAULT_HOST_SPEC: the parameters' text too), vyqerrno 98.
void resolveHostSpec(char** hostSpec, float** factor, int isDefaultHostSpec, const char* fileName,
                     int lineNum, const char* reader, const vyInfo* info, int enable);
// SNDJOBS_TO (with preferences "cluster+N") or RCVJOBS_FROM: each word a
// queue@cluster or a cluster (for the queue itself), checked against the
// clusters the users reader was given; "allclusters" stands for each of them
// with option 0x2. A new text of the accepted entries, each followed by a
// blank, or null: none accepted (vyqerrno 98 when one was refused) or no
// memory (vyqerrno 55).
char* parseRemoteQ(const queueInfoEnt* queue, const char* value, const char* fileName, int lineNum,
                   const char* section, int options, int preference);
