// Queries and changes of the state the users and hosts readers leave.
#include "batchlib/conf/readerState.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/conf/groupMembers.h"
#include "batchlib/conf/groupSections.h"
#include "batchlib/conf/hostPatterns.h"

// The parameters reader defines its own when it is linked.
__attribute__((weak)) int absoluteRunLimit = 0;

int getNumUserGroups(void) {
    return usersConf != nullptr ? usersConf->numUgroups : 0;
}

int isRemoteClusterName(const char* name) {
    return findCluster(name);
}

int getAbsoluteRunLimit(void) {
    return absoluteRunLimit;
}

int isCondenseConfigured(void) {
    return groupCondenseConfigured != 0 ? 1 : 0;
}

groupConfEnt* findHostGroup(const char* name) {
    return findGroup(name, 2);
}

hostPartition* findHostPartitionName(const char* name) {
    return findPartition(name);
}

groupConfEnt* findUserGroupEntry(const char* name) {
    groupConfEnt* found = nullptr;
    for (int i = 0; name != nullptr && usersConf != nullptr && i < usersConf->numUgroups; ++i) {
        if (usersConf->ugroups[i].group != nullptr &&
            strcmp(usersConf->ugroups[i].group, name) == 0) {
            found = &usersConf->ugroups[i];
        }
    }
    return found;
}

groupConfEnt* findUserGroupInConf(const char* name) {
    groupConfEnt* found = findUserGroupEntry(name);
    return found != nullptr && (found->flags & GROUP_FLAG_NOT_SHARE_GROUP) ? nullptr : found;
}

groupConfEnt* findHostGroupEntry(const char* name) {
    for (int i = 0; name != nullptr && hostsConf != nullptr && i < hostsConf->numHgroups; ++i) {
        if (hostsConf->hgroups[i].group != nullptr &&
            strcmp(hostsConf->hgroups[i].group, name) == 0) {
            return &hostsConf->hgroups[i];
        }
    }
    return nullptr;
}

hostPartition* findHostPartEntry(const char* name) {
    for (int i = 0; name != nullptr && hostsConf != nullptr && i < hostsConf->numHparts; ++i) {
        if (strcmp(hostsConf->hparts[i].name, name) == 0) {
            return &hostsConf->hparts[i];
        }
    }
    return nullptr;
}

int isWordInList(const char* word, const char* list) {
    if (word == nullptr || list == nullptr) {
        return 0;
    }
    char** words = nullptr;
    int count = Str2ArrayList(list, &words);
    int found = findWordIndex(words, count, word, 0) >= 0 ? 1 : 0;
    freeNameArray(words, count);
    return found;
}

void* convertToRegExpIfAny(const char* text) {
    return text != nullptr && text[0] != '\0' ? convertToRegExp(text) : nullptr;
}

char* expandBracketListIfAny(const char* text, int factor) {
    return text != nullptr && text[0] != '\0' ? splitBracketList(text, factor) : nullptr;
}

namespace {

// The table group's member text replaced by a copy; the hosts result's
// entries that shared the old text take the new one, so none is left
// pointing at freed memory. False when memory ran out.
bool setMembers(groupConfEnt* group, const char* members) {
    char* copy = strdup(members != nullptr ? members : "");
    if (copy == nullptr) {
        vyqerrno = 55;
        return false;
    }
    char* old = group->memberList;
    for (int i = 0; old != nullptr && hostsConf != nullptr && i < hostsConf->numHgroups; ++i) {
        if (hostsConf->hgroups[i].memberList == old) {
            hostsConf->hgroups[i].memberList = copy;
        }
    }
    free(old);
    group->memberList = copy;
    return true;
}

}  // namespace

void applyHostGroupMembers(const hostsFileConf* conf) {
    for (int i = 0; conf != nullptr && i < numofhgroups && i < conf->numHgroups; ++i) {
        if (hostgroups[i]->memberList != conf->hgroups[i].memberList) {
            // A copy first: the given text may be the one about to be freed.
            std::string members =
                conf->hgroups[i].memberList != nullptr ? conf->hgroups[i].memberList : "";
            setMembers(hostgroups[i], members.c_str());
        }
    }
}

int setHostGroupMembers(const char* name, const char* members) {
    for (int i = 0; name != nullptr && i < numofhgroups; ++i) {
        if (strcmp(hostgroups[i]->group, name) == 0) {
            setMembers(hostgroups[i], members);
        }
    }
    return 1;
}

int updateHostGroupMembers(const char* name, const char* members) {
    // The result's entries share the table's texts and follow it.
    return setHostGroupMembers(name, members);
}

