#pragma once

// The JOB_STATUS record of the batch event log: a job changed state. The
// record's reader and its further fields (resource usage, host entries, index
// ranges) join it here; the job event generators read only these, and callers
// without a log line fill a zeroed record ("jobStatusRec rec{};").
struct jobStatusRec {
    // The batch job number.
    int jobId;
    // The new status word; bit 0x20 the job exited, 0x40 it is done.
    int jStatus;
    int reason;
    int subreasons;
    float cpuTime;
    // The raw wait status of the job's end.
    int exitStatus;
    // The job-array element index (0 for a job that is no array element).
    int idx;
    int exitInfo;
};
