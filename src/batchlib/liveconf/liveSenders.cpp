#include "batchlib/liveconf/liveSenders.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/liveconf/confModel.h"
#include "batchlib/liveconf/keyValues.h"

namespace {

struct Plural {
    const char* pattern;
    const char* merged1;  // the wording when value 1 holds several names
};

const Plural kPlurals[] = {
    {"Unknown user <%s> cannot join the group", "Unknown users <%s> cannot join the group"},
    {"The user <%s> is not permitted in <%s> because the reserved word <%s> is already specified.",
     "The users <%s> are not permitted in <%s> because the reserved word <%s> is already "
     "specified."},
    {"<%s> is not a direct member of host group <%s>",
     "<%s> are not direct members of host group <%s>"},
};

const char* pluralFor(const liveConfMsg* m) {
    if (m->mergedIndex != 1) {
        return nullptr;
    }
    for (const Plural& p : kPlurals) {
        if (strcmp(p.pattern, m->pattern) == 0) {
            return p.merged1;
        }
    }
    return nullptr;
}

std::string trim(const std::string& text) {
    size_t a = text.find_first_not_of(" \t\n\r\f\v");
    if (a == std::string::npos) {
        return "";
    }
    size_t b = text.find_last_not_of(" \t\n\r\f\v");
    return text.substr(a, b - a + 1);
}

liveConfMsg* makeMsg(const std::string& text) {
    auto* m = static_cast<liveConfMsg*>(calloc(1, sizeof(liveConfMsg)));
    if (m == nullptr) {
        return nullptr;
    }
    std::string pattern;
    size_t at = 0;
    int n = 0;
    bool failed = false;
    while (n < 3) {
        size_t open = text.find('<', at);
        size_t close = open == std::string::npos ? open : text.find('>', open + 1);
        if (close == std::string::npos) {
            break;
        }
        pattern += text.substr(at, open - at) + "<%s>";
        m->values[n] = strdup(text.substr(open + 1, close - open - 1).c_str());
        failed = failed || m->values[n] == nullptr;
        ++n;
        at = close + 1;
    }
    pattern += text.substr(at);
    m->pattern = strdup(pattern.c_str());
    m->patternLength = static_cast<int>(pattern.size());
    if (failed || m->pattern == nullptr) {
        LiC_destoryMsgList(LiC_asEntry_(m));
        return nullptr;
    }
    return m;
}

// Formats the pattern's "<%s>" places with the values, without trusting
// the pattern as a format.
std::string render(const char* pattern, char* const values[3]) {
    std::string out;
    int n = 0;
    for (const char* p = pattern; *p != '\0';) {
        if (strncmp(p, "<%s>", 4) == 0 && n < 3) {
            out += "<";
            out += values[n] != nullptr ? values[n] : "";
            out += ">";
            ++n;
            p += 4;
        } else {
            out += *p++;
        }
    }
    return out;
}

int finishMessages(char** messages) {
    if (messages == nullptr || *messages == nullptr || (*messages)[0] == '\0') {
        return 0;
    }
    vyList* list = nullptr;
    if (LiC_buildMsgList(*messages, &list) == 0 && list != nullptr) {
        // A reply text may be shorter than the rendered one: a buffer of its own.
        char* merged = static_cast<char*>(calloc(VY_CONF_MSG_SIZE, 1));
        if (merged != nullptr) {
            LiC_renderMsgList(list, merged);
            free(*messages);
            *messages = merged;
        }
        listDestroy(list, LiC_destoryMsgList);
    }
    return 0;
}

// The master's reply: 0 with the code in vyqerrno and its text (if any) in
// *messages, or -1.
int exchange(int opcode, void* record, vyXdrFunc_ coder, size_t recordSize, char** messages,
             bool textOnSuccess) {
    vyrAuth auth{};
    if (authTicketTokens_(&auth, nullptr, nullptr, nullptr) < 0) {
        return -1;
    }
    size_t size = recordSize + static_cast<size_t>(xdrsize_vyrAuth(&auth)) +
                  static_cast<size_t>(vyrHeaderSize_()) + 128;
    char* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        free(auth.data);
        vyqerrno = 55;
        return -1;
    }
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    hdr.opcode = static_cast<int16_t>(opcode);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(size), XDR_ENCODE);
    bool ok = xdr_encodeMsg(&xdrs, record, &hdr, coder, 0, &auth) != 0;
    int length = static_cast<int>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    free(auth.data);
    if (!ok) {
        free(buffer);
        vyqerrno = 61;
        return -1;
    }
    char* body = nullptr;
    int got = callmaster(nullptr, buffer, length, &body, &hdr, nullptr, 0, nullptr);
    free(buffer);
    if (got < 0) {
        free(body);
        return -1;
    }
    vyqerrno = hdr.opcode;
    int code = hdr.opcode;
    bool withText =
        code == 430 || code == 431 || code == 432 || code == 453 || (code == 0 && textOnSuccess);
    int rc = code == 0 ? 0 : -1;
    if (withText) {
        char* text = nullptr;
        XDR in;
        xdrmem_create(&in, body != nullptr ? body : const_cast<char*>(""),
                      static_cast<u_int>(got > 0 ? got : 0), XDR_DECODE);
        VYRHeader replyHdr = hdr;
        if (!xdr_nullableString(&in, &text, &replyHdr)) {
            vyqerrno = 61;
            rc = -1;
        } else {
            free(*messages);
            *messages = text;
            rc = 0;
        }
        xdr_destroy(&in);
    }
    free(body);
    return rc;
}

