#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/describedStruct.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/jobInfoElements.h"
#include "batchlib/xdr/pendingReasons.h"
#include "batchlib/xdr/submitReq.h"

// One job's record in a job information answer. The numbered fields are
// carried without being interpreted. After a decode the integer list and the
// load-index pairs point into storage the whole process shares: the next
// decode reuses it and the coder's free mode releases it, so one thread at a
// time decodes records (Debug builds refuse a second one). Everything else
// the record owns is released by freeJobInfoReply_, never by the coder.

enum {
    VY_JOB_TEXT1 = 40,
    VY_JOB_NAME64 = 64,
    VY_JOB_GROUP_VALUES = 14,
};
// A first job id that was never set: refused on encode.
#define NOT_ENCODE_FIRST_JOB_ID ((int64_t)-1)

// A record attached to a job; the value travels as 32 bits.
typedef struct jobAttachedRec {
    int index;
    char* text;
    int userId;
    int64_t value;
    time_t time;
    int integer;
    char* userName;
} jobAttachedRec;

typedef struct jobInfoReply {
    int64_t jobId;
    int i1;
    int numIntList;
    int* intList;
    int i2;
    int i3;
    time_t t1;
    time_t t2;
    time_t t3;
    time_t t4;
    time_t t5;
    int i4;
    float f1;
    // Each text with room for 64 characters and a terminator.
    int numNames1;
    char** names1;
    int numLoadIdx;
    float* loadSched;
    float* loadStop;
    int i5;
    // The caller's buffer of 41 bytes.
    char* text1;
    int i6;
    int i7;
    char* text2;
    char* text3;
    char* text4;
    // The caller's request.
    struct submitReq* req;
    time_t t6;
    int i8;
    time_t t7;
    struct jRusage runRusage;
    int i9;
    struct KVPairList jruKVP;
    // 1 the full record, 2 the short form.
    int kind;
    char* text5;
    char* text6;
    int group[VY_JOB_GROUP_VALUES];
    unsigned short short1;
    int i10;
    int numAttached;
    struct jobAttachedRec** attached;
    int i11;
    char* text7;
    float f2;
    int i12;
    char* text8;
    char* text9;
    time_t t8;
    int numTextList;
    char** textList;
    float f3;
    float f4;
    float f5;
    int i13;
    int numRsrc;
    struct jobRsrcEntry* rsrc;
    int i14;
    int i15;
    time_t t9;
    time_t t10;
    int numNames2;
    char** names2;
    int numNames3;
    char** names3;
    char* text10;
    int i16;
    // Local: the form of the request the field query sends.
    int reqFormVersion;
    int numHostRusage;
    struct hRusage* hostRusage;
    int i17;
    int i18;
    time_t t11;
    char* text11;
    char* text12;
    char* text13;
    char* text14;
    char* text15;
    int64_t related1;
    char* text16;
    int64_t related2;
    struct jobTimedLists* timed;
    char* text17;
    int i19;
    int i20;
    int numTextNumber;
    struct jobTextNumber* textNumber;
    int numNamedSets;
    struct jobNamedSet* namedSets;
    char* text18;
    int i21;
    int numNames4;
    char** names4;
    int64_t firstJobId;
    int numPending;
    struct pendingReasonInfo* pending;
    struct estResults* est;
    int i22;
    int i23;
    int i24;
    char* text19;
    struct extJobInfoReply ext;
} jobInfoReply;

int xdr_jobInfoReply(XDR* xdrs, struct jobInfoReply* job, struct VYRHeader* hdr);
// The short form that follows the record kind 2.
int xdr_jobInfoReply_short(XDR* xdrs, struct jobInfoReply* job, struct VYRHeader* hdr);
// Releases everything the record owns but the caller's text buffer and
// request and the shared arrays; the pointers are nulled. For a caller
// whose request is a block of its own (a reader's store), which it
// releases with freeSubmitReq_.
void freeJobInfoReply_(struct jobInfoReply* job);
// The same and the request the record points to, which must be an
// allocated block: its contents are released, the block freed and the
// pointer nulled. Releasing twice is harmless; null is accepted.
void freeJobInfoReply(struct jobInfoReply* job);
// count names of at most 64 characters; decode gives each a buffer with room
// for 64 characters and a terminator, and a failed name releases them all.
int xdr_names64_(XDR* xdrs, char*** names, int count);
// A text list whose texts have room for 64 characters and a terminator:
// decode gives each text its own buffer; a failed text releases the list.
int xdr_name64List_(XDR* xdrs, int* count, char*** names);
// Releases the record's attached message records and their array; the count
// becomes 0.
void releaseJobAttached_(struct jobInfoReply* job);
// Debug builds: the shared decode storage, held for one decode or release.
int jobInfoReplyStoreTake_(void);
void jobInfoReplyStoreGive_(void);

// The encode buffer a record needs at the most.
unsigned xdrsize_jobInfoReply(const struct jobInfoReply* job);
// A counted name list: 8 + each name's string size + 12.
unsigned xdrsize_stringList12(int count, char* const* names);
