/*
 * Codes, sizes and frees two records by handing each to the described-structure coder with its
 * field table, so the wire layout is set by those tables alone.
 */
#include "batchlib/xdr/pendingSummary.h"

int xdr_jobPendingSummary(XDR* xdrs, struct jobPendingSummary* summary) {
    return xdr_complex(xdrs, summary, _structinfo_jobPendingSummary);
}

int xdrsize_jobPendingSummary(struct jobPendingSummary* summary) {
    return xdrsize_complex(summary, _structinfo_jobPendingSummary);
}

void freeJobPendingSummary(struct jobPendingSummary* summary) {
    if (summary == nullptr) {
        return;
    }
    // An owned field missing from the table would be nulled below without being freed.
    freeComplex_(summary, _structinfo_jobPendingSummary);
    // The lists are gone: nothing may name them any more.
    *summary = jobPendingSummary{};
}

int xdr_proxyReq(XDR* xdrs, struct proxyReq* req) {
    return xdr_complex(xdrs, req, _structinfo_proxyReq);
}

int xdrsize_proxyReq(struct proxyReq* req) {
    return xdrsize_complex(req, _structinfo_proxyReq);
}
