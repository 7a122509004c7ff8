#pragma once

#include "batchlib/xdr/recordCopies.h"
#include "batchlib/xdr/hostEntry.h"

// The batch host query (request 5) with its host-group summary, and the
// helpers that turn users' host lists into what requests carry: the job host
// file, word files, host selections of job queries, copies of host entries
// and an ordering of host names.

// Option bits of the host query that it reads itself.
enum {
    HOST_QUERY_SUMMARY = 0x8,
    HOST_QUERY_LOCAL_WITH_RESREQ = 0x80,
    HOST_QUERY_RESREQ = 0x200,
    HOST_QUERY_NON_INTERACTIVE = 0x800,
};
// The most characters of a host name a request may carry.
enum { HOST_QUERY_NAME_MAX = 62 };

// One record of the summary: a host group with its member hosts counted by
// status, or a host of no group (group null). The entry is a copy owned by
// the record (freeHostGroupSummaries releases it) that sums the members'
// job figures.
typedef struct hostGroupSummary {
    char* group;
    // Hosts with no tested status bit, then those with 0x1, any of 0x4171e
    // or 0x800000, 0x10, 0x20 and 0x40.
    int counters[6];
    struct batchHostInfoEnt host;
} hostGroupSummary;

// The plain form's result: the library's host entries of the last reply,
// valid until the next host query.
typedef struct hostInfoQueryResult {
    struct batchHostInfoEnt* hosts;
} hostInfoQueryResult;

// The query: names (required when the count is above 1; one known cluster
// among them asks that cluster's master for all its hosts), the count in and
// out, a resource requirement or null, options. Plain form: a new result
// record the caller frees; summary form (HOST_QUERY_SUMMARY): a new array of
// summaries (freeHostGroupSummaries). Null on failure with vyqerrno set; the
// count is -1 when a name was refused (the master's 23 or 251, which the
// query prints).
void* hostInfoQuery_(char** names, int* count, const char* resReq, int options);
// The plain form: the library's entries, or null.
struct batchHostInfoEnt* vyq_queryhosts(char** names, int* count, const char* resReq, int options);
struct batchHostInfoEnt* vyq_queryhostsSimple(char** names, int* count);
// Releases count summaries with their copies, and the array.
void freeHostGroupSummaries(struct hostGroupSummary* summaries, int count);

// A copy of the entry under the name (the source's when null): its own name,
// window text and per-index arrays; the other members are shared with the
// source. 0, or -1 with vyqerrno 55.
int copyHostInfo(struct batchHostInfoEnt* dst, const struct batchHostInfoEnt* src,
                 const char* name);
// Releases what copyHostInfo made.
void freeHostInfoCopy_(struct batchHostInfoEnt* copy);

// For qsort over host names (char*): names without "@" first; two with "@"
// by their cluster parts, then by the whole names.
int compareHostAtCluster_(const void* a, const void* b);

// A job's host file: lines of a host name and an optional positive slot
// count, "#" lines skipped, a host repeated on the next line adding its
// slots. The total of the slots with the record in *out, or -1: vyqerrno 35
// no path, 653 the file cannot be read, 654 a bad line (its number in
// *lineNum) or no host at all, 55 no memory.
int readHostFile(const char* path, struct allocHostInfo** out, int* lineNum);
// The slots of a record; 0 without hosts, -1 for none.
int allocHostSlotTotal_(const struct allocHostInfo* info);

// The first word of every line of the file, whole whatever its length, as
// a new array. Their number, or -1: vyqerrno 35, 54 no file, 52 no word,
// 55 no memory.
int readWordFile_(char*** words, const char* path);

// A job query's host selection: every word expanded; a known cluster among
// them goes to *cluster (and an empty *hostText), otherwise the hosts'
// official names, each followed by a blank, to *hostText. Does nothing
// unless the text is given and both outputs are null; vyqerrno on failure.
void expandHostSelection(const char* text, int* options, char** cluster, char** hostText);
