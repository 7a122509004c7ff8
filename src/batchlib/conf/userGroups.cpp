// The user and group tables of the configuration readers and the building
// blocks over them.
#include "batchlib/conf/userGroups.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/wordLists.h"
#include "batchlib/conf/hostPatterns.h"

// An array of pointers to separately allocated records. Growing the array may move it but never
// the records, so the indexes can hold record addresses.
userInfoEnt** userEntries = nullptr;
int numofusers = 0;
groupConfEnt* usergroups[MAX_GROUPS];
int numofugroups = 0;
groupConfEnt* hostgroups[MAX_GROUPS];
int numofhgroups = 0;
hostPartition* hostPartitions = nullptr;
int numofHostPartitions = 0;
userPointer* userPointers = nullptr;
int numofUserPointers = 0;
userMap* userMaps = nullptr;
int numofUserMaps = 0;
hTable* ugNameIndex = nullptr;
// Limits of user groups by group name. The table owns its records, so they are released with it
// through freeGroupLimits.
hTable* uGroupDataTab = nullptr;
usersFileConf* usersConf = nullptr;
hTable* userNameIndex = nullptr;
hTable* hostGroupIndex = nullptr;
// The values in this table and in groupSectionNames are heap blocks that go with the tables,
// unlike those of the user and host group indexes, which point at records owned elsewhere.
hTable* hostNameIndex = nullptr;
hTable* groupSectionNames[2] = {nullptr, nullptr};

namespace {

// This is 2 to the power 31, the float that INT_MAX rounds to, so it serves as the float
// counterpart of the INT_MAX used for the integer limits.
constexpr float kNoFloatLimit = 2147483648.0f;
// Nesting deeper than this cannot come from a table of MAX_GROUPS groups
// without a cycle; the bound keeps a broken table from exhausting the stack.
constexpr int kMaxGroupDepth = MAX_GROUPS;

// Slots allocated in userEntries, of which numofusers are in use. It must return to 0 whenever the
// array is freed, or addUser would write into an array that is gone.
int usersCapacity = 0;
groupFillFn groupFill = nullptr;
int memberRecheck = 0;

// Sets the limits to "none" and the priority to 0 but leaves the name alone, so the caller must
// set or keep the name itself.
void resetUser(userInfoEnt* user) {
    user->procJobLimit = kNoFloatLimit;
    user->maxJobs = INT_MAX;
    for (int& field : user->unused) {
        field = INT_MAX;
    }
    user->maxPendJobs = INT_MAX;
    user->maxPendSlots = INT_MAX;
    user->priority = 0;
}

void setUserValues(userInfoEnt* user, int maxJobs, int maxPendJobs, int maxPendSlots,
                   float procJobLimit, int priority) {
    user->maxJobs = maxJobs;
    user->maxPendJobs = maxPendJobs;
    user->maxPendSlots = maxPendSlots;
    user->procJobLimit = procJobLimit;
    user->priority = priority;
}

// Does nothing without an index, so callers need not ask whether index mode is on. The record is
// stored whether or not the entry is new.
void indexName(hTable* index, const char* name, void* record) {
    if (index != nullptr) {
        int isNew = 0;
        h_addEnt_(index, name, &isNew)->hData = record;
    }
}

// The user table's positions by name when the name index mode is off, so
// that a users file of many lines is read in time linear in its lines. It
// follows the table as addUser appends to it and is made again whenever the
// table changed otherwise.
struct UserPositions {
    // Holds positions, not addresses. emplace keeps the first position of a repeated name, which
    // is the one a scan from the front would find.
    std::unordered_map<std::string, int> byName;
    userInfoEnt** table = nullptr;
    int count = 0;
    const userInfoEnt* last = nullptr;
    std::string lastName;

