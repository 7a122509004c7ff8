#include "batchlib/conf/groupMembers.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/conf/computeUnits.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/hostLookups.h"
#include "batchlib/conf/hostsReader.h"

namespace {

// The list the readers answer from, and the users reader's own copy with
// whether it was made (or kept) since the hosts reader last started.
std::string localClusterName;
std::vector<std::string> knownClusters;
std::string usersLocalCluster;
std::vector<std::string> usersClusters;
bool usersPassOpen = false;

hTable* grentryHT = nullptr;
int cache_grentry = 0;

bool hasWord(const std::vector<std::string>& words, const char* word) {
    for (const std::string& w : words) {
        if (w == word) {
            return true;
        }
    }
    return false;
}

bool isKnownCluster(const std::string& name) {
    for (const std::string& cluster : knownClusters) {
        if (cluster == name) {
            return true;
        }
    }
    return name == localClusterName && !name.empty();
}

bool isPasswordUser(const char* name) {
    return getpwvyruser_(name) != nullptr;
}

void freeGroupEntry(void* value) {
    auto* entry = static_cast<struct group*>(value);
    if (entry == nullptr) {
        return;
    }
    free(entry->gr_name);
    free(entry->gr_passwd);
    for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
        free(*member);
    }
    free(entry->gr_mem);
    free(entry);
}

// A copy of the entry, or, for a name already held, the members appended to
// the held copy. False when memory ran out.
bool keepGroupEntry(const struct group* entry) {
    int isNew = 0;
    hEnt* slot = h_addEnt_(grentryHT, entry->gr_name, &isNew);
    if (slot == nullptr) {
        return false;
    }
    auto* held = static_cast<struct group*>(slot->hData);
    if (held == nullptr) {
        held = static_cast<struct group*>(calloc(1, sizeof(struct group)));
        if (held == nullptr) {
            return false;
        }
        slot->hData = held;
        held->gr_name = strdup(entry->gr_name);
        held->gr_passwd = strdup(entry->gr_passwd != nullptr ? entry->gr_passwd : "");
        held->gr_gid = entry->gr_gid;
        held->gr_mem = static_cast<char**>(calloc(1, sizeof(char*)));
        if (held->gr_name == nullptr || held->gr_passwd == nullptr || held->gr_mem == nullptr) {
            return false;
        }
    }
    int count = 0;
    while (held->gr_mem[count] != nullptr) {
        ++count;
    }
    for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
        char** grown = static_cast<char**>(
            realloc(held->gr_mem, (static_cast<size_t>(count) + 2) * sizeof(char*)));
        if (grown == nullptr) {
            return false;
        }
        held->gr_mem = grown;
        held->gr_mem[count] = strdup(*member);
        if (held->gr_mem[count] == nullptr) {
            return false;
        }
        held->gr_mem[++count] = nullptr;
    }
    return true;
}

// The user group or host group named by the word reaches the target group
// through its members (the path kept in visited).
bool reachesGroup(const std::string& word, const char* target, int kind,
                  std::vector<std::string>* visited) {
    groupConfEnt* group = findGroup(word.c_str(), kind);
    if (group == nullptr || group->memberList == nullptr) {
        return false;
    }
    for (const std::string& seen : *visited) {
        if (seen == word) {
            return false;
        }
    }
    visited->push_back(word);
    for (const std::string& member : confWords(group->memberList)) {
        if (member == target || reachesGroup(member, target, kind, visited)) {
            return true;
        }
    }
    return false;
}

bool isStaticServer(const char* name, const char* official) {
    // The entry of either name that is a static server.
    for (const char* each : {name, official}) {
        const clusterHostEntry* host = findClusterHostEntry(cConf, each);
        if (host != nullptr && host->isServer == 1) {
            return true;
        }
    }
    return false;
}

bool isBatchHost(const char* name, const char* official) {
    return findHostEntry(name) != nullptr || findHostEntry(official) != nullptr;
}

const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The word is the group itself or a group reaching it: logged, skipped.
bool isRecursive(const char* groupName, const std::string& name, int kind, const char* fileName,
                 int lineNum) {
    std::vector<std::string> visited;
    if (name != groupName && !reachesGroup(name, groupName, kind, &visited)) {
        return false;
    }
    vy_syslog(LOG_ERR, "%s: File %s at line %d: Recursive member in Unix group <%s>; ignored",
              "addMember", orEmpty(fileName), lineNum, name.c_str());
    vyqerrno = 98;
    return true;
}

