// The local host name and the reports of the host cache.
#include "batchlib/comm/hostName.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/nsState.h"
#include "batchlib/comm/sockAddr.h"

namespace {

char g_localName[1025];
bool g_virtualOn = false;
std::string g_virtualName;
// The virtual name taken from the environment, kept for the life of the process.
char g_envName[1025];

HostCacheList* listOf(hEnt* entry) {
    return entry != nullptr ? static_cast<HostCacheList*>(entry->hData) : nullptr;
}

// The first entry of a list whose first record has a canonical name.
HostCacheEntry* reportedEntry(HostCacheList* list) {
    for (int i = 0; list != nullptr && i < list->count; ++i) {
        HostCacheEntry* e = list->entries[i];
        if (e != nullptr && e->addrs != nullptr && e->addrs->ai_canonname != nullptr) {
            return e;
        }
    }
    return nullptr;
}

std::string addressText(const struct addrinfo* record) {
    char text[64];
    return addrToStr_(record->ai_addr, text, sizeof text, 0) != nullptr ? text : "Unknown";
}

bool stampOf(time_t when, char* buffer, size_t size, const char* function) {
    struct tm local {};
    if (localtime_r(&when, &local) == nullptr) {
        ns_log_(LOG_ERR, "%s: localtime() failed.", function);
        snprintf(buffer, size, "%ld", static_cast<long>(when));
        return false;
    }
    if (strftime(buffer, size, "%b %d %H:%M:%S %Y", &local) == 0) {
        ns_log_(LOG_ERR, "%s: strftime() returned 0.", function);
        snprintf(buffer, size, "0");
        return false;
    }
    return true;
}

// Appends a piece to a growing text; false (text released) on failure.
bool append(char** text, int* capacity, const std::string& piece) {
    *text = stringCat(*text, piece.c_str(), static_cast<int>(piece.size()), capacity);
    return *text != nullptr;
}

// An all-hosts report: every key of the name table that has an entry list is
// handed to report(key, list), which gives 0 or more when it reported it. True
// when every key was found and reported.
template <typename Report>
bool reportAllHosts(const char* function, Report report) {
    NsState& s = nsState_();
    if (!s.tablesMade || s.names.numEnts == 0) {
        ns_log_(LOG_ERR, "%s: HTAB_NUM_ELEMENTS = 0. There is no entry in host cache.", function);
        return false;
    }
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: Total number of entries in host cache is %d", function,
                s.names.numEnts);
    }
    int found = 0;
    int logged = 0;
    hWalk walk;
    for (hEnt* entry = h_walkFirst_(&s.names, &walk); entry != nullptr;
         entry = h_walkNext_(&walk)) {
        if (listOf(entry) == nullptr) {
            continue;
        }
        ++found;
        if (report(entry->keyname, listOf(entry)) >= 0) {
            ++logged;
        }
    }
    if (found == logged && logged == s.names.numEnts) {
        if (nsTrace_(LC_TRACE)) {
            ns_log_(LOG_DEBUG, "%s: All host cache info logged", function);
        }
        return true;
    }
    ns_log_(LOG_ERR, "%s: Total %d entries, found %d, logged %d.", function, s.names.numEnts, found,
            logged);
    return false;
}

}  // namespace

void setVirtualHostName_(int on, const char* name) {
    ns_lock_();
    g_virtualOn = on != 0;
    g_virtualName = name != nullptr ? name : "";
    ns_unlock_();
}

int getHostTypeFirstMode_(void) {
    return 0;
}

const char* vy_getmyhostname2(void) {
    static const char kFn[] = "vy_getmyhostname2";
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering...", kFn);
    }
    ns_lock_();
    ns_setErrno_(0);
    const char* answer = nullptr;
    const char* fromEnv = getenv("VIRTUAL_HOSTNAME");
    if (g_virtualOn && !g_virtualName.empty()) {
        answer = g_virtualName.c_str();
    } else if (fromEnv != nullptr) {
        // A virtual name stands for this host as it is, neither resolved nor unified.
        snprintf(g_envName, sizeof g_envName, "%s", fromEnv);
        answer = g_envName;
    } else {
        if (g_localName[0] == '\0') {
            char name[1026] = {};
            char official[1025];
            if (gethostname(name, 1025) == 0 && name[0] != '\0' &&
                ns_getHostNameByName_(name, official, sizeof official) != nullptr) {
                snprintf(g_localName, sizeof g_localName, "%s", official);
            }
        }
        answer = g_localName[0] != '\0' ? g_localName : nullptr;
    }
    ns_unlock_();
    return answer;
}

