#include "batchlib/rsv/rsvClient.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/rsv/rsvInfo.h"
#include "batchlib/rsv/rsvRequests.h"
#include "batchlib/rsv/rsvWindow.h"

namespace {

enum { kOpAdd = 45, kOpRemove = 46, kOpQuery = 47, kOpModify = 125 };

int fail(int number) {
    vyqerrno = number;
    return -1;
}

bool empty(const char* text) {
    return text == nullptr || *text == '\0';
}

// The one exchange of a request with the master daemon: encoded behind the
// header and the caller's record, sent, the reply's code in vyqerrno. The
// body's length (0 for none), or -1.
int exchange(int opcode, vyXdrFunc_ coder, void* request, size_t bodySize, bool withEauth,
             char** body, VYRHeader* hdr) {
    vyrAuth auth{};
    int rc =
        withEauth ? authTicketTokens_(&auth, nullptr, nullptr, nullptr) : authWithoutEauth_(&auth);
    if (rc < 0) {
        return -1;
    }
    int got = askMasterAs_(&auth, opcode, coder, request, bodySize + 128, body, hdr);
    if (got < 0) {
        return -1;
    }
    vyqerrno = hdr->opcode;
    return got;
}

int codeAdd(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_addRsvRequest(xdrs, static_cast<addRsvRequest*>(record), hdr);
}
int codeRemove(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_rmRsvRequest(xdrs, static_cast<rmRsvRequest*>(record), hdr);
}
int codeModify(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_modRsvRequest(xdrs, static_cast<modRsvRequest*>(record), hdr);
}
int codeNothing(XDR*, void*, VYRHeader*) {
    return 1;
}

// A reservation name: 1 to 40 characters, a letter first, then letters,
// digits, "_" or "-".
bool validName(const char* name) {
    size_t length = name != nullptr ? strlen(name) : 0;
    if (length < 1 || length > 40 || !isalpha(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    for (size_t i = 1; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (!isalnum(c) && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

// Every asked host named; a long one only as a pattern with brackets.
bool validHosts(const addRsvRequest& request) {
    for (int i = 0; i < request.numAskedHosts; ++i) {
        const char* host = request.askedHosts != nullptr ? request.askedHosts[i] : nullptr;
        if (empty(host)) {
            return false;
        }
        if (strlen(host) > 63 && (strchr(host, '[') == nullptr || strchr(host, ']') == nullptr)) {
            return false;
        }
    }
    return true;
}

int checkAdd(addRsvRequest* request) {
    const int owner = RsvOpt_User | RsvOpt_Group | RsvOpt_System;
    int m = request->options;
    bool system = (m & RsvOpt_System) != 0;
    bool isEmpty = (m & RsvOpt_Empty) != 0;
    int minimum = request->procRange[0];
    if ((m & owner) == 0 || (!system && empty(request->name)) || minimum < 0 ||
        (system && !empty(request->text3))) {
        return 35;
    }
    if (isEmpty && (!(m & RsvOpt_User) || minimum != 0 || (m & (0x4 | 0x10 | 0x20)) ||
                    !empty(request->timeWindow))) {
        return 35;
    }
    if (minimum <= 0 && !system && !isEmpty) {
        return 35;
    }
    request->procRange[1] = minimum;
    if (!validHosts(*request)) {
        return 23;
    }
    if ((m & RsvOpt_Named) && !validName(request->rsvName)) {
        return 322;
    }
    if (!isEmpty) {
        return (m & RsvOpt_Recurring) ? isRecValidTimeWindow(request->timeWindow, 1)
                                      : isNonRecValidTimeWindow(request->timeWindow, 0);
    }
    return 0;
}

// A parsed pre- and post-command record as a request may hold it: a
// command, and an event array when it names events.
bool validExec(const rsvExecInfo* exec) {
    return exec != nullptr && !empty(exec->command) && exec->numEvents >= 0 &&
           (exec->numEvents == 0 || exec->events != nullptr);
}

// Whether the request carries pre- or post-commands: they have no field on
// the wire, so sending it would drop them while the master answers
// success. It is refused instead, before anything is sent, and the log
// says why.
bool carriesExec(const addRsvRequest& add, const char* call) {
    if (add.execCmd == nullptr && (add.options & RsvOpt_Exec) == 0) {
        return false;
    }
    vy_syslog(LOG_ERR,
              "%s: the pre- and post-command events of a reservation cannot travel in this "
              "request; nothing was sent.",
              call);
    return true;
}

const int kParamBits = RsvOpt_Queues | RsvOpt_Pre | RsvOpt_PreTime | RsvOpt_Post | RsvOpt_PostTime;

int checkModify(modRsvRequest* request) {
    addRsvRequest& add = request->add;
    int m = add.options;
    if (empty(request->rsvId) || add.procRange[0] < 0) {
        return 35;
    }
    add.procRange[1] = add.procRange[0];
    bool windowChange = !empty(add.timeWindow) || (m & RsvOpt_Recurring);
    if ((m & RsvOpt_Recurring) && !empty(add.timeWindow)) {
        int rc = isRecValidTimeWindow(add.timeWindow, 1);
        if (rc != 0) {
            return rc;
        }
    }
    bool disable = (m & RsvOpt_Disable) != 0;
    bool adding = (m & RsvOpt_AddResources) != 0;
    bool removing = (m & RsvOpt_RemoveResources) != 0;
    bool hosts = add.numAskedHosts > 0;
    bool requirement = !empty(add.text1);
    bool minimum = add.procRange[0] > 0;
    bool disableText = !empty(request->text2);
    bool noDate = (m & RsvOpt_DisableNoDate) != 0;
    const int otherChanges = 0x1 | 0x2 | 0x4 | 0x8 | 0x40 | 0x100 | RsvOpt_Exec | 0x400 |
                             RsvOpt_Description | RsvOpt_TimeWindow | RsvOpt_StateSelect |
                             0x1000000 | 0x2000000 | kParamBits;
    if (disable + adding + removing > 1) {
        return 35;
    }
    if ((disable || adding || removing) && (windowChange || (m & otherChanges))) {
        return 35;
    }
    if ((hosts || requirement || minimum) && !adding && !removing) {
        return 35;
    }
    if (disable && (noDate == disableText || hosts || requirement || minimum)) {
        return 35;
    }
    if (adding) {
        if (!hosts && !requirement && !minimum) {
            return 35;
        }
        if (requirement && !minimum) {
            return 316;
        }
        if ((minimum && !hosts && !requirement) || noDate || disableText) {
            return 35;
        }
    }
    if (removing && (requirement || (!hosts && !minimum) || noDate || disableText)) {
        return 35;
    }
    if ((m & (RsvOpt_User | RsvOpt_Group)) && (empty(add.name) || (m & RsvOpt_System))) {
        return 35;
    }
    if ((m & RsvOpt_Description) && add.text2 == nullptr) {
        return 35;
    }
    if ((m & RsvOpt_Exec) && !validExec(add.execCmd)) {
        return 35;
    }
    if (!validHosts(add) || !empty(add.text3)) {
        return 35;
    }
    const int exclusive = 0x200000 | 0x400000;
    if ((m & exclusive) == exclusive) {
        return 35;
    }
    if ((m & exclusive) && ((m & ~(exclusive | 0x1)) || windowChange || adding || removing)) {
        return 35;
    }
    if ((m & RsvOpt_Queues) && add.PKVPs != nullptr) {
        for (int i = 0; i < add.PKVPs->numParams; ++i) {
            const paramEntry& p = add.PKVPs->params[i];
            if (p.key != nullptr && strcmp(p.key, "queues") == 0 && empty(p.value)) {
                return 35;
            }
        }
    }
    return 0;
}

char emptyText[] = "";

// The description as it travels: at most RSV_DESCRIPTION_MAX characters.
std::string cutDescription(const char* text) {
    std::string out = text != nullptr ? text : "";
    if (out.size() > RSV_DESCRIPTION_MAX) {
        out.resize(RSV_DESCRIPTION_MAX);
    }
    return out;
}

}  // namespace

int vyq_rsvAdd(addRsvRequest* request, char* rsvId) {
    if (request == nullptr) {
        return fail(35);
    }
    int rc = checkAdd(request);
    std::string description = cutDescription(request->text2);
    free(request->text2);
    request->text2 = nullptr;
    if (rc != 0) {
        return fail(rc);
    }
    if (carriesExec(*request, "vyq_rsvAdd")) {
        return fail(35);
    }
    addRsvRequest sent = *request;
    sent.text2 = description.data();
    paramList none{0, emptyText, nullptr};
    if (sent.PKVPs == nullptr) {
        sent.PKVPs = &none;
    }
    char* body = nullptr;
    VYRHeader hdr{};
    int got = exchange(kOpAdd, codeAdd, &sent, xdrsize_addRsvRequest(&sent), true, &body, &hdr);
    if (got < 0) {
        return -1;
    }
    if (vyqerrno != 0) {
        free(body);
        return -1;
    }
    char* id = nullptr;
    XDR xdrs;
    xdrmem_create(&xdrs, body != nullptr ? body : emptyText, static_cast<u_int>(got), XDR_DECODE);
    bool ok = got > 0 && xdr_string(&xdrs, &id, RSV_ID_BUFFER) != 0 && id != nullptr;
    xdr_destroy(&xdrs);
    free(body);
    if (!ok) {
        free(id);
        return fail(52);
    }
    if (rsvId != nullptr) {
        snprintf(rsvId, RSV_ID_BUFFER, "%s", id);
    }
    free(id);
    return 0;
}

int vyq_rsvRemove(const char* rsvId) {
    if (rsvId == nullptr) {
        return fail(35);
    }
    rmRsvRequest request{const_cast<char*>(rsvId)};
    char* body = nullptr;
    VYRHeader hdr{};
    int got = exchange(kOpRemove, codeRemove, &request, xdrsize_rmRsvRequest(&request), true, &body,
                       &hdr);
    free(body);
    if (got < 0) {
        return -1;
    }
    return vyqerrno == 0 ? 0 : -1;
}

int vyq_rsvModify(modRsvRequest* request) {
    if (request == nullptr) {
        return fail(35);
    }
    int rc = checkModify(request);
    if (rc != 0) {
        return fail(rc);
    }
    if (carriesExec(request->add, "vyq_rsvModify")) {
        return fail(35);
    }
    std::string description = cutDescription(request->add.text2);
    modRsvRequest sent = *request;
    auto orEmpty = [](char* text) { return text != nullptr ? text : emptyText; };
    sent.rsvId = orEmpty(sent.rsvId);
    sent.text2 = orEmpty(sent.text2);
    sent.add.name = orEmpty(sent.add.name);
    sent.add.text1 = orEmpty(sent.add.text1);
    sent.add.timeWindow = orEmpty(sent.add.timeWindow);
    sent.add.text2 = description.data();
    sent.add.rsvName = orEmpty(sent.add.rsvName);
    sent.add.text3 = orEmpty(sent.add.text3);
    paramList none{0, emptyText, nullptr};
    if (sent.add.PKVPs == nullptr) {
        sent.add.PKVPs = &none;
    }
    char* body = nullptr;
    VYRHeader hdr{};
    int got =
        exchange(kOpModify, codeModify, &sent, xdrsize_modRsvRequest(&sent), true, &body, &hdr);
    free(body);
    if (got < 0) {
        return -1;
    }
    return vyqerrno == 0 ? 0 : -1;
}

rsvInfoEnt* vyq_rsvInfo(const char* rsvId, int* count) {
    if (count == nullptr) {
        vyqerrno = 35;
        return nullptr;
    }
    *count = 0;
    char* body = nullptr;
    VYRHeader hdr{};
    int got = exchange(kOpQuery, codeNothing, nullptr, 0, false, &body, &hdr);
    if (got < 0 || vyqerrno != 0) {
        free(body);
        return nullptr;
    }
    rsvInfoReply reply{};
    XDR xdrs;
    xdrmem_create(&xdrs, body != nullptr ? body : emptyText, static_cast<u_int>(got), XDR_DECODE);
    bool ok = xdr_rsvInfoReply(&xdrs, &reply, &hdr) != 0;
    xdr_destroy(&xdrs);
    free(body);
    if (!ok) {
        vyqerrno = 61;
        return nullptr;
    }
    // The entries asked for move to the answer; the others are released.
    std::vector<int> chosen;
    for (int i = 0; i < reply.numRsvs; ++i) {
        const char* id = reply.rsvs[i].text1;
        if (rsvId == nullptr || (id != nullptr && strcmp(id, rsvId) == 0)) {
            chosen.push_back(i);
        }
    }
    rsvInfoEnt* out = nullptr;
    if (!chosen.empty()) {
        out = static_cast<rsvInfoEnt*>(calloc(chosen.size(), sizeof(rsvInfoEnt)));
    }
    XDR freeing;
    freeing.x_op = XDR_FREE;
    size_t n = 0;
    for (int i = 0; i < reply.numRsvs; ++i) {
        if (out != nullptr && n < chosen.size() && chosen[n] == i) {
            out[n++] = reply.rsvs[i];
        } else {
            (void)xdr_rsvInfoEnt(&freeing, &reply.rsvs[i], &hdr);
        }
    }
    free(reply.rsvs);
    if (out == nullptr) {
        vyqerrno = chosen.empty() ? (rsvId != nullptr ? 191 : 0) : 55;
        return nullptr;
    }
    *count = static_cast<int>(n);
    return out;
}

namespace {

void skipBlanks(const char** p) {
    while (**p == ' ' || **p == '\t') {
        ++*p;
    }
}

bool readWord(const char** p, const char* word) {
    size_t length = strlen(word);
    if (strncmp(*p, word, length) != 0) {
        return false;
    }
    *p += length;
    return true;
}

// One event: "pre" or "post", then perhaps "[shift=N]". False for anything
// else.
bool readEvent(const char** p, rsvExecEvent* event) {
    skipBlanks(p);
    if (readWord(p, "post")) {
        event->kind = RSV_EXEC_POST;
    } else if (readWord(p, "pre")) {
        event->kind = RSV_EXEC_PRE;
    } else {
        return false;
    }
    skipBlanks(p);
    if (**p != '[') {
        return true;
    }
    ++*p;
    skipBlanks(p);
    if (!readWord(p, "shift")) {
        return false;
    }
    skipBlanks(p);
    if (**p != '=') {
        return false;
    }
    ++*p;
    skipBlanks(p);
    char* end = nullptr;
    long shift = strtol(*p, &end, 10);
    if (end == *p || shift < -2147483647L || shift > 2147483647L) {
        return false;
    }
    *p = end;
    skipBlanks(p);
    if (**p != ']') {
        return false;
    }
    ++*p;
    skipBlanks(p);
    event->hasOffset = 1;
    event->offset = static_cast<int*>(malloc(sizeof(int)));
    if (event->offset == nullptr) {
        return false;
    }
    *event->offset = static_cast<int>(shift);
    return true;
}

}  // namespace

int RsvExecCmd_parse(const char* text, rsvExecInfo** out) {
    if (out == nullptr || *out != nullptr) {
        return 53;
    }
    if (text == nullptr) {
        return 0;
    }
    const char* equals = strrchr(text, '=');
    if (equals == nullptr) {
        return 306;
    }
    const char* command = equals + 1;
    skipBlanks(&command);
    if (*command == '\0') {
        return 306;
    }
    std::string events(text, static_cast<size_t>(equals - text));
    auto* info = static_cast<rsvExecInfo*>(calloc(1, sizeof(rsvExecInfo)));
    if (info == nullptr) {
        return 55;
    }
    int rc = 0;
    std::vector<rsvExecEvent> parsed;
    const char* p = events.c_str();
    while (true) {
        rsvExecEvent event{};
        if (!readEvent(&p, &event)) {
            free(event.offset);
            rc = 306;
            break;
        }
        parsed.push_back(event);
        if (*p == '\0') {
            break;
        }
        if (*p != ',') {
            rc = 306;
            break;
        }
        ++p;
    }
    info->command = strdup(command);
    info->events = static_cast<rsvExecEvent*>(calloc(parsed.size() + 1, sizeof(rsvExecEvent)));
    for (size_t i = 0; info->events != nullptr && i < parsed.size(); ++i) {
        info->events[i] = parsed[i];
    }
    info->numEvents = info->events != nullptr ? static_cast<int>(parsed.size()) : 0;
    if (info->events == nullptr) {
        for (rsvExecEvent& e : parsed) {
            free(e.offset);
        }
    }
    if (rc == 0 && (info->command == nullptr || info->events == nullptr)) {
        rc = 55;
    }
    if (rc != 0) {
        freeRsvAllocList(&info);
        return rc;
    }
    *out = info;
    return 0;
}

rsvExecInfo* RsvExecCmd_dup(const rsvExecInfo* info) {
    if (info == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < info->numEvents; ++i) {
        const rsvExecEvent& e = info->events[i];
        if (e.hasOffset && e.kind != RSV_EXEC_PRE && e.kind != RSV_EXEC_POST) {
            vyqerrno = 307;
            return nullptr;
        }
    }
    auto* copy = static_cast<rsvExecInfo*>(calloc(1, sizeof(rsvExecInfo)));
    if (copy == nullptr) {
        vyqerrno = 55;
        return nullptr;
    }
    copy->command = info->command != nullptr ? strdup(info->command) : nullptr;
    copy->events = static_cast<rsvExecEvent*>(calloc(
        static_cast<size_t>(info->numEvents > 0 ? info->numEvents : 1), sizeof(rsvExecEvent)));
    bool ok = copy->events != nullptr && (info->command == nullptr || copy->command != nullptr);
    for (int i = 0; ok && i < info->numEvents; ++i) {
        copy->events[i] = info->events[i];
        copy->events[i].offset = nullptr;
        copy->numEvents = i + 1;
        if (info->events[i].hasOffset && info->events[i].offset != nullptr) {
            copy->events[i].offset = static_cast<int*>(malloc(sizeof(int)));
            ok = copy->events[i].offset != nullptr;
            if (ok) {
                *copy->events[i].offset = *info->events[i].offset;
            }
        }
    }
    if (!ok) {
        freeRsvAllocList(&copy);
        vyqerrno = 55;
        return nullptr;
    }
    return copy;
}

int RsvExecCmd_free(rsvExecInfo** info) {
    return freeRsvAllocList(info);
}

const char* RsvAddReq_toString(const addRsvRequest* request) {
    // Grown to fit: owner names and windows have no bound of their own.
    static std::string text;
    if (request == nullptr) {
        text.clear();
        return text.c_str();
    }
    const char* name = request->name != nullptr ? request->name : "";
    const char* window = request->timeWindow != nullptr ? request->timeWindow : "";
    std::vector<char> buffer(strlen(name) + strlen(window) + 128);
    snprintf(buffer.data(), buffer.size(),
             "options(%d) name(%s) procRange(%d, %d), askedHosts(%d) timeWindow(%s)",
             request->options, name, request->procRange[0], request->procRange[1],
             request->numAskedHosts, window);
    text = buffer.data();
    return text.c_str();
}

int RsvName_compare(const void* a, const void* b) {
    return strcmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}