    // A constant-time test that compares the array, the count and the last record. The name is
    // compared too because a table that was freed and refilled can get the same addresses back. A
    // change to an earlier record's name goes unnoticed, so such code must force a rebuild.
    bool follows() const {
        const userInfoEnt* end = numofusers > 0 ? userEntries[numofusers - 1] : nullptr;
        return table == userEntries && count == numofusers && last == end &&
               (end == nullptr || lastName == end->user);
    }
    // Call it after the record is in userEntries and in table order, because the running count
    // becomes the record's position and the array address is taken anew.
    void add(userInfoEnt* user) {
        byName.emplace(user->user, count++);
        table = userEntries;
        last = user;
        lastName = user->user;
    }
    void rebuild() {
        *this = UserPositions{};
        // Set before the loop so that an empty table also counts as followed and is not rebuilt at
        // each look-up.
        table = userEntries;
        for (int i = 0; i < numofusers; ++i) {
            add(userEntries[i]);
        }
    }
};
UserPositions userPositions;

// Finds a user through the index when there is one, else through the positions map. Null means
// that the name is in neither the index nor the table.
userInfoEnt* findUser(const char* name) {
    if (userNameIndex != nullptr) {
        hEnt* hit = h_getEnt_(userNameIndex, name);
        if (hit != nullptr) {
            return static_cast<userInfoEnt*>(hit->hData);
        }
        // With as many entries as users, the index is complete and the miss is final. With 3 users
        // in the table and 1 in the index, the scan below still has to run.
        if (userNameIndex->numEnts >= numofusers) {
            return nullptr;
        }
        for (int i = 0; i < numofusers; ++i) {
            if (strcmp(userEntries[i]->user, name) == 0) {
                // Users added before the index was switched on are not in it. Each one found by
                // scanning is entered, so the next look-up of that name is direct.
                indexName(userNameIndex, name, userEntries[i]);
                return userEntries[i];
            }
        }
        return nullptr;
    }
    // Must come before the look-up, since stored positions may refer to a table that has since
    // been freed or changed.
    if (!userPositions.follows()) {
        userPositions.rebuild();
    }
    auto found = userPositions.byName.find(name);
    return found != userPositions.byName.end() ? userEntries[found->second] : nullptr;
}

// Returns null when memory runs out. For the name indexes that amounts to having no index, and
// look-ups fall back to scanning.
hTable* newTable(int buckets) {
    auto* table = static_cast<hTable*>(calloc(1, sizeof(hTable)));
    if (table != nullptr) {
        h_initTab(table, buckets);
    }
    return table;
}

// The second argument decides what becomes of the values: H_KEEP_VALUES for records owned
// elsewhere, a free function for values the table owns. Clearing the pointer makes a second call
// do nothing.
void dropTable(hTable** table, void (*freeValue)(void*)) {
    if (*table != nullptr) {
        h_freeTabWith_(*table, freeValue);
        free(*table);
        *table = nullptr;
    }
}

// An index whose records are going is emptied with them, so that no look-up
// answers a freed record.
void emptyIndex(hTable* index) {
    if (index != nullptr) {
        h_freeTabWith_(index, H_KEEP_VALUES);
        // The table is made ready again at once, so index mode stays on and new records can be
        // entered.
        h_initTab(index, 43);
    }
}

void freeGroupLimits(void* value) {
    freeUserInfo_(static_cast<userInfoEnt*>(value));
}

// The group of a name in a table, by its index first where one exists: a
// miss in an index that holds every group is final.
groupConfEnt* findIn(groupConfEnt** table, int count, hTable* index, const char* name) {
    if (index != nullptr) {
        hEnt* hit = h_getEnt_(index, name);
        if (hit != nullptr) {
            return static_cast<groupConfEnt*>(hit->hData);
        }
        // The index may hold fewer groups than the table if it was created after some were added.
        // Only in that case is the scan below needed.
        if (index->numEnts >= count) {
            return nullptr;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (table[i] != nullptr && table[i]->group != nullptr &&
            strcmp(table[i]->group, name) == 0) {
            return table[i];
        }
    }
    return nullptr;
}

void freeWords(std::vector<char*>& words) {
    for (char* word : words) {
        free(word);
    }
    words.clear();
}

// Moves the strings into a heap array that the caller owns. If that fails, they are freed here.
// Either way the vector ends up empty, so no string is released twice. Callers pass at least one
// word, so the size is never zero.
char** toArray(std::vector<char*>& words, int* count) {
    auto* array = static_cast<char**>(malloc(words.size() * sizeof(char*)));
    if (array == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "expandGrp", "malloc",
                  static_cast<int>(words.size() * sizeof(char*)));
        freeWords(words);
        vyqerrno = 55;
        return nullptr;
    }
    memcpy(array, words.data(), words.size() * sizeof(char*));
    *count = static_cast<int>(words.size());
    words.clear();
    return array;
}

// The member text of a group or partition of the kind; null and false when the
// name is neither.
bool membersOf(const char* name, int kind, const char** members, bool* isPartition) {
    *isPartition = false;
    groupConfEnt* group = findGroup(name, kind);
    if (group != nullptr) {
        if (kind != 1) {
            vy_syslog(LOG_DEBUG3, "expandGrp: word <%s> is a GROUP", name);
        }
        // A group marked for lazy filling gets its members on first use. The list is read only
        // after the hook has run, because the hook may have set it.
        if ((group->memberList == nullptr || group->memberList[0] == '\0') &&
            (group->flags & GROUP_FLAG_LAZY_FILL) && groupFill != nullptr) {
            groupFill(group, 0, group->memberList);
        }
        *members = group->memberList;
        return true;
    }
    // Partitions are tried only for host kinds and only after the groups, so a host group hides a
    // partition of the same name.
    if (kind != 1) {
        hostPartition* part = findPartition(name);
        if (part != nullptr) {
            vy_syslog(LOG_DEBUG3, "expandGrp: word <%s> is a PARTITION", name);
            *members = part->members;
            *isPartition = true;
            return true;
        }
    }
    return false;
}

// ALL, FAILED and CYCLE each end the whole expansion: the group covers everything, memory ran out,
// or a group contains itself.
enum Expand { EXPANDED, ALL, FAILED, CYCLE };

// The members of a group, appended to the words; the path holds the groups
// being expanded.
Expand expandInto(const char* name, const char* members, int kind, std::vector<std::string>& path,
                  std::vector<char*>& words) {
    // Only a member text that is exactly "all" counts. In "u1 all" the word is treated like any
    // other member.
    if (members != nullptr && strcmp(members, "all") == 0) {
        return ALL;
    }
    path.push_back(name);
    for (const std::string& word : wordsOf_(members)) {
        // Longer words are cut to VY_MAX_GROUP_WORD - 1 characters, and the shortened form is used
        // for both the look-up and the result.
        std::string member = word.substr(0, VY_MAX_GROUP_WORD - 1);
        const char* subMembers = nullptr;
        bool isPartition = false;
        if (!membersOf(member.c_str(), kind, &subMembers, &isPartition)) {
            char* copy = strdup(member.c_str());
            if (copy == nullptr) {
                vyqerrno = 55;
                return FAILED;
            }
            words.push_back(copy);
            continue;
        }
        // Only groups still being expanded are on the path, so meeting one again is a true cycle.
        // A group reached by two branches is allowed and expanded twice: with a = "b c", b = "c"
        // and c = "u1", expanding a gives u1 u1.
        bool onPath = false;
        for (const std::string& seen : path) {
            onPath = onPath || seen == member;
        }
        if (onPath || path.size() >= static_cast<size_t>(kMaxGroupDepth)) {
            vy_syslog(LOG_ERR, "%s: group <%s> reaches itself through its members; not expanded",
                      "expandGrp", member.c_str());
            vyqerrno = 98;
            return CYCLE;
        }
        // A known group without a member text adds nothing. Its own name is not put in the result
        // either.
        if (subMembers == nullptr) {
            continue;
        }
        Expand sub = expandInto(member.c_str(), subMembers, kind, path, words);
        if (sub != EXPANDED) {
            return sub;
        }
    }
    // Skipped on the other results, which is harmless because the caller then abandons the
    // expansion and its path.
    path.pop_back();
    return EXPANDED;
}

// True only the first time a name is entered. A false answer is how the searches below notice a
// cycle.
bool markVisited(hTable* visited, const char* name) {
    int isNew = 0;
    h_addEnt_(visited, name, &isNew);
    return isNew != 0;
}

void unmarkVisited(hTable* visited, const char* name) {
    hEnt* ent = h_getEnt_(visited, name);
    if (ent != nullptr) {
        h_unlinkEnt_(visited, ent);
    }
}

// The caller's table of visited names, or a private one for the call.
struct Visited {
    // The private table is initialised only when none was given, and the destructor makes the same
    // distinction, so a caller's table is never freed here.
    explicit Visited(hTable* given) : table(given) {
        if (table == nullptr) {
            h_initTab(&own, 11);
            table = &own;
        }
    }
    ~Visited() {
        if (table == &own) {
            h_freeTabWith_(&own, H_KEEP_VALUES);
        }
    }
    // A copy's pointer would still refer to the table inside the original, so copying is ruled
    // out.
    Visited(const Visited&) = delete;
    Visited& operator=(const Visited&) = delete;
    hTable own{};
    hTable* table;
};

// Searches depth first for the word "all": 1 when found, 0 when not, -1 on a cycle or too deep a
// nesting. The first nonzero answer wins, so g = "all g" gives 1 while g = "g all" gives -1.
int reachesAll(const char* word, int kind, hTable* visited, int depth) {
    if (strcmp(word, "all") == 0) {
        return 1;
    }
    // An excluded word cannot bring in everyone, so the group behind it is not searched.
    if (word[0] == '~') {
        return 0;
    }
    groupConfEnt* group = findGroup(word, kind);
    if (group == nullptr) {
        return 0;
    }
    if (depth >= kMaxGroupDepth || !markVisited(visited, word)) {
        return -1;
    }
    int answer = 0;
    for (const std::string& member : wordsOf_(group->memberList)) {
        answer = reachesAll(member.c_str(), kind, visited, depth + 1);
        if (answer != 0) {
            return answer;
        }
    }
    // Taking the name off again leaves only the current path marked, so a group shared by two
    // branches is not mistaken for a cycle. On a nonzero answer the marks stay in the caller's
    // table.
    unmarkVisited(visited, word);
    return 0;
}

int reachesStar(const char* members, int kind, hTable* visited, int depth) {
    std::vector<std::string> words = wordsOf_(members);
    if (hasStarWord(members)) {
        return 1;
    }
    // A list made only of exclusions, such as "~u1 ~u2", means everyone else and counts as a star.
    // An empty list does not, which is why the flag starts false for it.
    bool allExcluded = !words.empty();
    for (const std::string& word : words) {
        allExcluded = allExcluded && word[0] == '~';
    }
    if (allExcluded) {
        return 1;
    }
    for (const std::string& word : words) {
        groupConfEnt* group = findGroup(word.c_str(), kind);
        if (group == nullptr) {
            continue;
        }
        // The mark goes on before the descent, so a group that leads back to itself ends with -1
        // instead of recursing further.
        if (depth >= kMaxGroupDepth || !markVisited(visited, word.c_str())) {
            return -1;
        }
        int answer = reachesStar(group->memberList, kind, visited, depth + 1);
        if (answer != 0) {
            return answer;
        }
        unmarkVisited(visited, word.c_str());
    }
    return 0;
}

// Whether the host groups named in the text reach "allremote"; a group
// already on the path adds nothing.
int hostGroupsReachAllremote(const char* members, std::vector<std::string>& path, bool direct) {
    for (const std::string& word : wordsOf_(members)) {
        // With direct set, the word counts wherever it stands, even in the text first passed in.
        // Without it, only the member lists of named groups count: "allremote h1" gives 1 and 0
        // respectively, while "g1" with g1 = "allremote" gives 1 both ways.
        if (direct && word == "allremote") {
            return 1;
        }
        groupConfEnt* group = findGroup(word.c_str(), 2);
        if (group == nullptr) {
            continue;
        }
        bool onPath = false;
        for (const std::string& seen : path) {
            onPath = onPath || seen == word;
        }
        // Unlike expandInto, a cycle is no error here. The group is passed over and the remaining
        // words are still searched.
        if (onPath || path.size() >= static_cast<size_t>(kMaxGroupDepth)) {
            continue;
        }
        if (!direct && hasAllremoteWord(group->memberList)) {
            return 1;
        }
        path.push_back(word);
        int answer = hostGroupsReachAllremote(group->memberList, path, direct);
        path.pop_back();
        if (answer != 0) {
            return answer;
        }
    }
    return 0;
}

// Compares whole words, so looking for "*" does not match "h*".
bool hasWord(const char* members, const char* wanted) {
    for (const std::string& word : wordsOf_(members)) {
        if (word == wanted) {
            return true;
        }
    }
    return false;
}

void freeShallowOrDeep(groupConfEnt* group, int deep) {
    if (group == nullptr) {
        return;
    }
    // Only the value 1 frees the contents. With any other value just the record goes, which is for
    // contents that something else still holds or has already freed.
    if (deep == 1) {
        freeGroupRecord(group);
    }
    free(group);
}

}  // namespace

