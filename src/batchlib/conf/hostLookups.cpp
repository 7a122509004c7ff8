#include "batchlib/conf/hostLookups.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "batchlib/comm/nameService.h"
#include "batchlib/conf/readerFrame.h"

namespace {

// The hash of a name's key (see hostNameKey), made without a copy.
uint32_t keyHash(const char* name) {
    return nameHomeHash(name, true);
}

// The positions of a table's entries by the hash of their key, in one flat
// open-addressed array: no record of its own per entry, so reading a file
// of many hosts again neither frees nor allocates one per host, and a
// look-up touches one slot run rather than a chain of nodes. It is made
// again whenever the table is no longer the one it was made for. Each
// candidate is checked against the entry's current name by the caller
// (equal names have equal keys, so a hash match and the name equality
// find what a look-up by key did).
class NameIndex {
  public:
    // True when the index stands for this table of this many entries whose
    // last entry is this one, still of the name it had (a table read again
    // into the same memory is not taken for the one indexed).
    bool follows(const void* table, int count, const void* last, const char* lastName) const {
        return table == m_table && count == m_count && last == m_last &&
               m_lastName == (lastName != nullptr ? lastName : "");
    }
    void reset(const void* table, int expected) {
        m_table = table;
        m_count = 0;
        m_used = 0;
        m_last = nullptr;
        m_lastName.clear();
        size_t wanted = 16;
        while (wanted < static_cast<size_t>(expected) * 2) {
            wanted *= 2;
        }
        // The slots keep their memory from one read to the next: a table
        // filled again grows into the room it had.
        if (m_slots.size() < wanted) {
            m_slots.assign(wanted, Slot{0, kEmpty});
        } else {
            std::fill(m_slots.begin(), m_slots.end(), Slot{0, kEmpty});
        }
    }
    void add(const char* name, const void* entry) {
        if (name != nullptr) {
            if ((m_used + 1) * 2 > m_slots.size()) {
                grow();
            }
            place(Slot{keyHash(name), m_count});
            ++m_used;
        }
        ++m_count;
        m_last = entry;
        m_lastName = name != nullptr ? name : "";
    }
    // True when the index holds this many entries, the last one this.
    bool extends(int count, const void* last) const { return count == m_count && last == m_last; }
    void moved(const void* table) { m_table = table; }
    // The first position in table order whose key hashes as the name's and
    // that `matches` accepts, or -1.
    template <typename Match>
    int first(const char* name, Match matches) const {
        if (m_slots.empty()) {
            return -1;
        }
        uint32_t hash = keyHash(name);
        size_t mask = m_slots.size() - 1;
        int best = -1;
        for (size_t i = hash & mask; m_slots[i].position != kEmpty; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (slot.hash == hash && (best < 0 || slot.position < best) && matches(slot.position)) {
                best = slot.position;
            }
        }
        return best;
    }

  private:
    struct Slot {
        uint32_t hash;
        int position;
    };
    static constexpr int kEmpty = -1;

    void place(Slot slot) {
        size_t mask = m_slots.size() - 1;
        size_t i = slot.hash & mask;
        while (m_slots[i].position != kEmpty) {
            i = (i + 1) & mask;
        }
        m_slots[i] = slot;
    }
    void grow() {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{0, kEmpty});
        for (const Slot& slot : old) {
            if (slot.position != kEmpty) {
                place(slot);
            }
        }
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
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
        hostIndex.reset(hostEntries, numofhosts);
        for (int i = 0; i < numofhosts; ++i) {
            hostIndex.add(hostEntries[i] != nullptr ? hostEntries[i]->host : nullptr,
                          hostEntries[i]);
        }
    }
    int at = hostIndex.first(name, [name](int position) {
        return hostNamePrefixEq_(hostEntries[position]->host, name) != 0;
    });
    return at >= 0 ? hostEntries[at] : nullptr;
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
        clusterIndex.reset(cluster->hosts, cluster->numHosts);
        for (int i = 0; i < cluster->numHosts; ++i) {
            clusterIndex.add(cluster->hosts[i].hostName, &cluster->hosts[i]);
        }
    }
    int at = clusterIndex.first(name, [cluster, name](int position) {
        return hostNamePrefixEq_(cluster->hosts[position].hostName, name) != 0;
    });
    return at >= 0 ? &cluster->hosts[at] : nullptr;
}