char* stringCat(char* text, const char* piece, int count, int* capacity) {
    static const char kFn[] = "stringCat";
    if (text == nullptr) {
        ns_log_(LOG_ERR, "%s: dest pointer is null.", kFn);
        return nullptr;
    }
    if (piece == nullptr) {
        ns_log_(LOG_ERR, "%s: src pointer is null.", kFn);
        free(text);
        return nullptr;
    }
    size_t used = strlen(text);
    if (static_cast<long long>(used) + count + 1 > *capacity) {
        int grownTo = *capacity + 64 > static_cast<int>(used) + count + 1
                          ? *capacity + 64
                          : static_cast<int>(used) + count + 1;
        auto* grown = static_cast<char*>(realloc(text, static_cast<size_t>(grownTo)));
        if (grown == nullptr) {
            ns_log_(LOG_ERR, "%s: realloc memory failed.", kFn);
            free(text);
            return nullptr;
        }
        text = grown;
        *capacity = grownTo;
    }
    strncat(text, piece, static_cast<size_t>(count));
    return text;
}

int logOneHostCache(HostCacheList* list, const char* key, const char* path, int titleMode) {
    static const char kFn[] = "logOneHostCache";
    if (list == nullptr || key == nullptr) {
        ns_log_(LOG_ERR, "%s: cacheEnt/key null.", kFn);
        return -1;
    }
    HostCacheEntry* e = reportedEntry(list);
    if (e == nullptr) {
        return 0;
    }
    int capacity = 64;
    auto* line = static_cast<char*>(calloc(1, static_cast<size_t>(capacity)));
    if (line == nullptr) {
        ns_log_(LOG_ERR, "%s: Failed in malloc.", kFn);
        return -1;
    }
    char when[64];
    stampOf(static_cast<time_t>(e->added), when, sizeof when, kFn);
    if (!append(&line, &capacity, "Key:") || !append(&line, &capacity, key) ||
        !append(&line, &capacity, " Host name:") ||
        !append(&line, &capacity, e->addrs->ai_canonname) || !append(&line, &capacity, " IP:") ||
        !append(&line, &capacity, addressText(e->addrs)) ||
        !append(&line, &capacity, " Update time:") || !append(&line, &capacity, when)) {
        return -1;
    }
    std::string title;
    if (titleMode == 1) {
        title = std::string("Host cache information for host ") + key + ":";
    } else if (titleMode == 2) {
        title = "Host cache information for all hosts:";
    }
    int result = 0;
    if (path == nullptr || path[0] == '\0') {
        if (!title.empty()) {
            ns_log_(LOG_ERR, "%s", title.c_str());
        }
        ns_log_(LOG_ERR, "%s", line);
    } else {
        if (!title.empty()) {
            char now[64];
            if (!stampOf(time(nullptr), now, sizeof now, kFn)) {
                free(line);
                return -1;
            }
            title = "\n" + std::string(now) + " " + title;
        }
        FILE* f = fopen(path, "ae");
        if (f == nullptr) {
            ns_log_(LOG_ERR, "%s: fopen(%s) Error!", kFn, path);
            free(line);
            return -1;
        }
        if (!title.empty() && fprintf(f, "%s\n", title.c_str()) < 0) {
            ns_log_(LOG_ERR, "%s: fwrite(titleBuff) Error!", kFn);
            result = -1;
        } else if (fprintf(f, "%s\n", line) < 0) {
            ns_log_(LOG_ERR, "%s: fwrite(hostCacheBuff) Error!", kFn);
            result = -1;
        }
        fclose(f);
    }
    free(line);
    return result;
}

