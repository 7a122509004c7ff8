/*
 * Turns the text of the -env option into the environment table a job is submitted with.
 * processEnvVarRequest copies the text, cuts it into items, checks how they combine, loads the
 * process environment into g_subEnv, narrows that table unless "all" was given, and then applies
 * the items. The narrowing compares g_subEnv with g_entryEnv, so saveEntryEnvVars_ or
 * loadEntryEnvVars_ has to run first for it to drop anything. The request, both tables and the
 * list of esub names are file-level state, so two evaluations must not overlap.
 */
#include "batchlib/submit/subEnv.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <syslog.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"

extern char** environ;

namespace {

enum { VYQ_E_NOMEM = 55, VYQ_E_ENV_SYNTAX = 679, ENV_BUCKETS = 50 };
// OP_BAD is what "~NAME=VALUE" yields: it matches no accepted operation, so
// checkEnvParamValidation turns it down.
enum { OP_NAME = 1, OP_EXCLUDE = 2, OP_SET = 4, OP_BAD = 6 };
enum { SAW_NONE = 0x1, SAW_ALL = 0x2 };

// keepOnlyNamedAndChanged passes over these names, so they stay in the job's environment even when
// unchanged and unnamed.
const char* const kAlwaysKept[] = {"VQSUB_QUIET_INFO",       "VYQ_ECHKPNT_METHOD",
                                   "VYQ_ECHKPNT_METHOD_DIR", "VYQ_ECHKPNT_KEEP_OUTPUT",
                                   "VYQ_ECHKPNT_RSH_CMD",    "VYQ_TSJOB",
                                   "VYR_LOGON_DESKTOP"};

// name and value point into EnvRequest::copy and are not freed on their own. value is null when
// the piece had no "=" or nothing but blanks after it. valid is cleared for an item the esub
// overrides.
struct EnvItem {
    int op = 0;
    int valid = 0;
    char* name = nullptr;
    char* value = nullptr;
};

// One -env option being evaluated: its copy, the flags and the items, all
// pointing into the copy.
struct EnvRequest {
    char* copy = nullptr;
    int flags = 0;
    int count = 0;
    EnvItem* items = nullptr;
    // Leaves the fields zeroed, so a second reset is harmless. No name or value may be used
    // afterwards, as the copy they point into is gone.
    void reset() {
        free(copy);
        free(items);
        *this = EnvRequest{};
    }
};

EnvRequest g_request;
hTable g_entryEnv{};
bool g_haveEntryEnv = false;
hTable g_subEnv{};
bool g_haveSubEnv = false;
char** g_deltaNames = nullptr;

void trace(const char* format, const char* fn, const char* arg = nullptr) {
    vy_syslog(LOG_DEBUG, format, fn, arg);
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The text without its outer blanks; null when nothing else is left.
char* trimString(char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    while (isBlank(*text)) {
        ++text;
    }
    if (*text == '\0') {
        return nullptr;
    }
    char* end = text + strlen(text);
    while (end > text && isBlank(end[-1])) {
        --end;
    }
    *end = '\0';
    return text;
}

// Packs the non-blank pieces to the front of the same array and returns how many there are: {" A",
// "  ", "B "} becomes "A", "B" and 2. Slots past that count hold stale pointers.
int trimAllStrings(char** pieces, int count) {
    if (pieces == nullptr) {
        trace("%s: invalid parameters", "trimAllStrings()");
        return 0;
    }
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        char* trimmed = trimString(pieces[i]);
        if (trimmed != nullptr) {
            pieces[kept++] = trimmed;
        }
    }
    return kept;
}

int getItemInfo(char* piece, EnvItem* item) {
    if (piece == nullptr || *piece == '\0') {
        trace("%s: invalid parameters", "getItemInfo()");
        return -1;
    }
    // The first "=" ends the name, so "A=b=c" gives the name A and the value "b=c".
    char* equal = strchr(piece, '=');
    if (equal != nullptr) {
        *equal = '\0';
        item->value = equal + 1;
    }
    if (*piece == '~') {
        item->op = equal ? OP_BAD : OP_EXCLUDE;
        item->name = piece + 1;
    } else {
        item->op = equal ? OP_SET : OP_NAME;
        item->name = piece;
    }
    // A second trim is needed after the cut: "A = 1" leaves "A " and " 1".
    item->name = trimString(item->name);
    item->value = trimString(item->value);
    if (item->value != nullptr) {
        size_t n = strlen(item->value);
        // One outer pair of quotes is taken off, and n >= 2 keeps a lone quote from counting as
        // both ends. Blanks just inside the quotes go too, so "' '" ends as null and is later
        // refused as an empty value.
        if (n >= 2 && item->value[0] == '\'' && item->value[n - 1] == '\'') {
            item->value[n - 1] = '\0';
            item->value = trimString(item->value + 1);
        }
    }
    item->valid = 1;
    return 0;
}

// Fills request->items from request->copy, which splitString cuts up in place. The pieces array
// can be freed at the end because the items point into the copy, not into the array.
int getAllEnvNameValue(EnvRequest* request) {
    static const char kFn[] = "getAllEnvNameValue()";
    if (request->copy == nullptr) {
        trace("%s: empty source string", kFn);
        return -1;
    }
    int count = 0;
    char** pieces = splitString(request->copy, ',', &count);
    if (pieces == nullptr) {
        trace("%s: splitString() failed", kFn);
        return -1;
    }
    count = trimAllStrings(pieces, count);
    if (count == 0) {
        trace("%s: trimAllStrings() failed, there is no valid parameters", kFn);
        free(pieces);
        return -1;
    }
    request->items = static_cast<EnvItem*>(calloc(static_cast<size_t>(count), sizeof(EnvItem)));
    if (request->items == nullptr) {
        vyqerrno = VYQ_E_NOMEM;
        trace("%s: calloc() failed", kFn);
        free(pieces);
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (getItemInfo(pieces[i], &request->items[request->count]) != 0) {
            vy_syslog(LOG_DEBUG, "%s: getItemInfo() failed, envsArray[%d] should not be NULL", kFn,
                      i);
            // count does not move, so the next piece reuses this slot and the filled items stay
            // contiguous.
            continue;
        }
        ++request->count;
    }
    free(pieces);
    return 0;
}

// Works in three passes: each item alone, then removal of the words "all" and "none" from the
// list, then the items left against the flags. The later passes rely on the first for a non-null
// name in each item.
int checkEnvParamValidation(EnvRequest* request) {
    static const char kFn[] = "checkEnvParamValidation()";
    for (int i = 0; i < request->count; ++i) {
        const EnvItem& item = request->items[i];
        if (item.name == nullptr || *item.name == '\0') {
            trace("%s: variable name can't be empty", kFn);
            return -1;
        }
        if (strcasecmp(item.name, "all") == 0 || strcasecmp(item.name, "none") == 0) {
            bool all = strcasecmp(item.name, "all") == 0;
            request->flags |= all ? SAW_ALL : SAW_NONE;
            // The reserved words are accepted only bare, in upper or lower case: "ALL" is fine,
            // "~all" and "none=1" are not.
            if (item.op != OP_NAME) {
                trace(all ? "%s: \"all\" is a reserved word" : "%s: \"none\" is a reserved word",
                      kFn);
                return -1;
            }
        } else if (item.op != OP_NAME && item.op != OP_EXCLUDE && item.op != OP_SET) {
            trace("%s: invalid operation: %s", kFn, item.name);
            return -1;
        } else if (item.op == OP_SET && item.value == nullptr) {
            trace("%s: the value of variable can't be empty", kFn);
            return -1;
        }
    }
    int kept = 0;
    for (int i = 0; i < request->count; ++i) {
        const char* name = request->items[i].name;
        if (strcasecmp(name, "all") != 0 && strcasecmp(name, "none") != 0) {
            request->items[kept++] = request->items[i];
        }
    }
    request->count = kept;
    for (int i = 0; i < request->count; ++i) {
        const EnvItem& item = request->items[i];
        // Without a reserved word "A,B=1" passes and "~A" does not, since there is no full set to
        // leave it out of. With "all", "~A" and "B=1" pass, while a bare "A" is refused.
        switch (request->flags) {
            case 0:
                if (item.op == OP_EXCLUDE) {
                    trace("%s: invalid operation: ~%s", kFn, item.name);
                    return -1;
                }
                break;
            case SAW_NONE:
                trace("%s: \"none\" must be used alone", kFn);
                return -1;
            case SAW_ALL:
                if (item.op == OP_NAME) {
                    trace("%s: invalid operation: %s", kFn, item.name);
                    return -1;
                }
                break;
            default:
                vy_syslog(LOG_DEBUG, "%s: invalid case: %d", kFn, request->flags);
                return -1;
        }
    }
    // "all,none" leaves no item for the loop above to reject, so the pair is tested once more
    // here.
    if (request->flags == (SAW_NONE | SAW_ALL)) {
        vy_syslog(LOG_DEBUG, "%s: invalid case: %d", kFn, request->flags);
        return -1;
    }
    return 0;
}

int parseEnvParam(EnvRequest* request) {
    static const char kFn[] = "parseEnvParam()";
    if (getAllEnvNameValue(request) != 0) {
        trace("%s: getAllEnvNameValue() failed", kFn);
        return -1;
    }
    if (checkEnvParamValidation(request) != 0) {
        trace("%s: checkEnvParamValidation() failed", kFn);
        return -1;
    }
    return 0;
}

bool inDeltaNames(const char* name) {
    for (char** at = g_deltaNames; at != nullptr && *at != nullptr; ++at) {
        if (strcasecmp(*at, name) == 0) {
            return true;
        }
    }
    return false;
}

bool alwaysKept(const char* name) {
    for (const char* kept : kAlwaysKept) {
        if (strcasecmp(kept, name) == 0) {
            return true;
        }
    }
    return false;
}

void removeName(hTable* table, const char* name) {
    hEnt* entry = h_getEnt_(table, name);
    if (entry != nullptr) {
        h_removeEnt_(table, entry);
    }
}

// Without "all" only what the option names, what the esub changed and what
// changed since the entry goes: drop the variables the entry saw unchanged.
void keepOnlyNamedAndChanged(const EnvRequest& request) {
    if (!g_haveEntryEnv) {
        return;
    }
    // Taking a name out of the entry table hides it from the walk below, which is what keeps it in
    // g_subEnv. The entry table is altered by this, so a further evaluation needs a fresh snapshot
    // to compare against.
    for (char** at = g_deltaNames; at != nullptr && *at != nullptr; ++at) {
        removeName(&g_entryEnv, *at);
    }
    for (int i = 0; i < request.count; ++i) {
        // NAME=VALUE needs no such protection: addValidEnvOptionToProcEnv puts it in after this
        // function has run.
        if (request.items[i].op == OP_NAME) {
            removeName(&g_entryEnv, request.items[i].name);
        }
    }
    hWalk walk;
    // The walk runs over g_entryEnv while entries leave g_subEnv, so the removals do not disturb
    // it. A variable absent from the entry table is not visited and stays as new.
    for (hEnt* entry = h_walkFirst_(&g_entryEnv, &walk); entry; entry = h_walkNext_(&walk)) {
        if (alwaysKept(entry->keyname)) {
            continue;
        }
        hEnt* now = h_getEnt_(&g_subEnv, entry->keyname);
        if (now != nullptr && now->hData != nullptr && entry->hData != nullptr &&
            strcasecmp(static_cast<char*>(now->hData), static_cast<char*>(entry->hData)) == 0) {
            h_removeEnt_(&g_subEnv, now);
        }
    }
}

void dropTable(hTable* table, bool* have) {
    if (*have) {
        h_freeTabWith_(table, nullptr);
        *have = false;
    }
}

}  // namespace