int replaceUserGroupEntry(const groupConfEnt* entry) {
    for (int i = 0; entry != nullptr && i < numofugroups; ++i) {
        if (strcmp(usergroups[i]->group, entry->group) == 0) {
            *usergroups[i] = *entry;
            break;
        }
    }
    return 0;
}

int replaceHostPartEntry(const hostPartition* entry) {
    for (int i = 0; entry != nullptr && i < numofHostPartitions; ++i) {
        if (strcmp(hostPartitions[i].name, entry->name) == 0) {
            hostPartitions[i] = *entry;
            break;
        }
    }
    return 0;
}

int replaceHostGroupRecord(const groupConfEnt* record) {
    if (record == nullptr || record->group == nullptr) {
        return 0;
    }
    // By value: the record may be one of the entries it goes over.
    const groupConfEnt replacement = *record;
    for (int i = 0; i < numofhgroups; ++i) {
        groupConfEnt* entry = hostgroups[i];
        if (entry == nullptr || entry->group == nullptr ||
            strcmp(entry->group, replacement.group) != 0) {
            continue;
        }
        for (int k = 0; hostsConf != nullptr && k < hostsConf->numHgroups; ++k) {
            if (hostsConf->hgroups[k].group == entry->group) {
                hostsConf->hgroups[k] = replacement;
            }
        }
        *entry = replacement;
    }
    return 0;
}

namespace {

char** queueTextSlot(queueInfoEnt* queue, queueTextField field) {
    switch (field) {
        case QUEUE_TEXT_DESCRIPTION:
            return &queue->description;
        case QUEUE_TEXT_USERS:
            return &queue->userList;
        case QUEUE_TEXT_HOSTS:
            return &queue->hostList;
        case QUEUE_TEXT_ADMINISTRATORS:
            return &queue->administrators;
        case QUEUE_TEXT_RES_REQ:
            return &queue->resReq;
    }
    return nullptr;
}

int* savedInts = nullptr;
int numSavedInts = 0;

}  // namespace

int setQueueEntryText(const char* queueName, queueTextField field, const char* text) {
    for (int i = 0; queueName != nullptr && qConf != nullptr && i < qConf->numQueues; ++i) {
        queueInfoEnt* queue = &qConf->queues[i];
        if (queue->queue == nullptr || strcmp(queue->queue, queueName) != 0) {
            continue;
        }
        char** slot = queueTextSlot(queue, field);
        if (slot == nullptr) {
            return -1;
        }
        char* copy = nullptr;
        if (text != nullptr && (copy = strdup(text)) == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "setQueueEntryText", "malloc",
                      static_cast<int>(strlen(text) + 1));
            vyqerrno = 55;
            return -1;
        }
        free(*slot);
        *slot = copy;
        return 0;
    }
    return -1;
}

int saveIntList(const queueInfoEnt* queue) {
    if (queue == nullptr || queue->numJobSizes <= 0 || queue->jobSizeList == nullptr) {
        return 0;
    }
    free(savedInts);
    numSavedInts = 0;
    size_t bytes = sizeof(int) * static_cast<size_t>(queue->numJobSizes);
    savedInts = static_cast<int*>(malloc(bytes));
    if (savedInts == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "saveIntList", "malloc",
                  static_cast<int>(bytes));
        vyqerrno = 55;
        return -1;
    }
    memcpy(savedInts, queue->jobSizeList, bytes);
    numSavedInts = queue->numJobSizes;
    return numSavedInts;
}

const int* getSavedIntList(int* count) {
    if (count != nullptr) {
        *count = numSavedInts;
    }
    return savedInts;
}

void freeUsersConfIfCopy(usersFileConf** conf) {
    if (conf == nullptr) {
        return;
    }
    if (*conf != usersConf) {
        free(*conf);
    }
    *conf = nullptr;
}

void releaseUsersConf(usersFileConf** conf) {
    if (conf == nullptr) {
        return;
    }
    if (*conf != nullptr && *conf != usersConf) {
        freeUsersConf(*conf, 1);
        free(*conf);
    }
    *conf = usersConf;
}

