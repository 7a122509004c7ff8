#pragma once

#include <rpc/xdr.h>

#include "batchlib/comm/describedStruct.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/keyValues.h"

// Guaranteed resource pools (request 135 and the service class reader) and
// the power policy records.

// A consumer of a pool: its name and five figures.
typedef struct guarConsumer {
    char* name;
    int integers[5];
} guarConsumer;

// The pool's described-structure extension (version 34, header flag bit 0).
typedef struct _extrainfo_gpoolent {
    char* admins;
} _extrainfo_gpoolent;
extern const structInfo _structinfo__extrainfo_gpoolent[];

// The header flag bit that says pool entries carry their extension.
enum { GPOOL_HDR_EXTENSION = 1 };

typedef struct guaranteedResourcePoolEnt {
    char* name;
    char* text2;
    int n1;
    char* text3;
    int n2to7[6];
    int numConsumers;
    struct guarConsumer* consumers;
    char* text4;
    char* text5;
    int numNames;
    char** names;
    int n8;
    int n9;
    int numSecondNames;
    char** secondNames;
    // From version 25.
    int numHosts;
    struct guarHost* hosts;
    int numNamed;
    char** namedNames;
    int* namedNumbers;
    int n10;
    // From version 34.
    struct _extrainfo_gpoolent extension;
} guaranteedResourcePoolEnt;

typedef struct guaranteedResourcePoolInfoReq {
    int numPools;
    char** pools;
    // From version 26; an older sender's request has none.
    char* text;
} guaranteedResourcePoolInfoReq;

typedef struct guaranteedPoolList {
    int numPools;
    struct guaranteedResourcePoolEnt* pools;
} guaranteedPoolList;

typedef struct powerPolicyNode {
    char* name;
    int numNames;
    char** names;
    char* text;
    int integers[5];
} powerPolicyNode;

typedef struct powerPolicyNodeList {
    int numNodes;
    struct powerPolicyNode* nodes;
} powerPolicyNodeList;

typedef struct powerPolicyReply {
    int number;
    int numLists;
    // One list when numLists is 1 or more.
    struct powerPolicyNodeList* list;
} powerPolicyReply;

int xdr_guarConsumer(XDR* xdrs, struct guarConsumer* consumer, struct VYRHeader* hdr);
// Encoding at 34 sets the header's extension flag; a decode at 34 reads the
// extension only under it. A failed decode releases everything it read.
// Free mode releases the entry whole, as releaseGuaranteedPoolEnt_ does.
int xdr_guaranteedResourcePoolEnt(XDR* xdrs, struct guaranteedResourcePoolEnt* pool,
                                  struct VYRHeader* hdr);
int xdr_guaranteedResourcePoolInfoReq(XDR* xdrs, struct guaranteedResourcePoolInfoReq* req,
                                      struct VYRHeader* hdr);
// The count and the framed pools; decoding allocates the array. No release
// work: the pools belong to the list's owner.
int xdr_guaranteedPoolList(XDR* xdrs, struct guaranteedPoolList* list, struct VYRHeader* hdr);
int xdr_powerPolicyNode(XDR* xdrs, struct powerPolicyNode* node, struct VYRHeader* hdr);
int xdr_powerPolicyNodeList(XDR* xdrs, struct powerPolicyNodeList* list, struct VYRHeader* hdr);
int xdr_powerPolicyReply(XDR* xdrs, struct powerPolicyReply* reply, struct VYRHeader* hdr);
int xdr_extrainfo_gpoolent(XDR* xdrs, struct _extrainfo_gpoolent* extension);

// Everything a pool entry holds, texts and arrays, each pointer cleared.
void releaseGuaranteedPoolEnt_(struct guaranteedResourcePoolEnt* pool);
// What a power policy reply holds, the list record included.
void releasePowerPolicyReply_(struct powerPolicyReply* reply);

unsigned xdrsize_guarConsumer(const struct guarConsumer* consumer);
unsigned xdrsize_guaranteedResourcePoolEnt(const struct guaranteedResourcePoolEnt* pool);
unsigned xdrsize_guaranteedPoolList(const struct guaranteedPoolList* list);
unsigned xdrsize_guaranteedResourcePoolInfoReq(const struct guaranteedResourcePoolInfoReq* req);
unsigned xdrsize_powerPolicyNode(const struct powerPolicyNode* node);
unsigned xdrsize_powerPolicyNodeList(const struct powerPolicyNodeList* list);
unsigned xdrsize_powerPolicyReply(const struct powerPolicyReply* reply);
unsigned xdrsize_extrainfo_gpoolent(const struct _extrainfo_gpoolent* extension);
