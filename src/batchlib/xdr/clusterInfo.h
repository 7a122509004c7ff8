#pragma once

#include <rpc/xdr.h>

#include "batchlib/comm/hostRecords.h"
#include "batchlib/comm/msgHeader.h"

// The remote clusters the local cluster shares work with, as the cluster
// information query (request 24) asks for them and the master answers.

// The clusters asked about; no names asks for all.
typedef struct cInfoReq {
    int numClusters;
    char** clusters;
} cInfoReq;

// A pair of queues, local and remote, with the master's two figures.
typedef struct queuePairEnt {
    char* firstQueue;
    char* secondQueue;
    int integer1;
    int integer2;
} queuePairEnt;

// An application a remote cluster offers, with its key-value pairs (from
// version 27).
typedef struct rmbCluAppEnt {
    char* name;
    char* text;
    int numKvs;
    struct keyVal* kvs;
} rmbCluAppEnt;

typedef struct rmbCluInfoEnt {
    char* cluster;
    int numQueuePairs;
    struct queuePairEnt* queuePairs;
    // From version 17.
    int numApps;
    struct rmbCluAppEnt* apps;
} rmbCluInfoEnt;

typedef struct rmbCluInfoReply {
    int numClusters;
    struct rmbCluInfoEnt* clusters;
} rmbCluInfoReply;

// A name and a number of the extended reply's two lists.
typedef struct rmbCluTextNumber {
    char* name;
    int number;
} rmbCluTextNumber;

// The reply followed, from version 11, by a number and two lists.
typedef struct rmbCluInfoReplyExt {
    struct rmbCluInfoReply base;
    int number;
    int numFirst;
    struct rmbCluTextNumber* first;
    int numSecond;
    struct rmbCluTextNumber* second;
} rmbCluInfoReplyExt;

// The count and the names. Free releases the names and the array.
int xdr_cInfoReq(XDR* xdrs, struct cInfoReq* req);
int xdr_queuePairEnt(XDR* xdrs, struct queuePairEnt* pair);
// Name, text, then from version 27 the framed pairs; an older sender's
// entry has none. Texts must not be null on encode.
int xdr_rmbCluAppEnt(XDR* xdrs, struct rmbCluAppEnt* app, struct VYRHeader* hdr);
int xdr_rmbCluInfoEnt(XDR* xdrs, struct rmbCluInfoEnt* entry, struct VYRHeader* hdr);
// Decoding keeps the entry array process-wide and releases the one it kept
// at the next decode: a decoded reply is good until then, and free mode
// releases what its entries hold but leaves the array to that next decode.
// One thread at a time decodes cluster replies.
int xdr_rmbCluInfoReply(XDR* xdrs, struct rmbCluInfoReply* reply, struct VYRHeader* hdr);
int xdr_rmbCluTextNumber1(XDR* xdrs, struct rmbCluTextNumber* element, struct VYRHeader* hdr);
int xdr_rmbCluTextNumber2(XDR* xdrs, struct rmbCluTextNumber* element, struct VYRHeader* hdr);
// The base reply, then from version 11 the number and the two lists; an
// older sender's reply leaves them as the caller set them.
int xdr_rmbCluInfoReplyExt(XDR* xdrs, struct rmbCluInfoReplyExt* reply, struct VYRHeader* hdr);

unsigned xdrsize_rmbCluAppEnt(const struct rmbCluAppEnt* app);
unsigned xdrsize_rmbCluInfoReplyExt(const struct rmbCluInfoReplyExt* reply);
