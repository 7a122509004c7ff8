#pragma once

#include "batchlib/xdr/pendingReasons.h"

// The pending-reason records the job information readers cache.

// Copies src into dst (the caller's block): 0, or -1 with dst released. The
// copy's detail is null: it stays with the source, so that releasing both
// never frees it twice.
int copyReasonInfo(struct pendingReasonInfo* dst, const struct pendingReasonInfo* src);
// Releases the entries, the detail and the record; nothing for null.
void freeReasonInfo(struct pendingReasonInfo* info);
