// The hosts file, the registered-hosts cache file and the DNS cache file.
#include "batchlib/comm/hostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/addrOrder.h"
#include "batchlib/comm/hostRange.h"
#include "batchlib/comm/nsState.h"
#include "batchlib/comm/sockAddr.h"

namespace {

constexpr size_t kPathMax = 1023;
constexpr size_t kNameBuffer = 1025;

// "<dir>/<name>", or "" when it would not fit 1023 characters: a cut path
// could name another file.
std::string joinPath(const std::string& dir, const std::string& name) {
    std::string path = dir + "/" + name;
    return path.size() > kPathMax ? std::string() : path;
}

// The fields of a line of a hosts-format file, its "#" comment cut off.
std::vector<std::string> fieldsOf(const char* line) {
    std::vector<std::string> fields;
    std::string text = line;
    size_t hash = text.find('#');
    if (hash != std::string::npos) {
        text.erase(hash);
    }
    size_t p = 0;
    while ((p = text.find_first_not_of(" \t\r\n", p)) != std::string::npos) {
        size_t end = text.find_first_of(" \t\r\n", p);
        fields.push_back(text.substr(p, end == std::string::npos ? std::string::npos : end - p));
        p = end;
    }
    return fields;
}

// Reads a file line by line, each line whole however long it is.
template <typename Each>
bool forEachLine(const char* path, Each each) {
    FILE* f = fopen(path, "re");
    if (f == nullptr) {
        return false;
    }
    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, f) >= 0) {
        each(line);
    }
    free(line);
    fclose(f);
    return true;
}

// A one-record chain of an address text; null when it does not parse.
struct addrinfo* recordOf(const char* text, const char* canonical) {
    struct sockaddr_storage parsed {};
    if (sockaddr_pton(&parsed, text) != 0) {
        return nullptr;
    }
    auto* record = static_cast<struct addrinfo*>(calloc(1, sizeof(struct addrinfo)));
    int length = addrLength_(reinterpret_cast<struct sockaddr*>(&parsed));
    if (record == nullptr) {
        ns_log_(LOG_ERR, "%s: %s() failed, %s", "recordOf", "calloc", strerror(errno));
        return nullptr;
    }
    record->ai_addr = static_cast<struct sockaddr*>(calloc(1, static_cast<size_t>(length)));
    record->ai_canonname = canonical != nullptr ? strdup(canonical) : nullptr;
    if (record->ai_addr == nullptr || (canonical != nullptr && record->ai_canonname == nullptr)) {
        ns_log_(LOG_ERR, "%s: %s() failed, %s", "recordOf", "calloc", strerror(errno));
        free(record->ai_addr);
        free(record->ai_canonname);
        free(record);
        return nullptr;
    }
    memcpy(record->ai_addr, &parsed, static_cast<size_t>(length));
    record->ai_family = parsed.ss_family;
    record->ai_addrlen = static_cast<socklen_t>(length);
    return record;
}

// Every name a name field stands for (a range expression gives its run).
std::vector<std::string> namesOfField(const std::string& field) {
    std::vector<std::string> names;
    char buffer[kNameBuffer] = "";
    while (nextAlphaNumericRange(buffer, field.c_str()) != nullptr) {
        names.push_back(buffer);
        if (names.size() > 1000000) {
            break;
        }
    }
    return names;
}

HostCacheList* listOf(hEnt* entry) {
    return entry != nullptr ? static_cast<HostCacheList*>(entry->hData) : nullptr;
}

bool chainHolds(const struct addrinfo* chain, const struct sockaddr* address) {
    for (const struct addrinfo* ai = chain; ai != nullptr; ai = ai->ai_next) {
        if (ai->ai_addr != nullptr && addrEqual_(ai->ai_addr, address) == 0) {
            return true;
        }
    }
    return false;
}

