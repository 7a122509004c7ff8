/*
 * Reads one UserGroup, HostGroup or ComputeUnit section into a group table, and attaches
 * fair-share entries and administrators to single groups. do_Groups takes each line through checks
 * of the name, then the members, and only then the shares, administrators, policy and priority,
 * since those later columns depend on the finished group. A refusal up to the member step takes a
 * record already added out of the table again, while a later one leaves the group in place and
 * skips the rest of its columns. Results travel partly through vyqerrno: 98 marks refused
 * configuration, 431 a refused live change and 55 exhausted memory, which callers test to decide
 * whether to stop reading.
 */
#include "batchlib/conf/groupSections.h"

#include <strings.h>
#include <sys/resource.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/sectionFile.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/siteProgs.h"
#include "batchlib/conf/computeUnits.h"
#include "batchlib/conf/confMsg.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/conf/groupMembers.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/hostLookups.h"
#include "batchlib/conf/hostPatterns.h"
#include "batchlib/conf/memberLists.h"
#include "batchlib/conf/readerFrame.h"
#include "batchlib/conf/userShares.h"

// addAdminMember accepts a right only when its text equals one of these names exactly.
// numAdminRights bounds that search, so it has to change together with the rows.
const adminRight adminRights[] = {{"usershares", 1}, {"full", 2}};
const int numAdminRights = 2;
// do_Groups sets this to 1 when it reads a CONDENSE value starting with y, in either case, and
// does not set it back to 0.
int groupCondenseConfigured = 0;

namespace {

const char kFn[] = "do_Groups";

// Indexes into the rows array of do_Groups, so the order here has to match that initializer.
// K_COUNT sizes the array, which has one extra row with a null key at its end.
enum { K_NAME, K_MEMBER, K_SHARES, K_POLICY, K_CONDENSE, K_ADMIN, K_PRIORITY, K_TYPE, K_COUNT };

// A column missing from the keyword line (position -1) and one without a value both come back as
// "", so callers can build a std::string from the result without a null test. The text belongs to
// the rows and is replaced by a later line, which is why do_Groups copies it.
const char* value(const keywordRow* rows, int key) {
    const char* v = rows[key].position >= 0 ? rows[key].val : nullptr;
    return v != nullptr ? v : "";
}

bool isBatchHostName(const char* name) {
    return findHostEntry(name) != nullptr;
}

// A member line's include and exclude expressions, released through the
// hook that compiled them unless a group took them.
struct CompiledPatterns {
    void* include = nullptr;
    void* exclude = nullptr;
    CompiledPatterns() = default;
    // Copying is ruled out because two copies would release the same compiled value twice.
    // Ownership leaves an object by setting the field to null after the pointer has been stored
    // elsewhere, as do_Groups does when the group takes the patterns.
    CompiledPatterns(const CompiledPatterns&) = delete;
    CompiledPatterns& operator=(const CompiledPatterns&) = delete;
    ~CompiledPatterns() {
        releaseRegexValue(include);
        releaseRegexValue(exclude);
    }
};

// The group is taken out of its table again.
void removeGroup(groupConfEnt** table, int* count, groupConfEnt* group) {
    // The index entry has to go while the record's name can still be read. It is unlinked only if
    // it points at this very record, so an entry that leads to another group of the same name
    // stays.
    hTable* index = table == usergroups ? ugNameIndex : hostGroupIndex;
    if (index != nullptr) {
        hEnt* ent = h_getEnt_(index, group->group);
        if (ent != nullptr && ent->hData == group) {
            h_unlinkEnt_(index, ent);
        }
    }
    for (int i = 0; i < *count; ++i) {
        // Later groups move down one place, which keeps their order and leaves no hole below the
        // count. With 5 groups and the match at index 2, groups 3 and 4 move to 2 and 3, the count
        // becomes 4 and slot 4 is nulled.
        if (table[i] == group) {
            for (int j = i; j + 1 < *count; ++j) {
                table[j] = table[j + 1];
            }
            table[--*count] = nullptr;
            break;
        }
    }
    // The contents go first, then the record itself. The caller's pointer is dead afterwards, so
    // do_Groups leaves the line or the function after each removal without touching the group
    // again.
    freeGroupRecord(group);
    free(group);
}

// Whether the word is one of the blank-separated words of the text. Every
// new group's name is tested against every earlier group's members, so the
// text is scanned in place rather than split.
bool hasWordIn(const char* text, const char* word) {
    size_t length = word != nullptr ? strlen(word) : 0;
    if (text == nullptr || length == 0) {
        return false;
    }
    // A hit counts only with a blank or the text's edge on both sides. Looking for "hosta" in
    // "hostab hosta", the hit at 0 is followed by "b" and passed over, and the one at 7 ends the
    // text and matches. Only the blank separates words here, so a word that itself contains a
    // blank matches neighbouring words of the text.
    for (const char* p = strstr(text, word); p != nullptr; p = strstr(p + 1, word)) {
        if ((p == text || p[-1] == ' ') && (p[length] == '\0' || p[length] == ' ')) {
            return true;
        }
    }
    return false;
}

// Whether a new group's name is a member of one of the first `count` groups
// of the table or, for user groups, one of their administrators (compared
// without their rights).
bool nameClashesIn(groupConfEnt* const* table, int count, bool users, const std::string& name) {
    for (int i = 0; i < count; ++i) {
        if (hasWordIn(table[i]->memberList, name.c_str())) {
            return true;
        }
        // An administrator is stored with its rights attached, so "bob[full]" is cut at the
        // bracket and compared as "bob". Without a bracket, find gives npos and substr keeps the
        // whole word. Host groups get an empty list here and are judged by their members alone.
        for (const std::string& admin :
             users ? confWords(table[i]->adminList) : std::vector<std::string>{}) {
            if (admin.substr(0, admin.find('[')) == name) {
                return true;
            }
        }
    }
    return false;
}

// The words of the section's earlier groups a new group's name is tested
// against, gathered once per group: scanning every earlier group for each
// new one cost a section the square of its groups. Within a section only
// the group being read changes and only it leaves the table again, so the
// groups gathered stay as they were; a table no longer the one gathered is
// gathered afresh. A name found is confirmed against the groups themselves,
// so the words can only spare a scan, never refuse a group.
class EarlierMembers {
  public:
    EarlierMembers(groupConfEnt* const* table, bool users) : m_table(table), m_users(users) {}
    // The count is the number of groups already in the table, taken before the new one is added,
    // so a group is not tested against its own members. A miss in the word set settles the answer
    // at once, and only a hit pays for the full scan.
    bool clash(const std::string& name, int count) {
        catchUp(count);
        // A name of several words is found only by the scan.
        if (name.find(' ') == std::string::npos && !m_words->has(name.c_str())) {
            return false;
        }
        return nameClashesIn(m_table, count, m_users, name);
    }

