// The reader of a cluster's file: managers, parameters, hosts, resource map.
#include "batchlib/comm/clusterConf.h"

#include <grp.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/funcProfile.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/comm/nameService.h"

clusterConf* cConf = nullptr;

namespace {

clusterInfo g_clusterInfo{};
vyInfo* g_info = nullptr;  // the reordered copy of the current call

// The administrator list under construction.
struct AdminList {
    std::vector<std::string> names;
    std::vector<int> uids;
    std::vector<int> gids;
};
std::string g_lastManagerSection;

void freeMapEntry(sharedResourceMap& entry) {
    for (int i = 0; i < entry.numInstances; ++i) {
        resourceInstance* inst = entry.instances[i];
        free(inst->value);
        freeStringArray_(inst->hostList, inst->nHosts);
        free(inst);
    }
    free(entry.instances);
    free(entry.resourceName);
}

void clearAdmins() {
    for (int i = 0; i < g_clusterInfo.nAdmins; ++i) {
        free(g_clusterInfo.admins[i]);
    }
    free(g_clusterInfo.admins);
    free(g_clusterInfo.adminIds);
    g_clusterInfo = clusterInfo{};
}

void freeConfContent() {
    for (int i = 0; i < cConf->numHosts; ++i) {
        freeClusterHostEntry_(&cConf->hosts[i]);
    }
    free(cConf->hosts);
    for (int i = 0; i < cConf->numShareRes; ++i) {
        freeMapEntry(cConf->shareRes[i]);
    }
    free(cConf->shareRes);
    cConf->hosts = nullptr;
    cConf->numHosts = 0;
    cConf->shareRes = nullptr;
    cConf->numShareRes = 0;
}

vyInfo* reorderedCopy(const vyInfo* info) {
    auto* copy = static_cast<vyInfo*>(malloc(sizeof(vyInfo)));
    if (copy == nullptr) {
        return nullptr;
    }
    *copy = *info;
    copy->resTable =
        static_cast<resItem*>(malloc(sizeof(resItem) * static_cast<size_t>(info->nRes + 1)));
    if (copy->resTable == nullptr) {
        free(copy);
        return nullptr;
    }
    int k = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < info->nRes; ++i) {
            bool dynamic = (info->resTable[i].flags & RES_DYNAMIC) != 0;
            if (dynamic == (pass == 0)) {
                copy->resTable[k++] = info->resTable[i];
            }
        }
    }
    return copy;
}

void freeInfoCopy(vyInfo* copy) {
    if (copy != nullptr) {
        free(copy->resTable);
        free(copy);
    }
}

resItem* findRes(const char* name) {
    for (int i = 0; g_info != nullptr && i < g_info->nRes; ++i) {
        if (strcmp(g_info->resTable[i].name, name) == 0) {
            return &g_info->resTable[i];
        }
    }
    return nullptr;
}

// The caller's table keeps the flags the map sets, as the cluster's users read it.
void markShared(vyInfo* callerInfo, const char* name) {
    for (vyInfo* info : {g_info, callerInfo}) {
        for (int i = 0; info != nullptr && i < info->nRes; ++i) {
            if (strcmp(info->resTable[i].name, name) == 0) {
                info->resTable[i].flags &= ~RES_HOSTBASED;
                info->resTable[i].flags |= RES_SHARED;
            }
        }
    }
}
vyInfo* g_callerInfo = nullptr;

bool putInLists(const char* name, AdminList& list, const char* context) {
    const char* fn = "getClusAdmins";
    for (const std::string& existing : list.names) {
        if (existing == name) {
            vy_syslog(LOG_WARNING, "%s: Duplicate user name <%s> %s; ignored", fn, name, context);
            return true;
        }
    }
    struct passwd* pw = getpwvyruser_(name);
    int uid = -1;
    int gid = -1;
    if (pw == nullptr) {
        if (logclass & LC_TRACE) {
            vy_syslog(LOG_DEBUG, "%s: <%s> is not a valid user on this host", fn, name);
        }
    } else {
        uid = static_cast<int>(pw->pw_uid);
        gid = static_cast<int>(pw->pw_gid);
    }
    list.names.push_back(name);
    list.uids.push_back(uid);
    list.gids.push_back(gid);
    return true;
}