// The checks of one word of a user group; false skips it.
bool userWordPasses(groupConfEnt* group, const std::string& name, const char* fileName, int lineNum,
                    const char* section, int options) {
    static const char fn[] = "addMember";
    const char* groupName = orEmpty(group->group);
    if (isRecursive(groupName, name, 1, fileName, lineNum)) {
        return false;
    }
    if (findGroup(name.c_str(), 1) != nullptr || isPasswordUser(name.c_str())) {
        return true;
    }
    std::string osName = name;
    if (!osName.empty() && osName.back() == '/') {
        osName.pop_back();
    }
    struct group* entry = getgrnamCached(osName.c_str());
    if (entry == nullptr) {
        if (group->group != nullptr) {
            vy_syslog(LOG_WARNING,
                      "%s: File %s%s at line %d: Unknown user <%s> in group <%s>; Maybe a windows "
                      "user or of another domain.",
                      fn, orEmpty(fileName), orEmpty(section), lineNum, name.c_str(), groupName);
        } else {
            vy_syslog(LOG_WARNING,
                      "%s: File %s%s at line %d: Unknown user or group <%s>; Maybe a windows user "
                      "or of another domain.",
                      fn, orEmpty(fileName), orEmpty(section), lineNum, name.c_str());
        }
        vyqerrno = 98;
        return true;
    }
    if ((options & MEMBER_CONVERT_OS_GROUPS) == 0) {
        return true;
    }
    vyqerrno = 0;
    if (addUnixGrp(entry, name.c_str(), fileName, lineNum, section, 1) == nullptr) {
        if (vyqerrno != 55) {
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: No valid users defined in Unix group <%s>; ignored",
                      fn, orEmpty(fileName), lineNum, name.c_str());
        }
        return false;
    }
    return true;
}

// The checks of one word of a host group or host list; false skips it.
bool hostWordPasses(groupConfEnt* group, const std::string& name, const char* fileName, int lineNum,
                    const char* section, int options, bool* isPartition) {
    static const char fn[] = "addMember";
    const char* groupName = orEmpty(group->group);
    if (isRecursive(groupName, name, 2, fileName, lineNum)) {
        return false;
    }
    if (findGroup(name.c_str(), 2) != nullptr) {
        return true;
    }
    if (numofHostPartitions > 0) {
        *isPartition = findPartition(name.c_str()) != nullptr;
        return true;
    }
    if (((options & MEMBER_COMPUTE_UNIT) && name.find('@') != std::string::npos) ||
        findCluster(name.c_str()) == 1 || isHostPattern(name.c_str()) ||
        (options & MEMBER_NO_HOST_CHECKS)) {
        return true;
    }
    char official[1025];
    if (ns_getHostNameByName_(name.c_str(), official, sizeof official) == nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File %s%s at line %d: Bad host/group name <%s> in group <%s>; entry <%s> "
                  "ignored",
                  fn, orEmpty(fileName), orEmpty(section), lineNum, name.c_str(), groupName,
                  name.c_str());
        vyqerrno = 98;
        return false;
    }
    if (numofhosts > 0 && !isBatchHost(name.c_str(), official)) {
        vy_syslog(LOG_ERR,
                  "%s: File %s%s at line %d: Host <%s> is not used by the batch system; ignored",
                  fn, orEmpty(fileName), orEmpty(section), lineNum, name.c_str());
        vyqerrno = 98;
        return false;
    }
    if (!isStaticServer(name.c_str(), official)) {
        if ((group->flags & GROUP_FLAG_LAZY_FILL) == 0) {
            vy_syslog(LOG_ERR,
                      "%s: File %s%s at line %d: Host <%s> is not a static server; ignored", fn,
                      orEmpty(fileName), orEmpty(section), lineNum, name.c_str());
        }
        vyqerrno = 98;
        return false;
    }
    // A job VM comes and goes with its job: no group may hold it.
    if (isJobVmHost(name.c_str()) != 0 || isJobVmHost(official) != 0) {
        vy_syslog(LOG_WARNING,
                  "%s: File %s at line %d: jobvm <%s> cannot be specified. Ignoring line.",
                  "check_if_member_is_a_jobvm", orEmpty(fileName), lineNum, name.c_str());
        return false;
    }
    return true;
}

