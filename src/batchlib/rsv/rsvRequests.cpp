/*
 * Moves the add, modify and remove requests and the pre- and post-command record through XDR, and
 * estimates the buffer space they take. One routine serves encode, decode and free by looking at
 * x_op, so the order of its calls is the wire layout for both directions. Decoding first releases
 * what the record held, so a record must start zeroed or hold heap pointers from an earlier
 * decode. The header's version decides which later fields travel, and the add body is reused as
 * the second part of a modify request.
 */
#include "batchlib/rsv/rsvRequests.h"

#include <stdlib.h>
#include <string.h>

namespace {

unsigned rounded(const char* text) {
    return xdrTextPart_(text);
}

// Leaves execCmd alone, since that record belongs to the caller. Clearing the pointers and the
// count makes a second release do nothing.
void releaseAddRsv(struct addRsvRequest* req) {
    freeTextArray_(&req->askedHosts, req->numAskedHosts);
    req->numAskedHosts = 0;
    char** texts[] = {&req->name,    &req->text1, &req->timeWindow,
                      &req->rsvName, &req->text2, &req->text3};
    for (char** text : texts) {
        free(*text);
        *text = nullptr;
    }
    releaseRsvParams_(&req->PKVPs);
}

// A failed decode returns 0 with the fields read so far still in the record; a call in XDR_FREE
// mode releases them.
int addRsvBody(XDR* xdrs, struct addRsvRequest* req, struct VYRHeader* hdr) {
    const bool decode = xdrs->x_op == XDR_DECODE;
    const int version = xdrVersionOf_(hdr);
    if (decode) {
        free(req->name);
        req->name = nullptr;
        freeTextArray_(&req->askedHosts, req->numAskedHosts);
        req->numAskedHosts = 0;
        free(req->text1);
        free(req->timeWindow);
        req->text1 = req->timeWindow = nullptr;
        releaseRsvParams_(&req->PKVPs);
    }
    if (!xdr_int(xdrs, &req->options) || !xdr_stringOrEmpty(xdrs, &req->name) ||
        !xdr_int(xdrs, &req->procRange[0]) || !xdr_int(xdrs, &req->procRange[1]) ||
        !xdr_int(xdrs, &req->numAskedHosts)) {
        return 0;
    }
    if (!xdr_textArray_(xdrs, &req->askedHosts, req->numAskedHosts)) {
        // The count was decoded ahead of the array. Without this reset a later release would pass
        // freeTextArray_ a count that no array backs.
        if (decode) {
            req->numAskedHosts = 0;
        }
        return 0;
    }
    if (!xdr_stringOrEmpty(xdrs, &req->text1) || !xdr_stringOrEmpty(xdrs, &req->timeWindow)) {
        return 0;
    }
    if (version >= 20) {
        // These two are freed inside the version test, not with the fields above: moving them out
        // would wipe the values that a decode at version 19 has to keep.
        if (decode) {
            free(req->text2);
            free(req->rsvName);
            req->text2 = req->rsvName = nullptr;
        }
        if (!xdr_stringOrEmpty(xdrs, &req->text2) || !xdr_stringOrEmpty(xdrs, &req->rsvName)) {
            return 0;
        }
    }
    // Freed at any version, because both branches below store a new text when decoding.
    if (decode) {
        free(req->text3);
        req->text3 = nullptr;
    }
    if (version >= 30) {
        if (!xdr_stringOrEmpty(xdrs, &req->text3)) {
            return 0;
        }
    } else if (decode && (req->text3 = strdup("")) == nullptr) {
        return 0;
    }
    // A decoded request gets an empty list here, so its readers find PKVPs set whatever the
    // sender's version. An encoder is simply done.
    if (!rsvParamsTravel_(xdrs, hdr, version)) {
        return decode ? newEmptyRsvParams_(&req->PKVPs) : 1;
    }
    if (decode) {
        req->PKVPs = static_cast<paramList*>(calloc(1, sizeof(paramList)));
        if (req->PKVPs == nullptr) {
            return 0;
        }
    } else if (req->PKVPs == nullptr) {
        // Once the list is due on the wire it cannot be left out, so the encoding caller must
        // attach one, if need be from newEmptyRsvParams_.
        return 0;
    }
    return xdr_paramList(xdrs, req->PKVPs, hdr);
}

}  // namespace

