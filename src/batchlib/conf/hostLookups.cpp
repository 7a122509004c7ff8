#include "batchlib/conf/hostLookups.h"

#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include "batchlib/comm/nameService.h"

namespace {

std::string keyOf(const char* name) {
    return hostNameKey(name);
}

// The positions of a table's entries by key, in table order. It is made
// again whenever the table is no longer the one it was made for.
class NameIndex {
  public:
    // True when the index stands for this table of this many entries whose
    // last entry is this one, still of the name it had (a table read again
    // into the same memory is not taken for the one indexed).
    bool follows(const void* table, int count, const void* last, const char* lastName) const {
        return table == m_table && count == m_count && last == m_last &&
               m_lastName == (lastName != nullptr ? lastName : "");
    }
    void reset(const void* table) {
        m_positions.clear();
        m_table = table;
        m_count = 0;
        m_last = nullptr;
        m_lastName.clear();
    }
    void add(const char* name, const void* entry) {
        if (name != nullptr) {
            m_positions[keyOf(name)].push_back(m_count);
        }
        ++m_count;
        m_last = entry;
        m_lastName = name != nullptr ? name : "";
    }
    // True when the index holds this many entries, the last one this.
    bool extends(int count, const void* last) const { return count == m_count && last == m_last; }
    void moved(const void* table) { m_table = table; }
    const std::vector<int>* candidates(const char* name) const {
        auto found = m_positions.find(keyOf(name));
        return found != m_positions.end() ? &found->second : nullptr;
    }

  private:
    std::unordered_map<std::string, std::vector<int>> m_positions;
    const void* m_table = nullptr;
    int m_count = 0;
    const void* m_last = nullptr;
    std::string m_lastName;
};

NameIndex hostIndex;
NameIndex clusterIndex;
const clusterConf* indexedCluster = nullptr;

const hostConfEnt* lastHost() {
    return numofhosts > 0 ? hostEntries[numofhosts - 1] : nullptr;
}

const char* lastHostName() {
    const hostConfEnt* last = lastHost();
    return last != nullptr ? last->host : nullptr;
}

}  // namespace

std::string hostNameKey(const char* name) {
    std::string key;
    for (const char* p = name; *p != '\0' && *p != '.'; ++p) {
        key += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    }
    return key;
}

hostConfEnt* findHostEntry(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    if (!hostIndex.follows(hostEntries, numofhosts, lastHost(), lastHostName())) {
        hostIndex.reset(hostEntries);
        for (int i = 0; i < numofhosts; ++i) {
            hostIndex.add(hostEntries[i] != nullptr ? hostEntries[i]->host : nullptr,
                          hostEntries[i]);
        }
    }
    const std::vector<int>* positions = hostIndex.candidates(name);
    for (size_t i = 0; positions != nullptr && i < positions->size(); ++i) {
        hostConfEnt* entry = hostEntries[(*positions)[i]];
        if (hostNamePrefixEq_(entry->host, name)) {
            return entry;
        }
    }
    return nullptr;
}

void noteHostEntryAdded(hostConfEnt* record) {
    // The table may have moved as it grew; it is the indexed one when the
    // entry before the new one is the last indexed.
    int before = numofhosts - 1;
    if (before < 0 || hostEntries[before] != record ||
        !hostIndex.extends(before, before > 0 ? hostEntries[before - 1] : nullptr)) {
        return;
    }
    hostIndex.moved(hostEntries);
    hostIndex.add(record->host, record);
}

const clusterHostEntry* findClusterHostEntry(const clusterConf* cluster, const char* name) {
    if (cluster == nullptr || name == nullptr || cluster->numHosts <= 0) {
        return nullptr;
    }
    const clusterHostEntry* last = &cluster->hosts[cluster->numHosts - 1];
    if (indexedCluster != cluster ||
        !clusterIndex.follows(cluster->hosts, cluster->numHosts, last, last->hostName)) {
        indexedCluster = cluster;
        clusterIndex.reset(cluster->hosts);
        for (int i = 0; i < cluster->numHosts; ++i) {
            clusterIndex.add(cluster->hosts[i].hostName, &cluster->hosts[i]);
        }
    }
    const std::vector<int>* positions = clusterIndex.candidates(name);
    for (size_t i = 0; positions != nullptr && i < positions->size(); ++i) {
        const clusterHostEntry* entry = &cluster->hosts[(*positions)[i]];
        if (hostNamePrefixEq_(entry->hostName, name)) {
            return entry;
        }
    }
    return nullptr;
}
