#include "batchlib/conf/memberLists.h"

#include <cctype>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/conf/groupMembers.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/hostLookups.h"
#include "batchlib/conf/readerFrame.h"

namespace {

const char kFn[] = "parseGroups";

// A host of the cluster file or of the hosts file's table.
const clusterHostEntry* clusterHost(const char* name) {
    return findClusterHostEntry(cConf, name);
}

bool inHostTable(const char* name) {
    return findHostEntry(name) != nullptr;
}

bool isBatchHost(const char* name) {
    return clusterHost(name) != nullptr || inHostTable(name) ||
           (hostNameIndex != nullptr && h_getEnt_(hostNameIndex, name) != nullptr);
}

// The name before a host preference ("+digits"), or false for a bad one.
bool cutPreference(const std::string& word, std::string* name, bool* hasPreference) {
    size_t n = word.size();
    *name = word;
    *hasPreference = false;
    if (n >= 3 && isdigit(static_cast<unsigned char>(word[n - 1])) && word[n - 2] == '+') {
        if (word[n - 3] == '+') {
            return false;
        }
        *name = word.substr(0, n - 2);
        *hasPreference = true;
        return true;
    }
    size_t plus = word.find('+', 1);
    if (plus == std::string::npos) {
        return true;
    }
    size_t at = plus;
    while (at < n && word[at] == '+') {
        ++at;
    }
    if (at == n) {
        return false;
    }
    for (size_t i = at; i < n; ++i) {
        if (!isdigit(static_cast<unsigned char>(word[i]))) {
            return false;
        }
    }
    *name = word.substr(0, plus);
    *hasPreference = true;
    return true;
}

bool memberDeep(const std::string& name, const groupConfEnt* group, int kind, int allCounts,
                std::set<std::string>* path) {
    if (group->memberList == nullptr) {
        return false;
    }
    if (strcmp(group->memberList, "all") == 0 && allCounts == 1) {
        if (kind != 1) {
            return true;
        }
        return findGroup(name.c_str(), 1) == nullptr &&
               classifyShareHolder(name.c_str()) == nullptr;
    }
    for (const std::string& word : confWords(group->memberList)) {
        if (kind == 1 ? word == name : hostNamePrefixEq_(word.c_str(), name.c_str()) != 0) {
            return true;
        }
        const groupConfEnt* inner = findGroup(word.c_str(), kind == 1 ? 1 : 2);
        if (inner != nullptr && path->insert(word).second) {
            bool found = memberDeep(name, inner, kind, allCounts, path);
            path->erase(word);
            if (found) {
                return true;
            }
        }
    }
    return false;
}

struct ListState {
    const char* file;
    const char* context;
    int line;
    char** configured;
    // Logs what is wrong with the list, after the file, context and line.
    void say(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    // Logs a refused word and takes it out of the configured text.
    void refuse(int level, const std::string& word, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    void sayList(int level, const char* format, va_list args) const {
        std::string message = formattedMessage(format, args);
        vy_syslog(level, "%s: File %s%s at line %d: %s", kFn, file, context, line, message.c_str());
    }
    void drop(const std::string& word) {
        vyqerrno = 98;
        if (configured != nullptr && *configured != nullptr) {
            std::string out;
            bool done = false;
            for (const std::string& w : confWords(*configured)) {
                if (!done && w == word) {
                    done = true;
                    continue;
                }
                out += (out.empty() ? "" : " ") + w;
            }
            char* copy = strdup(out.c_str());
            if (copy != nullptr) {
                free(*configured);
                *configured = copy;
            }
        }
    }
};

void ListState::say(int level, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    sayList(level, format, args);
    va_end(args);
}

void ListState::refuse(int level, const std::string& word, const char* format, ...) {
    va_list args;
    va_start(args, format);
    sayList(level, format, args);
    va_end(args);
    drop(word);
}

// What the host partitions hold, made again whenever a partition, its
// member text or the host groups changed: a partition spanning "all", and
// the words of the others, by host-name key and, for host groups, by name.
struct PartitionWords {
    const hostPartition* table = nullptr;
    int groupCount = -1;
    std::vector<const char*> memberTexts;
    std::string lastText;
    bool anyAll = false;
    bool anyHosts = false;
    std::unordered_map<std::string, std::vector<std::string>> byKey;
    std::vector<std::string> groups;
};

// True when what is held stands for the first `count` partitions as they
// are now (the table, its host groups and each member text unchanged).
bool partitionWordsHold(const PartitionWords& held, size_t count) {
    if (held.table != hostPartitions || held.groupCount != numofhgroups ||
        held.memberTexts.size() != count) {
        return false;
    }
    for (size_t p = 0; p < count; ++p) {
        if (held.memberTexts[p] != hostPartitions[p].members) {
            return false;
        }
    }
    // A text freed and made again may come back at the same address.
    const char* last = count > 0 ? hostPartitions[count - 1].members : nullptr;
    return held.lastText == (last != nullptr ? last : "");
}

void addPartitionWords(PartitionWords& held, int p) {
    const char* members = hostPartitions[p].members;
    held.memberTexts.push_back(members);
    held.lastText = members != nullptr ? members : "";
    if (members == nullptr || members[0] == '\0') {
        return;
    }
    std::vector<std::string> words = confWords(members);
    if (!words.empty() && words[0] == "all") {
        held.anyAll = true;
        return;
    }
    held.anyHosts = true;
    for (const std::string& word : words) {
        held.byKey[hostNameKey(word.c_str())].push_back(word);
        if (findGroup(word.c_str(), 2) != nullptr) {
            held.groups.push_back(word);
        }
    }
}

const PartitionWords& partitionWords() {
    static PartitionWords held;
    const size_t count = static_cast<size_t>(numofHostPartitions > 0 ? numofHostPartitions : 0);
    if (partitionWordsHold(held, count)) {
        return held;
    }
    // Partitions are read one after another: those held stay as they are
    // and only the ones added since are taken in, so that each partition of
    // a file does not read again the words of all the partitions before it.
    if (held.memberTexts.size() > count || !partitionWordsHold(held, held.memberTexts.size())) {
        held = PartitionWords{};
        held.table = hostPartitions;
        held.groupCount = numofhgroups;
    }
    for (size_t p = held.memberTexts.size(); p < count; ++p) {
        addPartitionWords(held, static_cast<int>(p));
    }
    return held;
}

// The partition check of a host word: true when it may join this partition.
bool partitionAdmits(const std::string& name, ListState* st) {
    groupConfEnt* group = findGroup(name.c_str(), 2);
    if (group != nullptr && group->memberList != nullptr && strcmp(group->memberList, "all") == 0) {
        st->say(LOG_ERR,
                "Some hosts of host group <%s> is defined in more than one host partition; "
                "ignoring second definition",
                name.c_str());
        return false;
    }
    // The word's hosts against what the partitions hold: every word of each
    // partition by its host-name key, and the words that are host groups.
    const PartitionWords& held = partitionWords();
    bool conflict = held.anyAll && name != "allremote";
    char** hosts = nullptr;
    int count = 0;
    if (!conflict && held.anyHosts) {
        hosts = expandGrp(name.c_str(), &count, 2);
        conflict = count > 0 && strcmp(hosts[0], "all") == 0;
    }
    for (int h = 0; !conflict && h < count; ++h) {
        auto found = held.byKey.find(hostNameKey(hosts[h]));
        for (size_t w = 0; found != held.byKey.end() && w < found->second.size() && !conflict;
             ++w) {
            conflict = hostNamePrefixEq_(hosts[h], found->second[w].c_str()) != 0;
        }
        for (size_t g = 0; g < held.groups.size() && !conflict; ++g) {
            const groupConfEnt* pg = findGroup(held.groups[g].c_str(), 2);
            conflict = pg != nullptr && isGroupMemberDeep(hosts[h], pg, 2, 1) != 0;
        }
    }
    freeNameArray(hosts, count);
    if (conflict) {
        st->say(LOG_ERR,
                "Host /Host group <%s> is defined in more than one host partition; ignoring second "
                "definition",
                name.c_str());
        return false;
    }
    return true;
}

bool groupReachesAllForms(const char* name) {
    int count = 0;
    char** hosts = expandGrp(name, &count, 2);
    bool reaches = false;
    for (int i = 0; i < count; ++i) {
        reaches = reaches || strcmp(hosts[i], "all") == 0 || strcmp(hosts[i], "allremote") == 0;
    }
    freeNameArray(hosts, count);
    return reaches;
}

}  // namespace

int isGroupMemberDeep(const char* name, const groupConfEnt* group, int kind, int allCounts) {
    if (name == nullptr || name[0] == '\0' || name[0] == '~' || group == nullptr ||
        group->memberList == nullptr) {
        return 0;
    }
    std::set<std::string> path;
    if (group->group != nullptr) {
        path.insert(group->group);
    }
    if (memberDeep(name, group, kind, allCounts, &path)) {
        return 1;
    }
    if (kind != 1 && findCluster(name) == 1) {
        for (const std::string& word : confWords(group->memberList)) {
            if (word == "allremote") {
                return 2;
            }
        }
    }
    return 0;
}

int checkFirstExecHost(char* word, int* notBatchHost) {
    size_t n = word != nullptr ? strlen(word) : 0;
    if (n == 0 || word[n - 1] != '!') {
        return 0;
    }
    word[n - 1] = '\0';
    if (strchr(word, '@') != nullptr || isBatchHost(word)) {
        if (notBatchHost != nullptr) {
            *notBatchHost = 0;
        }
    } else {
        vy_syslog(LOG_DEBUG3, "isHostName: <%s> is not a vyqatch server host name", word);
    }
    return 1;
}

char* parseGroups(const char* list, const char* fileName, int* lineNum, const char* context,
                  int kind, int options, char** configured) {
    ListState st{fileName != nullptr ? fileName : "", context != nullptr ? context : "",
                 lineNum != nullptr ? *lineNum : 0, configured};
    if (kind == 1 && numofugroups >= MAX_GROUPS) {
        st.say(LOG_ERR,
               "number of %s group <%d> is equal to or greater than MAX_GROUPS <%d>; ignored the "
               "group <%s>",
               "user", numofugroups, MAX_GROUPS, list != nullptr ? list : "");
        return nullptr;
    }
    groupConfEnt temp;
    initGroupRecord(&temp);
    hTable accepted;
    h_initTab(&accepted, 16);
    int isNew = 0;
    char* result = nullptr;
    int capacity = 0;
    bool none = false;
    bool othersOrAll = false;
    bool fatal = false;
    for (const std::string& written : confWords(list)) {
        std::string word = written;
        if ((options & MEMBER_KEEP_TILDE) && word[0] == '~') {
            word.erase(0, 1);
        }
        if (kind == 1) {
            if (options != 0 && getpwvyruserEnh(word.c_str()) == nullptr) {
                std::string name = word;
                if (name.back() == '/') {
                    name.pop_back();
                }
                if (findGroup(name.c_str(), 1) == nullptr) {
                    struct group* entry = getgrnamCached(name.c_str());
                    if (entry == nullptr) {
                        if (word != "all") {
                            st.say(LOG_WARNING,
                                   "Unknown user or user group <%s>; Maybe a windows user or of "
                                   "another domain",
                                   word.c_str());
                            vyqerrno = 98;
                        }
                    } else if (options & MEMBER_CONVERT_OS_GROUPS) {
                        vyqerrno = 0;
                        if (addUnixGrp(entry, word.c_str(), st.file, st.line, st.context, 0) ==
                            nullptr) {
                            if (vyqerrno == 55) {
                                fatal = true;
                                break;
                            }
                            vy_syslog(LOG_WARNING,
                                      "%s: File %s at line %d: No valid users defined in Unix "
                                      "group <%s>; ignoring",
                                      kFn, st.file, st.line, word.c_str());
                            st.drop(written);
                            continue;
                        }
                    }
                }
            }
            h_addEnt_(&accepted, written.c_str(), &isNew);
            continue;
        }
        std::string name = word;
        bool hasPreference = false;
        if (kind == 2) {
            if (word.size() > 62) {
                vyqerrno = 23;
                vyq_perror(word.c_str());
                fatal = true;
                break;
            }
            if (!cutPreference(word, &name, &hasPreference)) {
                st.refuse(LOG_ERR, written,
                          "Host <%s> is specified with bad host preference expression; ignored",
                          written.c_str());
                continue;
            }
            if (!hasPreference) {
                std::vector<char> buffer(name.begin(), name.end());
                buffer.push_back('\0');
                int notBatch = 1;
                if (checkFirstExecHost(buffer.data(), &notBatch) == 1) {
                    name = buffer.data();
                    const char* refusal = nullptr;
                    if (notBatch) {
                        int count = 0;
                        char** hosts = expandGrp(name.c_str(), &count, 2);
                        bool expands = count > 0 && (findGroup(name.c_str(), 2) != nullptr ||
                                                     ns_isKnownHost_(name.c_str()));
                        freeNameArray(hosts, count);
                        if (name == "others") {
                            refusal =
                                "%s: File %s%s at line %d : \"others\" specified as first "
                                "execution host; ignored.";
                        } else if (name == "all") {
                            refusal =
                                "%s: File %s%s at line %d : \"all\" specified as first "
                                "execution host; ignored.";
                        } else if (findPartition(name.c_str()) != nullptr) {
                            refusal =
                                "%s: File %s%s at line %d : host partition <%s> specified "
                                "as first execution host; ignored.";
                        } else if (!expands) {
                            refusal =
                                "%s: File %s%s at line %d : Invalid first execution host "
                                "<%s>, not a valid host name; ignored.";
                        } else if (groupReachesAllForms(name.c_str())) {
                            refusal =
                                "%s: File %s%s at line %d : host group <%s> with only "
                                "\"all\" or \"allremote\" specified as first execution "
                                "host; ignored.";
                        }
                    }
                    if (refusal != nullptr) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
                        vy_syslog(LOG_ERR, refusal, kFn, st.file, st.context, st.line,
                                  name.c_str());
#pragma GCC diagnostic pop
                        st.drop(written);
                        continue;
                    }
                }
            }
            if (name == "none") {
                none = true;
                continue;
            }
            if (name == "others") {
                if (othersOrAll) {
                    st.refuse(LOG_ERR, written,
                              "More than one <others> or host group with <all> as its member "
                              "specified; <%s> is ignored",
                              written.c_str());
                    continue;
                }
                if (putIntoList(&result, &capacity, written.c_str(), "in queue's HOSTS list") ==
                    nullptr) {
                    fatal = true;
                    break;
                }
                st.drop(written);
                vyqerrno = 0;
                othersOrAll = true;
                continue;
            }
        }
        if (kind == 4 && numofHostPartitions > 0 && !partitionAdmits(name, &st)) {
            st.drop(written);
            continue;
        }
        if (name.find('@') == std::string::npos && isBatchHost(name.c_str())) {
            char official[1025];
            if (ns_getHostNameByName_(name.c_str(), official, sizeof official) == nullptr) {
                st.refuse(LOG_ERR, written, "Host name <%s> cannot be found; ignored",
                          name.c_str());
                continue;
            }
            if (numofhosts > 0 && !inHostTable(name.c_str()) && !inHostTable(official)) {
                st.refuse(LOG_ERR, written, "Host <%s> is not used by the batch system; ignored",
                          name.c_str());
                continue;
            }
            const clusterHostEntry* host = clusterHost(name.c_str());
            if (host == nullptr || host->isServer != 1) {
                if (host != nullptr && host->isServer == 2) {
                    st.say(LOG_ERR, "Host <%s> is not a static server; ignored", name.c_str());
                }
                st.drop(written);
                continue;
            }
        } else {
            vy_syslog(LOG_DEBUG3, "isHostName: <%s> is not a vyqatch server host name",
                      name.c_str());
            bool known = findGroup(name.c_str(), 2) != nullptr ||
                         findPartition(name.c_str()) != nullptr || name == "all" ||
                         (findCluster(name.c_str()) == 1 && (options & LIST_NO_REMOTE) == 0);
            if (!known) {
                st.refuse(LOG_ERR, written,
                          "Unknown host, host group or host partition <%s>; ignored", name.c_str());
                continue;
            }
            if (kind == 2 && name != "all" && findGroup(name.c_str(), 2) != nullptr) {
                int count = 0;
                char** hosts = expandGrp(name.c_str(), &count, 2);
                bool overAll = count > 0 && strcmp(hosts[0], "all") == 0;
                freeNameArray(hosts, count);
                if (overAll) {
                    if (othersOrAll) {
                        st.refuse(LOG_ERR, written,
                                  "More than one host group with <all> as its members or <others> "
                                  "specified; <%s> is ignored",
                                  written.c_str());
                        continue;
                    }
                    othersOrAll = true;
                }
            }
        }
        h_addEnt_(&accepted, ((options & MEMBER_KEEP_TILDE) ? written : name).c_str(), &isNew);
        if (kind == 2 &&
            putIntoList(&result, &capacity, written.c_str(), "in queue's HOSTS list") == nullptr) {
            fatal = true;
            break;
        }
    }
    char* out = nullptr;
    if (!fatal) {
        if (accepted.numEnts > 0) {
            vyqerrno = 0;
            if (addMember(&temp, &accepted, kind, st.file, st.line, st.context, options,
                          kind == 2 ? 0 : 1, &temp.memberExpr) == 0 &&
                vyqerrno == 55) {
                fatal = true;
            }
        }
        if (!fatal && kind == 2 && none) {
            if (result != nullptr && result[0] != '\0') {
                vy_syslog(LOG_ERR,
                          "%s: file <%s> line <%d> host names <%s> should not be specified "
                          "together with \"none\", ignored",
                          kFn, st.file, st.line, result);
                vyqerrno = 98;
            }
            out = strdup("none");
        } else if (!fatal && temp.memberList != nullptr) {
            out = kind == 2 ? result : strdup(temp.memberList);
            result = kind == 2 ? nullptr : result;
        }
    }
    free(result);
    h_freeTabWith_(&accepted, nullptr);
    freeGroupRecord(&temp);
    return out;
}

char* extractUserList(const char* users, const char* fileName, int* lineNum, int options) {
    static const char fn[] = "extractUserList";
    std::string text = users != nullptr ? users : "";
    size_t tilde = text.find('~');
    std::string included = text.substr(0, tilde);
    std::vector<std::string> excludedWords;
    if (tilde != std::string::npos) {
        for (const std::string& word : confWords(text.substr(tilde).c_str())) {
            if (word[0] != '~') {
                vy_syslog(LOG_ERR,
                          "%s: Expect an exclusive user/user group '~%s' in queue user list, but "
                          "with '%s'",
                          fn, word.c_str(), word.c_str());
                continue;
            }
            if (word == "~all") {
                vy_syslog(LOG_ERR, "%s: %s is not allowed as a queue user", fn, "~all");
                continue;
            }
            excludedWords.push_back(word.substr(1));
        }
    }
    const char* queueContext = " in section  Queue ending";
    std::string out;
    std::vector<std::string> includedWords = confWords(included.c_str());
    bool hasAll = false;
    for (const std::string& word : includedWords) {
        hasAll = hasAll || word == "all";
    }
    if (!hasAll && !includedWords.empty()) {
        char* accepted =
            parseGroups(included.c_str(), fileName, lineNum, queueContext, 1, options, nullptr);
        if (accepted == nullptr && vyqerrno == 55) {
            return nullptr;
        }
        out = accepted != nullptr ? accepted : "";
        free(accepted);
    }
    out += " ";
    if (!excludedWords.empty()) {
        std::string joined;
        for (const std::string& word : excludedWords) {
            joined += word + " ";
        }
        char* accepted =
            parseGroups(joined.c_str(), fileName, lineNum, queueContext, 1, options, nullptr);
        if (accepted == nullptr && vyqerrno == 55) {
            return nullptr;
        }
        // In the order they were written.
        std::vector<std::string> kept = confWords(accepted);
        free(accepted);
        bool first = true;
        for (const std::string& word : excludedWords) {
            bool isKept = false;
            for (const std::string& k : kept) {
                isKept = isKept || k == word;
            }
            if (isKept) {
                out += (first ? "~" : " ~") + word;
                first = false;
            }
        }
    }
    char* copy = strdup(out.c_str());
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "calloc",
                  static_cast<int>(out.size() + 1));
        vyqerrno = 55;
    }
    return copy;
}