// Adds one generated name of a line to the name table.
void addLineName(const std::string& name, const struct addrinfo* record,
                 const std::string& official, int source, bool firstOfLine) {
    static const char kFn[] = "makeNameCacheFromFile";
    NsState& s = nsState_();
    char* unified = unifyOfficialName(name.c_str());
    if (unified == nullptr) {
        return;
    }
    std::string key = nsKeyOf_(unified);
    free(unified);
    if (firstOfLine && source == NS_SRC_DNS) {
        putNameInAddrCache(record->ai_addr, key.c_str(), NS_SRC_DNS);
    }
    int isNew = 0;
    hEnt* entry = h_addEnt_(&s.names, key.c_str(), &isNew);
    if (entry == nullptr) {
        ns_log_(LOG_ERR, "%s: %s() failed.", kFn, "h_addEnt_");
        return;
    }
    if (isNew || entry->hData == nullptr) {
        entry->hData = calloc(1, sizeof(HostCacheList));
        if (entry->hData == nullptr) {
            h_removeEnt_(&s.names, entry);
            ns_log_(LOG_ERR, "%s: %s() failed, %s.", kFn, "calloc", strerror(errno));
            return;
        }
    }
    HostCacheList* list = listOf(entry);
    bool present = false;
    for (int i = 0; i < list->count; ++i) {
        HostCacheEntry* e = list->entries[i];
        if (e == nullptr || !hostNamePrefixEq_(e->name, name.c_str())) {
            continue;
        }
        if (strcmp(e->name, name.c_str()) == 0) {
            present = true;
        }
        if (!chainHolds(e->addrs, record->ai_addr)) {
            int failed = 0;
            struct addrinfo* copy = dupAddrinfo(record, &failed);
            if (copy != nullptr) {
                insertCacheEntry(e, copy, official.c_str());
            }
        }
    }
    if (present) {
        return;
    }
    auto* e = static_cast<HostCacheEntry*>(calloc(1, sizeof(HostCacheEntry)));
    auto** grown = e != nullptr ? static_cast<HostCacheEntry**>(realloc(
                                      list->entries, sizeof(HostCacheEntry*) * (list->count + 1)))
                                : nullptr;
    if (grown == nullptr) {
        free(e);
        ns_log_(LOG_ERR, "%s: %s() failed, %s.", kFn, e == nullptr ? "calloc" : "realloc",
                strerror(errno));
        return;
    }
    list->entries = grown;
    list->entries[list->count++] = e;
    snprintf(e->name, sizeof e->name, "%s", name.c_str());
    e->source = source;
    e->added = time(nullptr);
    int failed = 0;
    struct addrinfo* copy = dupAddrinfo(record, &failed);
    if (copy != nullptr) {
        insertCacheEntry(e, copy, official.c_str());
    }
}

// The temporary name beside a file: "<path>.swap.<pid>".
std::string swapPathOf(const std::string& path) {
    return path + ".swap." + std::to_string(getpid());
}

// Writes a file under a temporary name made exclusively (never through a
// link) and renames it over the path with mode 0644; false after removing the
// temporary file.
template <typename Write>
bool writeReplacing(const std::string& path, Write write, const char* function) {
    std::string temporary = swapPathOf(path);
    unlink(temporary.c_str());
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        ns_log_(LOG_DEBUG3, "%s: can not create temporary name cache file %s", function,
                temporary.c_str());
        return false;
    }
    FILE* f = fdopen(fd, "w");
    if (f == nullptr) {
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    bool ok = write(f);
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        if (nsTrace_(LC_TRACE)) {
            ns_log_(LOG_DEBUG, "%s: Fail to rename <%s> as <%s> and error is <%s>", function,
                    temporary.c_str(), path.c_str(), strerror(errno));
        }
        unlink(temporary.c_str());
        return false;
    }
    chmod(path.c_str(), 0644);
    return true;
}

}  // namespace

const char* hostsFilePath_(void) {
    thread_local std::string path;
    NsState& s = nsState_();
    path = s.confDir.empty() ? std::string() : joinPath(s.confDir, "hosts");
    return path.c_str();
}