  private:
    void catchUp(int count) {
        // The words are gathered afresh on first use, when the table has become shorter than the
        // part already gathered, or when the last gathered slot holds another record. The test of
        // m_done comes before the index m_done - 1, which would otherwise reach in front of the
        // table.
        if (!m_words || count < m_done || (m_done > 0 && m_table[m_done - 1] != m_last)) {
            m_words.emplace(count * 8);
            m_done = 0;
        }
        // Only groups not yet gathered are read. With 3 groups done and a count of 4, just index 3
        // is added, so each group's text is split once per section as long as the table only
        // grows.
        for (; m_done < count; ++m_done) {
            const groupConfEnt* group = m_table[m_done];
            const char* text = group->memberList != nullptr ? group->memberList : "";
            for (const char* word = text; *word != '\0';) {
                // Words are cut at the blank just as hasWordIn does it. The two have to agree,
                // because a word the scan could find but this loop did not store would be reported
                // as free. Two blanks in a row give a length of 0, which is not stored, and the
                // pointer still moves on by one.
                const char* end = strchr(word, ' ');
                size_t length = end != nullptr ? static_cast<size_t>(end - word) : strlen(word);
                if (length > 0) {
                    m_words->add(std::string(word, length).c_str());
                }
                word += length + (end != nullptr ? 1 : 0);
            }
            for (const std::string& admin :
                 m_users ? confWords(group->adminList) : std::vector<std::string>{}) {
                m_words->add(admin.substr(0, admin.find('[')).c_str());
            }
        }
        // Remembering the last record lets the next call notice that the slot was refilled with a
        // different group although the count looks the same.
        m_last = count > 0 ? m_table[count - 1] : nullptr;
    }

    groupConfEnt* const* m_table;
    bool m_users;
    std::optional<NameSet> m_words;
    int m_done = 0;
    const groupConfEnt* m_last = nullptr;
};

// The administrator words: a word with "[" joined with the next ones until
// one holds "]".
std::vector<std::string> adminWords(const char* text) {
    std::vector<std::string> out;
    std::vector<std::string> pieces = confWords(text);
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::string word = pieces[i];
        // Rights written with blanks arrive as several pieces. "bob[full," and "usershares]" are
        // joined without a blank, because the first ends in a comma, to "bob[full,usershares]".
        // Pieces that meet at neither a comma nor a bracket keep one blank between them. If no "]"
        // follows, the rest of the text is swallowed into one word, which addAdminMember then
        // refuses as a format error.
        if (word.find('[') != std::string::npos) {
            while (word.find(']') == std::string::npos && i + 1 < pieces.size()) {
                const std::string& next = pieces[++i];
                bool glue =
                    next[0] == ',' || next[0] == ']' || word.back() == ',' || word.back() == '[';
                word += (glue ? "" : " ") + next;
            }
        }
        out.push_back(word);
    }
    return out;
}

// Walks the nested user groups depth first and stops at the first member word "all". The path
// collects the words already entered and the caller starts it empty. The starting group is not on
// it, so a cycle may enter that group once more before the walk ends.
bool userGroupReachesAll(const groupConfEnt* group, std::vector<std::string>* path) {
    if (group->memberList == nullptr) {
        return false;
    }
    for (const std::string& word : confWords(group->memberList)) {
        if (word == "all") {
            return true;
        }
        groupConfEnt* inner = findGroup(word.c_str(), 1);
        bool seen = false;
        for (const std::string& p : *path) {
            seen = seen || p == word;
        }
        // Not entering a word twice is what ends the recursion on cycles. With g1 holding "g2" and
        // g2 holding "g1 all", the walk goes g1, g2, g1, finds g2 already on the path, returns to
        // g2 and meets "all". Words stay on the path after a fruitless visit, as a second visit
        // would find nothing new.
        if (inner != nullptr && !seen) {
            path->push_back(word);
            if (userGroupReachesAll(inner, path)) {
                return true;
            }
        }
    }
    return false;
}

// The time egroup took, as the section's End line reports it.
struct EgroupTimes {
    // Milliseconds summed over the runs of one section. The real time comes from the monotonic
    // clock, the other two from the processor time of child processes, and count is the number of
    // runs.
    double real = 0;
    double user = 0;
    double sys = 0;
    int count = 0;
};

double milliseconds(const struct timeval& t) {
    return t.tv_sec * 1000.0 + t.tv_usec / 1000.0;
}

// Runs egroup and adds its cost to the totals, also when it printed nothing. RUSAGE_CHILDREN
// covers children that have ended and been waited for, so the difference between the two readings
// is the time of those reaped during the call. The caller frees the returned text.
char* timedEgroup(const char* option, const char* group, EgroupTimes* times) {
    struct timespec start {};
    struct rusage before {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    getrusage(RUSAGE_CHILDREN, &before);
    char* printed = runEGroup(option, group, nullptr);
    struct timespec end {};
    struct rusage after {};
    clock_gettime(CLOCK_MONOTONIC, &end);
    getrusage(RUSAGE_CHILDREN, &after);
    // The nanosecond difference may be negative and still comes out right: from 1 s 900000000 ns
    // to 2 s 100000000 ns gives 1000 - 800 = 200 ms.
    times->real += (end.tv_sec - start.tv_sec) * 1000.0 + (end.tv_nsec - start.tv_nsec) / 1e6;
    times->user += milliseconds(after.ru_utime) - milliseconds(before.ru_utime);
    times->sys += milliseconds(after.ru_stime) - milliseconds(before.ru_stime);
    ++times->count;
    return printed;
}

// A name without an entry in the cluster configuration counts as no server, and so does an entry
// whose isServer holds anything but 1.
bool isStaticClusterServer(const char* name) {
    const clusterHostEntry* host = findClusterHostEntry(cConf, name);
    return host != nullptr && host->isServer == 1;
}

// A compute unit's member text: patterns left out, each word once, an
// exclusion kept for a host group, a remote name or a static server (under
// its official name).
std::string computeUnitMembers(const std::string& members) {
    std::vector<std::string> kept;
    for (const std::string& word : confWords(members.c_str())) {
        std::string bare = word[0] == '~' ? word.substr(1) : word;
        if (isHostPattern(bare.c_str())) {
            continue;
        }
        std::string out = word;
        if (word[0] == '~') {
            char official[1025];
            // An exclusion is kept as written if it names a host group or holds "@". Otherwise it
            // has to be a server host, and the host table is asked only when it has entries, since
            // with numofhosts at 0 that test would reject every name. An exclusion that fails
            // these tests is dropped silently.
            if (findGroup(bare.c_str(), 2) != nullptr || bare.find('@') != std::string::npos) {
                out = word;
            } else if ((numofhosts == 0 || isBatchHostName(bare.c_str())) &&
                       isStaticClusterServer(bare.c_str()) &&
                       ns_getHostNameByName_(bare.c_str(), official, sizeof official) != nullptr) {
                out = std::string("~") + official;
            } else {
                continue;
            }
        }
        // Duplicates are looked for in the final form, after the official name was put in. Two
        // exclusions that spell one host differently therefore leave a single word, and the first
        // occurrence fixes the order.
        bool seen = false;
        for (const std::string& k : kept) {
            seen = seen || k == out;
        }
        if (!seen) {
            kept.push_back(out);
        }
    }
    std::string text;
    for (const std::string& word : kept) {
        text += word + " ";
    }
    return text;
}

}  // namespace