int setAdmins(const AdminList& list, const std::string& section) {
    std::vector<std::string> names;
    std::vector<int> uids;
    auto append = [&](const std::string& name, int uid) {
        for (const std::string& existing : names) {
            if (existing == name) {
                return;
            }
        }
        names.push_back(name);
        uids.push_back(uid);
    };
    auto appendExisting = [&]() {
        for (int i = 0; i < g_clusterInfo.nAdmins; ++i) {
            append(g_clusterInfo.admins[i], g_clusterInfo.adminIds[i]);
        }
    };
    auto appendNew = [&]() {
        for (size_t i = 0; i < list.names.size(); ++i) {
            append(list.names[i], list.uids[i]);
        }
    };
    bool merged = false;
    if (section == "clustermanager" && g_lastManagerSection == "clusteradmins") {
        appendNew();
        appendExisting();
        merged = true;
    } else if (section == "clusteradmins" && g_lastManagerSection == "clustermanager") {
        appendExisting();
        appendNew();
        merged = true;
    } else {
        appendNew();
    }
    g_lastManagerSection = merged ? "" : section;
    auto** adminNames = static_cast<char**>(calloc(names.size() + 1, sizeof(char*)));
    auto* ids = static_cast<int*>(calloc(names.size() + 1, sizeof(int)));
    if (adminNames == nullptr || ids == nullptr) {
        free(adminNames);
        free(ids);
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "setAdmins", "malloc");
        return -1;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        adminNames[i] = putstr_(names[i].c_str());
        ids[i] = uids[i];
    }
    for (int i = 0; i < g_clusterInfo.nAdmins; ++i) {
        free(g_clusterInfo.admins[i]);
    }
    free(g_clusterInfo.admins);
    free(g_clusterInfo.adminIds);
    g_clusterInfo.admins = adminNames;
    g_clusterInfo.adminIds = ids;
    g_clusterInfo.nAdmins = static_cast<int>(names.size());
    return 0;
}

int getClusAdmins(const char* text, const char* path, int lineNum, const char* section,
                  int expandGroups) {
    AdminList list;
    std::string copy = text;
    char* cursor = &copy[0];
    char* word;
    while ((word = takeNextWord_(&cursor)) != nullptr) {
        std::string name = word;
        struct group* gr = nullptr;
        if (expandGroups && getpwvyruser_(name.c_str()) == nullptr &&
            (gr = getgrnamRetry_(name.c_str())) != nullptr) {
            std::vector<std::string> members;
            for (char** m = gr->gr_mem; m != nullptr && *m != nullptr; ++m) {
                members.push_back(*m);
            }
            for (const std::string& member : members) {
                putInLists(member.c_str(), list, "for VYR administrator");
            }
        } else {
            putInLists(name.c_str(), list, "for VYR administrator");
        }
    }
    if (list.names.empty()) {
        vy_syslog(LOG_ERR, "%s: %s(%d): No valid user for section %s: %s", "getClusAdmins", path,
                  lineNum, section, text);
        return -1;
    }
    if (strcasecmp(section, "clustermanager") == 0 && g_clusterInfo.managerName[0] == '\0') {
        snprintf(g_clusterInfo.managerName, sizeof g_clusterInfo.managerName, "%s",
                 list.names[0].c_str());
    }
    std::string lower =
        strcasecmp(section, "clustermanager") == 0 ? "clustermanager" : "clusteradmins";
    return setAdmins(list, lower);
}