void insertCacheEntry(HostCacheEntry* entry, struct addrinfo* record, const char* officialName) {
    if (entry == nullptr || record == nullptr) {
        return;
    }
    if (entry->addrs != nullptr) {
        struct addrinfo* last = entry->addrs;
        while (last->ai_next != nullptr) {
            last = last->ai_next;
        }
        last->ai_next = record;
    } else {
        entry->addrs = record;
        char* unified = unifyOfficialName(officialName);
        if (unified != nullptr) {
            free(record->ai_canonname);
            record->ai_canonname = unified;
        }
    }
    entry->error = 0;
    nsAskStatus_(record->ai_canonname, &entry->status, &entry->statusTime, time(nullptr));
    if (nsTrace_(LC_TRACE)) {
        char text[64];
        ns_log_(LOG_DEBUG, "%s: addrss %s is inserted into namecache  for host %s",
                "insertCacheEntry",
                addrToStr_(record->ai_addr, text, sizeof text, 1) != nullptr ? text : "<unknown>",
                entry->name);
    }
}

int makeNameCacheFromFile(const char* path, int source) {
    static const char kFn[] = "makeNameCacheFromFile";
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: Entering with filename %s mode %d", kFn,
                path != nullptr ? path : "NULL", source);
    }
    if (path == nullptr) {
        return -1;
    }
    nsMakeTables_();
    bool opened = forEachLine(path, [&](const char* line) {
        std::vector<std::string> fields = fieldsOf(line);
        if (fields.size() < 2) {
            return;
        }
        struct addrinfo* record = recordOf(fields[0].c_str(), nullptr);
        if (record == nullptr) {
            if (nsTrace_(LC_TRACE)) {
                ns_log_(LOG_INFO, "%s: %s() failed.", kFn, "sockaddr_pton");
            }
            return;
        }
        std::string official;
        bool first = true;
        for (size_t f = 1; f < fields.size(); ++f) {
            for (const std::string& name : namesOfField(fields[f])) {
                if (f == 1) {
                    official = name;
                }
                addLineName(name, record, official, source, first);
                first = false;
            }
        }
        freeAddrChain_(record);
    });
    if (!opened) {
        if (nsTrace_(LC_TRACE)) {
            ns_log_(LOG_DEBUG, "%s: failed to open %s", kFn, path);
        }
        return -1;
    }
    NsState& s = nsState_();
    nsForEachEntry_([&](HostCacheEntry* e) {
        if (e->addrs != nullptr) {
            if (s.haveMask) {
                orderAddrinfoByMaskText_(&e->addrs, s.mask.c_str());
            }
            orderAddrinfoByFamily_(&e->addrs, s.preferIPv6 ? 1 : 0);
        }
    });
    return 0;
}

void makeNameCacheFromVYRHostFile(void) {
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: Entering...", "makeNameCacheFromVYRHostFile");
    }
    NsState& s = nsState_();
    const char* path = hostsFilePath_();
    if (s.cacheDisabled || s.hostsFileLoaded || path[0] == '\0') {
        return;
    }
    nsMakeTables_();
    if (makeNameCacheFromFile(path, NS_SRC_HOSTS_FILE) == 0) {
        s.hostsFileLoaded = true;
    }
}

