/*
 * Holds the basic operations on live reconfiguration requests and key lists: naming their codes,
 * looking up which action an object type supports, copying, freeing and logging them, and a short
 * wait. Support checks turn the action into a table column with LiC_keyActionColumn and then read
 * the row of the object type. Copies own all their texts and are released with the matching free
 * function. Both copy functions start from zeroed memory, so a copy that fails halfway can go
 * through that same free function.
 */
#include "batchlib/liveconf/liveRequests.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/conf/confMsg.h"

namespace {

// The object type code is the index here and in actionSupport, so both tables must keep the same
// order. Two codes share the name "host", so a name does not identify a type.
const char* const objectTypeNames[LIC_NUM_OBJECT_TYPES] = {
    "user",          "usergroup",
    "host",          "hostgroup",
    "hostpartition", "queue",
    "limit",         "application",
    "computeunit",   "gpool",
    "serviceclass",  "advance reservation",
    "resourceMap",   "resource reservation",
    "host",
};

// Columns: addmember, rmmember, update, create, delete, set; disable, the
// next column of the key action tables, is supported by no object type.
enum { SET_COLUMN = 5, DISABLE_COLUMN = 6, SUPPORT_COLUMNS = 6 };
// A new column also needs SUPPORT_COLUMNS raised, as that number bounds the lookup.
const char actionSupport[LIC_NUM_OBJECT_TYPES][SUPPORT_COLUMNS] = {
    {0, 0, 1, 0, 0, 1},  // user
    {1, 1, 1, 1, 1, 1},  // usergroup
    {0, 0, 1, 1, 0, 0},  // host
    {1, 1, 1, 0, 0, 0},  // hostgroup
    {0, 0, 0, 0, 0, 0},  // hostpartition
    {1, 1, 1, 0, 0, 0},  // queue
    {1, 1, 1, 1, 1, 1},  // limit
    {0, 0, 0, 0, 0, 0},  // application
    {0, 0, 0, 0, 0, 0},  // computeunit
    {1, 1, 1, 0, 0, 0},  // gpool
    {1, 1, 1, 1, 1, 0},  // serviceclass
    {0, 0, 1, 1, 1, 0},  // advance reservation
    {1, 1, 1, 1, 1, 0},  // resourceMap
    {1, 1, 1, 1, 1, 0},  // resource reservation
    {1, 1, 1, 1, 1, 0},  // host with members
};

bool liveConfLogOn() {
    return logclassArray[LC2_LIVECONF] != 0;
}

// A copy of a text that may be null; false only when memory ran out.
bool copyText(const char* from, char** into) {
    *into = from != nullptr ? strdup(from) : nullptr;
    // A null source counts as success, so callers can tell an absent text from a failed copy.
    return from == nullptr || *into != nullptr;
}

}  // namespace

const char* LiC_objectTypeName(int objectType) {
    // The check lets callers such as the dump pass a code that was never validated.
    if (objectType < 0 || objectType >= LIC_NUM_OBJECT_TYPES) {
        return "unknown";
    }
    return objectTypeNames[objectType];
}

const char* LiC_actionName(int action, int objectType) {
    switch (action) {
        case LIC_ADDMEMBER:
            return "addmember";
        case LIC_RMMEMBER:
            return "rmmember";
        case LIC_UPDATE:
            return "update";
        case LIC_CREATE:
            // The same action reads as "add" for LIC_OBJ_HOST and "create" for the other types;
            // this affects the wording alone.
            return objectType == LIC_OBJ_HOST ? "add" : "create";
        case LIC_DELETE:
            return "delete";
        case LIC_DISABLE:
            return "disable";
        case LIC_SET:
            return "set";
        default:
            return "unknown";
    }
}

// Action codes and columns agree only up to LIC_DELETE. Past that, the old delete code shares the
// delete column, and set moves to column 5. The result -1 means no column, and callers must test
// for it before indexing.
int LiC_keyActionColumn(int action) {
    switch (action) {
        case LIC_DELETE_OLD:
            return LIC_DELETE;
        case LIC_DISABLE:
            return DISABLE_COLUMN;
        case LIC_SET:
            return SET_COLUMN;
        default:
            return action >= 0 && action <= LIC_DELETE ? action : -1;
    }
}

int LiC_getActionSupport(int objectType, int action) {
    int column = LiC_keyActionColumn(action);
    // Disable maps to column 6, which equals SUPPORT_COLUMNS, so it ends here with 0 instead of
    // reading past the row.
    if (objectType < 0 || objectType >= LIC_NUM_OBJECT_TYPES || column < 0 ||
        column >= SUPPORT_COLUMNS) {
        return 0;
    }
    return actionSupport[objectType][column];
}

// Answers 1 when the action is supported, else 0 with the reason in the buffer. A null buffer
// makes it a silent query, without message or dump.
int LiC_checkObjectActions(const struct liveConfRequest* req, char* msgBuffer) {
    static const char fn[] = "LiC_checkObjectActions";
    // Negative codes come from the wire too and would index outside the table.
    if (req == nullptr || req->action < 0 || req->action >= LIC_NUM_ACTIONS ||
        req->objectType < 0 || req->objectType >= LIC_NUM_OBJECT_TYPES) {
        if (msgBuffer != nullptr) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "invalid Live Reconfig Request");
            dump_liveconfigReq(req);
        }
        return 0;
    }
    if (LiC_getActionSupport(req->objectType, req->action)) {
        return 1;
    }
    if (msgBuffer != nullptr) {
        appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                      "Live reconfiguration does not support <%s> for the object <%s> ",
                      LiC_actionName(req->action, req->objectType),
                      LiC_objectTypeName(req->objectType));
    }
    return 0;
}