int codeRequest(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_liveConfRequest(xdrs, static_cast<liveConfRequest*>(record), hdr);
}
int codePack(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_liveConfPackRequest(xdrs, static_cast<liveConfPackRequest*>(record), hdr);
}

// The local checks of one request; 0 to go on, -1, or the refusal's count
// marked by *refused.
int checkLocally(liveConfRequest* req, char* buffer, LiC_keyListEntry** keyList, bool* refused) {
    *refused = false;
    if (req->objectName == nullptr) {
        return -1;
    }
    if (strcmp(req->objectName, "-") == 0) {
        appendConfMsg(LOG_DEBUG, "LiC_checkIdentity", buffer,
                      "<%s> is not a vaild value for object <%s>", req->objectName,
                      LiC_objectTypeName(req->objectType));
        vyqerrno = 431;
        return -1;
    }
    if (!LiC_checkObjectActions(req, buffer) ||
        LiC_parseCheckKeyValues(req, keyList, 1, buffer) < 0) {
        vyqerrno = 431;
        *refused = true;
    }
    return 0;
}

}  // namespace

int LiC_countMessages(const char* text) {
    if (vyqerrno == 432) {
        return 0;
    }
    int n = 1;
    for (const char* c = text != nullptr ? text : ""; *c != '\0'; ++c) {
        n += *c == ';' ? 1 : 0;
    }
    return n;
}

int vyq_sendLiveConfRequest(liveConfRequest* req, char** messages) {
    vyqerrno = 0;
    if (req == nullptr || messages == nullptr) {
        return -1;
    }
    if (req->settings != nullptr) {
        LiC_trimKeyValueString(req->settings);
    }
    int action = req->action;
    LiC_keyListEntry* keyList = nullptr;
    int rc = -1;
    bool counted = false;
    if (action != LIC_DISABLE) {
        char* buffer = static_cast<char*>(calloc(VY_CONF_MSG_SIZE, 1));
        if (buffer == nullptr) {
            vyqerrno = 55;
            return -1;
        }
        free(*messages);
        *messages = buffer;
        if (action == LIC_DELETE_OLD) {
            req->action = LIC_DELETE;
        }
        bool refused = false;
        int checked = checkLocally(req, buffer, &keyList, &refused);
        req->action = action;
        if (checked != 0) {
            LiC_finishKeyList(keyList, *messages);
            vyqerrno = 431;
            finishMessages(messages);
            return -1;
        }
        if (refused) {
            counted = true;
        }
    }
    if (!counted) {
        rc = exchange(LIC_OP_LIVECONF, req, codeRequest, xdrsize_liveConfRequest(req), messages,
                      false);
        int code = vyqerrno;
        counted = rc == 0 && code != 0;
        if (rc == 0 && code == 0) {
            LiC_finishKeyList(keyList, nullptr);
            vyqerrno = 0;
            finishMessages(messages);
            return 0;
        }
    }
    int code = vyqerrno;
    LiC_finishKeyList(keyList, counted ? *messages : nullptr);
    // The master's code stands; the key list's own verdict only for local refusals.
    if (rc == 0 || code != 431) {
        vyqerrno = code;
    }
    finishMessages(messages);
    // Counted once merged: the count tells how many messages the caller gets.
    return counted ? LiC_countMessages(*messages) : -1;
}