char** splitString(char* text, char separator, int* count) {
    static const char kFn[] = "splitString()";
    *count = 0;
    if (text == nullptr || *text == '\0') {
        trace("%s: invalid parameter", kFn);
        return nullptr;
    }
    size_t length = strlen(text);
    // One slot per character plus one is more than the pieces can fill, so the array also ends in
    // a null pointer.
    char** pieces = static_cast<char**>(calloc(length + 1, sizeof(char*)));
    if (pieces == nullptr) {
        vyqerrno = VYQ_E_NOMEM;
        trace("%s: calloc() failed", kFn);
        return nullptr;
    }
    int n = 0;
    bool quoted = false;
    char* start = text;
    // For "A,'b,c',,D" the pieces are A, 'b,c' and D: the quoted comma does not cut and the empty
    // piece is passed over.
    for (char* at = text; *at != '\0'; ++at) {
        if (*at == '\'') {
            quoted = !quoted;
        } else if (*at == separator && !quoted) {
            *at = '\0';
            if (*start != '\0') {
                pieces[n++] = start;
            }
            start = at + 1;
        }
    }
    if (quoted) {
        vy_syslog(LOG_DEBUG, "Unmatched '");
        free(pieces);
        return nullptr;
    }
    if (*start != '\0') {
        pieces[n++] = start;
    }
    if (n == 0) {
        trace("%s: there is no valid parameters", kFn);
        free(pieces);
        return nullptr;
    }
    *count = n;
    return pieces;
}