int newEmptyRsvParams_(struct paramList** params) {
    *params = static_cast<paramList*>(calloc(1, sizeof(paramList)));
    if (*params == nullptr) {
        return 0;
    }
    (*params)->timeStamp = strdup("");
    // When the text cannot be copied the list itself stays in *params, for releaseRsvParams_ to
    // release.
    return (*params)->timeStamp != nullptr;
}

void releaseRsvParams_(struct paramList** params) {
    if (*params != nullptr) {
        // The entries go first, while the list that leads to them still exists; the text and the
        // list follow.
        freeParamList(*params);
        free((*params)->timeStamp);
        free(*params);
        *params = nullptr;
    }
}

// Whether the parameter list is on the wire: always from 35, at 34 when the
// header's flag says so (the encoder sets it), never before.
bool rsvParamsTravel_(XDR* xdrs, struct VYRHeader* hdr, int version) {
    if (version >= 35) {
        return true;
    }
    if (version < 34 || hdr == nullptr) {
        return false;
    }
    // The flag is set in the header record while the body is being encoded, so header bytes
    // written before this call do not carry it. A decoder needs the header read before the body.
    if (xdrs->x_op == XDR_ENCODE) {
        hdr->reserved0 |= RSV_HDR_PARAMS;
    }
    return (hdr->reserved0 & RSV_HDR_PARAMS) != 0;
}

int xdr_addRsvRequest(XDR* xdrs, struct addRsvRequest* req, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        releaseAddRsv(req);
        return 1;
    }
    return addRsvBody(xdrs, req, hdr);
}

// Takes no version and counts all the texts and the list, so the figure can exceed what an older
// peer is sent.
unsigned xdrsize_addRsvRequest(const struct addRsvRequest* req) {
    unsigned size = 64 + rounded(req->name);
    for (int i = 0; req->askedHosts != nullptr && i < req->numAskedHosts; ++i) {
        size += rounded(req->askedHosts[i]) + 8;
    }
    size += rounded(req->text1) + rounded(req->timeWindow) + rounded(req->text2) +
            rounded(req->rsvName) + rounded(req->text3);
    if (req->PKVPs != nullptr) {
        size += static_cast<unsigned>(xdrsize_paramList(req->PKVPs));
    }
    return size;
}

int xdr_rmRsvRequest(XDR* xdrs, struct rmRsvRequest* req, struct VYRHeader*) {
    if (xdrs->x_op == XDR_DECODE) {
        free(req->rsvId);
        req->rsvId = nullptr;
    }
    return xdrs->x_op == XDR_ENCODE ? xdr_stringOrEmpty(xdrs, &req->rsvId)
                                    : xdr_var_string(xdrs, &req->rsvId);
}

unsigned xdrsize_rmRsvRequest(const struct rmRsvRequest* req) {
    return 8 + rounded(req->rsvId);
}