struct group* dupUnixGrp(const struct group* entry) {
    if (entry == nullptr) {
        return nullptr;
    }
    auto* copy = static_cast<struct group*>(calloc(1, sizeof(struct group)));
    if (copy == nullptr) {
        return nullptr;
    }
    int count = 0;
    while (entry->gr_mem != nullptr && entry->gr_mem[count] != nullptr) {
        ++count;
    }
    copy->gr_gid = entry->gr_gid;
    copy->gr_name = strdup(entry->gr_name != nullptr ? entry->gr_name : "");
    copy->gr_passwd = strdup(entry->gr_passwd != nullptr ? entry->gr_passwd : "");
    copy->gr_mem = static_cast<char**>(calloc(static_cast<size_t>(count) + 1, sizeof(char*)));
    bool ok = copy->gr_name != nullptr && copy->gr_passwd != nullptr && copy->gr_mem != nullptr;
    for (int i = 0; ok && i < count; ++i) {
        copy->gr_mem[i] = strdup(entry->gr_mem[i]);
        ok = copy->gr_mem[i] != nullptr;
    }
    if (!ok) {
        freeUnixGrp(copy);
        return nullptr;
    }
    return copy;
}

void freeUnixGrp(struct group* entry) {
    if (entry == nullptr) {
        return;
    }
    free(entry->gr_name);
    free(entry->gr_passwd);
    for (int i = 0; entry->gr_mem != nullptr && entry->gr_mem[i] != nullptr; ++i) {
        free(entry->gr_mem[i]);
    }
    free(entry->gr_mem);
    free(entry);
}

int fillCell(textCell* cell, const char* text, const char* suffix) {
    if (cell == nullptr || text == nullptr) {
        return 0;
    }
    std::string whole = suffix != nullptr ? std::string(text) + "+" + suffix : text;
    char* buffer = strdup(whole.c_str());
    if (buffer == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "fillCell()", "malloc");
        vyerrno = 23;
        return 0;
    }
    cell->name = buffer;
    cell->suffix = nullptr;
    if (suffix != nullptr) {
        char* plus = strchr(buffer, '+');
        *plus = '\0';
        cell->suffix = plus + 1;
    }
    return static_cast<int>(whole.size() + 1);
}

void freeCell(textCell* cell) {
    if (cell != nullptr) {
        free(cell->name);
        free(cell);
    }
}

int LiC_updateNewHost(const char* name) {
    static const char fn[] = "LiC_updateNewHost";
    char* official = generateHostOfficialName(name);
    if (official == nullptr) {
        vy_syslog(LOG_DEBUG, "%s: Cannot get canonical host name for host <%s>.", fn,
                  name != nullptr ? name : "");
        return 0;
    }
    clusterConf* cluster = getClusterConfForRead();
    const clusterHostEntry* clusterHost = nullptr;
    for (int i = 0; cluster != nullptr && i < cluster->numHosts && clusterHost == nullptr; ++i) {
        if (hostNamePrefixEq_(cluster->hosts[i].hostName, official)) {
            clusterHost = &cluster->hosts[i];
        }
    }
    if (clusterHost == nullptr) {
        free(official);
        return 0;
    }
    int before = numofhosts;
    hostConfEnt host;
    initHostConf(&host);
    host.host = official;
    int added = addHost(&host, clusterHost, 0);
    freeHostConf(&host);
    if (added == 0 || numofhosts == before || hostsConf == nullptr) {
        return 1;
    }
    size_t bytes = sizeof(hostConfEnt) * static_cast<size_t>(hostsConf->numHosts + 1);
    auto* grown = static_cast<hostConfEnt*>(realloc(hostsConf->hosts, bytes));
    if (grown == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "malloc", static_cast<int>(bytes));
        vyqerrno = 55;
        return -1;
    }
    hostsConf->hosts = grown;
    // The result shares the table entry's texts, as after a read.
    hostsConf->hosts[hostsConf->numHosts++] = *hostEntries[numofhosts - 1];
    return 0;
}

groupConfEnt* LiC_addGroupInfoEnt(const char* name) {
    static const char fn[] = "LiC_addGroupInfoEnt";
    if (name == nullptr) {
        return nullptr;
    }
    if (groupConfEnt* present = findUserGroupEntry(name); present != nullptr) {
        present->flags &= ~GROUP_FLAG_NOT_SHARE_GROUP;
        return present;
    }
    if (usersConf == nullptr) {
        return nullptr;
    }
    groupConfEnt* group = addGroup(usergroups, name, &numofugroups, 0);
    if (group == nullptr) {
        return nullptr;
    }
    size_t bytes = sizeof(groupConfEnt) * static_cast<size_t>(usersConf->numUgroups + 1);
    auto* grown = static_cast<groupConfEnt*>(realloc(usersConf->ugroups, bytes));
    if (grown == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "malloc", static_cast<int>(bytes));
        return nullptr;
    }
    usersConf->ugroups = grown;
    usersConf->ugroups[usersConf->numUgroups] = *group;
    return &usersConf->ugroups[usersConf->numUgroups++];
}