// Gives the group its share list from the USER_SHARES text. Returns 1 when the list was stored or
// held no entries, and 0 on failure with the group's shares left as they were. do_Groups then
// looks at vyqerrno, where 55 ends the reading and other values cost only the rest of the line.
int doUserGroupShares(groupConfEnt* group, const char* shares, const char* fileName, int* lineNum,
                      int options) {
    char** names = nullptr;
    int* counts = nullptr;
    const char* file = fileName != nullptr ? fileName : "doUserGroupShares()";
    int n = vyq_parseShares(shares, file, lineNum, &names, &counts, " UserGroup", nullptr, options);
    // A negative result is passed on without touching vyqerrno, so whatever the parser left there
    // is what the caller sees.
    if (n < 0) {
        return 0;
    }
    bool recursive = false;
    // One entry naming the group itself voids the whole list, not just that entry. A group "dev"
    // whose shares name "dev" and "amy" ends up with neither.
    for (int i = 0; i < n; ++i) {
        recursive = recursive || strcmp(names[i], group->group) == 0;
    }
    if (recursive) {
        vy_syslog(LOG_ERR,
                  "%s: Recursive user group(%s) reference in user share definition,ignored.",
                  "doUserGroupShares()", group->group);
        freeNameArray(names, n);
        free(counts);
        vyqerrno = 98;
        return 0;
    }
    if (n > 0) {
        group->shares =
            static_cast<groupShare*>(calloc(static_cast<size_t>(n), sizeof(groupShare)));
        if (group->shares == nullptr) {
            freeNameArray(names, n);
            free(counts);
            vyqerrno = 55;
            return 0;
        }
        // The name strings move into the group, so afterwards only the array that held them is
        // freed. On the failure paths above, nothing has moved yet and freeNameArray releases the
        // strings as well.
        for (int i = 0; i < n; ++i) {
            group->shares[i].name = names[i];
            group->shares[i].share = counts[i];
        }
        free(names);
        group->numShares = n;
    }
    free(counts);
    return 1;
}