// The group's member text as words are appended after one blank each: the
// text's length is kept rather than counted again and its room grows by
// doubling, so a group of many members is neither walked nor copied once
// per member. A text something else replaced is measured again.
class MemberText {
  public:
    explicit MemberText(groupConfEnt* group) : m_group(group) { measure(); }
    bool append(const std::string& word) {
        if (m_group->memberList != m_text) {
            measure();
        }
        size_t blank = m_used > 0 ? 1 : 0;
        size_t need = m_used + blank + word.size() + 1;
        if (need > m_room) {
            size_t room = m_room * 2 > need ? m_room * 2 : need;
            auto* grown = static_cast<char*>(realloc(m_group->memberList, room));
            if (grown == nullptr) {
                return false;
            }
            m_group->memberList = m_text = grown;
            m_room = room;
        }
        if (blank != 0) {
            m_text[m_used] = ' ';
        }
        memcpy(m_text + m_used + blank, word.c_str(), word.size() + 1);
        m_used += blank + word.size();
        return true;
    }

  private:
    void measure() {
        m_text = m_group->memberList;
        m_used = m_text != nullptr ? strlen(m_text) : 0;
        m_room = m_text != nullptr ? m_used + 1 : 0;
    }
    groupConfEnt* m_group;
    char* m_text = nullptr;
    size_t m_used = 0;
    size_t m_room = 0;
};

// The words of a group's member text by their key (the word for users, the
// host-name key for hosts): the already-a-member test of each new word looks
// up its key rather than walking the text, as isDirectMember does.
class MemberIndex {
  public:
    MemberIndex(const groupConfEnt* group, int kind) : m_kind(kind) {
        for (const std::string& word : confWords(group->memberList)) {
            add(word);
        }
    }
    void add(const std::string& word) {
        m_byKey[key(word.c_str())].push_back(word);
        m_allremote = m_allremote || word == "allremote";
    }
    // isDirectMember's answer for the text the index holds.
    int answer(const char* name, const groupConfEnt* group, int allTest) const {
        if (name == nullptr || group->memberList == nullptr || name[0] == '~') {
            return 0;
        }
        if (allTest == 1 && strcmp(group->memberList, "all") == 0) {
            return 1;
        }
        auto found = m_byKey.find(key(name));
        for (size_t i = 0; found != m_byKey.end() && i < found->second.size(); ++i) {
            const std::string& word = found->second[i];
            if (m_kind == 1 ? word == name : hostNamePrefixEq_(word.c_str(), name) != 0) {
                return 1;
            }
        }
        return m_kind != 1 && m_allremote && findCluster(name) == 1 ? 2 : 0;
    }

  private:
    std::string key(const char* word) const {
        return m_kind == 1 ? std::string(word) : hostNameKey(word);
    }
    int m_kind;
    bool m_allremote = false;
    std::unordered_map<std::string, std::vector<std::string>> m_byKey;
};

char* joinedWords(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += word + " ";
    }
    return strdup(text.c_str());
}

}  // namespace

std::vector<std::string> confWords(const char* text) {
    std::vector<std::string> words;
    char** array = nullptr;
    int count = Str2ArrayList(text != nullptr ? text : "", &array);
    for (int i = 0; i < count && array != nullptr; ++i) {
        words.emplace_back(array[i]);
    }
    freeNameArray(array, count);
    return words;
}

std::string trimmedText(const char* text) {
    const char* start = text;
    while (*start != '\0' && isspace(static_cast<unsigned char>(*start))) {
        ++start;
    }
    const char* end = start + strlen(start);
    while (end > start && isspace(static_cast<unsigned char>(end[-1]))) {
        --end;
    }
    return std::string(start, end);
}

void freeNameArray(char** names, int count) {
    for (int i = 0; names != nullptr && i < count; ++i) {
        free(names[i]);
    }
    free(names);
}

