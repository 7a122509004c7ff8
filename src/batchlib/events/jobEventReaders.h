#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/events/eventLogFiles.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/jobIdIndex.h"
#include "batchlib/xdr/jobIdLists.h"

// Readers that follow a few wanted jobs through the event log, from the
// oldest rolled file to the current one, or through the job-data service.
// Wanted jobs come as parallel arrays: their ids (only the job number is
// compared), the cluster each was submitted in (empty or the local name for
// a local job; the whole array may be null), the local ids a forwarded job was
// found under, and the clusters as first given.

// Local ids of jobs (the wire's job id list); the caller makes room for
// sizeOfJobId entries.

// The room of a found list; raised by 100 each time a list grows.
extern int sizeOfJobId;
// Above 0: the move from rolled file 1 to the current file first looks for a
// log switch; -1 once it has.
extern int maxOpenFiles;
// The status-change time of the event file opened last, -1 when unknown.
extern int64_t lastEventFileCtime;

// 1 when the record of the type and body belongs to a wanted job (or cannot
// tell its job), 0 when not, -1 with vyqerrno 55 when a found list cannot grow.
int checkJobEventAndJobId(const char* body, int type, int count, const int64_t* jobIds,
                          char** clusters, struct jobIdList* found, char** clusterCopies);

// The next record of a wanted job in the open file, or from the service on
// the channel; null with vyqerrno 47 at the end, 46 for a refused line (the
// next call goes on after it), 54 or 55 when reading broke.
struct eventRec* vyqGetNextJobRecFromFile(FILE* file, int* lineCount, int count,
                                          const int64_t* jobIds, char** clusters,
                                          struct jobIdList* found, char** clusterCopies);
struct eventRec* vyqGetNextJobRecFromES(int chan, int* lineCount, int count, const int64_t* jobIds,
                                        char** clusters, struct jobIdList* found,
                                        char** clusterCopies);

// The next record of a wanted job across the cursor's files, older to newer,
// skipping rolled files without them when an index cursor is given and
// following log switches that happen meanwhile; from the service while
// quarvexFd is open. Null with vyqerrno 47 when none remains.
struct eventRec* vyqGetNextJobEvent(struct elogCursor* cursor, int* lineCount, int count,
                                    const int64_t* jobIds, struct jobIdIndexCursor* indexCursor,
                                    char** clusters, struct jobIdList* found, char** clusterCopies);