// The texts a request owns, copied and freed together.
char* liveConfRequest::*const kRequestTexts[] = {
    &liveConfRequest::objectName, &liveConfRequest::settings, &liveConfRequest::text3};

struct liveConfRequest* copyLiveConfReq(const struct liveConfRequest* req) {
    if (req == nullptr) {
        return nullptr;
    }
    // Zeroed memory keeps the texts not yet copied null, so the free after a failed copy touches
    // only what was allocated.
    auto* copy = static_cast<liveConfRequest*>(calloc(1, sizeof(liveConfRequest)));
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "copyLiveConfReq", "calloc");
        return nullptr;
    }
    // Besides the texts, only these two fields are carried over; the number of the copy stays 0.
    copy->action = req->action;
    copy->objectType = req->objectType;
    // A further text member has to be listed in kRequestTexts, or the copy leaves it null and the
    // free functions pass it by.
    for (char* liveConfRequest::*field : kRequestTexts) {
        if (!copyText(req->*field, &(copy->*field))) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "copyLiveConfReq", "strdup");
            LiC_freeLiveConfReq(copy);
            return nullptr;
        }
    }
    return copy;
}

// Frees the texts but not the structure, for a request whose memory belongs to someone else. The
// pointers are reset to null, so a second call does no harm.
void LiC_freeLiveConfReqFields(struct liveConfRequest* req) {
    if (req == nullptr) {
        return;
    }
    for (char* liveConfRequest::*field : kRequestTexts) {
        free(req->*field);
        req->*field = nullptr;
    }
}

void LiC_freeLiveConfReq(struct liveConfRequest* req) {
    LiC_freeLiveConfReqFields(req);
    free(req);
}

void dump_liveconfigReq(const struct liveConfRequest* req) {
    static const char fn[] = "dump_liveconfigReq";
    // Nothing is logged unless the live reconfiguration log class is on.
    if (!liveConfLogOn()) {
        return;
    }
    if (req == nullptr) {
        vy_syslog(LOG_DEBUG, "%s: recieving a NULL Live Reconfig request", fn);
        return;
    }
    // Passing null for %s is undefined, so absent texts are shown as "NULL".
    auto shown = [](const char* text) { return text != nullptr ? text : "NULL"; };
    vy_syslog(LOG_DEBUG, "%s: recieving a Live Reconfig request", fn);
    vy_syslog(LOG_DEBUG, "%s: identity = %s (%s)", fn, shown(req->objectName),
              LiC_objectTypeName(req->objectType));
    vy_syslog(LOG_DEBUG, "%s: action = %s", fn, LiC_actionName(req->action, req->objectType));
    vy_syslog(LOG_DEBUG, "%s: key-value string = %s", fn, shown(req->settings));
    vy_syslog(LOG_DEBUG, "%s: comments string = %s", fn, shown(req->text3));
    vy_syslog(LOG_DEBUG, "%s: seq number = [%d]", fn, req->number);
}

// Copies at most n entries and stops early at a null key. With n = 0 the result is an empty list
// that still has to be freed.
LiC_keyListEntry* copyKeyList(const LiC_keyListEntry* list, int n) {
    if (list == nullptr || n < 0) {
        return nullptr;
    }
    auto* copy = static_cast<LiC_keyListEntry*>(
        calloc(static_cast<size_t>(n) + 1, sizeof(LiC_keyListEntry)));
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "copyKeyList", "calloc");
        return nullptr;
    }
    for (int i = 0; i < n && list[i].key != nullptr; ++i) {
        copy[i].flags = list[i].flags;
        if (!copyText(list[i].key, &copy[i].key) || !copyText(list[i].value, &copy[i].value)) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "copyKeyList", "strdup");
            // The failed entry holds its key alone or nothing, and the
            // zeroed entries after it end the list as its free expects.
            LiC_freeKeyList(copy);
            return nullptr;
        }
    }
    return copy;
}

// The keys stay, so the list can be filled again.
void LiC_freeKeyListValues(LiC_keyListEntry* list) {
    for (int i = 0; list != nullptr && list[i].key != nullptr; ++i) {
        free(list[i].value);
        list[i].value = nullptr;
    }
}

void LiC_freeKeyList(LiC_keyListEntry* list) {
    if (list == nullptr) {
        return;
    }
    // The values must go first, because this walk finds the end of the list by its keys, which the
    // next loop frees.
    LiC_freeKeyListValues(list);
    for (int i = 0; list[i].key != nullptr; ++i) {
        free(list[i].key);
    }
    free(list);
}

// From 1 second up the fraction is dropped: 2.7 gives 2 seconds, while 0.25 gives 250000
// microseconds. Zero or a negative number gives an empty interval, so the wait ends at once.
struct timeval LiC_delayInterval_(float seconds) {
    struct timeval interval = {0, 0};
    if (seconds >= 1.0f) {
        interval.tv_sec = static_cast<time_t>(seconds);
    } else if (seconds > 0.0f) {
        interval.tv_usec = static_cast<suseconds_t>(seconds * 1000000.0f);
    }
    return interval;
}

void LiC_delay(float seconds) {
    struct timeval interval = LiC_delayInterval_(seconds);
    // A signal cuts select short; the kernel leaves what remains in the
    // interval, so the wait goes on with that.
    while (select(0, nullptr, nullptr, nullptr, &interval) < 0 && errno == EINTR) {
    }
}