void setKnownClusters(const char* localCluster, char** clusters, int count) {
    usersLocalCluster = orEmpty(localCluster);
    usersClusters.clear();
    for (int i = 0; i < count && clusters != nullptr; ++i) {
        if (clusters[i] != nullptr) {
            usersClusters.emplace_back(clusters[i]);
        }
    }
    localClusterName = usersLocalCluster;
    knownClusters = usersClusters;
    usersPassOpen = true;
}

void noteUsersPass(void) {
    usersPassOpen = true;
    localClusterName = usersLocalCluster;
    knownClusters = usersClusters;
}

void resetKnownClustersForPass(void) {
    localClusterName.clear();
    knownClusters.clear();
    if (usersPassOpen) {
        localClusterName = usersLocalCluster;
        knownClusters = usersClusters;
    }
    usersPassOpen = false;
}

int numKnownClusters(void) {
    return static_cast<int>(knownClusters.size());
}

const char* knownClusterAt(int index) {
    return index >= 0 && index < numKnownClusters()
               ? knownClusters[static_cast<size_t>(index)].c_str()
               : nullptr;
}

const char* readersLocalCluster(void) {
    return localClusterName.c_str();
}

int findCluster(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    if (strcmp(name, "allremote") == 0) {
        return 1;
    }
    const char* at = strchr(name, '@');
    if (at == nullptr || localClusterName.empty()) {
        return 0;
    }
    std::string cluster(at + 1);
    for (const std::string& known : knownClusters) {
        if (known == cluster) {
            return cluster != localClusterName ? 1 : 0;
        }
    }
    return 0;
}

int isDirectMember(const char* name, const groupConfEnt* group, int kind, int allTest) {
    if (name == nullptr || group == nullptr || group->memberList == nullptr || name[0] == '~') {
        return 0;
    }
    if (allTest == 1 && strcmp(group->memberList, "all") == 0) {
        return 1;
    }
    // Every word a group takes is tested against its member text so far:
    // the text is walked in place, one reused buffer for the host names.
    std::string word;
    bool allremote = false;
    for (const char* p = group->memberList;;) {
        p += strspn(p, " ");
        if (*p == '\0') {
            break;
        }
        size_t n = strcspn(p, " ");
        word.assign(p, n);
        p += n;
        if (kind == 1 ? word == name : hostNamePrefixEq_(word.c_str(), name) != 0) {
            return 1;
        }
        allremote = allremote || word == "allremote";
    }
    if (kind != 1 && allremote && findCluster(name) == 1) {
        return 2;
    }
    return 0;
}

int addMember(groupConfEnt* group, hTable* members, int kind, const char* fileName, int lineNum,
              const char* section, int options, int allTest, char** memberExpr) {
    if (group == nullptr || members == nullptr) {
        return 1;
    }
    std::vector<std::string> exprWords = confWords(memberExpr != nullptr ? *memberExpr : nullptr);
    std::vector<std::string> words;
    hWalk walk;
    for (hEnt* ent = h_walkFirst_(members, &walk); ent != nullptr; ent = h_walkNext_(&walk)) {
        words.emplace_back(ent->keyname);
    }
    // "allremote" ahead of "all": once the member text is exactly "all",
    // every later word counts as a member already.
    size_t all = words.size();
    size_t allremote = words.size();
    for (size_t i = 0; i < words.size(); ++i) {
        all = words[i] == "all" ? i : all;
        allremote = words[i] == "allremote" ? i : allremote;
    }
    if (all < words.size() && allremote < words.size() && all < allremote) {
        words[all] = "allremote";
        words[allremote] = "all";
    }
    MemberIndex present(group, kind);
    MemberText text(group);
    for (const std::string& stored : words) {
        std::string name = stored;
        if ((options & MEMBER_KEEP_TILDE) && !name.empty() && name[0] == '~') {
            name.erase(0, 1);
        }
        bool isPartition = false;
        if (name != "all" && options != 0) {
            bool passes =
                kind == 1 ? userWordPasses(group, name, fileName, lineNum, section, options)
                : kind == 2
                    ? hostWordPasses(group, name, fileName, lineNum, section, options, &isPartition)
                    : true;
            if (!passes) {
                continue;
            }
        }
        bool recheck = kind == 1 && getMemberRecheckSwitch();
        if (!isPartition && (options & MEMBER_NO_HOST_CHECKS) == 0 && !recheck &&
            present.answer(name.c_str(), group, allTest) != 0) {
            continue;
        }
        if ((options & MEMBER_COMPUTE_UNIT) && (group->flags & GROUP_FLAG_COMPUTE_UNIT) &&
            name.find('@') == std::string::npos &&
            checkCuMember(group, name.c_str(), fileName, lineNum, options, 1) == 0) {
            continue;
        }
        if (text.append(stored)) {
            present.add(stored);
        } else {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "addMember", "myrealloc",
                      static_cast<int>(stored.size() + 2));
            if (memberExpr != nullptr) {
                for (size_t i = 0; i < exprWords.size(); ++i) {
                    if (exprWords[i] == stored) {
                        exprWords.erase(exprWords.begin() + static_cast<long>(i));
                        break;
                    }
                }
                char* rewritten = joinedWords(exprWords);
                if (rewritten != nullptr) {
                    free(*memberExpr);
                    *memberExpr = rewritten;
                }
            }
            vyqerrno = 55;
            return 0;
        }
    }
    if ((kind == 2 || kind == 4) && memberExpr != nullptr && !exprWords.empty()) {
        char* rewritten = joinedWords(exprWords);
        if (rewritten != nullptr) {
            free(*memberExpr);
            *memberExpr = rewritten;
        }
    }
    return 1;
}

