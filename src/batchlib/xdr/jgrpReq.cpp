#include "batchlib/xdr/jgrpReq.h"

#include <stdlib.h>
#include <syslog.h>

#include <initializer_list>

#include "batchlib/base/vyLog.h"

namespace {

bool carriesExtension(const VYRHeader* hdr) {
    return xdrVersionOf_(hdr) >= 34 && hdr != nullptr && (hdr->reserved0 & JGRP_EXT_FLAG) != 0;
}

}  // namespace

int xdrsize_jgrpReqExt(struct _jgrpReqExt_t* ext) {
    return xdrsize_complex(ext, _structinfo__jgrpReqExt_t);
}

void freeJgrpReqExt(struct _jgrpReqExt_t* ext) {
    if (ext != nullptr) {
        freeComplex_(ext, _structinfo__jgrpReqExt_t);
        ext->new_owner = nullptr;
    }
}

int xdr_jgrpReq(XDR* xdrs, struct jgrpReq* req, struct VYRHeader* hdr) {
    if (req == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        for (char** text : {&req->text1, &req->text2, &req->text3, &req->text4, &req->text5}) {
            free(*text);
            *text = nullptr;
        }
        freeJgrpReqExt(&req->ext);
        return 1;
    }
    int version = xdrVersionOf_(hdr);
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        req->text1 = req->text2 = req->text3 = req->text4 = req->text5 = nullptr;
        req->ext = _jgrpReqExt_t{};
        req->time = 0;
        req->integer1 = req->integer2 = req->working = 0;
        req->integer3 = -1;
    }
    bool ok = xdr_time_t(xdrs, &req->time) && xdr_int(xdrs, &req->integer1);
    for (char** text : {&req->text1, &req->text2, &req->text3, &req->text4}) {
        ok = ok && xdr_VAR_stringA(xdrs, text);
    }
    if (ok && version >= 8) {
        ok = xdr_int(xdrs, &req->integer2);
    }
    if (ok && version >= 17) {
        ok = xdr_VAR_stringA(xdrs, &req->text5);
    } else if (ok && decode) {
        ok = xdrEmptyText_(&req->text5) != 0;
    }
    if (ok && version >= 19) {
        ok = xdr_int(xdrs, &req->integer3);
    }
    if (ok && carriesExtension(hdr) && !xdr_complex(xdrs, &req->ext, _structinfo__jgrpReqExt_t)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_jgrpReq", "xdr_complex");
        ok = false;
    }
    return ok ? 1 : 0;
}
