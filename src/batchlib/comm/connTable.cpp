/*
 * Keeps the process-wide record of connections in two structures that must agree: a hash table
 * from host name to descriptors and status, and a linked list from a connection's first descriptor
 * back to its host. Recording a connection writes both, and deleting one removes from both, list
 * node first, because a node borrows the table's key. Lookups by name first resolve to the
 * official name, while recording uses the name as given, so an entry stored under an alias is not
 * found again. The table is built on first use and can be built anew after it has been freed.
 */
#include "batchlib/comm/connTable.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/nameService.h"

namespace {

// Allocated with malloc and hung on the table entry's hData. In each of the three fields -1 means
// not set yet.
struct connValue {
    int socks[2];
    int status;
};

// New nodes go to the head, so when a descriptor appears twice the latest node answers first.
struct sockHost {
    int sock;
    const char* hostName;  // the table's key, not a copy
    sockHost* next;
};

hTable g_table{};
// Cleared again by freeConnTable_, which makes the next recording or lookup build a new table.
bool g_ready = false;
sockHost* g_list = nullptr;
// Storage behind the arrays handed to callers: the next call of the same function clears and
// refills it.
std::vector<connEntry_> g_connList;
std::vector<char*> g_hostNames;

void ensureTable() {
    if (!g_ready) {
        initConnTable_();
    }
}

// The entry of the host by its official name; null when the name does not
// resolve or has no entry.
hEnt* findByName(const char* hostName) {
    ensureTable();
    if (hostName == nullptr) {
        return nullptr;
    }
    char official[1024];
    if (ns_getHostNameByName_(hostName, official, sizeof official) == nullptr) {
        return nullptr;
    }
    return h_getEnt_(&g_table, official);
}

}  // namespace

void initConnTable_(void) {
    h_initTab(&g_table, 0);
    g_ready = true;
}

void resetSockHostList_(void) {
    g_list = nullptr;
}

// Keeps the pointer, not the text, so hostName must outlive the node. A descriptor already in the
// list is not looked for.
int hostIndex_(const char* hostName, int sock) {
    auto* node = static_cast<sockHost*>(malloc(sizeof(sockHost)));
    if (node == nullptr) {
        // The caller learns of it instead of the process ending here.
        vy_syslog(LOG_ERR, "hostIndex_ : malloc HostSock failed");
        return -1;
    }
    node->sock = sock;
    node->hostName = hostName;
    node->next = g_list;
    g_list = node;
    return 0;
}

// A negative argument leaves the stored value alone, so a connection can be recorded in steps: 5,
// -1, -1 on a new host gives descriptors 5 and -1 with status -1, and a later -1, 7, 3 gives 5 and
// 7 with status 3.
int setConnected_(const char* hostName, int sock0, int sock1, int status) {
    ensureTable();
    if (hostName == nullptr) {
        return -1;
    }
    int isNew = 0;
    hEnt* entry = h_addEnt_(&g_table, hostName, &isNew);
    if (entry == nullptr) {
        return -1;
    }
    auto* value = static_cast<connValue*>(entry->hData);
    if (value == nullptr) {
        value = static_cast<connValue*>(malloc(sizeof(connValue)));
        if (value == nullptr) {
            // The lookups read hData without a null test, so an entry may not stay in the table
            // without its value.
            h_removeEnt_(&g_table, entry);
            return -1;
        }
        value->socks[0] = -1;
        value->socks[1] = -1;
        value->status = -1;
        entry->hData = value;
    }
    if (sock0 >= 0) {
        value->socks[0] = sock0;
        // The table's own key is passed, as the caller's text may be gone while the node still
        // points to it.
        if (hostIndex_(entry->keyname, sock0) < 0) {
            return -1;
        }
    }
    if (sock1 >= 0) {
        value->socks[1] = sock1;
    }
    if (status >= 0) {
        value->status = status;
    }
    return 0;
}