int saveProcessEnvVars(hTable* table) {
    h_initTab(table, ENV_BUCKETS);
    for (char** at = environ; at != nullptr && *at != nullptr; ++at) {
        const char* equal = strchr(*at, '=');
        if (equal == nullptr) {
            continue;
        }
        char* name = strndup(*at, static_cast<size_t>(equal - *at));
        char* value = name ? strdup(equal + 1) : nullptr;
        int isNew = 0;
        hEnt* entry = value ? h_addEnt_(table, name, &isNew) : nullptr;
        if (entry == nullptr) {
            free(name);
            free(value);
            vyqerrno = VYQ_E_NOMEM;
            // The half-filled table is dropped here, so callers set their have flag only after a 0
            // return.
            h_freeTabWith_(table, nullptr);
            return -1;
        }
        if (isNew) {
            entry->hData = value;
        } else {
            vy_syslog(LOG_DEBUG, "%s: %s appears once again", "saveProcessEnvVars()", *at);
            free(value);
        }
        free(name);
    }
    return 0;
}

int addValidEnvOptionToProcEnv(void) {
    static const char kFn[] = "addValidEnvOptionToProcEnv";
    for (int i = 0; i < g_request.count; ++i) {
        const EnvItem& item = g_request.items[i];
        if (!item.valid) {
            continue;
        }
        switch (item.op) {
            case OP_NAME:
                // NAME changes nothing in the table; it only demands that the variable is there.
                if (h_getEnt_(&g_subEnv, item.name) == nullptr) {
                    vyqerrno = VYQ_E_ENV_SYNTAX;
                    vy_syslog(LOG_DEBUG, "%s: there is no environment variable named %s", kFn,
                              item.name);
                    return -1;
                }
                break;
            case OP_EXCLUDE:
                removeName(&g_subEnv, item.name);
                break;
            case OP_SET: {
                char* value = strdup(item.value);
                if (value == nullptr) {
                    vyqerrno = VYQ_E_NOMEM;
                    trace("%s: strdup failed", kFn);
                    return -1;
                }
                int isNew = 0;
                hEnt* entry = h_addEnt_(&g_subEnv, item.name, &isNew);
                if (entry == nullptr) {
                    free(value);
                    vy_syslog(LOG_DEBUG, "%s: add %s=%s failed", kFn, item.name, item.value);
                    return -1;
                }
                free(entry->hData);
                entry->hData = value;
                break;
            }
            default:
                trace("%s: invalid operation", kFn);
                return -1;
        }
    }
    return 0;
}