void setGroupFillHook(groupFillFn fill) {
    groupFill = fill;
}

// Returns 1 when the user was added or replaced, else 0. The zero covers a null name, a kept
// duplicate and a failed allocation, and vyqerrno is 55 only for the last.
int addUser(const char* user, int maxJobs, int maxPendJobs, int maxPendSlots, const char* fileName,
            int replace, float procJobLimit, int priority) {
    static const char fn[] = "addUser";
    if (user == nullptr) {
        return 0;
    }
    userInfoEnt* found = findUser(user);
    if (found != nullptr) {
        if (!replace) {
            // Without a file name, a duplicate is passed over silently and vyqerrno stays as it
            // was.
            if (fileName != nullptr) {
                vy_syslog(LOG_ERR,
                          "%s: %s: User <%s> is multiply defined; retaining old definition", fn,
                          fileName, user);
                vyqerrno = 98;
            }
            return 0;
        }
        // The new name is copied before the old one is freed. A failure then leaves the old
        // definition whole, and the argument may even be the record's own name.
        char* name = strdup(user);
        if (name == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "malloc",
                      static_cast<int>(strlen(user) + 1));
            vyqerrno = 55;
            return 0;
        }
        free(found->user);
        // The record is refilled in place. Its address, position and name stay the same, so the
        // index and the positions map remain valid.
        resetUser(found);
        found->user = name;
        setUserValues(found, maxJobs, maxPendJobs, maxPendSlots, procJobLimit, priority);
        return 1;
    }
    // Whether the positions stand for the table before it grows.
    bool followed = userPositions.follows();
    if (numofusers >= usersCapacity) {
        // The capacity goes 5, 10, 20 and so on, which keeps the copying linear overall. If
        // realloc fails, the old array and its users are untouched.
        int capacity = usersCapacity == 0 ? 5 : usersCapacity * 2;
        size_t bytes = static_cast<size_t>(capacity) * sizeof(userInfoEnt*);
        auto* grown = static_cast<userInfoEnt**>(realloc(userEntries, bytes));
        if (grown == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "myrealloc", static_cast<int>(bytes));
            vyqerrno = 55;
            return 0;
        }
        userEntries = grown;
        usersCapacity = capacity;
    }
    auto* entry = static_cast<userInfoEnt*>(calloc(1, sizeof(userInfoEnt)));
    if (entry == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "malloc",
                  static_cast<int>(sizeof(userInfoEnt)));
        vyqerrno = 55;
        return 0;
    }
    resetUser(entry);
    entry->user = strdup(user);
    if (entry->user == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "malloc",
                  static_cast<int>(strlen(user) + 1));
        free(entry);
        vyqerrno = 55;
        return 0;
    }
    setUserValues(entry, maxJobs, maxPendJobs, maxPendSlots, procJobLimit, priority);
    userEntries[numofusers++] = entry;
    // The test was made before the growth because realloc may move the array, after which
    // follows() would say no. If the map was already out of step, it is left for findUser to
    // rebuild.
    if (followed) {
        userPositions.add(entry);
    }
    indexName(userNameIndex, user, entry);
    return 1;
}