int delSockHost_(int sock) {
    // The walk holds the link that leads to the node, so removing the head needs no case of its
    // own. Only the first match goes.
    for (sockHost** link = &g_list; *link != nullptr; link = &(*link)->next) {
        if ((*link)->sock == sock) {
            sockHost* node = *link;
            *link = node->next;
            free(node);
            return 0;
        }
    }
    return -1;
}

// The buffer must have room for the longest host name and its terminator, as no size is passed. On
// a miss it receives a placeholder name.
int getSockHost_(int sock, char* buffer) {
    if (buffer == nullptr) {
        return -1;
    }
    for (sockHost* node = g_list; node != nullptr; node = node->next) {
        if (node->sock == sock) {
            strcpy(buffer, node->hostName);
            return 0;
        }
    }
    strcpy(buffer, "VYR_HOST_NULL");
    return -1;
}

int getConnSocks_(const char* hostName, int* socks) {
    hEnt* entry = findByName(hostName);
    if (entry == nullptr || socks == nullptr) {
        return 0;
    }
    auto* value = static_cast<connValue*>(entry->hData);
    socks[0] = value->socks[0];
    socks[1] = value->socks[1];
    return 1;
}

int getConnStatus_(const char* hostName) {
    hEnt* entry = findByName(hostName);
    return entry != nullptr ? static_cast<connValue*>(entry->hData)->status : -1;
}

int getConnSerial_(const char* hostName) {
    return getConnStatus_(hostName);
}

void setConnStatus_(const char* hostName, int status) {
    hEnt* entry = findByName(hostName);
    if (entry != nullptr) {
        static_cast<connValue*>(entry->hData)->status = status;
    }
}

int isConnected_(const char* hostName) {
    return findByName(hostName) != nullptr ? 1 : 0;
}

// Returns the first descriptor without closing it, which is left to the caller. The result -1
// means either no entry or an entry whose first descriptor was not set.
int delConn_(const char* hostName) {
    hEnt* entry = findByName(hostName);
    if (entry == nullptr) {
        return -1;
    }
    int sock = static_cast<connValue*>(entry->hData)->socks[0];
    // The node names the key about to be released: it goes first.
    (void)delSockHost_(sock);
    h_removeEnt_(&g_table, entry);
    return sock;
}

int getConnList_(connEntry_** list) {
    ensureTable();
    g_connList.clear();
    hWalk walk{};
    for (hEnt* entry = h_walkFirst_(&g_table, &walk); entry != nullptr;
         entry = h_walkNext_(&walk)) {
        auto* value = static_cast<connValue*>(entry->hData);
        // The names are the table's keys, not copies, so they last only as long as their entries.
        g_connList.push_back({entry->keyname, value->socks[0], value->socks[1]});
    }
    if (list != nullptr) {
        *list = g_connList.data();
    }
    return static_cast<int>(g_connList.size());
}

char** getConnHostNames_(void) {
    ensureTable();
    g_hostNames.clear();
    hWalk walk{};
    for (hEnt* entry = h_walkFirst_(&g_table, &walk); entry != nullptr;
         entry = h_walkNext_(&walk)) {
        g_hostNames.push_back(entry->keyname);
    }
    // With no connections the array still holds this one null, so the result can be walked without
    // a test.
    g_hostNames.push_back(nullptr);
    return g_hostNames.data();
}

int isConnSock_(int sock) {
    // Unset descriptors are stored as -1, so a negative argument would match a half-recorded
    // connection.
    if (!g_ready || sock < 0) {
        return 0;
    }
    hWalk walk{};
    for (hEnt* entry = h_walkFirst_(&g_table, &walk); entry != nullptr;
         entry = h_walkNext_(&walk)) {
        auto* value = static_cast<connValue*>(entry->hData);
        if (value->socks[0] == sock || value->socks[1] == sock) {
            return 1;
        }
    }
    return 0;
}

void clearHostIndex_(void) {
    while (g_list != nullptr) {
        sockHost* next = g_list->next;
        free(g_list);
        g_list = next;
    }
}

void freeConnTable_(void) {
    // The nodes go first because they point to keys that the table releases next.
    clearHostIndex_();
    if (g_ready) {
        h_freeTabWith_(&g_table, free);
        g_ready = false;
    }
}