struct addrinfo* getAiFromVYRHostFileByName(const char* name) {
    static const char kFn[] = "getAiFromVYRHostFileByName";
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering... for <%s>", kFn, name != nullptr ? name : "NULL");
    }
    const char* path = hostsFilePath_();
    if (name == nullptr || name[0] == '\0' || path[0] == '\0') {
        return nullptr;
    }
    struct addrinfo* head = nullptr;
    struct addrinfo** tail = &head;
    bool opened = forEachLine(path, [&](const char* line) {
        std::vector<std::string> fields = fieldsOf(line);
        bool match = false;
        for (size_t f = 1; f < fields.size() && !match; ++f) {
            match = hostNamePrefixEq_(fields[f].c_str(), name) ||
                    isHostInRange_(name, fields[f].c_str());
        }
        if (!match) {
            return;
        }
        char canonical[kNameBuffer] = "";
        if (nextAlphaNumericRange(canonical, fields[1].c_str()) == nullptr) {
            ns_log_(LOG_ERR, "%s: nextAlphaNumericRange() failed", kFn);
            return;
        }
        struct addrinfo* record = recordOf(fields[0].c_str(), canonical);
        if (record == nullptr) {
            if (nsTrace_(LC_COMM)) {
                ns_log_(LOG_ERR, "%s: sockaddr_pton() failed for <%s>", kFn, fields[0].c_str());
            }
            return;
        }
        *tail = record;
        tail = &record->ai_next;
    });
    if (!opened) {
        if (nsTrace_(LC_TRACE)) {
            ns_log_(LOG_DEBUG, "%s: failed to open %s", kFn, path);
        }
        return nullptr;
    }
    // The record named like the name asked leads.
    struct addrinfo* previous = nullptr;
    for (struct addrinfo* ai = head; ai != nullptr; previous = ai, ai = ai->ai_next) {
        if (hostNamePrefixEq_(ai->ai_canonname, name)) {
            if (previous != nullptr) {
                previous->ai_next = ai->ai_next;
                ai->ai_next = head;
                head = ai;
            }
            break;
        }
    }
    return head;
}

int getNiFromVYRHostFileBySockaddr(const struct sockaddr* address, char* buffer, int size) {
    static const char kFn[] = "getNiFromVYRHostFileBySockaddr";
    char text[64];
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering... for <%s>", kFn,
                addrToStr_(address, text, sizeof text, 1) != nullptr ? text : "unknown");
    }
    const char* path = hostsFilePath_();
    if (address == nullptr || buffer == nullptr || size <= 0 || path[0] == '\0') {
        return -1;
    }
    bool found = false;
    bool opened = forEachLine(path, [&](const char* line) {
        if (found) {
            return;
        }
        std::vector<std::string> fields = fieldsOf(line);
        if (fields.empty()) {
            return;
        }
        struct sockaddr_storage parsed {};
        if (sockaddr_pton(&parsed, fields[0].c_str()) != 0) {
            ns_log_(LOG_INFO, "%s: sockaddr_pton() failed", kFn);
            return;
        }
        if (addrEqualMapped_(reinterpret_cast<struct sockaddr*>(&parsed), address) != 0) {
            return;
        }
        if (fields.size() < 2) {
            ns_log_(LOG_ERR, "%s: %s() failed, %s", kFn, "strtok", strerror(EINVAL));
            return;
        }
        char name[kNameBuffer] = "";
        if (nextAlphaNumericRange(name, fields[1].c_str()) == nullptr) {
            ns_log_(LOG_ERR, "%s: nextAlphaNumericRange() failed", kFn);
            return;
        }
        snprintf(buffer, static_cast<size_t>(size), "%s", name);
        found = true;
    });
    if (!opened && nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: failed to open %s", kFn, path);
    }
    return found ? 0 : -1;
}

const char* getRegHostsCacheFilePath(void) {
    NsState& s = nsState_();
    if (s.regPathKnown) {
        return s.regPath.empty() ? nullptr : s.regPath.c_str();
    }
    s.regPathKnown = true;
    s.regPath.clear();
    struct stat st {};
    bool shareExists = !s.shareDir.empty() && stat(s.shareDir.c_str(), &st) == 0;
    if (!s.regFloatHosts && !s.regHostCache) {
        if (nsTrace_(LC_EXEC | LC_TRACE)) {
            ns_log_(LOG_DEBUG2, "%s: Don't access hostcache file - flag is <%d>",
                    "getRegHostsCacheFilePath()",
                    (s.regFloatHosts ? 1 : 0) | (s.regHostCache ? 2 : 0));
        }
        return nullptr;
    }
    if (s.regFloatHosts && shareExists) {
        s.regPath = joinPath(s.shareDir, "reghostscache");
    } else if (s.regHostCache && shareExists && !s.regDir.empty()) {
        s.regPath = joinPath(s.shareDir, s.regDir + "/uxt/reghostscache");
    } else if (!s.confDir.empty()) {
        s.regPath = joinPath(s.confDir, "../reghostscache");
    }
    return s.regPath.empty() ? nullptr : s.regPath.c_str();
}