// Appends one administrator, with its rights if any, to the group's blank-separated list. A
// configuration read (live 0) reports to the log and refuses with 98, while a live change writes
// to msgBuffer and refuses with 431. Go by the return value rather than vyqerrno: bad rights set
// 98 and still let the administrator in with a return of 1.
int addAdminMember(groupConfEnt* group, const char* word, const char* fileName, int lineNum,
                   int live, char* msgBuffer) {
    static const char fn[] = "addAdminMember";
    static const char check[] = "checkAdminString";
    const char* file = fileName != nullptr ? fileName : "";
    const char* groupName = group->group != nullptr ? group->group : "";
    std::string text = word != nullptr ? word : "";
    // Sets the error code and, for a live change, the message. The log line of a configuration
    // read is written by each caller beforehand, because its wording carries the file and line.
    auto refuse = [&](int level, const char* liveText) {
        if (live) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "%s", liveText);
            vyqerrno = 431;
        } else {
            (void)level;
            vyqerrno = 98;
        }
    };
    std::string name = text;
    std::string rights;
    size_t open = text.find('[');
    if (open != std::string::npos) {
        // The bracket has to follow a name and close the word, so "[full]" and "bob[full" are both
        // refused outright. For "bob[full]" open is 3 and the size 9, which makes the name "bob"
        // and the inside 9 - 3 - 2 = 4 characters, "full".
        if (open == 0 || text.back() != ']') {
            if (!live) {
                vy_syslog(LOG_ERR,
                          "%s: File %s at line %d: Format error. GROUP_ADMIN rights of <%s> for "
                          "GROUP <%s> ignored.",
                          check, file, lineNum, text.c_str(), groupName);
            }
            refuse(LOG_ERR, "The format error in group administrator");
            return 0;
        }
        name = text.substr(0, open);
        std::string inside = text.substr(open + 1, text.size() - open - 2);
        std::vector<std::string> wanted;
        std::string piece;
        // The comma added at the end flushes the last piece, so no separate step is needed after
        // the loop. Pieces are trimmed of blanks and empty ones dropped: " full, ,usershares"
        // gives "full" and "usershares".
        for (char c : inside + ",") {
            if (c == ',') {
                size_t a = piece.find_first_not_of(' ');
                if (a != std::string::npos) {
                    wanted.push_back(piece.substr(a, piece.find_last_not_of(' ') - a + 1));
                }
                piece.clear();
            } else {
                piece += c;
            }
        }
        // Empty brackets cost only the rights. The name goes on through the checks below and can
        // still be added as a plain administrator.
        if (wanted.empty()) {
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: GROUP_ADMIN rights <%s> in <%s> for GROUP <%s> is "
                      "not valid syntax. GROUP_ADMIN rights ignored.",
                      check, file, lineNum, inside.c_str(), text.c_str(), groupName);
            vyqerrno = 98;
        } else {
            bool valid = true;
            for (const std::string& right : wanted) {
                bool known = false;
                for (int i = 0; i < numAdminRights; ++i) {
                    known = known || right == adminRights[i].name;
                }
                // The first unknown right is logged and later ones pass silently. A single one
                // voids the whole bracket, so "bob[full,other]" is carried on as "bob" with no
                // rights.
                if (!known && valid) {
                    vy_syslog(LOG_ERR,
                              "%s: File %s at line %d: GROUP_ADMIN rights <%s> in <%s> for GROUP "
                              "<%s> is not valid. GROUP_ADMIN rights ignored.",
                              check, file, lineNum, right.c_str(), text.c_str(), groupName);
                    vyqerrno = 98;
                    valid = false;
                }
            }
            if (valid) {
                rights = "[" + inside + "]";
            }
        }
    }
    std::vector<std::string> path;
    // Naming the group as its own administrator would hand the rights to all its members, so it is
    // refused when the members are "all" or lead there through nested groups.
    if (name == groupName) {
        if (group->memberList != nullptr &&
            (strcmp(group->memberList, "all") == 0 || userGroupReachesAll(group, &path))) {
            if (!live) {
                vy_syslog(LOG_ERR,
                          "%s: File %s at line %d: Reserved word <all> is not permitted directly "
                          "or recursively in GROUP_ADMIN of group <%s>; It will be ignored.",
                          fn, file, lineNum, groupName);
            }
            std::string liveText = std::string(
                                       "Reserved word <all> is not permitted directly or "
                                       "recursively in GROUP_ADMIN of group <") +
                                   groupName + ">";
            refuse(LOG_ERR, liveText.c_str());
            return 0;
        }
        // In a live change the group's own name is answered with success and nothing is written to
        // the list. A configuration read goes on and stores it like any other name.
        if (live) {
            return 1;
        }
    }
    if (name.find('!') != std::string::npos) {
        if (!live) {
            vy_syslog(LOG_ERR,
                      "%s: File %s at line %d: The use of egroup is not supported as a group "
                      "administrator. The administrative privileges of <%s> for GROUP <%s> are "
                      "ignored.",
                      fn, file, lineNum, name.c_str(), groupName);
        }
        refuse(LOG_ERR, "The use of egroup is not supported as a group administrator");
        return 0;
    }
    // The rights were cut off earlier, so "all[full]" is caught here as "all" too.
    if (name == "all" || name == "others" || name == "default") {
        if (!live) {
            if (name == "all") {
                vy_syslog(LOG_ERR,
                          "%s: File %s at line %d: Reserved word <all> is not permitted directly "
                          "or recursively in GROUP_ADMIN of group <%s>; It will be ignored.",
                          fn, file, lineNum, groupName);
            } else {
                vy_syslog(LOG_ERR,
                          "%s: File %s at line %d: Reserved word <%s> is not permitted in "
                          "GROUP_ADMIN of group <%s>; It will be ignored.",
                          fn, file, lineNum, name.c_str(), groupName);
            }
        }
        std::string liveText = "Reserved word <" + name +
                               "> is not permitted in GROUP_ADMIN of group <" + groupName + ">";
        refuse(LOG_ERR, liveText.c_str());
        return 0;
    }
    // A user account takes precedence, and a group is looked up only when there is none. A group
    // flagged GROUP_FLAG_NOT_SHARE_GROUP is treated like a missing one, which leads to the
    // operating-system group. Nothing in this block refuses: an unknown name is reported and still
    // added below.
    bool isUser = getpwvyruserEnh(name.c_str()) != nullptr;
    groupConfEnt* userGroup = isUser ? nullptr : findGroup(name.c_str(), 1);
    if (!isUser && (userGroup == nullptr || (userGroup->flags & GROUP_FLAG_NOT_SHARE_GROUP))) {
        std::string osName = name;
        // A trailing slash is dropped for the operating-system lookup alone, so "staff/" is
        // searched as "staff" but stored and reported with its slash.
        if (!osName.empty() && osName.back() == '/') {
            osName.pop_back();
        }
        struct group* entry = getgrnamCached(osName.c_str());
        if (entry == nullptr) {
            if (live) {
                appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                              "The user or user group  <%s> in group <%s> is unknown", name.c_str(),
                              groupName);
            } else {
                vy_syslog(LOG_WARNING,
                          "%s: File %s at line %d: The user or user group  <%s> in group <%s> is "
                          "unknown. If it is a Windows user or belongs to another domain, include "
                          "the domain name in all caps: DOMAIN/user.",
                          fn, file, lineNum, name.c_str(), groupName);
            }
        } else if (live && (entry->gr_mem == nullptr || entry->gr_mem[0] == nullptr)) {
            appendConfMsg(LOG_DEBUG, fn, msgBuffer, "No valid users in Unix group <%s>",
                          name.c_str());
        }
    }
    // Names are compared without rights. After "bob[full]", a later "bob" or "bob[usershares]" is
    // a duplicate, and the rights given first remain in force.
    for (const std::string& listed : confWords(group->adminList)) {
        if (listed.substr(0, listed.find('[')) == name) {
            if (live) {
                appendConfMsg(LOG_DEBUG, fn, msgBuffer,
                              "You specified <%s> more than once in the GROUP_ADMIN field for "
                              "group <%s>",
                              name.c_str(), groupName);
                vyqerrno = 431;
            } else {
                vy_syslog(LOG_ERR,
                          "%s: File %s at line %d: You specified %s <%s> more than once in the "
                          "GROUP_ADMIN field for group <%s>. The duplicate will be ignored.",
                          fn, file, lineNum, isUser ? "user" : "group", name.c_str(), groupName);
                vyqerrno = 98;
            }
            return 0;
        }
    }
    std::string list = group->adminList != nullptr && group->adminList[0] != '\0'
                           ? std::string(group->adminList) + " " + name + rights
                           : name + rights;
    // The new text is made before the old one is freed, so a failed allocation leaves the previous
    // administrators in place. The 55 set here makes do_Groups stop reading.
    char* copy = strdup(list.c_str());
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "vyq_addAdminMember", "malloc",
                  static_cast<int>(list.size() + 1));
        vyqerrno = 55;
        return 0;
    }
    free(group->adminList);
    group->adminList = copy;
    return 1;
}

