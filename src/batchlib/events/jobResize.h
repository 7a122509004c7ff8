/*
 * Declares the records that describe the stages of resizing a job, with a reader that fills each
 * one from the body of a log line and a writer that prints it back. Readers and writers depend on
 * the same field order, since the values are told apart by position only. Records that hold
 * pointers own what a reader allocates for them, also after a failed read, and are emptied by
 * their free function. Newer fields may be absent from older lines, so callers should pass in a
 * zeroed record.
 */
#pragma once

#include <cstdint>
#include <cstdio>

#include "batchlib/xdr/affinityData.h"

// Job resize records: notification, release, cancel, resize and request.

struct jobResizeNotifyStartRec {
    int jobId;
    int idx;
    int notifyId;
    // Read from the line and then handed to the host expansion, so it describes resizeHosts as
    // expanded. A line with 0 here is refused.
    int numResizeHosts;
    char** resizeHosts;
    // Read from version 9.1 on; for older lines the caller's value stays.
    int flags;
    // Holds -1 when the line is older than 9.11.
    int nextStatusNo;
    int numResizeHosts4Slots;
    char** resizeHosts4Slots;
};

// Holds plain ints only, so it can be copied by assignment and has no free or copy function below;
// the same goes for jobResizeNotifyDoneRec.
struct jobResizeNotifyAcceptRec {
    int jobId;
    int idx;
    int notifyId;
    int resizeNotifyCmdPid;
    int resizeNotifyCmdPGid;
    int status;
    int nextStatusNo;
};

struct jobResizeNotifyDoneRec {
    int jobId;
    int idx;
    int notifyId;
    int status;
    int nextStatusNo;
};

struct jobResizeReleaseRec {
    int jobId;
    int idx;
    int reqId;
    int options;
    int userId;
    char* userName;
    char* resizeNotifyCmd;
    int numResizeHosts;
    char** resizeHosts;
    struct affinityJobData* affinity;
    int nextStatusNo;
    // May be 0, and then resizeHosts4Slots is not read.
    int numResizeHosts4Slots;
    char** resizeHosts4Slots;
};

struct jobResizeCancelRec {
    int jobId;
    int idx;
    int userId;
    char* userName;
    int nextStatusNo;
};

struct jobResizeRec {
    int jobId;
    int idx;
    int64_t startTime;
    int userId;
    // Stored inside the record, at most 59 characters and the terminator, while the other records
    // with a userName own it through a pointer.
    char userName[60];
    int resizeType;
    int64_t lastResizeStartTime;
    int64_t lastResizeFinishTime;
    int numExecHosts;
    char** execHosts;
    int numResizeHosts;
    char** resizeHosts;
    struct affinityJobData* affinity;
    char** allocSlots;
    int numAllocSlots;
    char** resizeSlots;
    int numResizeSlots;
    // When this is not 0, trigger must point to three ints, or writeJobResize reports a failure.
    int hasTrigger;
    // Three ints, or null.
    int* trigger;
};

struct jobResizeRequestRec {
    int jobId;
    int idx;
    int options;
    int userId;
    char* userName;
    char* resizeNotifyCmd;
    int min;
    int max;
    // Has to be on the line in every version, unlike the field of this name in the other records.
    int nextStatusNo;
};

void freeJobResizeNotifyStartRec_(struct jobResizeNotifyStartRec* rec);
void freeJobResizeReleaseRec_(struct jobResizeReleaseRec* rec);
void freeJobResizeCancelRec_(struct jobResizeCancelRec* rec);
void freeJobResizeRec_(struct jobResizeRec* rec);
void freeJobResizeRequestRec_(struct jobResizeRequestRec* rec);
int copyJobResizeNotifyStartRec_(struct jobResizeNotifyStartRec* dst,
                                 const struct jobResizeNotifyStartRec* src);
int copyJobResizeReleaseRec_(struct jobResizeReleaseRec* dst,
                             const struct jobResizeReleaseRec* src);
int copyJobResizeCancelRec_(struct jobResizeCancelRec* dst, const struct jobResizeCancelRec* src);
int copyJobResizeRec_(struct jobResizeRec* dst, const struct jobResizeRec* src);
int copyJobResizeRequestRec_(struct jobResizeRequestRec* dst,
                             const struct jobResizeRequestRec* src);

// Readers: 0, 46 (a text appended; none for a zero host count, which is
// logged, or an affinity text that does not parse), 55, or the result of
// the host-list expansion. Writers of the body and its line end: 0, or 54.
int readJobResizeNotifyStart(const char* body, struct jobResizeNotifyStartRec* rec);
int readJobResizeNotifyAccept(const char* body, struct jobResizeNotifyAcceptRec* rec);
int readJobResizeNotifyDone(const char* body, struct jobResizeNotifyDoneRec* rec);
int readJobResizeRelease(const char* body, struct jobResizeReleaseRec* rec);
int readJobResizeCancel(const char* body, struct jobResizeCancelRec* rec);
int readJobResize(const char* body, struct jobResizeRec* rec);
int readJobResizeRequest(const char* body, struct jobResizeRequestRec* rec);
int writeJobResizeNotifyStart(FILE* out, const struct jobResizeNotifyStartRec* rec);
int writeJobResizeNotifyAccept(FILE* out, const struct jobResizeNotifyAcceptRec* rec);
int writeJobResizeNotifyDone(FILE* out, const struct jobResizeNotifyDoneRec* rec);
int writeJobResizeRelease(FILE* out, const struct jobResizeReleaseRec* rec);
int writeJobResizeCancel(FILE* out, const struct jobResizeCancelRec* rec);
int writeJobResize(FILE* out, const struct jobResizeRec* rec);
int writeJobResizeRequest(FILE* out, const struct jobResizeRequestRec* rec);
