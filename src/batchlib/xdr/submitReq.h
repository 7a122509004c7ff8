#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "batchlib/base/confServices.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/recordCopies.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/xdr/xdrConventions.h"

// The job submission request and the records inside it: file transfers,
// requeue exit values, the network requirement, data requirement files and
// the hosts read from a host file.

// The transfer list's context of one file transfer: its place in the list and
// the request's long-string list, where a name too long for its field goes.
typedef struct xFileContext {
    int position;
    longStringList* list;
} xFileContext;

// Both names (bound 256; a longer one travels in the request's list as
// "position name" under id 8 or 9), the options and, from version 17, the
// element's own long-string list.
int xdr_xFile(XDR* xdrs, struct xFile* file, struct VYRHeader* hdr, void* context);

// The allocation of a job: a null record travels as a host count of 0 and
// decodes to null. Free mode does nothing; freeAllocHostInfo releases it.
int xdr_allocHostInfo(XDR* xdrs, struct allocHostInfo** info);

typedef struct requeueExitValue {
    int first;
    int exitValue;
    int third;
} requeueExitValue;
int xdr_requeueExitValue(XDR* xdrs, struct requeueExitValue* value, struct VYRHeader* hdr);

typedef struct requeue {
    int numValues;
    struct requeueExitValue* values;
} requeue;
// The count and that many framed values; free releases the array.
int xdr_requeue(XDR* xdrs, struct requeue* values, struct VYRHeader* hdr);

// Options, instances, protocol count and, with one protocol or more, the
// protocol list; free releases the list.
int xdr_networkReq(XDR* xdrs, struct networkReq* network, struct VYRHeader* hdr);

typedef struct dataFileSpec {
    int options;
    char* host;
    char* path;
    char* hash;
    int64_t size;
    time_t modTime;
} dataFileSpec;
int xdr_dataFileSpec(XDR* xdrs, struct dataFileSpec* spec);
int xdr_dataFileSpecRec_(XDR* xdrs, void* spec, struct VYRHeader* hdr);
// Releases the entries' texts and the array; the count becomes 0.
void freeDataFiles_(int* count, struct dataFileSpec** files);

enum {
    SUBMIT_RLIMITS = 12,
    // options3: the resize notification command and the job description set.
    SUB3_RESIZE_NOTIFY_CMD = 0x80000,
    SUB3_JOB_DESCRIPTION = 0x2000000,
    // The longest checkpoint directory a request may carry.
    SUBMIT_CHKPNT_DIR_MAX = 4095,
};

// A job submission. Every text is owned; the record's texts have the bounds
// of their wire fields (host names and the host specification 64, paths
// 256), longer paths travel in the long-string list.
typedef struct submitReq {
    unsigned int options;
    int options2;
    int options3;
    char* jobName;
    char* queue;
    int numAskedHosts;
    char** askedHosts;
    char* resReq;
    int rLimits[SUBMIT_RLIMITS];
    char* hostSpec;
    int numProcessors;
    char* dependCond;
    char* timeEvent;
    time_t beginTime;
    time_t termTime;
    int sigValue;
    char* homeDir;
    char* inFile;
    char* outFile;
    char* errFile;
    char* command;
    char* inFileSpool;
    char* commandSpool;
    time_t chkpntPeriod;
    char* chkpntDir;
    int reserved1;
    int nxf;
    struct xFile* xf;
    char* reservedBuf;
    char* fromHost;
    time_t submitTime;
    int umask;
    char* cwd;
    afsTokenList_ afsTokens;
    char* preExecCmd;
    char* mailUser;
    char* projectName;
    int reserved2;
    int maxNumProcessors;
    char* loginShell;
    char* reservedText1;
    char* userGroup;
    char* exceptList;
    int userPriority;
    char* rsvId;
    char* extsched;
    char* warningAction;
    int warningTimePeriod;
    char* jobGroup;
    char* sla;
    char* licenseProject;
    char* app;
    char* apsString;
    int opaqueLen;
    char* opaque;
    char* postExecCmd;
    int runtimeEstimation;
    char* requeueEValues;
    struct requeue requeueValues;
    int initChkpntPeriod;
    int migThreshold;
    char* notifyCmd;
    char* jobDescription;
    struct valuePairList* submitExt;
    int options4;
    int numClusters;
    char** clusters;
    char* reservedText2;
    int opaqueLen2;
    char* opaque2;
    char* cwd2;
    char* outDir;
    char* vmTemplate;
    char* vmPreemptAction;
    struct networkReq network;
    char* hostFile;
    struct allocHostInfo* allocHosts;
    int numDataFiles;
    struct dataFileSpec* dataFiles;
    char* dataUserGroup;
} submitReq;

// The whole request. Decode first releases what the record holds; a decoded
// request owns all of its lists, so any number of them may be alive at once.
// A failed decode leaves the record released.
int xdr_submitReq(XDR* xdrs, struct submitReq* req, struct VYRHeader* hdr);
// Job name, queue, submission host and submission time only.
int xdr_submitReq_short(XDR* xdrs, struct submitReq* req, struct VYRHeader* hdr);
// Releases everything the request holds and zeroes it.
void freeSubmitReq_(struct submitReq* req);
// The data of one of the request's length-and-data blocks (opaque and
// opaque2): freed and nulled; the length stays as it is. Null is accepted.
void freeDataBlock(char** data);
void freeDataBlock2(char** data);

// Whether a long-string list entry's id is a submission value pair the
// request decoder keeps.
int isSubmitValuePairId_(int id);

// The two-part form of the same request: fixed bounds for several texts (the
// pre- and post-execution commands 512), late fields sent only when their
// option bit is set, and no absolute priority, first opaque block, clusters,
// second reserved text, host file or allocated hosts (a decode leaves those
// as they were). Both halves share the long-string list.
int xdr_submitReqFirstHalf(XDR* xdrs, struct submitReq* req, struct VYRHeader* hdr,
                           longStringList* list);
int xdr_submitReqSecondHalf(XDR* xdrs, struct submitReq* req, struct VYRHeader* hdr,
                            longStringList* list);
int xdr_submitReqSplit(XDR* xdrs, struct submitReq* req, struct VYRHeader* hdr);

// Fields 88 and 89 of the job information record: every value pair of the
// job's request travels in a long-string list; decoding keeps the pair of
// id 1031 (field 88) or 1030 (field 89). Free codes an empty list.
struct jobInfoReply;
int xdr_submitExtValue1031(XDR* xdrs, struct jobInfoReply* job);
int xdr_submitExtValue1030(XDR* xdrs, struct jobInfoReply* job);