// Records the limits of a user group, overwriting those of a known one. Nothing is returned: when
// memory runs out, the group is logged and left without a record.
void addGroupInfo(const char* group, int maxJobs, int maxPendJobs, int maxPendSlots, int priority,
                  float procJobLimit) {
    if (group == nullptr) {
        return;
    }
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG2,
                  "%s: Keep record for user group %s maxJobs=%d pJobLimit=%f maxPendJobs=%d "
                  "maxPendSlots=%d priority=%d",
                  "addGroupInfo", group, maxJobs, procJobLimit, maxPendJobs, maxPendSlots,
                  priority);
    }
    if (uGroupDataTab == nullptr) {
        uGroupDataTab = newTable(43);
        if (uGroupDataTab == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "addGroupInfo", "calloc",
                      static_cast<int>(sizeof(hTable)));
            return;
        }
    }
    hEnt* ent = h_getEnt_(uGroupDataTab, group);
    userInfoEnt* limits = ent != nullptr ? static_cast<userInfoEnt*>(ent->hData) : nullptr;
    if (limits == nullptr) {
        limits = static_cast<userInfoEnt*>(calloc(1, sizeof(userInfoEnt)));
        // The name stays null when the record could not be allocated, so the single test below
        // covers both failures.
        char* name = limits != nullptr ? strdup(group) : nullptr;
        if (name == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "addGroupInfo", "calloc",
                      static_cast<int>(sizeof(userInfoEnt)));
            free(limits);
            return;
        }
        limits->user = name;
        int isNew = 0;
        h_addEnt_(uGroupDataTab, group, &isNew)->hData = limits;
    }
    setUserValues(limits, maxJobs, maxPendJobs, maxPendSlots, procJobLimit, priority);
}