int do_Manager(FILE* fp, const char* path, int* lineNum, const char* section, int expandGroups) {
    const char* fn = "do_Manager";
    bool isManager = strcasecmp(section, "clustermanager") == 0;
    const char* keyword = isManager ? "MANAGER" : "ADMINISTRATORS";
    keywordRow keys[] = {{keyword, nullptr, -1}, {nullptr, nullptr, -1}};
    char* line = takeNextLine_(fp, lineNum, 1);
    if (line == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, path, *lineNum, section);
        return 0;
    }
    if (isSectionEnd_(line, path, lineNum, section)) {
        return 0;
    }
    std::string list;
    if (strchr(line, '=') != nullptr) {
        if (readHvalues(keys, line, fp, path, lineNum, 1, section) < 0) {
            return 0;
        }
        list = keys[0].val;
        freeKeyValues_(keys);
    } else {
        if (!setKeyIndexes_(keys, line, 1)) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): keyword line format error for section %s, ignoring section", fn,
                      path, *lineNum, section);
            doSkipSection(fp, lineNum, path, section);
            return 0;
        }
        line = takeNextLine_(fp, lineNum, 1);
        if (line == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, path, *lineNum,
                      section);
            return 0;
        }
        if (isSectionEnd_(line, path, lineNum, section) || fillKeyValues_(keys, line) < 0) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): values do not match keys for section %s, ignoring section", fn,
                      path, *lineNum, section);
            doSkipSection(fp, lineNum, path, section);
            return 0;
        }
        list = keys[0].val;
        freeKeyValues_(keys);
    }
    return getClusAdmins(list.c_str(), path, *lineNum, section, expandGroups) == 0 ? 1 : 0;
}

void doClparams(FILE* fp, const char* path, int* lineNum) {
    const char* fn = "do_Clparams";
    keywordRow keys[] = {{"EXINTERVAL", nullptr, -1},
                         {"ELIMARGS", nullptr, -1},
                         {"PROBE_TIMEOUT", nullptr, -1},
                         {"ELIM_POLL_INTERVAL", nullptr, -1},
                         {"HOST_INACTIVITY_LIMIT", nullptr, -1},
                         {"MASTER_INACTIVITY_LIMIT", nullptr, -1},
                         {"RETRY_LIMIT", nullptr, -1},
                         {"ADJUST_DURATION", nullptr, -1},
                         {"CLUSTER_CACHE_INTERVAL", nullptr, -1},
                         {"FLOAT_CLIENTS", nullptr, -1},
                         {"FLOAT_CLIENTS_ADDR_RANGE", nullptr, -1},
                         {"VYR_ELIM_DEBUG", nullptr, -1},
                         {"VYR_ELIM_BLOCKTIME", nullptr, -1},
                         {"VYR_ELIM_RESTARTS", nullptr, -1},
                         {"VYR_HOST_ADDR_RANGE", nullptr, -1},
                         {"ELIM_REPEAT_INTERVAL", nullptr, -1},
                         {"UXT_ELIM_DEBUG", nullptr, -1},
                         {"UXT_ELIM_BLOCKTIME", nullptr, -1},
                         {"UXT_ELIM_RESTARTS", nullptr, -1},
                         {"UXT_HOST_ADDR_RANGE", nullptr, -1},
                         {nullptr, nullptr, -1}};
    char* line = takeNextLine_(fp, lineNum, 1);
    if (line == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, path, *lineNum,
                  "parameters");
        return;
    }
    if (isSectionEnd_(line, path, lineNum, "parameters")) {
        return;
    }
    if (strchr(line, '=') == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d): vertical section not supported, ignoring section", fn, path,
                  *lineNum);
        doSkipSection(fp, lineNum, path, "parameters");
        return;
    }
    (void)readHvalues(keys, line, fp, path, lineNum, 0, "parameters");
    freeKeyValues_(keys);
}

