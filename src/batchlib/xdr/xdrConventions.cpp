#include "batchlib/xdr/xdrConventions.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyLog.h"

namespace {

int failedString(XDR* xdrs, char** text) {
    vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_VAR_stringA", "xdr_string");
    if (xdrs->x_op == XDR_DECODE) {
        free(*text);
        *text = nullptr;
    }
    return 0;
}

}  // namespace

int xdr_VAR_stringA(XDR* xdrs, char** text) {
    if (text == nullptr) {
        return 0;
    }
    switch (xdrs->x_op) {
        case XDR_FREE:
            free(*text);
            *text = nullptr;
            return 1;
        case XDR_DECODE:
            *text = nullptr;
            return xdrDecodeString_(xdrs, text, static_cast<unsigned int>(INT_MAX) - 8)
                       ? 1
                       : failedString(xdrs, text);
        case XDR_ENCODE:
            break;
    }
    char empty[1] = {'\0'};
    char* p = *text != nullptr ? *text : empty;
    return xdr_string(xdrs, &p, static_cast<u_int>(strlen(p)) + 1) ? 1 : failedString(xdrs, text);
}

int xdr_longCapableString_(XDR* xdrs, char** field, unsigned int bound, longStringList* list,
                           int fieldId) {
    switch (xdrs->x_op) {
        case XDR_FREE:
            free(*field);
            *field = nullptr;
            return 1;
        case XDR_DECODE: {
            char* fresh = nullptr;
            if (!xdrDecodeString_(xdrs, &fresh, bound)) {
                return 0;
            }
            free(*field);
            *field = fresh;
            return 1;
        }
        case XDR_ENCODE:
            break;
    }
    char empty[1] = {'\0'};
    return xdr_boundedString(xdrs, *field != nullptr ? *field : empty, list, fieldId,
                             static_cast<int>(bound));
}

int xdrVersionOf_(const struct VYRHeader* hdr) {
    return hdr != nullptr ? static_cast<int>(hdr->version) : static_cast<int>(VYR_XDR_VERSION);
}