// Makes an empty group record and places it in the table. It does not look for an existing group
// of that name, so callers needing unique names must search first. A full table gives null without
// a message.
groupConfEnt* addGroup(groupConfEnt** table, const char* name, int* count, int beforeLast) {
    static const char fn[] = "addGroup";
    if (table == nullptr || count == nullptr || name == nullptr || *count >= MAX_GROUPS) {
        return nullptr;
    }
    auto* group = static_cast<groupConfEnt*>(malloc(sizeof(groupConfEnt)));
    if (group == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", fn, "malloc",
                  static_cast<int>(sizeof(groupConfEnt)));
        vyqerrno = 55;
        return nullptr;
    }
    initGroupRecord(group);
    group->group = strdup(name);
    if (group->group == nullptr) {
        free(group);
        vyqerrno = 55;
        return nullptr;
    }
    // The table's address decides which index is fed. A group put into any other array is not
    // indexed.
    if (table == usergroups && ugNameIndex != nullptr) {
        indexName(ugNameIndex, name, group);
        group->flags = (group->flags | GROUP_FLAG_UG_INDEXED | GROUP_FLAG_UG_INDEXED2) &
                       ~GROUP_FLAG_NOT_SHARE_GROUP;
    } else if (table == hostgroups && hostGroupIndex != nullptr) {
        indexName(hostGroupIndex, name, group);
        group->flags |= GROUP_FLAG_HG_INDEXED;
    }
    int at = *count;
    // The last group moves up one slot and the new one takes its place: adding c to [a, b] gives
    // [a, c, b]. The limit test above guarantees the extra slot, and the indexes hold record
    // addresses, so the move does not disturb them.
    if (beforeLast && at > 0) {
        table[at] = table[at - 1];
        --at;
    }
    table[at] = group;
    ++*count;
    return group;
}

// Kind 1 searches the user groups. Every other kind searches the host groups.
groupConfEnt* findGroup(const char* name, int kind) {
    if (name == nullptr) {
        return nullptr;
    }
    if (kind == 1) {
        return findIn(usergroups, numofugroups, ugNameIndex, name);
    }
    return findIn(hostgroups, numofhgroups, hostGroupIndex, name);
}

hostPartition* findPartition(const char* name) {
    for (int i = 0; name != nullptr && i < numofHostPartitions; ++i) {
        if (strcmp(hostPartitions[i].name, name) == 0) {
            return &hostPartitions[i];
        }
    }
    return nullptr;
}

