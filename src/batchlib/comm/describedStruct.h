#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

// The described-structure coder: records described by field tables travel
// with the sender's description of their types, each distinct object once,
// pointers as object numbers, so that a receiver with an older or newer
// description skips what it does not know.

// A primitive type: name, size in memory, XDR routine, fixed encoded size
// (-1 for a variable size) and the size function of a variable size.
typedef int (*complexPrimXdr_)(XDR* xdrs, void* value);
typedef int (*complexPrimSize_)(const void* value);
typedef struct primitiveInfo {
    const char* name;
    int memSize;
    complexPrimXdr_ xdr;
    int encodedSize;
    complexPrimSize_ sizeFn;
} primitiveInfo;

extern const primitiveInfo xdr_prim_float;
extern const primitiveInfo xdr_prim_time_t;
extern const primitiveInfo xdr_prim_string;
extern const primitiveInfo xdr_prim_long;
extern const primitiveInfo xdr_prim_int;
extern const primitiveInfo xdr_prim_opaque;

// Field kinds; a kind n >= 0 is a pointer to an array counted by field n.
enum {
    FIELDTYPE_ELEM = -1,
    FIELDTYPE_POINTER = -2,
    FIELDTYPE_END = -3,
};

// One entry of a structure's field table; the table ends with its end entry,
// whose offset is the structure's size.
typedef struct structInfo {
    int fieldNum;
    const char* name;
    int offset;
    int kind;
    const primitiveInfo* prim;
    const struct structInfo* nested;
} structInfo;

// The opaque primitive's record.
typedef struct OPAQUEDATA {
    int count;
    char* data;
} OPAQUEDATA;

// One row of a type table: the type's number, its fields as triples (field
// number, size code, referenced type) and the local description linked to it
// (none for a foreign type).
typedef struct complexTypeRow {
    int typeNum;
    int nFields;
    int* triples;
    const structInfo* sinfo;
    const primitiveInfo* prim;
} complexTypeRow;
typedef struct complexTypeTable {
    int count;
    complexTypeRow* rows;
} complexTypeTable;
// The row of a type number, or null.
complexTypeRow* complexTypeRowOf_(complexTypeTable* table, int typeNum);

// The object table of a record (opaque to callers).
typedef struct complexObjects complexObjects;

int xdr_complex(XDR* xdrs, void* record, const structInfo* root);
int xdr_complex2(XDR* xdrs, void* record, const structInfo* root, complexObjects* objects);
// The encoded size, -1 on failure; with a place for it, the object table is
// handed back for xdr_complex2 (released with freeComplexObjects_).
int xdrsize_complex2(void* record, const structInfo* root, complexObjects** objects);
int xdrsize_complex(void* record, const structInfo* root);
void freeComplexObjects_(complexObjects* objects);
void freeComplex_(void* record, const structInfo* root);
// The type table of a description: 0 with the count and the rows (released
// with freeMetadata_), or -1.
int createMetadata(const structInfo* root, int* count, complexTypeRow** rows);
void freeMetadata_(int count, complexTypeRow* rows);
int xdr_OPAQUEDATA_(XDR* xdrs, OPAQUEDATA* value);
int xdr_VAR_string(XDR* xdrs, char** text);
int xdrsize_strField_(const void* text);

