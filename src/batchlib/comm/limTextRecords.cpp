#include <stdlib.h>
#include <string.h>

#include "batchlib/comm/eauthClient.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/limRecords.h"

namespace {

// A counted list of texts; decode allocates, a failed decode keeps nothing,
// free releases.
bool codeCountedTexts(XDR* xdrs, int* count, char*** texts) {
    if (xdrs->x_op == XDR_DECODE) {
        *texts = nullptr;
    }
    if (!xdr_int(xdrs, count)) {
        return false;
    }
    if (!xdr_textArray_(xdrs, texts, *count)) {
        if (xdrs->x_op == XDR_DECODE) {
            *count = 0;
        }
        return false;
    }
    return true;
}

void freeCountedTexts(int* count, char*** texts) {
    freeTextArray_(texts, *count);
    *count = 0;
}

bool codeCountedPairs(XDR* xdrs, int* count, textPair** pairs) {
    if (xdrs->x_op == XDR_DECODE) {
        *pairs = nullptr;
    }
    if (!xdr_int(xdrs, count)) {
        return false;
    }
    if (!xdr_textPairs_(xdrs, pairs, *count)) {
        if (xdrs->x_op == XDR_DECODE) {
            *count = 0;
        }
        return false;
    }
    return true;
}

void freeCountedPairs(int* count, textPair** pairs) {
    XDR freeing;
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    (void)xdr_textPairs_(&freeing, pairs, *count);
    *count = 0;
}

bool codeText(XDR* xdrs, char** text) {
    if (xdrs->x_op == XDR_DECODE) {
        *text = nullptr;
    }
    return xdr_var_string(xdrs, text) == 1;
}

bool codeBlock(XDR* xdrs, char* block) {
    return xdr_opaque(xdrs, block, 64) == 1;
}

}  // namespace

int xdr_textList_(XDR* xdrs, struct textList* list, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        freeCountedTexts(&list->count, &list->texts);
        return 1;
    }
    return codeCountedTexts(xdrs, &list->count, &list->texts) ? 1 : 0;
}

int xdr_textListEx_(XDR* xdrs, struct textListEx* list, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        freeCountedTexts(&list->count, &list->texts);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        list->texts = nullptr;
    }
    if (!xdr_int(xdrs, &list->count) || !xdr_int(xdrs, &list->value)) {
        return 0;
    }
    if (!xdr_textArray_(xdrs, &list->texts, list->count)) {
        if (xdrs->x_op == XDR_DECODE) {
            list->count = 0;
        }
        return 0;
    }
    return 1;
}

int xdr_textPairList_(XDR* xdrs, struct textPairList* list, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        freeCountedPairs(&list->count, &list->pairs);
        return 1;
    }
    return codeCountedPairs(xdrs, &list->count, &list->pairs) ? 1 : 0;
}

int xdr_namedTextPairs_(XDR* xdrs, struct namedTextPairs* list, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(list->name);
        list->name = nullptr;
        freeCountedPairs(&list->count, &list->pairs);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        list->pairs = nullptr;
    }
    return codeText(xdrs, &list->name) && codeCountedPairs(xdrs, &list->count, &list->pairs);
}

int xdr_controlReq_(XDR* xdrs, struct controlReq* req, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(req->text);
        req->text = nullptr;
        freeCountedPairs(&req->count, &req->pairs);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        req->text = nullptr;
        req->pairs = nullptr;
    }
    return xdr_enum(xdrs, reinterpret_cast<enum_t*>(&req->opCode)) &&
           xdr_enum(xdrs, reinterpret_cast<enum_t*>(&req->subCode)) && codeText(xdrs, &req->text) &&
           codeCountedPairs(xdrs, &req->count, &req->pairs);
}

int xdr_twoTexts_(XDR* xdrs, struct twoTexts* texts, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(texts->first);
        free(texts->second);
        texts->first = nullptr;
        texts->second = nullptr;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        texts->second = nullptr;
    }
    return codeText(xdrs, &texts->first) && codeText(xdrs, &texts->second);
}

int xdr_intAt8_(XDR* xdrs, struct intAt8* rec, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    return xdr_int(xdrs, &rec->value);
}

int xdr_textTwoBlocks_(XDR* xdrs, struct textTwoBlocks* rec, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(rec->text);
        rec->text = nullptr;
        return 1;
    }
    return codeText(xdrs, &rec->text) && codeBlock(xdrs, rec->block1) &&
           codeBlock(xdrs, rec->block2);
}

int xdr_textTwoBlocksAuth_(XDR* xdrs, struct textTwoBlocksAuth* rec, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_DECODE) {
        rec->auth.data = nullptr;
    }
    if (xdrs->x_op == XDR_FREE) {
        (void)xdr_textTwoBlocks_(xdrs, &rec->blocks, hdr);
        return xdr_vyrAuth(xdrs, &rec->auth, hdr);
    }
    return xdr_textTwoBlocks_(xdrs, &rec->blocks, hdr) && xdr_vyrAuth(xdrs, &rec->auth, hdr);
}

int xdr_hostLoadBlock_(XDR* xdrs, struct hostLoadBlock* rec, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (!xdr_int(xdrs, &rec->value1) || !xdr_int(xdrs, &rec->value2)) {
        return 0;
    }
    for (float& value : rec->load1) {
        if (!xdr_float(xdrs, &value)) {
            return 0;
        }
    }
    for (float& value : rec->load2) {
        if (!xdr_float(xdrs, &value)) {
            return 0;
        }
    }
    for (auto& group : rec->groups) {
        for (int& value : group) {
            if (!xdr_int(xdrs, &value)) {
                return 0;
            }
        }
    }
    return xdr_textSlot_(xdrs, rec->name1, sizeof rec->name1, 64) &&
           xdr_textSlot_(xdrs, rec->name2, sizeof rec->name2, 64) &&
           xdr_textSlot_(xdrs, rec->text, sizeof rec->text, 256);
}

int xdr_authControlReq_(XDR* xdrs, struct authControlReq* rec, struct VYRHeader* hdr) {
    switch (xdrs->x_op) {
        case XDR_FREE:
            (void)xdr_vyrAuth(xdrs, &rec->auth, hdr);
            return xdr_controlReq_(xdrs, &rec->req, hdr);
        case XDR_DECODE:
            rec->auth.data = nullptr;
            return xdr_vyrAuth(xdrs, &rec->auth, hdr) && xdr_controlReq_(xdrs, &rec->req, hdr);
        case XDR_ENCODE:
            break;
    }
    // The caller record is made for this message; the record's own is left
    // as it is.
    vyrAuth auth{};
    char client[] = "user";
    char server[] = "lim";
    eauthEnv env{};
    env.client = client;
    env.server = server;
    const char* host = vy_getmyhostname2();
    if (host == nullptr || runEAuth(&auth, host, &env) != 0) {
        free(auth.data);
        return 0;
    }
    int ok = xdr_vyrAuth(xdrs, &auth, hdr) && xdr_controlReq_(xdrs, &rec->req, hdr);
    free(auth.data);
    return ok;
}