// Returns a heap array of heap strings, both for the caller to free. After a null result, the
// count is 0 for an expansion without words and -1 for a cycle. Otherwise it is left unchanged, so
// set it before the call.
char** expandGrp(const char* name, int* count, int kind) {
    if (name == nullptr || count == nullptr) {
        return nullptr;
    }
    const char* members = nullptr;
    bool isPartition = false;
    std::vector<char*> words;
    // A name that is neither group nor partition stands for itself: an unknown "u9" gives one
    // word, "u9".
    if (!membersOf(name, kind, &members, &isPartition)) {
        char* copy = strdup(name);
        if (copy == nullptr) {
            vyqerrno = 55;
            return nullptr;
        }
        words.push_back(copy);
        return toArray(words, count);
    }
    if (members == nullptr || (isPartition && members[0] == '\0')) {
        return nullptr;
    }
    std::vector<std::string> path;
    switch (expandInto(name, members, kind, path, words)) {
        // Words collected so far are dropped, since "all" covers them: g = "u1 g2" with g2 = "all"
        // gives just "all".
        case ALL: {
            freeWords(words);
            char* all = strdup("all");
            if (all == nullptr) {
                vyqerrno = 55;
                return nullptr;
            }
            words.push_back(all);
            return toArray(words, count);
        }
        case FAILED:
            freeWords(words);
            return nullptr;
        case CYCLE:
            freeWords(words);
            *count = -1;
            return nullptr;
        case EXPANDED:
            break;
    }
    if (words.empty()) {
        *count = 0;
        return nullptr;
    }
    return toArray(words, count);
}

// A table passed in should hold only the names on the caller's own path, because any group already
// in it is answered with -1. Pass null to start afresh.
int groupReachesAll(const char* word, int kind, hTable* visited) {
    if (word == nullptr) {
        return 0;
    }
    Visited names(visited);
    return reachesAll(word, kind, names.table, 0);
}

int groupReachesStar(const char* members, int kind, hTable* visited) {
    if (members == nullptr) {
        return 0;
    }
    Visited names(visited);
    return reachesStar(members, kind, names.table, 0);
}

int groupReachesAllremote(const char* members, int kind) {
    if (kind != 2) {
        return 0;
    }
    std::vector<std::string> path;
    return hostGroupsReachAllremote(members, path, true);
}

int hostGroupReachesAllremote(const char* members) {
    std::vector<std::string> path;
    return hostGroupsReachAllremote(members, path, false);
}

int hasStarWord(const char* members) {
    return hasWord(members, "*") ? 1 : 0;
}

int hasAllremoteWord(const char* members) {
    return hasWord(members, "allremote") ? 1 : 0;
}

// Returns the number of words and hands over an array of copies. Zero with a null array means
// either no words or no memory, and only the latter sets vyqerrno to 55.
int Str2ArrayList(const char* text, char*** array) {
    if (array == nullptr) {
        return 0;
    }
    *array = nullptr;
    std::vector<std::string> words;
    if (text != nullptr) {
        // Split at blanks only, as the readers write their lists.
        const char* p = text;
        for (;;) {
            // Runs of blanks count as one, so "a  b " gives two words. A tab is not a separator
            // and stays inside its word.
            p += strspn(p, " ");
            if (*p == '\0') {
                break;
            }
            size_t n = strcspn(p, " ");
            words.emplace_back(p, n);
            p += n;
        }
    }
    if (words.empty()) {
        return 0;
    }
    auto* copies = static_cast<char**>(calloc(words.size(), sizeof(char*)));
    if (copies == nullptr) {
        vyqerrno = 55;
        return 0;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        copies[i] = strdup(words[i].c_str());
        if (copies[i] == nullptr) {
            // Frees the copies made so far, so the caller never gets a partly filled array.
            for (size_t k = 0; k < i; ++k) {
                free(copies[k]);
            }
            free(copies);
            vyqerrno = 55;
            return 0;
        }
    }
    *array = copies;
    return static_cast<int>(words.size());
}