int collectGroupMembers(groupConfEnt* group, const char* members, const char* fileName,
                        int* lineNum, int kind, int options, int allremoteOnly, int marker) {
    if (group == nullptr) {
        return 0;
    }
    std::vector<std::string> words = confWords(members);
    bool hasTilde = members != nullptr && strchr(members, '~') != nullptr;
    bool star = hasWord(words, "*") && !hasTilde;
    bool everything = (hasWord(words, "all") && (kind == 1 || (kind == 2 && !hasTilde))) || star;
    hTable set;
    h_initTab(&set, 43);
    int isNew = 0;
    auto setExpr = [group](const char* text) {
        char* copy = strdup(text);
        if (copy != nullptr) {
            free(group->memberExpr);
            group->memberExpr = copy;
        }
    };
    if (everything) {
        bool remote = hasWord(words, "allremote");
        setExpr(star ? "* " : remote ? "all allremote " : "all ");
        if (remote) {
            h_addEnt_(&set, "allremote", &isNew);
        }
        h_addEnt_(&set, "all", &isNew);
    } else if (allremoteOnly) {
        setExpr("allremote ");
        h_addEnt_(&set, "allremote", &isNew);
    } else if (marker != -3) {
        for (const std::string& word : words) {
            if (isHostPattern(word.c_str()) || (kind == 1 && word.size() > 511)) {
                continue;
            }
            h_addEnt_(&set, word.c_str(), &isNew);
        }
    }
    int result = 0;
    if (set.numEnts > 0) {
        // A warning of the section's earlier lines stays the section's.
        int saved = vyqerrno;
        vyqerrno = 0;
        if (addMember(group, &set, kind, fileName, lineNum != nullptr ? *lineNum : 0, "", options,
                      1, &group->memberExpr) == 0 &&
            vyqerrno == 55) {
            result = -1;
        } else if (vyqerrno == 0) {
            vyqerrno = saved;
        }
    }
    h_freeTabWith_(&set, nullptr);
    return result;
}

struct group* getgrnamCached(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    if (!cache_grentry) {
        grentryHT = static_cast<hTable*>(calloc(1, sizeof(hTable)));
        bool loaded = grentryHT != nullptr;
        if (loaded) {
            h_initTab(grentryHT, 4095);
            setgrent_();
            for (struct group* entry = getgrent_(); entry != nullptr; entry = getgrent_()) {
                if (entry->gr_name != nullptr && !keepGroupEntry(entry)) {
                    loaded = false;
                    break;
                }
            }
            endgrent_();
        }
        if (!loaded) {
            freeGrentryCache();
            return nullptr;
        }
        cache_grentry = 1;
    }
    hEnt* ent = h_getEnt_(grentryHT, name);
    if (ent != nullptr && ent->hData != nullptr) {
        return static_cast<struct group*>(ent->hData);
    }
    return getgrnamRetry_(name);
}

void freeGrentryCache(void) {
    if (grentryHT != nullptr) {
        h_freeTabWith_(grentryHT, &freeGroupEntry);
        free(grentryHT);
        grentryHT = nullptr;
    }
    cache_grentry = 0;
}