void doResourceMap(FILE* fp, const char* path, int* lineNum) {
    const char* fn = "doResourceMap";
    keywordRow keys[] = {
        {"RESOURCENAME", nullptr, -1}, {"LOCATION", nullptr, -1}, {nullptr, nullptr, -1}};
    char* line = takeNextLine_(fp, lineNum, 1);
    if (line == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, path, *lineNum,
                  "resourceMap");
        return;
    }
    if (isSectionEnd_(line, path, lineNum, "resourceMap")) {
        vy_syslog(LOG_WARNING, "%s: %s(%d): Empty resourceMap, no keywords or resources defined.",
                  fn, path, *lineNum);
        return;
    }
    if (strchr(line, '=') != nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Horizontal %s section not implemented yet; use "
                  "vertical format; section ignored",
                  fn, path, *lineNum, "resource");
        return;
    }
    if (!setKeyIndexes_(keys, line, 1)) {
        vy_syslog(LOG_ERR,
                  "%s: %s(%d): keyword line format error for section resource, ignoring section",
                  fn, path, *lineNum);
        doSkipSection(fp, lineNum, path, "resourceMap");
        return;
    }
    while ((line = takeNextLine_(fp, lineNum, 1)) != nullptr) {
        if (isSectionEnd_(line, path, lineNum, "resourceMap")) {
            return;
        }
        if (fillKeyValues_(keys, line) < 0) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): values do not match keys for resourceMap section, ignoring line",
                      fn, path, *lineNum);
            continue;
        }
        int result = checkAndAddResourceMap(keys, path, *lineNum);
        freeKeyValues_(keys);
        if (result < 0) {
            return;
        }
    }
    vy_syslog(LOG_ERR, "%s: %s(%d): Premature EOF in section %s", fn, path, *lineNum,
              "resourceMap");
}

sharedResourceMap* mapEntryOf(const char* name) {
    for (int i = 0; i < cConf->numShareRes; ++i) {
        if (strcmp(cConf->shareRes[i].resourceName, name) == 0) {
            return &cConf->shareRes[i];
        }
    }
    return nullptr;
}

bool addHostInstance(sharedResourceMap* entry, const std::vector<std::string>& hosts,
                     const char* value) {
    auto* inst = static_cast<resourceInstance*>(calloc(1, sizeof(resourceInstance)));
    auto** grown = static_cast<resourceInstance**>(
        myrealloc(entry->instances,
                  sizeof(resourceInstance*) * static_cast<size_t>(entry->numInstances + 1)));
    if (inst == nullptr || grown == nullptr) {
        free(inst);
        if (grown != nullptr) {
            entry->instances = grown;
        }
        return false;
    }
    entry->instances = grown;
    inst->value = putstr_(value);
    inst->hostList = static_cast<char**>(calloc(hosts.size() + 1, sizeof(char*)));
    for (size_t i = 0; inst->hostList != nullptr && i < hosts.size(); ++i) {
        inst->hostList[i] = putstr_(hosts[i].c_str());
    }
    inst->nHosts = inst->hostList != nullptr ? static_cast<int>(hosts.size()) : 0;
    entry->instances[entry->numInstances++] = inst;
    return true;
}

bool addHostResource(const char* name, const std::vector<std::string>& hosts, const char* value) {
    auto* grown = static_cast<sharedResourceMap*>(myrealloc(
        cConf->shareRes, sizeof(sharedResourceMap) * static_cast<size_t>(cConf->numShareRes + 1)));
    if (grown == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "addResourceMap", "myrealloc");
        return false;
    }
    cConf->shareRes = grown;
    sharedResourceMap& entry = cConf->shareRes[cConf->numShareRes];
    entry = sharedResourceMap{};
    entry.resourceName = putstr_(name);
    ++cConf->numShareRes;
    return addHostInstance(&entry, hosts, value);
}

}  // namespace

void freeStringArray_(char** array, int count) {
    for (int i = 0; array != nullptr && i < count; ++i) {
        free(array[i]);
    }
    free(array);
}

void freeClusterHostEntry_(clusterHostEntry* entry) {
    if (entry == nullptr) {
        return;
    }
    free(entry->hostModel);
    free(entry->hostType);
    freeStringArray_(entry->resList, entry->nRes);
    free(entry->windows);
    free(entry->busyThreshold);
    entry->hostModel = entry->hostType = entry->windows = nullptr;
    entry->resList = nullptr;
    entry->busyThreshold = nullptr;
    entry->nRes = 0;
}