// Reads the section from its keyword line to its End line. A return of 1 does not mean that each
// line was accepted, as a refused line only sets vyqerrno to 98 and reading goes on. A return of 0
// means the section was not read through, and groups added before that stay in the table.
int do_Groups(groupConfEnt** table, confHandle* handle, const char* fileName, int* lineNum,
              int* count, int options) {
    // The kind of section is told by the address of the table. Only the global usergroups array
    // counts as user groups, and any other pointer is treated as host groups, or as compute units
    // when the option bit is set. The count passed in has to belong to the same table.
    const bool users = table == usergroups;
    const bool cu = !users && (options & MEMBER_COMPUTE_UNIT) != 0;
    const int kind = users ? 1 : 2;
    const char* section = users ? "usergroup" : cu ? "ComputeUnit" : "hostgroup";
    const char* file = fileName != nullptr ? fileName : "";
    keywordRow rows[K_COUNT + 1] = {
        {"GROUP_NAME", nullptr, -1}, {"GROUP_MEMBER", nullptr, -1}, {"USER_SHARES", nullptr, -1},
        {"FS_POLICY", nullptr, -1},  {"CONDENSE", nullptr, -1},     {"GROUP_ADMIN", nullptr, -1},
        {"PRIORITY", nullptr, -1},   {"TYPE", nullptr, -1},         {nullptr, nullptr, -1}};
    // Compute units use other column titles for the same three things. Only the keys change and
    // the indexes stay, so the code below can read all three kinds of section alike.
    if (cu) {
        rows[K_NAME].key = "NAME";
        rows[K_MEMBER].key = "MEMBER";
        rows[K_ADMIN].key = "ADMIN";
    }
    // Frees the row values on every way out, including the many early returns, so no return below
    // needs its own cleanup.
    struct Release {
        keywordRow* rows;
        ~Release() { freeKeyValues_(rows); }
    } release{rows};
    char* line = sectionHeaderLine(handle, kFn, file, lineNum, section);
    if (line == nullptr) {
        return 0;
    }
    // Without configured types no unit could pass the type check further down. The section is
    // consumed to its end, so that the next read starts behind it.
    if (cu && cuNumTypes == 0) {
        vy_syslog(LOG_WARNING,
                  "%s: You must define COMPUTE_UNIT_TYPES in vyq.params before you can specify a "
                  "ComputeUnit section in vyq.hosts. ComputeUnit section ignored.",
                  kFn);
        doSkipSection_conf(handle, lineNum, file, section);
        vyqerrno = 98;
        return 0;
    }
    if (skipHorizontalSection(handle, kFn, file, lineNum, section, line)) {
        return 0;
    }
    // Name and members are the two columns a section cannot do without. Others may be missing,
    // which leaves their position at -1.
    if (!setKeyIndexes_(rows, line, 0) || rows[K_NAME].position < 0 ||
        rows[K_MEMBER].position < 0) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Keyword line format error for section <%s>; ignoring "
                  "section",
                  kFn, file, *lineNum, section);
        doSkipSection_conf(handle, lineNum, file, section);
        vyqerrno = 98;
        return 0;
    }
    bool limitLogged = false;
    EgroupTimes egroupTimes;
    EarlierMembers earlier(table, users);
    while ((line = getNextLine_conf(handle, lineNum, 1)) != nullptr) {
        if (isSectionEnd_(line, file, lineNum, section)) {
            if (!cu && timinglevel > 1) {
                vy_syslog(
                    LOG_INFO, "L%d %s rtime %.2f ms, utime %.2f ms, stime %.2f ms, count %d %s", 1,
                    "do_Groups/runEGroup", egroupTimes.real, egroupTimes.user, egroupTimes.sys,
                    egroupTimes.count, users ? "user egroup" : "host egroup");
            }
            return 1;
        }
        if (fillKeyValues_(rows, line) < 0) {
            vy_syslog(LOG_ERR,
                      "%s: File %s at line %d: Values do not match keys in %s section; ignoring "
                      "line",
                      kFn, file, *lineNum, section);
            vyqerrno = 98;
            continue;
        }
        // A fixed copy of the line number for messages. The member and share steps get copies of
        // their own as well, so they cannot move the reader's counter.
        const int at = *lineNum;
        std::string name = value(rows, K_NAME);
        std::string members = value(rows, K_MEMBER);
        // Each format passed here has to take the function, the file, the line and one string, in
        // that order. Messages with nothing to insert end in "%s" and are given an empty text.
        auto refuse = [&](const char* format, const char* arg) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            vy_syslog(LOG_WARNING, format, kFn, file, at, arg);
#pragma GCC diagnostic pop
            vyqerrno = 98;
        };
        if (name.empty()) {
            refuse("%s: File %s at line %d: Group name is mandatory; ignoring line%s", "");
            continue;
        }
        if (name == "all" || name == "default" || name == "others" || name == "allremote") {
            refuse(
                "%s: File %s at line %d: Group name <%s> conflicts with reserved word "
                "<all/default/others/allremote>; ignoring line",
                name.c_str());
            continue;
        }
        if (name.size() > 511) {
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: %s <%s> cannot be longer than %d characters. "
                      "Ignoring line.",
                      kFn, file, at, cu ? "The compute unit name" : "The group name", name.c_str(),
                      511);
            vyqerrno = 98;
            continue;
        }
        if (users) {
            // Only one slash at the very end is accepted. In "dev/" it sits at 3 and 3 + 1 equals
            // the size of 4, whereas "a/b" and "dev//" fail that comparison and a lone "/" is
            // refused by name.
            size_t slash = name.find('/');
            if (name == "/" || (slash != std::string::npos && slash + 1 != name.size())) {
                refuse(
                    "%s: File %s at line %d: User group name <%s> cannot contain '/' except at "
                    "the end of the name. Ignoring line.",
                    name.c_str());
                continue;
            }
        } else {
            size_t bad = name.find_first_of("[]");
            if (bad != std::string::npos) {
                vy_syslog(LOG_WARNING,
                          "%s: File %s at line %d:  Invalid character <%c> is used in group name "
                          "<%s>. Ignoring line.",
                          kFn, file, at, name[bad], name.c_str());
                vyqerrno = 98;
                continue;
            }
        }
        int flags = 0;
        if (members == "!") {
            // Through the site program runner: argument vector, the real
            // user, bounded output.
            char* printed = timedEgroup(users ? "-u" : "-m", name.c_str(), &egroupTimes);
            // No output becomes an empty member text, which the member step later turns into a
            // refusal of the line.
            members = printed != nullptr ? printed : "";
            free(printed);
            // Line ends and tabs become blanks because the word scans here know no other
            // separator. Two printed lines "hostA" and "hostB" become "hostA hostB" followed by a
            // blank. The cast is needed because isspace is undefined for negative char values.
            for (char& c : members) {
                c = isspace(static_cast<unsigned char>(c)) ? ' ' : c;
            }
            flags |= GROUP_FLAG_EGROUP;
        }
        // With options at 0 a name may equal a user, a host or an existing group. The clash with
        // members of earlier groups below is tested in either case.
        if (options != 0) {
            if (users && getpwvyruserEnh(name.c_str()) != nullptr) {
                refuse(
                    "%s: File %s at line %d: Group name <%s> conflicts with user login name; "
                    "ignoring line",
                    name.c_str());
                continue;
            }
            if (!users) {
                if (isBatchHostName(name.c_str())) {
                    refuse(
                        "%s: File %s at line %d: Group name <%s> conflicts with host name; "
                        "ignoring line",
                        name.c_str());
                    continue;
                }
                vy_syslog(LOG_DEBUG3, "isHostName: <%s> is not a vyqatch server host name",
                          name.c_str());
            }
            if (findGroup(name.c_str(), kind) != nullptr) {
                refuse(
                    "%s: File %s at line %d: Group name <%s> cannot be specified more than "
                    "once; ignoring line.",
                    name.c_str());
                continue;
            }
        }
        if (earlier.clash(name, *count)) {
            refuse(
                "%s: File %s at line %d: You specified a user group with the same name as a "
                "group member that may be an unknown user account or windows user account. "
                "This user group will be ignored until you changed the name of user group <%s> "
                "to resolve this problem. ",
                name.c_str());
            continue;
        }
        // Lines beyond the limit are still read and refused one by one, so the End line is reached
        // as usual. The flag keeps the log to one message per section.
        if (*count >= MAX_GROUPS) {
            if (!limitLogged) {
                vy_syslog(LOG_WARNING,
                          "%s: File %s at line %d: The number of configured groups reaches the "
                          "limit <%d>; ignoring the rest of groups defined",
                          kFn, file, at, MAX_GROUPS);
                limitLogged = true;
            }
            vyqerrno = 98;
            continue;
        }
        // Host groups and host partitions share one limit. A line passes while both together are
        // at most MAX_GROUPS - 1, so adding its group brings the sum to MAX_GROUPS at the highest.
        if (!users && *count + numofHostPartitions > MAX_GROUPS - 1) {
            vy_syslog(LOG_ERR,
                      "%s: File %s at line %d: The number of configured host groups and host "
                      "partitions reaches the limit <%d>; ignoring the rest of groups defined",
                      kFn, file, at, MAX_GROUPS);
            vyqerrno = 98;
            continue;
        }
        // Host-group members: patterns and exclusions.
        std::string memberExpr;
        bool resolved = false;
        int marker = 0;
        // The line's compiled patterns go back to the hook on every way out
        // but the one that hands them to the group.
        CompiledPatterns compiled;
        void*& include = compiled.include;
        void*& exclude = compiled.exclude;
        if (!users) {
            bool hasPattern = false;
            for (const std::string& word : confWords(members.c_str())) {
                std::string bare = word[0] == '~' ? word.substr(1) : word;
                hasPattern = hasPattern || isHostPattern(bare.c_str());
                groupConfEnt* inner = findGroup(bare.c_str(), 2);
                // The flag is inherited from a nested host group, also from one named in an
                // exclusion, since the "~" is dropped before the lookup. Only groups already in
                // the table can be found, so their order in the section matters.
                if (inner != nullptr && (inner->flags & GROUP_FLAG_LAZY_FILL)) {
                    flags |= GROUP_FLAG_LAZY_FILL;
                }
            }
            if (hasPattern) {
                // The error code is cleared first, so that a value found after the call comes from
                // compiling this line. If the call set none, the earlier value is put back and not
                // lost to the caller.
                int saved = vyqerrno;
                vyqerrno = 0;
                if (handleRegMember(members.c_str(), &include, &exclude) != 0) {
                    return 0;
                }
                if (vyqerrno == 0) {
                    vyqerrno = saved;
                }
                // Code 249 means an expression did not compile. The text is rewritten and compiled
                // once more, after the first results are released, as the second call overwrites
                // both pointers. Only a successful second try replaces the members, so the refusal
                // message shows the text as configured.
                if (vyqerrno == 249) {
                    char* rewritten = nullptr;
                    bool fixed = preprocess_reg_exp(members.c_str(), &rewritten) == 1;
                    if (fixed) {
                        releaseRegexValue(include);
                        releaseRegexValue(exclude);
                        include = nullptr;
                        exclude = nullptr;
                        vyqerrno = 0;
                        fixed =
                            handleRegMember(rewritten, &include, &exclude) == 0 && vyqerrno != 249;
                        if (fixed) {
                            members = rewritten;
                        }
                    }
                    free(rewritten);
                    if (!fixed) {
                        refuse(
                            "%s: File %s at line %d: Invalid regular expression <%s>; ignoring "
                            "line",
                            members.c_str());
                        continue;
                    }
                }
            }
            // Exclusions are turned into a plain member text here, except for compute units and
            // when the caller asked to keep the tilde. The words as configured move to memberExpr,
            // so the group can keep both forms.
            if (!cu && members.find('~') != std::string::npos &&
                (options & MEMBER_KEEP_TILDE) == 0) {
                if (logclass & LC_TRACE) {
                    vy_syslog(LOG_DEBUG,
                              "resolveBatchNegHosts in do_Groups '%s':the string is '%s'",
                              name.c_str(), members.c_str());
                }
                char* out = nullptr;
                char* configured = strdup(members.c_str());
                marker = resolveBatchNegHosts(members.c_str(), &out, 0, &configured);
                free(configured);
                if (marker == -1) {
                    vyqerrno = 55;
                    return 0;
                }
                // A marker of 0 or more means the resolved text is used. With other negative
                // markers the line is refused, unless "allremote" or "*" stands among the words.
                // Then the configured text stays, and the marker goes on to collectGroupMembers,
                // which treats -3 specially.
                if (marker >= 0) {
                    if (marker == 0 && include == nullptr) {
                        vy_syslog(LOG_WARNING,
                                  "%s: File %s at line %d: there are no hosts found to exclude, "
                                  "replaced with '%s'",
                                  kFn, file, at, out);
                    }
                    memberExpr = members;
                    members = out;
                    resolved = true;
                } else if (!hasWordIn(members.c_str(), "allremote") &&
                           !hasWordIn(members.c_str(), "*")) {
                    if (marker == -3) {
                        vy_syslog(LOG_WARNING,
                                  "%s: '%s': '%s' The result is that all the hosts are to be "
                                  "excluded.",
                                  kFn, name.c_str(), members.c_str());
                    }
                    refuse("%s: File %s at line %d: No valid member in group <%s>; ignoring line",
                           name.c_str());
                    free(out);
                    continue;
                }
                free(out);
            }
        }
        // The record enters the table only after the tests that need the name and raw members
        // alone. From here until the member list is settled, refusing the line also means calling
        // removeGroup, or a half-filled group would stay behind.
        groupConfEnt* group = addGroup(table, name.c_str(), count, 0);
        if (group == nullptr) {
            return 0;
        }
        group->flags |= flags;
        if (cu) {
            int check = checkCuName(name.c_str());
            std::string type = value(rows, K_TYPE);
            int level = 0;
            const char* refusal = nullptr;
            // The type is examined only if the name passed, so a line yields one message at most.
            // Negative results other than -10 and -9 refuse the line without a message from here.
            if (check == -10) {
                refusal =
                    "%s: File %s at line %d: The compute unit name <%s> is not valid. No host "
                    "partition name is allowed. Ignoring line.";
            } else if (check == -9) {
                refusal =
                    "%s: File %s at line %d: The compute unit name <%s> is not valid. No "
                    "special characters are allowed. Ignoring line.";
            } else if (check >= 0 && type.empty()) {
                refusal =
                    "%s: File %s at line %d: The type column in the ComputeUnit section is "
                    "not specified. Ignoring line.%s";
            } else if (check >= 0 &&
                       checkCU_type(type.c_str(), file, lineNum, options, &level) == 0) {
                refusal =
                    "%s: File %s at line %d: The type <%s> in the ComputeUnit section is not "
                    "found in COMPUTE_UNIT_TYPES (vyq.params). Ignoring line.";
            }
            if (check < 0 || refusal != nullptr) {
                if (refusal != nullptr) {
                    refuse(refusal, check < 0 ? name.c_str() : type.c_str());
                }
                vyqerrno = 98;
                removeGroup(table, count, group);
                continue;
            }
            group->flags |= GROUP_FLAG_COMPUTE_UNIT;
            group->cuType = level;
            free(group->memberExpr);
            // The expression is taken from the configured words before the next step replaces
            // members with the explicit list. Done later, it would lose the exclusions as they
            // were written.
            group->memberExpr = strdup(computeUnitMembers(members).c_str());
            char* slot = strdup(members.c_str());
            // The text is handed over by address because the call may put another one in its
            // place. It is copied back before slot is freed. A failed strdup is given the same -1
            // as exhausted memory, which ends the whole read instead of just this line.
            int built = slot == nullptr ? -1
                                        : buildCuMembers(&slot, group, file, at, hostEntries,
                                                         numofhosts, hostgroups, numofhgroups);
            if (built >= 0) {
                members = slot;
            }
            free(slot);
            // The unit's members are explicit now: the section's own pattern
            // values serve nothing.
            releaseRegexValue(include);
            releaseRegexValue(exclude);
            include = nullptr;
            exclude = nullptr;
            if (built < 0) {
                if (built == -15) {
                    refuse(
                        "%s: File %s at line %d: The type <%s> is not a leaf node and some child "
                        "nodes do not contain a host or host group. Check the order defined in "
                        "COMPUTE_UNIT_TYPES (vyq.params). Ignoring line.",
                        type.c_str());
                }
                removeGroup(table, count, group);
                if (built == -1) {
                    vyqerrno = 55;
                    return 0;
                }
                continue;
            }
        }
        std::string condense = value(rows, K_CONDENSE);
        if (!condense.empty()) {
            // Only the first letter decides, so "Yes", "y" and "YES" are equal. Any other first
            // letter costs the whole group, not just this column.
            char first = static_cast<char>(tolower(static_cast<unsigned char>(condense[0])));
            if (first == 'y') {
                group->flags |= GROUP_FLAG_CONDENSE_Y;
                groupCondenseConfigured = 1;
            } else if (first == 'n') {
                group->flags |= GROUP_FLAG_CONDENSE_N;
            } else {
                vy_syslog(LOG_WARNING,
                          "%s: File %s at line %d: Invalid value <%s> for key %s; ignored.", kFn,
                          file, at, condense.c_str(), "CONDENSE");
                vyqerrno = 98;
                removeGroup(table, count, group);
                continue;
            }
        }
        if (!users) {
            // The group takes over the compiled patterns here, and the two pointers are nulled so
            // that the destructor of compiled does not release what the group now uses. Having
            // either pattern marks the group for lazy filling.
            if (include != nullptr || exclude != nullptr) {
                group->flags |= GROUP_FLAG_LAZY_FILL;
            }
            group->pattern = static_cast<char*>(include);
            group->negPattern = static_cast<char*>(exclude);
            include = nullptr;
            exclude = nullptr;
            if (group->memberExpr == nullptr) {
                group->memberExpr = strdup(resolved ? memberExpr.c_str() : members.c_str());
            }
        }
        if (users) {
            for (const std::string& word : confWords(members.c_str())) {
                if (word.size() >= 512 && !isHostPattern(word.c_str())) {
                    vy_syslog(LOG_WARNING,
                              "%s: File %s at line %d: The user/group name <%s> in GROUP_MEMBER "
                              "cannot be longer than %d characters. Ignoring the user/group.",
                              kFn, file, at, word.c_str(), 511);
                    vyqerrno = 98;
                }
            }
        }
        // collectGroupMembers keeps the member-expression text it makes for
        // "all" forms; host groups keep the configured one otherwise.
        char* keptExpr = group->memberExpr;
        group->memberExpr = nullptr;
        int lineCopy = at;
        if (collectGroupMembers(group, members.c_str(), file, &lineCopy, kind, options, 0,
                                marker) != 0) {
            free(keptExpr);
            return 0;
        }
        // The field was emptied before the call, so a null now means that no new expression was
        // made and the configured one returns. Otherwise the old text is freed, and exactly one of
        // the two stays with the group.
        if (group->memberExpr == nullptr) {
            group->memberExpr = keptExpr;
        } else {
            free(keptExpr);
        }
        // A group without explicit members survives only through its compiled patterns. Its list
        // then becomes "" and not null, which the strcmp in the administrator step relies on.
        if (group->memberList == nullptr || group->memberList[0] == '\0') {
            bool expressions = cu ? group->pattern != nullptr
                                  : group->pattern != nullptr || group->negPattern != nullptr;
            if (!expressions) {
                refuse("%s: File %s at line %d: No valid member in group <%s>; ignoring line",
                       name.c_str());
                removeGroup(table, count, group);
                continue;
            }
            if (!cu || (group->flags & GROUP_FLAG_LAZY_FILL)) {
                free(group->memberList);
                group->memberList = strdup("");
            }
        }
        // Entry 0 holds the words of user groups and entry 1 those of host groups. They are added
        // only after the empty-group refusal above, so a line dropped there leaves no names
        // behind.
        if (nameIndexIsOn() && groupSectionNames[users ? 0 : 1] != nullptr) {
            int isNew = 0;
            for (const std::string& word : confWords(group->memberList)) {
                h_addEnt_(groupSectionNames[users ? 0 : 1], word.c_str(), &isNew);
            }
        }
        if (cu && addCU_name(group) < 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", file, "addCU_name");
            return 0;
        }
        std::string shares = value(rows, K_SHARES);
        if (!shares.empty()) {
            int shareLine = at;
            // Apart from exhausted memory, a bad share list does not remove the group. It keeps
            // its members, and the columns for administrators, policy and priority are passed
            // over.
            if (doUserGroupShares(group, shares.c_str(), file, &shareLine, options) == 0) {
                if (vyqerrno == 55) {
                    vy_syslog(LOG_ERR, "%s: %s() failed.", file, "doUserShares");
                    return 0;
                }
                continue;
            }
        }
        std::string admins = value(rows, K_ADMIN);
        if (rows[K_ADMIN].position >= 0 && !admins.empty()) {
            const char* refusal = nullptr;
            if (!users) {
                // A cycle counts as reaching "all".
                bool reachesAll = strcmp(group->memberList, "all") == 0 ||
                                  groupReachesStar(members.c_str(), 2, nullptr) != 0;
                for (const std::string& word : confWords(members.c_str())) {
                    reachesAll = reachesAll || groupReachesAll(word.c_str(), 2, nullptr) != 0;
                }
                if (reachesAll) {
                    refusal =
                        "%s: FILE %s at line %d: You defined the keyword \"all\" as the group "
                        "member for group <%s>. For security reasons, you cannot assign an "
                        "administrator when a group is defined with \"all\". The "
                        "administrative privileges for this group will be ignored.";
                } else if (hostGroupReachesAllremote(members.c_str()) != 0) {
                    refusal =
                        "%s: FILE %s at line %d: You defined the keyword \"allremote\" as the "
                        "group member for group <%s>. For security reasons, you cannot "
                        "assign an administrator when a group is defined with "
                        "\"allremote\". The administrative privileges for this group will "
                        "be ignored.";
                }
            }
            if (refusal == nullptr && admins.find('*') != std::string::npos) {
                refusal =
                    "%s: FILE %s at line %d: You cannot use an asterisk (*) wildcard "
                    "character in the GROUP_ADMIN in group <%s>. The administrative "
                    "privileges for this group will be ignored.";
            }
            // The group itself stays, without administrators. Policy and priority of this line are
            // skipped too.
            if (refusal != nullptr) {
                refuse(refusal, name.c_str());
                continue;
            }
            for (const std::string& word : adminWords(admins.c_str())) {
                std::string namePart = word.substr(0, word.find('['));
                // The length is measured without the rights, so "[usershares]" does not count
                // towards the 511 characters allowed for the name.
                if (namePart.size() >= 512) {
                    vy_syslog(LOG_WARNING,
                              "%s: File %s at line %d: The user/group name <%s> in GROUP_ADMIN "
                              "cannot be longer than %d characters. Ignoring.",
                              kFn, file, at, namePart.c_str(), 511);
                    vyqerrno = 98;
                    continue;
                }
                // A refused word costs only itself and the next one is tried. Only the combination
                // of 0 and 55 ends the read.
                if (addAdminMember(group, word.c_str(), file, at, 0, nullptr) == 0 &&
                    vyqerrno == 55) {
                    return 0;
                }
            }
        }
        std::string policy = !cu && rows[K_POLICY].position >= 0 ? value(rows, K_POLICY) : "";
        if (!policy.empty()) {
            // A policy is kept only for a group that has shares, which is why the share column has
            // to be handled before this one. Leaving the line here skips the priority as well.
            if (group->numShares == 0) {
                vy_syslog(LOG_WARNING,
                          "%s: File %s at line %d: FS_POLICY is ignored because USER_SHARES is not "
                          "configured.",
                          kFn, file, at);
                vyqerrno = 98;
                continue;
            }
            // Repeated words are removed before the array is allocated, so its size fits the
            // number of texts stored: "a b a" needs two places.
            std::vector<std::string> kept;
            for (const std::string& word : confWords(policy.c_str())) {
                bool seen = false;
                for (const std::string& k : kept) {
                    seen = seen || k == word;
                }
                if (!seen) {
                    kept.push_back(word);
                }
            }
            group->texts = static_cast<char**>(calloc(kept.size(), sizeof(char*)));
            if (group->texts == nullptr) {
                vyqerrno = 55;
                return 0;
            }
            for (const std::string& word : kept) {
                group->texts[group->numTexts++] = strdup(word.c_str());
            }
        }
        std::string priority = rows[K_PRIORITY].position >= 0 ? value(rows, K_PRIORITY) : "";
        if (!priority.empty()) {
            char* end = nullptr;
            // strtoll sets errno only on failure, so it has to be cleared first for the test to
            // mean anything.
            errno = 0;
            long long number = strtoll(priority.c_str(), &end, 10);
            // Text without digits, trailing characters, overflow and negative numbers are all
            // refused, so "12a" fails because end stops at the "a". INT_MAX is excluded because it
            // is the value stored for a refused entry, which makes 2147483646 the highest usable
            // priority.
            if (end == priority.c_str() || *end != '\0' || errno != 0 || number < 0 ||
                number >= INT_MAX) {
                vy_syslog(LOG_ERR,
                          "%s: File %s at line %d: The value (<%s>) for key %s must be an integer "
                          "between 0 and %d. Ignoring key...",
                          kFn, file, at, priority.c_str(), "PRIORITY", INT_MAX - 1);
                vyqerrno = 98;
                group->priority = INT_MAX;
            } else {
                group->priority = static_cast<int>(number);
            }
        }
    }
    // Reached when the input ends without the section's End line. The groups read so far stay in
    // the table and the result is still 1, so only vyqerrno and the log tell the difference.
    vy_syslog(LOG_WARNING, "%s: File %s at line %d, premature EOF", kFn, file, *lineNum);
    vyqerrno = 98;
    return 1;
}