char* splitBracketList(const char* text, int factor) {
    (void)factor;
    if (text == nullptr) {
        return nullptr;
    }
    // Only the first "[" and the first "]" after it are used. Later brackets stay in the suffix
    // unchanged. Without such a pair the result is null.
    const char* open = strchr(text, '[');
    const char* close = open != nullptr ? strchr(open, ']') : nullptr;
    if (close == nullptr) {
        return nullptr;
    }
    std::string prefix(text, open);
    std::string inside(open + 1, close);
    std::string suffix(close + 1);
    std::string result;
    size_t start = 0;
    // For "h[1,3-5]x" the first turn takes "1" and moves the start to 2, and the second takes
    // "3-5", giving " h[1]x h[3-5]x" with a leading blank. Ranges are not expanded. Empty pieces
    // are skipped, so "h[]" gives an empty string.
    for (;;) {
        size_t comma = inside.find(',', start);
        std::string piece =
            inside.substr(start, comma == std::string::npos ? comma : comma - start);
        if (!piece.empty()) {
            result += " " + prefix + "[" + piece + "]" + suffix;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return strdup(result.c_str());
}

int isHostPattern(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    const char* open = strchr(name, '[');
    // The closing bracket is looked for after the opening one, so "h]1[" is no pattern.
    return strchr(name, '*') != nullptr || (open != nullptr && strchr(open, ']') != nullptr);
}

// Appends a word to a heap list in which each word is followed by a blank, unless the word is
// already there. The caller's pointer and capacity are updated, so earlier copies of the pointer
// must not be used after the call.
char* putIntoList(char** list, int* capacity, const char* word, const char* context) {
    if (list == nullptr) {
        return nullptr;
    }
    if (word == nullptr) {
        return *list;
    }
    if (*list != nullptr && hasWord(*list, word)) {
        vy_syslog(LOG_ERR, "%s: %s is repeatedly specified %s; ignoring", "putIntoList", word,
                  context != nullptr ? context : "");
        return *list;
    }
    size_t used = *list != nullptr ? strlen(*list) : 0;
    // The 2 is for the trailing blank and the terminator. With 60 characters in use, a capacity of
    // 64 and a word of 5, the need is 67 and the buffer doubles to 128.
    size_t need = used + strlen(word) + 2;
    size_t cap = capacity != nullptr && *capacity > 0 ? static_cast<size_t>(*capacity) : 0;
    if (*list == nullptr || need >= cap) {
        size_t grown = cap > 0 ? cap : 64;
        while (need >= grown) {
            grown *= 2;
        }
        char* bigger = static_cast<char*>(realloc(*list, grown));
        if (bigger == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "putIntoList", "myrealloc",
                      static_cast<int>(grown));
            // The whole list is given up here, not just the new word. The caller's pointer becomes
            // null, so it cannot refer to freed memory.
            free(*list);
            *list = nullptr;
            vyqerrno = 55;
            return nullptr;
        }
        if (*list == nullptr) {
            // A fresh block has no terminator yet, and strcat needs one to find the end.
            bigger[0] = '\0';
        }
        *list = bigger;
        if (capacity != nullptr) {
            *capacity = static_cast<int>(grown);
        }
    }
    strcat(*list, word);
    strcat(*list, " ");
    return *list;
}

// The text must be null or a heap block, and the result replaces it. The addition must not lie
// inside the text, because realloc may move the block before it is copied. On failure the old text
// comes back unchanged, with vyqerrno 55 as the sign.
char* mycat(char* text, const char* addition, const char* caller) {
    if (addition == nullptr) {
        return text;
    }
    size_t used = text != nullptr ? strlen(text) : 0;
    char* grown = static_cast<char*>(realloc(text, used + strlen(addition) + 1));
    if (grown == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", caller != nullptr ? caller : "", "mycat");
        vyqerrno = 55;
        return text;
    }
    strcpy(grown + used, addition);
    return grown;
}

int setDefaultUser(void) {
    if (usersConf != nullptr) {
        // This order matters. The names in usersConf are shared with the user table, so they are
        // freed here once and the table is then released without its contents.
        freeUsersConf(usersConf, 1);
    } else {
        usersConf = static_cast<usersFileConf*>(calloc(1, sizeof(usersFileConf)));
        if (usersConf == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "handleUserMem", "malloc",
                      static_cast<int>(sizeof(usersFileConf)));
            vyqerrno = 97;
            return -1;
        }
    }
    freeUserTables(0);
    if (!addUser("default", INT_MAX, INT_MAX, INT_MAX, "setDefaultUser", 1, kNoFloatLimit, 0)) {
        return 0;
    }
    size_t bytes = static_cast<size_t>(numofusers) * sizeof(userInfoEnt);
    auto* copies = static_cast<userInfoEnt*>(malloc(bytes));
    if (copies == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "setDefaultUser", "malloc",
                  static_cast<int>(bytes));
        // No copy shares the names yet, so this time the tables must free them too.
        freeUserTables(1);
        freeUsersConf(usersConf, 1);
        vyqerrno = 97;
        return -1;
    }
    for (int i = 0; i < numofusers; ++i) {
        // Copies the structure, not the name. Both tables now point at the same string, and only
        // one of them may free it.
        copies[i] = *userEntries[i];
    }
    usersConf->users = copies;
    usersConf->numUsers = numofusers;
    return 0;
}

// Releases the user groups, users, user pointers and user maps, with their strings only when deep
// is 1. The host groups and the group limits are not touched.
void freeUserTables(int deep) {
    // The indexes are emptied first because they point at the records freed below.
    emptyIndex(ugNameIndex);
    emptyIndex(userNameIndex);
    for (int i = 0; i < numofugroups; ++i) {
        freeShallowOrDeep(usergroups[i], deep);
        usergroups[i] = nullptr;
    }
    numofugroups = 0;
    for (int i = 0; i < numofusers; ++i) {
        if (deep == 1) {
            freeUserInfo_(userEntries[i]);
        } else {
            free(userEntries[i]);
        }
    }
    free(userEntries);
    userEntries = nullptr;
    numofusers = 0;
    // Zeroed together with the array, so the next addUser allocates a new one.
    usersCapacity = 0;
    for (int i = 0; deep == 1 && i < numofUserPointers; ++i) {
        free(userPointers[i].name);
    }
    free(userPointers);
    userPointers = nullptr;
    numofUserPointers = 0;
    for (int i = 0; deep == 1 && i < numofUserMaps; ++i) {
        free(userMaps[i].local);
        free(userMaps[i].remote);
        free(userMaps[i].direction);
    }
    free(userMaps);
    userMaps = nullptr;
    numofUserMaps = 0;
}

