#pragma once

#include <rpc/xdr.h>

#include "batchlib/comm/describedStruct.h"

// The pending-reason summary reply and the proxy request travel through the
// described-structure coder; the estimates are its sizes (-1 on failure).
int xdr_jobPendingSummary(XDR* xdrs, struct jobPendingSummary* summary);
int xdrsize_jobPendingSummary(struct jobPendingSummary* summary);
// Releases the four lists and their texts; counts 0. Null accepted, and a
// second call does nothing.
void freeJobPendingSummary(struct jobPendingSummary* summary);

int xdr_proxyReq(XDR* xdrs, struct proxyReq* req);
int xdrsize_proxyReq(struct proxyReq* req);