int vyq_sendLiveConfPack(liveConfPackRequest* pack, char** messages) {
    if (pack == nullptr || messages == nullptr) {
        return -1;
    }
    vyqerrno = 0;
    char* buffer = static_cast<char*>(calloc(VY_CONF_MSG_SIZE, 1));
    if (buffer == nullptr) {
        vyqerrno = 55;
        return -1;
    }
    free(*messages);
    *messages = buffer;
    std::vector<LiC_keyListEntry*> keyLists;
    bool refused = false;
    bool failed = false;
    for (int i = 0; i < pack->numRequests && !refused && !failed; ++i) {
        liveConfRequest* req = &pack->requests[i];
        if (req->settings != nullptr) {
            LiC_trimKeyValueString(req->settings);
        }
        int action = req->action;
        if (action == LIC_DISABLE) {
            continue;
        }
        if (action == LIC_DELETE_OLD) {
            req->action = LIC_DELETE;
        }
        LiC_keyListEntry* keyList = nullptr;
        failed = checkLocally(req, buffer, &keyList, &refused) != 0;
        req->action = action;
        keyLists.push_back(keyList);
    }
    int rc = -1;
    bool counted = refused;
    if (!refused && !failed) {
        size_t size = xdrsize_liveConfPackRequest(pack);
        rc = exchange(LIC_OP_LIVECONF_PACK, pack, codePack, size, messages, true);
        counted = rc == 0 && vyqerrno != 0;
        if (rc == 0 && vyqerrno == 0) {
            for (LiC_keyListEntry* k : keyLists) {
                LiC_freeKeyList(k);
            }
            return 0;
        }
    }
    int code = vyqerrno;
    for (size_t i = 0; i + 1 < keyLists.size(); ++i) {
        LiC_freeKeyList(keyLists[i]);
    }
    LiC_finishKeyList(keyLists.empty() ? nullptr : keyLists.back(), counted ? *messages : nullptr);
    if (rc == 0 || failed || code != 431) {
        vyqerrno = code;
    }
    finishMessages(messages);
    return counted ? LiC_countMessages(*messages) : -1;
}

void LiC_destoryMsgList(vyListEntry* entry) {
    auto* m = reinterpret_cast<liveConfMsg*>(entry);
    if (m == nullptr) {
        return;
    }
    free(m->pattern);
    for (char* v : m->values) {
        free(v);
    }
    free(m);
}

int LiC_buildMsgList(const char* text, vyList** list) {
    if (text == nullptr || text[0] == '\0' || list == nullptr || *list != nullptr) {
        return -1;
    }
    if (strchr(text, ';') == nullptr) {
        return 0;
    }
    vyList* out = listCreate("liveConfMsg list");
    if (out == nullptr) {
        return -1;
    }
    std::string all = text;
    size_t start = 0;
    while (start <= all.size()) {
        size_t stop = all.find(';', start);
        std::string one =
            trim(all.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
        start = stop == std::string::npos ? all.size() + 1 : stop + 1;
        liveConfMsg* m = makeMsg(one);
        if (m == nullptr) {
            listDestroy(out, LiC_destoryMsgList);
            return -1;
        }
        liveConfMsg* earlier = nullptr;
        for (auto* e = reinterpret_cast<liveConfMsg*>(out->forw);
             e != reinterpret_cast<liveConfMsg*>(out); e = e->forw) {
            if (e->patternLength == m->patternLength && strcmp(e->pattern, m->pattern) == 0) {
                earlier = e;
                break;
            }
        }
        if (earlier == nullptr) {
            listInsertEntryAtBack(out, LiC_asEntry_(m));
            continue;
        }
        if (earlier->values[0] == nullptr) {
            LiC_destoryMsgList(LiC_asEntry_(m));
            continue;
        }
        int differ = 0;
        int where = 0;
        for (int i = 0; i < 3 && earlier->values[i] != nullptr && m->values[i] != nullptr; ++i) {
            if (strcmp(earlier->values[i], m->values[i]) != 0) {
                ++differ;
                where = i + 1;
            }
        }
        if (differ == 0) {
            LiC_destoryMsgList(LiC_asEntry_(m));
        } else if (differ == 1 && (earlier->mergedIndex == 0 || earlier->mergedIndex == where)) {
            std::string joined =
                std::string(earlier->values[where - 1]) + " " + m->values[where - 1];
            char* copy = strdup(joined.c_str());
            if (copy == nullptr) {
                LiC_destoryMsgList(LiC_asEntry_(m));
                listDestroy(out, LiC_destoryMsgList);
                return -1;
            }
            free(earlier->values[where - 1]);
            earlier->values[where - 1] = copy;
            earlier->mergedIndex = where;
            LiC_destoryMsgList(LiC_asEntry_(m));
        } else {
            listInsertEntryAtBack(out, LiC_asEntry_(m));
        }
    }
    *list = out;
    return 0;
}

void LiC_renderMsgList(vyList* list, char* text) {
    if (list == nullptr || text == nullptr) {
        return;
    }
    std::string out;
    for (auto* m = reinterpret_cast<liveConfMsg*>(list->forw);
         m != reinterpret_cast<liveConfMsg*>(list); m = m->forw) {
        if (!out.empty()) {
            out += "; ";
        }
        const char* plural = pluralFor(m);
        out += render(plural != nullptr ? plural : m->pattern, m->values);
    }
    snprintf(text, VY_CONF_MSG_SIZE, "%s", out.c_str());
}