int nameInList_(char** array, const char* name, int count) {
    for (int i = 0; array != nullptr && name != nullptr && i < count; ++i) {
        if (array[i] != nullptr && strcmp(array[i], name) == 0) {
            return 1;
        }
    }
    return 0;
}

int convertNegNotation_(char** location, char** allHosts, int nHosts, char*** excluded,
                        int* nExcluded) {
    if (location == nullptr || *location == nullptr) {
        return -1;
    }
    std::string text = *location;
    if (logclass & LC_EXEC) {
        vy_syslog(LOG_DEBUG, "convertNegNotation_: the original string is '%s'", text.c_str());
    }
    // The bracket that holds "all", with the blanks after its "[" removed.
    size_t open = std::string::npos;
    for (size_t p = text.find('['); p != std::string::npos; p = text.find('[', p + 1)) {
        size_t q = text.find_first_not_of(" \t", p + 1);
        if (q != std::string::npos && text.compare(q, 4, "all ") == 0) {
            text.erase(p + 1, q - p - 1);
            open = p;
            break;
        }
    }
    if (open == std::string::npos) {
        return -1;
    }
    size_t close = text.find(']', open);
    if (close == std::string::npos) {
        return -1;
    }
    std::string inside = text.substr(open + 1, close - open - 1);
    std::vector<std::string> words;
    char* cursor = &inside[0];
    char* word;
    while ((word = takeNextWord_(&cursor)) != nullptr) {
        words.push_back(word);
    }
    if (words.empty() || words[0] != "all") {
        return -1;
    }
    std::vector<std::string> out;
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i][0] != '~') {
            continue;
        }
        if (words[i].size() < 2 || !isalnum(static_cast<unsigned char>(words[i][1]))) {
            return -1;
        }
        out.push_back(words[i].substr(1));
    }
    std::string kept;
    int count = 0;
    for (int i = 0; i < nHosts; ++i) {
        bool drop = false;
        for (const std::string& name : out) {
            drop = drop || hostNamePrefixEq_(allHosts[i], name.c_str());
        }
        if (!drop) {
            if (!kept.empty()) {
                kept += ' ';
            }
            kept += allHosts[i];
            ++count;
        }
    }
    std::string rewritten = text.substr(0, open) + "[" + kept + text.substr(close);
    char* copy = putstr_(rewritten.c_str());
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "convertNegNotation_", "malloc");
        vyerrno = 23;
        return -1;
    }
    free(*location);
    *location = copy;
    if (excluded != nullptr && nExcluded != nullptr) {
        *excluded = static_cast<char**>(calloc(out.size() + 1, sizeof(char*)));
        *nExcluded = 0;
        for (size_t i = 0; *excluded != nullptr && i < out.size(); ++i) {
            (*excluded)[(*nExcluded)++] = putstr_(out[i].c_str());
        }
    }
    return count;
}