int ns_logHostCache(const char* name, const char* path) {
    if (name == nullptr || name[0] == '\0') {
        ns_log_(LOG_ERR, "%s: Failed due to host name is empty.", "ns_logHostCache");
        return -1;
    }
    ns_lock_();
    NsState& s = nsState_();
    int result = -1;
    if (strcmp(name, "ALL_HOSTS") == 0) {
        // The title goes with the first key that has something to report.
        bool titled = false;
        bool all = reportAllHosts("logAllHostCache", [&](const char* key, HostCacheList* list) {
            int rc = logOneHostCache(list, key, path, titled ? 0 : 2);
            titled = titled || (rc == 0 && reportedEntry(list) != nullptr);
            return rc == 0 ? 0 : -1;
        });
        result = all ? 0 : -1;
    } else {
        std::string key = nsKeyOf_(name);
        if (nsTrace_(LC_TRACE)) {
            ns_log_(LOG_DEBUG, "key=%s:", key.c_str());
        }
        hEnt* entry = s.tablesMade ? h_getEnt_(&s.names, key.c_str()) : nullptr;
        if (entry != nullptr && listOf(entry) != nullptr) {
            result = logOneHostCache(listOf(entry), key.c_str(), path, 1);
        } else {
            ns_log_(LOG_ERR, "%s: h_getEnt_() failed. Host %s not found in cache.",
                    "ns_logHostCache", name);
        }
    }
    ns_unlock_();
    return result;
}

int getOneHostCacheStr_(HostCacheList* list, const char* key, char** text, int* capacity,
                        int* length) {
    static const char kFn[] = "getOneHostCacheStr_";
    if (list == nullptr || key == nullptr || text == nullptr || *text == nullptr ||
        capacity == nullptr || length == nullptr) {
        ns_log_(LOG_ERR, "%s: input parameters null.", kFn);
        return -1;
    }
    for (int i = 0; i < list->count; ++i) {
        HostCacheEntry* e = list->entries[i];
        if (e == nullptr) {
            if (nsTrace_(LC_TRACE)) {
                ns_log_(LOG_DEBUG, "%s: nameEnt empty for key <%s>", kFn, key);
            }
            continue;
        }
        if (e->addrs == nullptr || e->addrs->ai_canonname == nullptr) {
            if (nsTrace_(LC_TRACE)) {
                ns_log_(LOG_DEBUG, "%s: nameEnt->ai/nameEnt->ai->ai_canonname empty for key <%s>",
                        kFn, key);
            }
            continue;
        }
        std::string address = addressText(e->addrs);
        if (address == "Unknown" && nsTrace_(LC_TRACE)) {
            ns_log_(LOG_DEBUG,
                    "%s: The ip cached in nameCache is NULL for key <%s>, set it unknown.", kFn,
                    key);
        }
        std::string line =
            std::string(key) + " " + e->name + " " + e->addrs->ai_canonname + " " + address + "\n";
        while (*length + static_cast<int>(line.size()) + 1 > *capacity) {
            auto* grown = static_cast<char*>(realloc(*text, static_cast<size_t>(*capacity) + 512));
            if (grown == nullptr) {
                ns_log_(LOG_ERR, "%s: realloc memory failed.", kFn);
                return -1;
            }
            *text = grown;
            *capacity += 512;
        }
        memcpy(*text + *length, line.c_str(), line.size() + 1);
        *length += static_cast<int>(line.size());
    }
    return 0;
}

int ns_getHostCacheStr(const char* name, char** slot) {
    static const char kFn[] = "ns_getHostCacheStr";
    if (name == nullptr || name[0] == '\0' || slot == nullptr) {
        ns_log_(LOG_ERR, "%s: Failed due to host name or buf is empty.", kFn);
        return -1;
    }
    *slot = nullptr;
    int capacity = 1024;
    auto* text = static_cast<char*>(malloc(static_cast<size_t>(capacity)));
    if (text == nullptr) {
        ns_log_(LOG_ERR, "%s: malloc memory failed.", kFn);
        return -1;
    }
    strcpy(text, "KEY HOSTNAME OFFICIALNAME IP\n");
    int length = static_cast<int>(strlen(text));
    ns_lock_();
    NsState& s = nsState_();
    bool ok = false;
    if (strcmp(name, "ALL_HOSTS") == 0) {
        ok = reportAllHosts("getAllHostCacheStr_", [&](const char* key, HostCacheList* list) {
            return getOneHostCacheStr_(list, key, &text, &capacity, &length);
        });
    } else {
        std::string key = nsKeyOf_(name);
        hEnt* entry = s.tablesMade ? h_getEnt_(&s.names, key.c_str()) : nullptr;
        if (entry != nullptr && listOf(entry) != nullptr) {
            ok = getOneHostCacheStr_(listOf(entry), key.c_str(), &text, &capacity, &length) >= 0;
        } else {
            ns_log_(LOG_ERR, "%s: Cannot find <%s> in hosts cache inside VYR daemons.", kFn,
                    key.c_str());
        }
    }
    ns_unlock_();
    if (!ok) {
        free(text);
        return -1;
    }
    *slot = text;
    return length;
}