int processEnvVarRequest(const char* option) {
    // Set up front for the parse failures below, which return without an error number of their
    // own; running out of memory overwrites it.
    vyqerrno = VYQ_E_ENV_SYNTAX;
    if (option == nullptr || *option == '\0') {
        trace("%s: the parameter for -env is NULL or empty", "processEnvVarRequest()");
        return -1;
    }
    g_request.reset();
    g_request.copy = strdup(option);
    if (g_request.copy == nullptr) {
        vyqerrno = VYQ_E_NOMEM;
        trace("%s: strdup() failed", "parseEnvParam()");
        return -1;
    }
    if (parseEnvParam(&g_request) != 0) {
        vy_syslog(LOG_DEBUG, "%s: process submission environment variables failed: %s",
                  "processEnvVarRequest()", option);
        g_request.reset();
        return -1;
    }
    // The old table goes only after the option has parsed, so a syntax error leaves an earlier
    // result readable through subEnvTable_.
    dropTable(&g_subEnv, &g_haveSubEnv);
    if (saveProcessEnvVars(&g_subEnv) != 0) {
        trace("%s: saveProcessEnvVars() failed", "processEnvVarRequest()");
        g_request.reset();
        return -1;
    }
    g_haveSubEnv = true;
    for (int i = 0; i < g_request.count; ++i) {
        EnvItem& item = g_request.items[i];
        // Setting or excluding a name the esub changed is switched off here, which lets the esub's
        // change stand. A bare NAME stays valid and must still exist.
        if ((item.op == OP_EXCLUDE || item.op == OP_SET) && inDeltaNames(item.name)) {
            item.valid = 0;
        }
    }
    // Narrowing has to come before the items are applied. With X=1 at entry and the option "X=1",
    // narrowing drops the unchanged X and applying puts it back; in the reverse order the job
    // would lose it.
    if (!(g_request.flags & SAW_ALL)) {
        keepOnlyNamedAndChanged(g_request);
    }
    if (g_request.count > 0 && addValidEnvOptionToProcEnv() != 0) {
        dropTable(&g_subEnv, &g_haveSubEnv);
        g_request.reset();
        return -1;
    }
    g_request.reset();
    return 0;
}