int addResourceMap(const char* name, const char* location, const char* path, int lineNum) {
    const char* fn = "addResourceMap";
    if (name == nullptr || location == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Resource name <%s> location <%s>", fn, path, lineNum,
                  name != nullptr ? name : "NULL", location != nullptr ? location : "NULL");
        return -1;
    }
    if (strcmp(location, "!") == 0) {
        sharedResourceMap* entry = mapEntryOf(name);
        bool ok =
            entry != nullptr ? addHostInstance(entry, {"!"}, "") : addHostResource(name, {"!"}, "");
        if (!ok) {
            vy_syslog(LOG_ERR, "%s: %s(%d): %s() failed; ignoring the instance <%s>", fn, path,
                      lineNum, "addResource", "!");
        }
        return 0;
    }
    resItem* res = findRes(name);
    if (res == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Resource name <%s> is  not defined; ignoring line", fn,
                  path, lineNum, name);
        return -1;
    }
    int opens = 0;
    int closes = 0;
    for (const char* p = location; *p != '\0'; ++p) {
        opens += *p == '[';
        closes += *p == ']';
    }
    if (opens != closes) {
        vy_syslog(LOG_ERR,
                  "%s: %s(%d): number of '[' is not match that of ']' in <%s> for resource <%s>; "
                  "ignoring",
                  fn, path, lineNum, location, name);
        return -1;
    }
    bool dynamic = (res->flags & RES_DYNAMIC) != 0;
    const char* p = location;
    for (;;) {
        p += strspn(p, " \t");
        if (*p == '\0') {
            return 0;
        }
        std::string value;
        if (*p != '[') {
            const char* e = p + strcspn(p, "@ \t[");
            value.assign(p, static_cast<size_t>(e - p));
            if (*e != '@') {
                vy_syslog(LOG_ERR, "%s: %s(%d): Bad format for instance <%s>; ignoringthe instance",
                          fn, path, lineNum, value.c_str());
                p = e;
                // The bracket that belonged to it goes with it.
                const char* bracketEnd = *p == '[' ? strchr(p, ']') : nullptr;
                if (bracketEnd != nullptr) {
                    p = bracketEnd + 1;
                }
                continue;
            }
            p = e + 1;
        }
        while (*p != '\0' && *p != '[') {
            if (*p != ' ' && *p != '\t') {
                vy_syslog(LOG_ERR, "%s: %s(%d): Bad character <%c> in instance; ignoring", fn, path,
                          lineNum, *p);
            }
            ++p;
        }
        if (*p != '[') {
            vy_syslog(LOG_ERR, "%s: %s(%d): No <[>  for instance in <%s>; ignoring", fn, path,
                      lineNum, location);
            return -1;
        }
        const char* close = strchr(p, ']');
        if (close == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d): Bad format for instance <%s>; ignoring the instance",
                      fn, path, lineNum, p);
            return -1;
        }
        std::string hostText(p + 1, static_cast<size_t>(close - p - 1));
        std::string instance = value.empty() ? "" : value + "@";
        p = close + 1;
        if (!dynamic && value.empty()) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): Value must be defined for static resource; ignoring resource "
                      "<%s>, instance <%s%s>",
                      fn, path, lineNum, name, instance.c_str(), ("[" + hostText + "]").c_str());
            continue;
        }
        if (dynamic && !value.empty()) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d): Value <%s> ignored for dynamic resource <%s>, instance <%s%s>",
                      fn, path, lineNum, value.c_str(), name, instance.c_str(),
                      ("[" + hostText + "]").c_str());
            value.clear();
        }
        if (predefHasSetResources_() &&
            (strcmp(name, "setnprocs") == 0 || strcmp(name, "setncores") == 0) &&
            (!isIntStr_(value.c_str()) || atoi(value.c_str()) < 1 || atoi(value.c_str()) > 256)) {
            vy_syslog(LOG_ERR,
                      "%s: %s(%d):The value of %s <%s> is outside the allowed range [1, 256], "
                      "ignoring.",
                      fn, path, lineNum, name, value.c_str());
        }
        std::vector<std::string> hosts;
        char* cursor = &hostText[0];
        char* word;
        while ((word = takeNextWord_(&cursor)) != nullptr) {
            hosts.push_back(word);
        }
        if (hosts.empty()) {
            vy_syslog(LOG_ERR, "%s: %s(%d): %s(%s) failed; ignoring the instance <%s%s>", fn, path,
                      lineNum, "parseHostList", hostText.c_str(), instance.c_str(),
                      ("[" + hostText + "]").c_str());
            continue;
        }
        sharedResourceMap* entry = mapEntryOf(name);
        bool ok = entry != nullptr ? addHostInstance(entry, hosts, value.c_str())
                                   : addHostResource(name, hosts, value.c_str());
        if (!ok) {
            vy_syslog(LOG_ERR, "%s: %s(%d): %s() failed; ignoring the instance <%s%s>", fn, path,
                      lineNum, entry != nullptr ? "addHostInstance" : "addResource",
                      instance.c_str(), ("[" + hostText + "]").c_str());
        }
    }
}