// Records of the program's data described for the coder.
typedef struct KVPair {
    char* key;
    char* val;
} KVPair;
typedef struct queueKVP {
    int numkvs;
    KVPair* kvs;
} queueKVP;
typedef struct KVPairList {
    int numKVP;
    KVPair* array;
} KVPairList;
typedef struct proxyReq {
    int options;
    char* fromHost;
    char* fromIPaddrs;
    int fromPort;
    OPAQUEDATA* data;
} proxyReq;
extern const structInfo _structinfo_kvPairElem[];
extern const structInfo _structinfo_queueKVP[];
extern const structInfo _structinfo_KVPair[];
extern const structInfo _structinfo_proxyReq[];
// Why pending jobs wait, summed over the jobs asked: per reason its text,
// category, number of jobs, occurrences and whether it names candidates.
typedef struct pendingReasonSummary {
    char* reasonmsg;
    int reasoncategory;
    int pendjobsnum;
    int occurrence;
    int candidateflag;
} pendingReasonSummary;
// Four lists, each counted by the int before it.
typedef struct jobPendingSummary {
    int nMainreasons;
    struct pendingReasonSummary* mainreasons;
    int nHostreasons;
    struct pendingReasonSummary* hostreasons;
    int nCandidaterns;
    struct pendingReasonSummary* candidaterns;
    int nNoncandidaterns;
    struct pendingReasonSummary* noncandidaterns;
} jobPendingSummary;
// A job group request's later part: the group's new owner.
typedef struct _jgrpReqExt_t {
    int new_owner_id;
    char* new_owner;
} _jgrpReqExt_t;
extern const structInfo _structinfo__jgrpReqExt_t[];
extern const structInfo _structinfo_pendingReasonSummary[];
extern const structInfo _structinfo_jobPendingSummary[];
// The two counters a user entry's extended form carries.
extern const structInfo _structinfo__userInfoExt_t[];
// A job resize: the job, an option word, the least and most slots and the
// command that is told of the change.
typedef struct job_resize_request {
    long long jobId;
    int options;
    int min;
    int max;
    char* notifyCmd;
} job_resize_request;
extern const structInfo _structinfo_job_resize_request[];

// The extension of a job information head: the plan time and an option word
// whose bit 0 says that the extension travels.
typedef struct extJobInfoHead {
    time_t planTime;
    int options;
} extJobInfoHead;
extern const structInfo _structinfo_extJobInfoHead[];

// Fixed texts of 20 and 1024 bytes inside a described structure: a text that
// fills its field has no terminator there; a longer received text is cut.
extern const primitiveInfo xdr_prim_20char;
extern const primitiveInfo xdr_prim_1024char;
int xdr_20char(XDR* xdrs, void* field);
int xdr_1024char(XDR* xdrs, void* field);
int xdrsize_20char(const void* field);
int xdrsize_1024char(const void* field);

// The described extension of a job record: the estimate's origin, a future
// allocation and the GPUs allocated to the job. An empty array's pointer is
// null.
typedef struct jobAllocRsrc {
    char* host;
    char* rsrc;
    int amount;
    int numAff;
    char** aff;
} jobAllocRsrc;
typedef struct jobGpuBasic {
    char* model;
    int mtotal;
    int major_factor;
    int minor_factor;
    int avail_mem;
    int rsv_mem;
    char* socketid;
    int nvbits_ngpus;
    int nvbits_num_seg;
    int* nvbits_mask;
} jobGpuBasic;
typedef struct jobGpuExt {
    int jexcl;
    int mode;
    int temp;
    int ecc;
    int pstate;
    float ut;
    float mut;
    char status[20];
    char error[1024];
    int numRUN;
    int64_t* runJobIDs;
    int numSUSP;
    int64_t* suspJobIDs;
    int numPEND;
    int64_t* pendJobIDs;
} jobGpuExt;
typedef struct jobGpu {
    int id;
    struct jobGpuBasic* bdata;
    struct jobGpuExt* edata;
    int numkvs;
    struct KVPair* kvs;
    int ref;
} jobGpu;
typedef struct jobGpuTask {
    int taskid;
    int ngpus;
    struct jobGpu* gdata;
    int numkvs;
    struct KVPair* kvs;
} jobGpuTask;
typedef struct jobGpuHost {
    char* hostname;
    int flag;
    int ngpus;
    int memrsv;
    int num_task;
    struct jobGpuTask* tdata;
    int numkvs;
    struct KVPair* kvs;
} jobGpuHost;
typedef struct jobGpuAlloc {
    int num_hosts;
    struct jobGpuHost* hData;
} jobGpuAlloc;
typedef struct extJobInfoReply {
    int flag;
    int estRunTimeHow;
    int allocPriority;
    time_t allocStartTime;
    time_t allocFinishTime;
    int allocNumRsrc;
    struct jobAllocRsrc* allocRsrc;
    struct jobGpuAlloc* gpuAlloc;
} extJobInfoReply;
extern const structInfo _structinfo_extJobInfoReply[];