groupConfEnt* addUnixGrp(struct group* entry, const char* name, const char* fileName, int lineNum,
                         const char* section, int beforeLast) {
    if (entry == nullptr) {
        return nullptr;
    }
    const char* groupName = name != nullptr ? name : entry->gr_name;
    if (numofugroups >= MAX_GROUPS) {
        vy_syslog(LOG_ERR,
                  "addUnixGrp: File %s at line %d: numofugroups <%d> is equal to or greater than "
                  "MAX_GROUPS <%d>; ignoring the group <%s>",
                  orEmpty(fileName), lineNum, numofugroups, MAX_GROUPS, orEmpty(entry->gr_name));
        return nullptr;
    }
    groupConfEnt* group = addGroup(usergroups, groupName, &numofugroups, beforeLast);
    if (group == nullptr) {
        return nullptr;
    }
    hTable set;
    h_initTab(&set, 43);
    int isNew = 0;
    for (char** member = entry->gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (isPasswordUser(*member)) {
            h_addEnt_(&set, *member, &isNew);
        } else {
            vy_syslog(LOG_WARNING,
                      "addUnixGrp: File %s%s at line %d: Bad user name <%s> in group <%s>; ignored",
                      orEmpty(fileName), orEmpty(section), lineNum, *member, groupName);
            vyqerrno = 98;
        }
    }
    bool failed = false;
    if (set.numEnts > 0) {
        int saved = vyqerrno;
        vyqerrno = 0;
        if (addMember(group, &set, 1, fileName, lineNum, section, MEMBER_CONVERT_OS_GROUPS, 1,
                      &group->memberExpr) == 0 &&
            vyqerrno == 55) {
            if (logclass & LC_TRACE) {
                vy_syslog(LOG_DEBUG, "addUnixGrp: addMember failed");
            }
            failed = true;
        } else if (vyqerrno == 0) {
            vyqerrno = saved;
        }
    }
    h_freeTabWith_(&set, nullptr);
    if (!failed && group->memberList != nullptr && group->memberList[0] != '\0') {
        if (usersConf != nullptr) {
            bool present = false;
            for (int i = 0; i < usersConf->numUgroups; ++i) {
                present = present || (usersConf->ugroups[i].group != nullptr &&
                                      strcmp(usersConf->ugroups[i].group, groupName) == 0);
            }
            if (!present) {
                size_t size =
                    (static_cast<size_t>(usersConf->numUgroups) + 1) * sizeof(groupConfEnt);
                auto* grown = static_cast<groupConfEnt*>(realloc(usersConf->ugroups, size));
                if (grown == nullptr) {
                    vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "addUnixGrp", "malloc",
                              static_cast<int>(size));
                    vyqerrno = 55;
                    return nullptr;
                }
                usersConf->ugroups = grown;
                // The result shares the table record's texts, as the users
                // reader's own result does.
                usersConf->ugroups[usersConf->numUgroups++] = *group;
            }
        }
        return group;
    }
    // No valid member: the table is left as it was, the group being read
    // (before-last) still last.
    if (group->flags & GROUP_FLAG_UG_INDEXED) {
        hEnt* ent = h_getEnt_(ugNameIndex, group->group);
        if (ent != nullptr && ent->hData == group) {
            h_unlinkEnt_(ugNameIndex, ent);
        }
    }
    for (int i = 0; i < numofugroups; ++i) {
        if (usergroups[i] == group) {
            for (int j = i; j + 1 < numofugroups; ++j) {
                usergroups[j] = usergroups[j + 1];
            }
            usergroups[--numofugroups] = nullptr;
            break;
        }
    }
    freeGroupRecord(group);
    free(group);
    return nullptr;
}

