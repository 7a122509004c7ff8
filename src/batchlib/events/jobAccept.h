#pragma once

#include <cstdint>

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
