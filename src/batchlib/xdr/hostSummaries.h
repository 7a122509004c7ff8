#pragma once

#include <rpc/xdr.h>

#include "batchlib/xdr/xdrConventions.h"

// Summaries of hosts that clusters joined by the multi-cluster feature
// exchange. Free mode releases everything and a failed decode leaves
// nothing behind; a failed encode changes nothing.

typedef struct pydNamedValue {
    char* name;
    float value;
} pydNamedValue;

typedef struct pydMegaHost {
    char* texts[3];
    int integers[3];
    int numNames1;
    char** names1;
    int numNames2;
    char** names2;
    int numNames3;
    char** names3;
    int numValued;
    struct pydNamedValue* valued;
    int numPairs;
    struct textPair* pairs;
} pydMegaHost;
// Texts 1 to 3, integers 1 to 3, the three name lists, the valued list
// (name and float each) and the pair list, each list a count and its items.
int xdr_pydMegaHost(XDR* xdrs, struct pydMegaHost* host, struct VYRHeader* hdr);
// 32 + t of every text and listed string + 4 per valued element.
unsigned int xdrsize_pydMegaHost(const struct pydMegaHost* host);

typedef struct pydMegaHostInfo {
    int numNames;
    char** names;
    int numHosts;
    struct pydMegaHost* hosts;
} pydMegaHostInfo;
// The names, then the summaries framed.
int xdr_pydMegaHostInfo(XDR* xdrs, struct pydMegaHostInfo* info, struct VYRHeader* hdr);
unsigned int xdrsize_pydMegaHostInfo(const struct pydMegaHostInfo* info);

typedef struct pydMegaHostInfoReply {
    struct pydMegaHostInfo* first;
    struct pydMegaHostInfo* second;
} pydMegaHostInfoReply;
// Decode allocates both records, even empty ones.
int xdr_pydMegaHostInfoReply(XDR* xdrs, struct pydMegaHostInfoReply* reply, struct VYRHeader* hdr);
unsigned int xdrsize_pydMegaHostInfoReply(const struct pydMegaHostInfoReply* reply);