int checkAndAddResourceMap(keywordRow* keys, const char* path, int lineNum) {
    const char* fn = "checkAndAddResourceMap()";
    const char* name = keys[0].val != nullptr ? keys[0].val : "";
    if (isPredefinedExtRes_(name)) {
        vy_syslog(LOG_WARNING,
                  "%s: %s(%d): Resource <%s> is already specified as a predefined external "
                  "resource in vyr.conf or uxt.conf with the parameter UXT_PREDEFINED_RESOURCES; "
                  "ignoring resource <%s> as a shared resource",
                  fn, path, lineNum, name, name);
        return 1;
    }
    if (getGpuAutoConfig_() == 1 && isGpuResourceName_(name)) {
        vy_syslog(LOG_WARNING,
                  "%s: %s(%d): Resource <%s> is already specified as a predefined external "
                  "resource when VYR_GPU_AUTOCONFIG is enabled; ignoring <%s> as a shared "
                  "resource",
                  fn, path, lineNum, name, name);
        return 1;
    }
    resItem* res = findRes(name);
    if (res == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d): Resource name <%s> is not defined; ignoring line", fn, path,
                  lineNum, name);
        return 1;
    }
    if ((res->flags & RES_BUILTIN) && !(res->flags & RES_SETTABLE)) {
        vy_syslog(LOG_ERR,
                  "%s: %s(%d): Built-in resource %s can't be redefined as shared resource here. "
                  "Ignoring line",
                  fn, path, lineNum, name);
        return 1;
    }
    if (keys[1].val == nullptr || keys[1].val[0] == '\0') {
        vy_syslog(LOG_ERR, "%s: %s(%d): No LOCATION specified for resource <%s>; ignoring the line",
                  fn, path, lineNum, name);
        return 1;
    }
    if (strstr(keys[1].val, "all ") != nullptr && strchr(keys[1].val, '~') != nullptr) {
        std::vector<char*> names;
        for (int i = 0; i < cConf->numHosts; ++i) {
            names.push_back(cConf->hosts[i].hostName);
        }
        int kept =
            convertNegNotation_(&keys[1].val, names.data(), cConf->numHosts, nullptr, nullptr);
        if (kept == 0) {
            vy_syslog(LOG_WARNING,
                      "%s: %s(%d): convertNegNotation_: all the hosts are to be excluded %s !", fn,
                      path, lineNum, keys[1].val);
        } else if (kept < 0) {
            if (vyerrno == 23) {
                vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "doresourcemap", "malloc");
                return -1;
            }
            vy_syslog(LOG_WARNING, "%s: %s(%d): convertNegNotation_: Wrong syntax '%s'", fn, path,
                      lineNum, keys[1].val);
        }
    }
    if (addResourceMap(name, keys[1].val, path, lineNum) < 0) {
        vy_syslog(LOG_ERR, "%s: %s(%d): addResourceMap() failed for resource <%s>; ignoring line",
                  fn, path, lineNum, name);
        return 1;
    }
    markShared(g_callerInfo, name);
    return 0;
}