// Frees what the structure holds but not the structure, which is cleared for reuse. Its arrays
// hold records, not pointers to them, so only the contents of each record are freed before the
// array goes.
void freeUsersConf(usersFileConf* conf, int deep) {
    if (conf == nullptr) {
        return;
    }
    for (int i = 0; deep == 1 && i < conf->numUgroups; ++i) {
        freeGroupRecord(&conf->ugroups[i]);
    }
    for (int i = 0; deep == 1 && i < conf->numUsers; ++i) {
        free(conf->users[i].user);
    }
    for (int i = 0; deep == 1 && i < conf->numPointers; ++i) {
        free(conf->pointers[i].name);
    }
    for (int i = 0; deep == 1 && i < conf->numUserMaps; ++i) {
        free(conf->userMaps[i].local);
        free(conf->userMaps[i].remote);
        free(conf->userMaps[i].direction);
    }
    free(conf->ugroups);
    free(conf->users);
    free(conf->pointers);
    free(conf->userMaps);
    *conf = usersFileConf{};
}

// Overwrites without freeing, so it suits raw memory. On a filled record the old strings would be
// lost.
void initGroupRecord(groupConfEnt* group) {
    if (group != nullptr) {
        *group = groupConfEnt{};
    }
}

// Frees the contents but not the record, which may be an element of an array. Pointers and counts
// are cleared so that nothing refers to freed memory.
void freeGroupRecord(groupConfEnt* group) {
    if (group == nullptr) {
        return;
    }
    for (char** text : {&group->group, &group->memberList, &group->adminList, &group->memberExpr,
                        &group->negList}) {
        free(*text);
        *text = nullptr;
    }
    // The expressions are the compile hook's, and go back to it.
    releaseRegexValue(group->pattern);
    releaseRegexValue(group->negPattern);
    group->pattern = nullptr;
    group->negPattern = nullptr;
    for (int i = 0; i < group->numShares; ++i) {
        free(group->shares[i].name);
    }
    free(group->shares);
    group->shares = nullptr;
    group->numShares = 0;
    for (int i = 0; i < group->numTexts; ++i) {
        free(group->texts[i]);
    }
    free(group->texts);
    group->texts = nullptr;
    group->numTexts = 0;
}

void freePartitionRecord(hostPartition* partition) {
    if (partition == nullptr) {
        return;
    }
    free(partition->members);
    for (int i = 0; i < partition->numShares; ++i) {
        free(partition->shares[i].name);
    }
    free(partition->shares);
    free(partition->hostSpec);
    partition->members = partition->hostSpec = nullptr;
    partition->shares = nullptr;
    partition->numShares = 0;
}

// Frees the record as well as the name, so it suits records allocated one by one, not the elements
// of usersConf->users.
void freeUserInfo_(userInfoEnt* user) {
    if (user != nullptr) {
        free(user->user);
        free(user);
    }
}

void setMemberRecheckSwitch(int on) {
    memberRecheck = on;
}

int getMemberRecheckSwitch(void) {
    return memberRecheck;
}

// Does nothing when the mode is already on, and rebuild is then ignored. The indexes start empty:
// records already in the tables are still found, because look-ups scan while an index has fewer
// entries than its table.
void nameIndexOn(int rebuild) {
    if (nameIndexIsOn()) {
        return;
    }
    userNameIndex = newTable(43);
    hostGroupIndexOn();
    hostNameIndex = newTable(43);
    groupSectionNames[0] = newTable(43);
    groupSectionNames[1] = newTable(43);
    if (rebuild) {
        // Drops the old group limits with their records. Without rebuild, limits gathered earlier
        // are kept.
        dropTable(&uGroupDataTab, &freeGroupLimits);
    }
    if (uGroupDataTab == nullptr) {
        uGroupDataTab = newTable(43);
    }
}

// Can be called on its own, to index host groups without switching on the other indexes. An
// existing index is kept.
void hostGroupIndexOn(void) {
    if (hostGroupIndex == nullptr) {
        hostGroupIndex = newTable(43);
    }
}

// Users and host groups outlive their indexes, while the values of the other three tables are
// freed. The group limits and ugNameIndex stay, and user look-ups go back to the positions map.
void nameIndexOff(void) {
    dropTable(&userNameIndex, H_KEEP_VALUES);
    dropTable(&hostGroupIndex, H_KEEP_VALUES);
    dropTable(&hostNameIndex, &free);
    dropTable(&groupSectionNames[0], &free);
    dropTable(&groupSectionNames[1], &free);
}

int nameIndexIsOn(void) {
    // The user index alone stands for the mode, so a host group index on its own does not count as
    // on.
    return userNameIndex != nullptr ? 1 : 0;
}
