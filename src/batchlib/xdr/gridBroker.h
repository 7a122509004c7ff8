#pragma once

#include <rpc/xdr.h>

#include "batchlib/xdr/xdrConventions.h"

// The replies of the grid broker queries: broker information entries and
// resource entries, each reply a count and its entries framed. Free mode
// releases everything and a failed decode leaves nothing behind.

typedef struct gridBrokerInfo {
    char* texts[5];
    // Integers 1 to 3, 4 and 5, and 6 to 11, at their places on the wire.
    int integers[11];
    int numFirst;
    char** first;
    int numSecond;
    char** second;
} gridBrokerInfo;
// Texts 1 to 5, integers 1 to 3, the first list, integers 4 and 5, the
// second list, integers 6 to 11.
int xdr_gridBrokerInfo(XDR* xdrs, struct gridBrokerInfo* entry, struct VYRHeader* hdr);
// 120 + r(text 1) + t of texts 2 to 5 and of every listed string.
unsigned int xdrsize_gridBrokerInfo(const struct gridBrokerInfo* entry);

typedef struct gridBrokerInfoReply {
    int count;
    struct gridBrokerInfo* entries;
} gridBrokerInfoReply;
int xdr_gridBrokerInfoReply(XDR* xdrs, struct gridBrokerInfoReply* reply, struct VYRHeader* hdr);
unsigned int xdrsize_gridBrokerInfoReply(const struct gridBrokerInfoReply* reply);

typedef struct gridBrokerResource {
    char* name;
    int integer;
    float reals[4];
} gridBrokerResource;
int xdr_gridBrokerResource(XDR* xdrs, struct gridBrokerResource* entry, struct VYRHeader* hdr);
// 28 + r(name).
unsigned int xdrsize_gridBrokerResource(const struct gridBrokerResource* entry);

typedef struct gridBrokerResourceReply {
    int count;
    struct gridBrokerResource* entries;
} gridBrokerResourceReply;
int xdr_gridBrokerResourceReply(XDR* xdrs, struct gridBrokerResourceReply* reply,
                                struct VYRHeader* hdr);
unsigned int xdrsize_gridBrokerResourceReply(const struct gridBrokerResourceReply* reply);