int checkUMapUserEntry(char** users, const char* fileName, int* lineNum, int checkNames,
                       int allowAll, int remoteForm) {
    static const char fn[] = "checkUMapUserEntry";
    if (users == nullptr || *users == nullptr) {
        return 0;
    }
    int line = lineNum != nullptr ? *lineNum : 0;
    std::string accepted;
    for (const std::string& word : confWords(*users)) {
        std::string name = word;
        if (remoteForm) {
            size_t at = word.find('@');
            if (at == std::string::npos || at + 1 >= word.size()) {
                vy_syslog(LOG_WARNING, "%s: File %s at line %d: invalid entry: %s", fn,
                          orEmpty(fileName), line, word.c_str());
                vyqerrno = 98;
                continue;
            }
            std::string cluster = word.substr(at + 1);
            if (!isKnownCluster(cluster)) {
                vy_syslog(LOG_ERR,
                          "%s: File %s UserMap at line %d: %s is not a recognizable cluster name",
                          fn, orEmpty(fileName), line, cluster.c_str());
                vyqerrno = 98;
                continue;
            }
            name = word.substr(0, at);
        }
        if (checkNames) {
            bool known = findGroup(name.c_str(), 1) != nullptr || (allowAll && name == "all") ||
                         isPasswordUser(name.c_str());
            for (int i = 0; !known && i < numofusers; ++i) {
                known = userEntries[i] != nullptr && userEntries[i]->user != nullptr &&
                        name == userEntries[i]->user;
            }
            if (!known) {
                vy_syslog(LOG_WARNING,
                          "%s: File %s at line %d: invalid user or user group name: %s; ignoring "
                          "entry",
                          fn, orEmpty(fileName), line, name.c_str());
                vyqerrno = 98;
                continue;
            }
        }
        accepted += word + " ";
    }
    char* text = strdup(accepted.c_str());
    if (text == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "malloc",
                  static_cast<int>(accepted.size() + 2));
        vyqerrno = 55;
        return -1;
    }
    free(*users);
    *users = text;
    return 0;
}

int isHostExcluded(const char* members, const char* host) {
    if (members == nullptr || host == nullptr) {
        return 0;
    }
    for (const std::string& word : confWords(members)) {
        if (word[0] != '~' || isHostPattern(word.c_str())) {
            continue;
        }
        std::string rest = word.substr(1);
        if (rest == host) {
            return 1;
        }
        if (findGroup(rest.c_str(), 2) != nullptr || findPartition(rest.c_str()) != nullptr) {
            int count = 0;
            char** hosts = expandGrp(rest.c_str(), &count, 2);
            bool found = false;
            for (int i = 0; i < count && !found; ++i) {
                found = isSameHost_(hosts[i], host) != 0;
            }
            freeNameArray(hosts, count);
            if (found) {
                return 1;
            }
        } else if (isSameHost_(rest.c_str(), host)) {
            return 1;
        }
    }
    return 0;
}

namespace {
std::string bareWord(const char* word) {
    std::string text = word[0] == '~' ? word + 1 : word;
    return text.substr(0, text.find('+'));
}
}  // namespace

int findWordIndex(char** words, int count, const char* word, int hostFlag) {
    if (words == nullptr || word == nullptr) {
        return -1;
    }
    std::string wanted = bareWord(word);
    for (int i = 0; i < count; ++i) {
        if (words[i] == nullptr) {
            continue;
        }
        std::string have = bareWord(words[i]);
        if (hostFlag ? isSameHost_(have.c_str(), wanted.c_str()) != 0 : have == wanted) {
            return i;
        }
    }
    return -1;
}

int addWordOnce(char** list, const char* word, int hostFlag) {
    if (list == nullptr || word == nullptr) {
        return 1;
    }
    char** words = nullptr;
    int count = Str2ArrayList(*list != nullptr ? *list : "", &words);
    bool present = findWordIndex(words, count, word, hostFlag) >= 0;
    freeNameArray(words, count);
    if (present) {
        return 1;
    }
    std::string text = *list != nullptr ? *list : "";
    if (!text.empty() && text.back() != ' ') {
        text += " ";
    }
    text += std::string(word) + " ";
    char* copy = strdup(text.c_str());
    if (copy != nullptr) {
        free(*list);
        *list = copy;
    }
    return 1;
}

int joinWords(char** list, char** words, int count) {
    if (list == nullptr) {
        return 1;
    }
    std::string text;
    for (int i = 0; words != nullptr && i < count; ++i) {
        if (words[i] != nullptr) {
            text += std::string(words[i]) + " ";
        }
    }
    char* copy = strdup(text.c_str());
    if (copy != nullptr) {
        free(*list);
        *list = copy;
    }
    return 1;
}
