#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/comm/describedStruct.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/groupInfo.h"

// The head of a job information answer: how many job records follow, the
// hosts they name, named lists, and the tables the callers build the texts
// of pending reasons from.

// A string-reference entry: a table number and (id, text) pairs.
typedef struct strRefPair {
    int id;
    char* text;
} strRefPair;
typedef struct StrRefTable {
    int number;
    int numPairs;
    struct strRefPair* pairs;
} StrRefTable;
int xdr_StrRefTable(XDR* xdrs, struct StrRefTable* table, struct VYRHeader* hdr);
unsigned xdrsize_StrRefTable(const struct StrRefTable* table);
// Releases the pairs' texts and the array (count 0); the entry stays.
void freeStrRefTable(struct StrRefTable* table);

// Reason ids and the message they share. Each id travels framed: 8 bytes.
typedef struct ReasonMsgConf {
    int reasonIdCnt;
    int* reasonIds;
    char* msg;
} ReasonMsgConf;
int xdr_ReasonMsgConf(XDR* xdrs, struct ReasonMsgConf* conf, struct VYRHeader* hdr);
unsigned xdrsize_ReasonMsgConf(const struct ReasonMsgConf* conf);

// A resource text and its message; local does not travel.
typedef struct ResourceMsgConf {
    char* rsrc;
    int local;
    char* msg;
} ResourceMsgConf;
int xdr_ResourceMsgConf(XDR* xdrs, struct ResourceMsgConf* conf, struct VYRHeader* hdr);
unsigned xdrsize_ResourceMsgConf(const struct ResourceMsgConf* conf);

enum { VY_JOB_HEAD_HOST = 64 };

// After a decode, jobIds and hostNames point into storage the whole process
// shares: the next decode reuses it and the release mode frees it, so one
// thread at a time decodes heads (Debug builds refuse a second one) and a
// caller copies what it keeps. Everything else is the head's own.
typedef struct jobInfoHead {
    int numJobs;
    int64_t* jobIds;
    int numHosts;
    char** hostNames;
    int numLists;
    char** listNames;
    int* listLengths;
    char*** listMembers;
    int numStrRefs;
    struct StrRefTable* strRefTable;
    // Negative on encode: the three tables do not travel.
    int numReasonMsgConf;
    struct ReasonMsgConf* reasonMsgConf;
    // Only entries with a message travel.
    int numRsrcMsgConf;
    struct ResourceMsgConf* rsrcMsgConf;
    struct extJobInfoHead ext;
} jobInfoHead;
// In free mode the head may be null: the shared storage alone is released.
int xdr_jobInfoHead(XDR* xdrs, struct jobInfoHead* head, struct VYRHeader* hdr);
// 4294967295 for a null head.
unsigned xdrsize_jobInfoHead(const struct jobInfoHead* head);

// The head and one number. A reply that ends after the head decodes with
// the number 0, as older masters send it. Decode allocates the head when
// the record has none; free releases it.
typedef struct jobInfoHeadExt {
    struct jobInfoHead* head;
    int number;
} jobInfoHeadExt;
int xdr_jobInfoHeadExt(XDR* xdrs, struct jobInfoHeadExt* rec, struct VYRHeader* hdr);
// The head, the user and host groups and one number, alike.
typedef struct jobInfoHeadGroups {
    struct jobInfoHead* head;
    struct groupInfoReply* groups;
    int number;
} jobInfoHeadGroups;
int xdr_jobInfoHeadGroups(XDR* xdrs, struct jobInfoHeadGroups* rec, struct VYRHeader* hdr);

// Debug builds: the head's shared decode storage is taken for the length of
// a decode or release and refused while another one holds it. Exposed so a
// test can hold it.
int jobInfoHeadStoreTake_(void);
void jobInfoHeadStoreGive_(void);
