#pragma once

#include <rpc/xdr.h>

#include "batchlib/comm/hostRecords.h"
#include "batchlib/xdr/xdrConventions.h"

// Application profiles as the master reports them: name, description, job
// counters and the profile's parameters as key and value pairs.

enum { APP_COUNTERS = 8, APP_LATER_COUNTERS = 5, APP_LATER_COUNTERS_VERSION = 30 };

// Wire: name, description, counters 1-8, the parameter count, the framed
// parameters, then from version 30 counters 9-13 (0 from an older sender).
typedef struct appInfoEnt {
    char* name;
    char* description;
    int counters[APP_COUNTERS];
    int numParams;
    struct keyVal* params;
    int laterCounters[APP_LATER_COUNTERS];
} appInfoEnt;
// A failed decode releases the entry. Free releases the texts and the
// parameters.
int xdr_appInfoEnt(XDR* xdrs, struct appInfoEnt* app, struct VYRHeader* hdr);

// The count, then the framed entries. A failed decode releases every entry
// and the array (the count stays as read). Free releases them all.
typedef struct appInfoReply {
    int numApps;
    struct appInfoEnt* apps;
} appInfoReply;
int xdr_appInfoReply(XDR* xdrs, struct appInfoReply* reply, struct VYRHeader* hdr);
unsigned xdrsize_appInfoReply(const struct appInfoReply* reply);