void resetRegHostsCachePath_(void) {
    NsState& s = nsState_();
    s.regPathKnown = false;
    s.regPath.clear();
    s.regModified = 0;
}

int setRegHostEntry_(const char* name, const char* address, const char* tag) {
    NsState& s = nsState_();
    if (name == nullptr || address == nullptr) {
        return -1;
    }
    if (!s.regHostsMade) {
        h_initTab(&s.regHosts, 5120);
        s.regHostsMade = true;
    }
    char* unified = unifyOfficialName(name);
    if (unified == nullptr) {
        return -1;
    }
    hWalk walk;
    for (hEnt* e = h_walkFirst_(&s.regHosts, &walk); e != nullptr; e = h_walkNext_(&walk)) {
        std::string value = static_cast<const char*>(e->hData);
        if (value.substr(0, value.find('\t')) == address) {
            if (strcmp(e->keyname, unified) == 0) {
                free(unified);
                return 1;
            }
            // The address belongs to the new name now.
            h_removeEnt_(&s.regHosts, e);
        }
    }
    int isNew = 0;
    hEnt* entry = h_addEnt_(&s.regHosts, unified, &isNew);
    free(unified);
    if (!isNew && entry->hData != nullptr) {
        const char* old = static_cast<const char*>(entry->hData);
        const char* oldTag = strchr(old, '\t');
        if (oldTag != nullptr && (tag == nullptr || strcmp(oldTag + 1, tag) != 0)) {
            return -1;
        }
    }
    std::string value = address;
    if (tag != nullptr) {
        value += '\t';
        value += tag;
    }
    char* copy = strdup(value.c_str());
    if (copy == nullptr) {
        return -1;
    }
    free(entry->hData);
    entry->hData = copy;
    return 0;
}

int loadRegHostsCacheFile(const char* path) {
    NsState& s = nsState_();
    if (path == nullptr) {
        return 0;
    }
    struct stat st {};
    if (stat(path, &st) != 0) {
        if (nsTrace_(LC_EXEC | LC_TRACE)) {
            ns_log_(LOG_DEBUG2, "%s: stat failed on file: %s", "setLastModifiedTime4RegHostsCache",
                    path);
        }
        return 0;
    }
    if (st.st_mtime <= s.regModified) {
        return 0;
    }
    s.regModified = st.st_mtime;
    if (!s.regHostsMade) {
        h_initTab(&s.regHosts, 5120);
        s.regHostsMade = true;
    }
    bool opened = forEachLine(path, [&](const char* line) {
        std::vector<std::string> fields = fieldsOf(line);
        if (fields.empty()) {
            return;
        }
        if (fields.size() < 2) {
            if (nsTrace_(LC_TRACE)) {
                ns_log_(LOG_DEBUG, "%s: Bad record at line for host <%s>, ignored",
                        "loadRegHostsCacheFile", fields[0].c_str());
            }
            return;
        }
        setRegHostEntry_(fields[0].c_str(), fields[1].c_str(),
                         fields.size() > 2 ? fields[2].c_str() : nullptr);
    });
    if (!opened && nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: %s(%s) failed, %s.", "loadRegHostsCacheFile", "fopen", path,
                strerror(errno));
    }
    if (nsTrace_(LC_TRACE)) {
        char when[32];
        time_t modified = st.st_mtime;
        ctime_r(&modified, when);
        ns_log_(LOG_DEBUG, "%s: File <%s> is updated at <%s>", "setLastModifiedTime4RegHostsCache",
                path, when);
    }
    return 1;
}

void setRegHostsCacheDir_(const char* dir) {
    NsState& s = nsState_();
    s.regDir = dir != nullptr ? dir : "";
    resetRegHostsCachePath_();
    loadRegHostsCacheFile(getRegHostsCacheFilePath());
}

