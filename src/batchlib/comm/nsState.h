#pragma once

// The name service's process-wide state, shared by its files (the forward and
// reverse look-ups, the host files, the resolver process and the reports).
// Everything here is read and changed under the name-service lock.

#include <ctime>
#include <string>
#include <vector>

#include "batchlib/base/hashTable.h"
#include "batchlib/comm/nameService.h"

struct NsState {
    // Settings, replaced by each set-up.
    int posTtl = 86400;
    int negTtl = 60;
    bool cacheDisabled = false;
    bool dhcp = false;
    bool preferIPv6 = false;
    std::vector<std::string> stripDomains;
    bool haveStripDomains = false;
    std::string mask;
    bool haveMask = false;
    const char* maskError = nullptr;
    nsLogFunc_ logFunc = nullptr;
    int logClass = 0;
    nsHostStatusFunc_ statusHook = nullptr;
    bool namesAsGiven = false;
    std::string confDir;
    std::string shareDir;
    bool regHostCache = false;
    bool regFloatHosts = false;
    bool confFromMaster = false;
    std::string tmpDir;
    bool dnsCache = false;

    // The two tables, made once.
    hTable names{};
    hTable addrs{};
    bool tablesMade = false;

    // The files.
    bool hostsFileLoaded = false;
    bool dnsFileLoaded = false;
    bool dnsFileUsed = false;
    time_t lastFlush = 0;
    hTable regHosts{};
    bool regHostsMade = false;
    std::string regDir;
    bool regPathKnown = false;
    std::string regPath;
    time_t regModified = 0;

    // The resolver process.
    int lookupTimeout = -1;
    bool resolverRunning = false;
    int resolverPid = -1;
    int requestFd = -1;
    int replyFd = -1;
};

NsState& nsState_();

// Creates the tables once (with the settings trace); the DHCP mode.
int nsMakeTables_();
// The name-table key of a name: up to its first dot, at most 1024 characters.
std::string nsKeyOf_(const char* name);
// The address-table key of an address, or "" for another family.
std::string nsAddrKeyOf_(const struct sockaddr* address);
// Asks the status hook; sets the status and its time (0 and 0 without an answer).
void nsAskStatus_(const char* name, int* status, int64_t* statusTime, time_t now);
bool nsTrace_(int classes);
// The pieces of a text cut at every separator, empty pieces included.
std::vector<std::string> nsSplit_(const std::string& text, char separator);
// Calls visit(entry) for every entry of every key of the name table.
template <typename Visit>
void nsForEachEntry_(Visit visit) {
    NsState& s = nsState_();
    if (!s.tablesMade) {
        return;
    }
    hWalk walk;
    for (hEnt* key = h_walkFirst_(&s.names, &walk); key != nullptr; key = h_walkNext_(&walk)) {
        auto* list = static_cast<HostCacheList*>(key->hData);
        for (int i = 0; list != nullptr && i < list->count; ++i) {
            if (list->entries[i] != nullptr) {
                visit(list->entries[i]);
            }
        }
    }
}