int saveEntryEnvVars_(void) {
    dropTable(&g_entryEnv, &g_haveEntryEnv);
    if (saveProcessEnvVars(&g_entryEnv) != 0) {
        return -1;
    }
    g_haveEntryEnv = true;
    return 0;
}

int loadEntryEnvVars_(hTable* saved) {
    dropTable(&g_entryEnv, &g_haveEntryEnv);
    h_initTab(&g_entryEnv, ENV_BUCKETS);
    // Values are duplicated because keepOnlyNamedAndChanged removes names from this table, while
    // the saved one must stay whole for the next request.
    h_copyTab_(&g_entryEnv, saved,
               [](void* value) -> void* { return strdup(static_cast<const char*>(value)); });
    g_haveEntryEnv = true;
    return 0;
}

hTable* subEnvTable_(void) {
    return g_haveSubEnv ? &g_subEnv : nullptr;
}

char** esubDeltaEnvNames_(void) {
    return g_deltaNames;
}

void setEsubDeltaEnvNames_(char** names) {
    // Only the pointer is stored, so the array must stay alive while the names are in use.
    g_deltaNames = names;
}

void releaseSubEnvTables_(void) {
    dropTable(&g_entryEnv, &g_haveEntryEnv);
    dropTable(&g_subEnv, &g_haveSubEnv);
}