int dumpRegHostsCacheFile(void) {
    NsState& s = nsState_();
    const char* path = getRegHostsCacheFilePath();
    if (path == nullptr) {
        return -1;
    }
    bool ok = writeReplacing(
        path,
        [&](FILE* f) {
            if (!s.regHostsMade) {
                return true;
            }
            hWalk walk;
            for (hEnt* e = h_walkFirst_(&s.regHosts, &walk); e != nullptr; e = h_walkNext_(&walk)) {
                if (fprintf(f, "%s\t%s\n", e->keyname, static_cast<const char*>(e->hData)) < 0) {
                    return false;
                }
            }
            return true;
        },
        "dumpRegHostsCacheFile");
    return ok ? 0 : -1;
}

struct addrinfo* getAddrFromRegHostsCacheFilebyName(const char* key) {
    static const char kFn[] = "getAddrFromRegHostsCacheFilebyName";
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering... for <%s>", kFn, key != nullptr ? key : "NULL");
    }
    NsState& s = nsState_();
    if (key == nullptr || key[0] == '\0') {
        return nullptr;
    }
    hEnt* entry = s.regHostsMade ? h_getEnt_(&s.regHosts, key) : nullptr;
    if (entry == nullptr || entry->hData == nullptr) {
        if (nsTrace_(LC_EXEC | LC_TRACE)) {
            ns_log_(LOG_DEBUG2, "%s: Could not get addr in hostcache FILE for %s", kFn, key);
        }
        return nullptr;
    }
    std::string value = static_cast<const char*>(entry->hData);
    std::string address = value.substr(0, value.find('\t'));
    char* unified = unifyOfficialName(key);
    struct addrinfo* record = recordOf(address.c_str(), unified);
    free(unified);
    if (record == nullptr && nsTrace_(LC_TRACE)) {
        ns_log_(LOG_ERR, "%s: sockaddr_pton() failed for <%s>", kFn, address.c_str());
    }
    return record;
}

int getNiFromRegHostsCacheFileBySockaddr(const struct sockaddr* address, char* buffer, int size) {
    static const char kFn[] = "getNiFromRegHostsCacheFileBySockaddr";
    char text[64];
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering... for <%s>", kFn,
                addrToStr_(address, text, sizeof text, 1) != nullptr ? text : "unknown");
    }
    NsState& s = nsState_();
    if (addrLength_(address) < 0 || buffer == nullptr || size <= 0) {
        return -1;
    }
    if (addrToStr_(address, text, sizeof text, 0) == nullptr) {
        ns_log_(LOG_INFO, "%s: sockaddr_pton() failed", kFn);
        return -1;
    }
    if (!s.regHostsMade) {
        return -1;
    }
    hWalk walk;
    for (hEnt* e = h_walkFirst_(&s.regHosts, &walk); e != nullptr; e = h_walkNext_(&walk)) {
        std::string value = static_cast<const char*>(e->hData);
        if (value.substr(0, value.find('\t')) == text) {
            snprintf(buffer, static_cast<size_t>(size), "%s", e->keyname);
            return 0;
        }
    }
    return -1;
}

int getDnsCacheFilePath_(char* buffer, int size) {
    NsState& s = nsState_();
    if (buffer == nullptr || size <= 0) {
        return -1;
    }
    std::string dir = s.confFromMaster ? s.tmpDir : s.confDir;
    std::string path = dir.empty() ? std::string() : joinPath(dir, ".hosts.dnscache");
    if (path.empty() || path.size() >= static_cast<size_t>(size)) {
        buffer[0] = '\0';
        return -1;
    }
    strcpy(buffer, path.c_str());
    return 0;
}

void ns_setDnsCacheFileUse_(int on) {
    nsState_().dnsFileUsed = on != 0;
}

int ns_dnsCacheFileUsed_(void) {
    return nsState_().dnsFileUsed ? 1 : 0;
}