int xdr_rsvExecInfo(XDR* xdrs, struct rsvExecInfo** info, struct VYRHeader*) {
    if (info == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        (void)freeRsvAllocList(info);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    int count = 0;
    if (decode) {
        (void)freeRsvAllocList(info);
    } else if (*info != nullptr && (*info)->command != nullptr) {
        // A record with a command but no events also sends 0; its command is then not sent and the
        // receiver gets null.
        count = (*info)->numEvents;
    }
    if (!xdr_int(xdrs, &count) || count < 0) {
        return 0;
    }
    if (count == 0) {
        return 1;
    }
    if (decode) {
        // An event takes at least 8 bytes, its kind and hasOffset, so a count of 3 needs 24 bytes.
        // Checking before calloc keeps a corrupt count from asking for a huge block.
        if (!xdrCountFits_(xdrs, count, 8)) {
            return 0;
        }
        *info = static_cast<rsvExecInfo*>(calloc(1, sizeof(rsvExecInfo)));
        if (*info == nullptr) {
            return 0;
        }
        (*info)->events =
            static_cast<rsvExecEvent*>(calloc(static_cast<size_t>(count), sizeof(rsvExecEvent)));
        if ((*info)->events == nullptr) {
            (void)freeRsvAllocList(info);
            return 0;
        }
        (*info)->numEvents = count;
    } else if ((*info)->events == nullptr) {
        return 0;
    }
    rsvExecInfo* exec = *info;
    int ok = xdr_var_string(xdrs, &exec->command);
    for (int i = 0; ok && i < count; ++i) {
        rsvExecEvent& event = exec->events[i];
        ok = xdr_int(xdrs, &event.kind) && xdr_int(xdrs, &event.hasOffset);
        if (!ok) {
            break;
        }
        if (!event.hasOffset) {
            if (decode) {
                event.offset = nullptr;
            }
            continue;
        }
        // An offset belongs to a pre- or post-command; another kind that claims one fails in both
        // directions. The size function uses the same test.
        if (event.kind != RSV_EXEC_PRE && event.kind != RSV_EXEC_POST) {
            ok = 0;
            break;
        }
        if (decode) {
            event.offset = static_cast<int*>(calloc(1, sizeof(int)));
            ok = event.offset != nullptr;
        } else {
            ok = event.offset != nullptr;
        }
        ok = ok && xdr_int(xdrs, event.offset);
    }
    // The events came zeroed from calloc, so those not reached have null offsets and a half-read
    // record can be released whole.
    if (!ok && decode) {
        (void)freeRsvAllocList(info);
    }
    return ok;
}

unsigned xdrsize_rsvExecInfo(const struct rsvExecInfo* info) {
    // No record still travels as its count.
    if (info == nullptr) {
        return 4;
    }
    unsigned size = 8 + rounded(info->command) + 4;
    // Two events, one of them a pre-command with an offset, add 8 + 12 = 20 bytes to the 12 and
    // the command text.
    for (int i = 0; info->events != nullptr && i < info->numEvents; ++i) {
        const rsvExecEvent& event = info->events[i];
        size += 8;
        if (event.hasOffset && (event.kind == RSV_EXEC_PRE || event.kind == RSV_EXEC_POST)) {
            size += 4;
        }
    }
    return size;
}

namespace {

// xdr_arrayElement hands its part over as void*; this and addPart restore the type.
int textsPart(XDR* xdrs, void* req, VYRHeader* hdr) {
    return xdr_modRsvRequestTexts(xdrs, static_cast<modRsvRequest*>(req), hdr);
}

int addPart(XDR* xdrs, void* add, VYRHeader* hdr) {
    return xdr_addRsvRequest(xdrs, static_cast<addRsvRequest*>(add), hdr);
}

unsigned textTerm(const char* text) {
    return text != nullptr ? rounded(text) + 8 : 12;
}

}  // namespace

int xdr_modRsvRequestTexts(XDR* xdrs, struct modRsvRequest* req, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(req->text2);
        free(req->rsvId);
        req->text2 = req->rsvId = nullptr;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        free(req->text2);
        free(req->rsvId);
        req->text2 = req->rsvId = nullptr;
    }
    // The second text travels before the id, unlike the order in the struct; both sides depend on
    // it.
    return xdr_stringOrEmpty(xdrs, &req->text2) && xdr_stringOrEmpty(xdrs, &req->rsvId);
}

int xdr_modRsvRequest(XDR* xdrs, struct modRsvRequest* req, struct VYRHeader* hdr) {
    if (xdrs == nullptr || req == nullptr) {
        return 0;
    }
    // Releasing needs no framing, so the two parts are called directly, and both run whatever the
    // first returns.
    if (xdrs->x_op == XDR_FREE) {
        (void)xdr_modRsvRequestTexts(xdrs, req, hdr);
        (void)xdr_addRsvRequest(xdrs, &req->add, hdr);
        return 1;
    }
    return xdr_arrayElement(xdrs, req, hdr, textsPart, nullptr) &&
           xdr_arrayElement(xdrs, &req->add, hdr, addPart, nullptr);
}

unsigned xdrsize_modRsvRequest(const struct modRsvRequest* req) {
    return xdrsize_addRsvRequest(&req->add) + 128 + textTerm(req->text2) + textTerm(req->rsvId);
}
