/*
 * Codes application profiles and the reply that carries them, and estimates the reply's encoded
 * size. xdr_appInfoReply sizes the array and sends each entry through codeApp to xdr_appInfoEnt,
 * which passes the parameters on through codeKeyVal. The same coders also release: after a failed
 * decode each one frees its own record by calling itself again in free mode, so the free branch
 * has to cope with partly filled records.
 */
#include "batchlib/xdr/appInfo.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/xdr/infoReq.h"
#include "batchlib/xdr/keyValues.h"

namespace {

int codeKeyVal(XDR* xdrs, void* pair, VYRHeader* hdr) {
    return xdr_keyVal(xdrs, static_cast<keyVal*>(pair), hdr);
}

int codeApp(XDR* xdrs, void* app, VYRHeader* hdr) {
    return xdr_appInfoEnt(xdrs, static_cast<appInfoEnt*>(app), hdr);
}

int codeReply(XDR* xdrs, void* reply, VYRHeader* hdr) {
    return xdr_appInfoReply(xdrs, static_cast<appInfoReply*>(reply), hdr);
}

// S of the estimate: 8 for null, else the length + 1 with its two low bits
// cleared, + 8.
unsigned textSize(const char* text) {
    // "abc" gives (4 & ~3) + 8 = 12, "abcde" gives (6 & ~3) + 8 = 12, and an empty text gives 8,
    // the same as null.
    return text != nullptr ? ((static_cast<unsigned>(strlen(text)) + 1) & ~3U) + 8 : 8;
}

}  // namespace

int xdr_appInfoEnt(XDR* xdrs, struct appInfoEnt* app, struct VYRHeader* hdr) {
    if (app == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        free(app->name);
        free(app->description);
        app->name = nullptr;
        app->description = nullptr;
        for (int i = 0; app->params != nullptr && i < app->numParams; ++i) {
            xdrFreeByFunc(codeKeyVal, &app->params[i], hdr);
        }
        free(app->params);
        app->params = nullptr;
        app->numParams = 0;
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Besides making the release after a failure possible, this supplies the zeros that
        // laterCounters keep when the sender's version is below 30.
        memset(app, 0, sizeof *app);
    }
    bool ok = xdr_var_string(xdrs, &app->name) && xdr_var_string(xdrs, &app->description);
    for (int& counter : app->counters) {
        ok = ok && xdr_int(xdrs, &counter);
    }
    ok = ok && xdr_int(xdrs, &app->numParams) && app->numParams >= 0 &&
         xdr_framedElements_(xdrs, reinterpret_cast<void**>(&app->params), app->numParams,
                             sizeof(keyVal), 12, hdr, codeKeyVal);
    if (ok && xdrVersionOf_(hdr) >= APP_LATER_COUNTERS_VERSION) {
        for (int& counter : app->laterCounters) {
            ok = ok && xdr_int(xdrs, &counter);
        }
    }
    if (!ok && decode) {
        if (app->params == nullptr) {
            app->numParams = 0;
        }
        xdrFreeByFunc(codeApp, app, hdr);
    }
    return ok ? 1 : 0;
}

// The minimum of 48 bytes per entry is 4 for the frame, 8 for two empty texts, 32 for eight
// counters and 4 for the parameter count. The later counters are left out because an older sender
// does not write them.
int xdr_appInfoReply(XDR* xdrs, struct appInfoReply* reply, struct VYRHeader* hdr) {
    if (reply == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        for (int i = 0; reply->apps != nullptr && i < reply->numApps; ++i) {
            xdrFreeByFunc(codeApp, &reply->apps[i], hdr);
        }
        free(reply->apps);
        // numApps keeps its value, so code that walks the entries afterwards must test apps first,
        // as the loops here do.
        reply->apps = nullptr;
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        reply->numApps = 0;
        reply->apps = nullptr;
    }
    if (!xdr_int(xdrs, &reply->numApps) || reply->numApps < 0) {
        return 0;
    }
    // Each entry takes at least its frame, two texts, the counters and the
    // parameter count: a count the stream cannot hold allocates nothing.
    if (!xdrReadyArrayOf_(xdrs, &reply->apps, reply->numApps, 48)) {
        return 0;
    }
    for (int i = 0; i < reply->numApps; ++i) {
        if (!xdr_arrayElement(xdrs, &reply->apps[i], hdr, codeApp, nullptr)) {
            // If entry i failed in its own coder, it has already released itself and holds null
            // pointers, so freeing the whole array passes over it without effect.
            if (decode) {
                // The entries after the failed one are still zeroed.
                xdrFreeByFunc(codeReply, reply, hdr);
            }
            return 0;
        }
    }
    return 1;
}

unsigned xdrsize_appInfoReply(const struct appInfoReply* reply) {
    if (reply == nullptr) {
        return 4;
    }
    unsigned size = 4;
    for (int i = 0; reply->apps != nullptr && i < reply->numApps; ++i) {
        const appInfoEnt& app = reply->apps[i];
        // The 56 covers 14 integers: 8 counters, the parameter count and 5 later counters, which
        // are counted for older versions too. One entry named "abc" with no description or
        // parameters makes the total 4 + 4 + 12 + 8 + 56 = 84.
        size += 4 + textSize(app.name) + textSize(app.description) + 56;
        for (int p = 0; app.params != nullptr && p < app.numParams; ++p) {
            size += xdrsize_keyVal(&app.params[p]) + 4;
        }
    }
    return size;
}