clusterConf* vy_readcluster(const char* path, vyInfo* info, int adminsRequired) {
    const char* fn = "vy_readcluster";
    vyerrno = 0;
    if (path == nullptr || info == nullptr) {
        vy_syslog(LOG_ERR, path == nullptr ? "%s: filename is NULL" : "%s: VYR information is NULL",
                  fn);
        vyerrno = 80;
        return nullptr;
    }
    if (cConf == nullptr) {
        cConf = static_cast<clusterConf*>(calloc(1, sizeof(clusterConf)));
        if (cConf == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "malloc");
            vyerrno = 23;
            return nullptr;
        }
    } else {
        freeConfContent();
    }
    clearAdmins();
    cConf->clinfo = &g_clusterInfo;
    g_lastManagerSection.clear();
    freeInfoCopy(g_info);
    g_info = reorderedCopy(info);
    g_callerInfo = info;
    if (g_info == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "malloc");
        vyerrno = 23;
        return nullptr;
    }
    FILE* fp = fopen(path, "re");
    if (fp == nullptr) {
        if (logclass & LC_EXEC) {
            vy_syslog(LOG_DEBUG, "%s: %s(%s) failed.", fn, "fopen", path);
        }
        vyerrno = 80;
        freeInfoCopy(g_info);
        g_info = nullptr;
        return nullptr;
    }
    int lineNum = 0;
    bool managerSeen = false;
    bool adminsSeen = false;
    bool managerFailed = false;
    bool managerSucceeded = false;
    bool hostSeen = false;
    char* rest;
    while ((rest = getBeginLine_(fp, &lineNum)) != nullptr) {
        char* cursor = rest;
        char* first = takeNextWord_(&cursor);
        std::string word = first != nullptr ? first : "";
        if (word.empty()) {
            vy_syslog(LOG_ERR, "%s: %s(%d): Keyword expected after Begin. Ignoring section",
                      "vy_readclusterfname", path, lineNum);
            doSkipSection(fp, &lineNum, path, "unknown");
        } else if (strcasecmp(word.c_str(), "clustermanager") == 0 ||
                   strcasecmp(word.c_str(), "clusteradmins") == 0) {
            bool isManager = strcasecmp(word.c_str(), "clustermanager") == 0;
            bool& seen = isManager ? managerSeen : adminsSeen;
            if (seen) {
                vy_syslog(LOG_ERR, "%s: %s(%d): More than one %s section defined; ignored.", fn,
                          path, lineNum, word.c_str());
                doSkipSection(fp, &lineNum, path, word.c_str());
                continue;
            }
            seen = true;
            if (do_Manager(fp, path, &lineNum, word.c_str(), adminsRequired)) {
                managerSucceeded = true;
            } else if (!managerSucceeded) {
                managerFailed = true;
            }
        } else if (strcasecmp(word.c_str(), "parameters") == 0) {
            doClparams(fp, path, &lineNum);
        } else if (strcasecmp(word.c_str(), "remoteclusters") == 0) {
            doSkipSection(fp, &lineNum, path, word.c_str());
        } else if (strcasecmp(word.c_str(), "host") == 0) {
            hostSeen = true;
            do_Hosts(fp, path, &lineNum, g_info);
        } else if (strcasecmp(word.c_str(), "resourceMap") == 0) {
            doResourceMap(fp, path, &lineNum);
        } else {
            vy_syslog(LOG_ERR, "%s %s(%d): Invalid section name %s, ignoring section", fn, path,
                      lineNum, word.c_str());
            doSkipSection(fp, &lineNum, path, word.c_str());
        }
    }
    fclose(fp);
    if (adminsRequired && !managerSeen && !adminsSeen) {
        vy_syslog(LOG_ERR, "%s: %s(%d): ClusterAdmins section missing or not valid", fn, path,
                  lineNum);
        return nullptr;
    }
    if (!hostSeen || cConf->numHosts == 0) {
        vy_syslog(LOG_ERR, "%s: %s(%d): No hosts configured.", fn, path, lineNum);
    }
    if (!managerFailed) {
        for (int row = 0; row < builtInExtResCount_; ++row) {
            const char* location = predefinedExtResLocation_(row);
            if (location == nullptr) {
                continue;
            }
            const char* name = builtInExtRes[row].name;
            if (findRes(name) == nullptr) {
                vy_syslog(LOG_WARNING, "%s: no built-in resource <%s> defined in resource list",
                          "vy_addBuiltInExtResourceMap", name);
                continue;
            }
            static int site = 0;
            funcTiming_ timing;
            funcTiming_begin_(&timing, &site, 1);
            int result = addResourceMap(name, location, "built-in", 0);
            funcTiming_end_(&timing, "addResourceMap");
            if (result < 0) {
                vy_syslog(LOG_WARNING, "%s: addResourceMap() failed for built-in resource <%s>",
                          "vy_addBuiltInExtResourceMap", name);
                return cConf;
            }
            markShared(info, name);
        }
    }
    return cConf;
}

clusterConf* vy_readclusterAdm_(const char* path, vyInfo* info) {
    return vy_readcluster(path, info, 1);
}