void loadVYRDnsCacheFile(void) {
    static const char kFn[] = "loadVYRDnsCacheFile";
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG2, "%s: Entering...", kFn);
    }
    NsState& s = nsState_();
    char path[kPathMax + 1];
    if (!s.dnsCache || s.dnsFileLoaded || !s.dnsFileUsed || s.confDir.empty() ||
        getDnsCacheFilePath_(path, sizeof path) < 0) {
        return;
    }
    nsMakeTables_();
    if (makeNameCacheFromFile(path, NS_SRC_DNS) == 0) {
        ns_log_(LOG_DEBUG3, "%s: DNS Caching Loading file content successfully.", kFn);
        s.dnsFileLoaded = true;
    }
}

int flushHostDNSNameCacheToFile(void) {
    static const char kFn[] = "flushHostDNSNameCacheToFile";
    NsState& s = nsState_();
    char path[kPathMax + 1];
    bool havePath = getDnsCacheFilePath_(path, sizeof path) == 0;
    if (!s.dnsCache || !s.tablesMade || !s.dnsFileUsed) {
        if (s.dnsFileUsed && !s.dnsCache && havePath) {
            unlink(path);
        }
        return 0;
    }
    if (s.names.numEnts == 0) {
        ns_log_(LOG_DEBUG3, "%s: name cache has no entry.", kFn);
        return 0;
    }
    // Lines collected under the lock: "address\tcanonical" and its aliases.
    std::vector<std::pair<std::string, std::vector<std::string>>> lines;
    ns_lock_();
    nsForEachEntry_([&](HostCacheEntry* e) {
        if (e->source != NS_SRC_DNS || e->addrs == nullptr ||
            (e->status != -1 && (e->status & 0x30) != 0)) {
            return;
        }
        for (const struct addrinfo* ai = e->addrs; ai != nullptr; ai = ai->ai_next) {
            char text[64];
            if (ai->ai_canonname == nullptr ||
                addrToStr_(ai->ai_addr, text, sizeof text, 0) == nullptr ||
                strcmp(text, "127.0.0.1") == 0) {
                continue;
            }
            std::string key = std::string(text) + "\t" + ai->ai_canonname;
            if (key.size() > 2049) {
                continue;
            }
            auto line = lines.begin();
            while (line != lines.end() && line->first != key) {
                ++line;
            }
            if (line == lines.end()) {
                lines.push_back({key, {}});
                line = lines.end() - 1;
            }
            if (strcmp(e->name, ai->ai_canonname) != 0 &&
                std::find(line->second.begin(), line->second.end(), e->name) ==
                    line->second.end()) {
                line->second.push_back(e->name);
            }
        }
    });
    ns_unlock_();
    if (lines.empty() || !havePath) {
        return 0;
    }
    bool ok = writeReplacing(
        path,
        [&](FILE* f) {
            for (const auto& line : lines) {
                std::string text = line.first;
                for (const std::string& alias : line.second) {
                    text += "\t" + alias;
                }
                if (fprintf(f, "%s\n", text.c_str()) < 0) {
                    return false;
                }
            }
            return true;
        },
        kFn);
    return ok ? 0 : -1;
}

void checkDNSCacheFlush(const char* interval) {
    NsState& s = nsState_();
    time_t now = time(nullptr);
    if (!s.dnsCache || !s.dnsFileUsed) {
        char path[kPathMax + 1];
        if (s.dnsFileUsed && !s.dnsCache && getDnsCacheFilePath_(path, sizeof path) == 0) {
            unlink(path);
        }
        return;
    }
    int seconds = interval != nullptr ? atoi(interval) : 86400;
    if (seconds <= 0) {
        return;
    }
    if (s.lastFlush == 0 || now - s.lastFlush > seconds) {
        flushHostDNSNameCacheToFile();
        s.lastFlush = now;
        if (nsTrace_(LC_TRACE)) {
            ns_log_(LOG_DEBUG, "%s: DNS Caching file is flushed with interval %d",
                    "checkDNSCacheFlush", seconds);
        }
    }
}
