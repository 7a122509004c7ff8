#pragma once

#include <cstdint>
#include <cstdio>

// JOB_ACCEPT: a job came in from another cluster.
struct jobAcceptRec {
    int jobId;
    int64_t remoteJid;
    char* cluster;
    int idx;
    int jobRmtAttr;
    char* dstCluster;
    int64_t dstJobId;
};

void freeJobAcceptRec_(struct jobAcceptRec* rec);
int copyJobAcceptRec_(struct jobAcceptRec* dst, const struct jobAcceptRec* src);

// The reader: 0, 46 (a text appended) or 55. The writer of the body and its
// line end: 0, or 54.
int readJobAccept(const char* body, struct jobAcceptRec* rec);
int writeJobAccept(FILE* out, const struct jobAcceptRec* rec);

struct eventRec;
// A whole JOB_NEW or JOB_ACCEPT line into the library's own record, valid
// until the next call; null (with vyqerrno 46, 55 or 45 for a bad header;
// unchanged for a body that does not read or another type).
struct eventRec* vyq_getnewjob_from_string(const char* line);
