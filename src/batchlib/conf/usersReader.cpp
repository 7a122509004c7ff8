// The users file reader: its frame, the User and the UserMap sections.
#include "batchlib/conf/usersReader.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/funcProfile.h"
#include "batchlib/base/sectionFile.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/conf/groupMembers.h"
#include "batchlib/conf/groupSections.h"
#include "batchlib/conf/hostsReader.h"
#include "batchlib/conf/readerFrame.h"
#include "batchlib/conf/valueChecks.h"

namespace {

// Turns the sections of a users file into shared tables and then into one result record.
// vyq_readuser_ex clears the tables, walks the Begin lines and hands each section to do_Users,
// do_Groups or do_UserMapping, which fill userEntries, usergroups and userMaps. Once the last
// section is read, the table records are copied into the arrays of usersConf, while their texts
// stay shared, so the two must be freed as a pair. vyqerrno carries the outcome upwards: 55 and 98
// come from the sections, and failRead turns a broken read into 97.
const char kReader[] = "vyq_readuser";
// INT_MAX has no exact float, so the no-limit mark is 2 to the power 31. A JL/P of 2147483647
// passes the range check in userLimits as a double, then rounds to this same float.
constexpr float kNoFloatLimit = 2147483648.0f;
// Measured after a trailing "@" is taken off, so 511 characters plus "@" still fit.
constexpr size_t kMaxUserName = 511;

// The key table of one section. setKeyIndexes_ matches the rows to the keyword line,
// fillKeyValues_ loads them from each data line, and the destructor frees the values on every way
// out of the section. The rows are handed out by raw pointer, so none may be added after
// construction.
struct Columns {
    std::vector<keywordRow> rows;
    explicit Columns(std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            rows.push_back(keywordRow{key, nullptr, -1});
        }
        // The row with the null key ends the table; the functions that take rows.data() get no
        // count.
        rows.push_back(keywordRow{nullptr, nullptr, -1});
    }
    ~Columns() { freeKeyValues_(rows.data()); }
    // A copy would hold the same val pointers, and both destructors would free them.
    Columns(const Columns&) = delete;
    Columns& operator=(const Columns&) = delete;
    // The key is the place of the name in the constructor's list, and it is not range checked.
    int position(int key) const { return rows[static_cast<size_t>(key)].position; }
    // Null when the column is absent or empty.
    const char* val(int key) const {
        const keywordRow& r = rows[static_cast<size_t>(key)];
        return r.position >= 0 && r.val != nullptr && r.val[0] != '\0' ? r.val : nullptr;
    }
};

// Indexes into the Columns list of do_Users, so both must keep the same order: U_PRIORITY is 5
// because "PRIORITY" is the sixth name there.
enum { U_NAME, U_MAX_JOBS, U_JLP, U_PEND_JOBS, U_PEND_SLOTS, U_PRIORITY };

// The values a User line gets for columns it leaves out or empty.
struct UserLimits {
    int maxJobs = INT_MAX;
    float procJobLimit = kNoFloatLimit;
    int maxPendJobs = INT_MAX;
    int maxPendSlots = INT_MAX;
    int priority = 0;
};

// The limits of a User line; each refused value is logged (98) and unset.
UserLimits userLimits(const Columns& cols, const char* fn, const char* file, int at) {
    UserLimits limits;
    // The format is passed in as a variable, hence the silenced warning below. Each one must take
    // function, file, line, value and key, in that order.
    auto invalid = [&](const char* format, int key, const char* name) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The value is not null here, as each call follows a test of the same column.
        vy_syslog(LOG_ERR, format, fn, file, at, cols.val(key), name);
#pragma GCC diagnostic pop
        vyqerrno = 98;
    };
    if (const char* v = cols.val(U_MAX_JOBS);
        v != nullptr && !intStrBetween(v, -1, INT_MAX, &limits.maxJobs)) {
        // Set again so that a refused value means no limit, whatever the failed parse left in the
        // field.
        limits.maxJobs = INT_MAX;
        invalid("%s: File %s at line %d: Invalid value <%s> for key <%s>; ignored.", U_MAX_JOBS,
                "MAX_JOBS");
    }
    if (const char* v = cols.val(U_JLP); v != nullptr) {
        char* end = nullptr;
        double number = strtod(v, &end);
        // Refuses text without a number, trailing text as in "2.5x", and values out of range. The
        // comparisons are negated so that "nan", which strtod accepts and which compares false
        // with everything, is refused too.
        if (end == v || *end != '\0' || !(number > -1) || !(number < 2147483648.0)) {
            invalid("%s: File %s at line %d: Invalid value <%s> for key %s; ignored.", U_JLP,
                    "JL/P");
        } else {
            limits.procJobLimit = static_cast<float>(number);
        }
    }
    if (const char* v = cols.val(U_PEND_JOBS);
        v != nullptr && !intStrBetween(v, -1, INT_MAX, &limits.maxPendJobs)) {
        limits.maxPendJobs = INT_MAX;
        invalid("%s: File %s at line %d: Invalid value <%s> for key %s; ignored.", U_PEND_JOBS,
                "MAX_PEND_JOBS");
    }
    if (const char* v = cols.val(U_PEND_SLOTS);
        v != nullptr && !intStrBetween(v, -1, INT_MAX, &limits.maxPendSlots)) {
        limits.maxPendSlots = INT_MAX;
        invalid("%s: File %s at line %d: Invalid value <%s> for key %s; ignored.", U_PEND_SLOTS,
                "MAX_PEND_SLOTS");
    }
    // The bounds themselves are not accepted: the message gives the range as 0 to INT_MAX - 1.
    if (const char* v = cols.val(U_PRIORITY);
        v != nullptr && !intStrBetween(v, -1, INT_MAX, &limits.priority)) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: The value (<%s>) for key %s must be an integer between "
                  "0 and %d. Ignoring key...",
                  fn, file, at, v, "PRIORITY", INT_MAX - 1);
        vyqerrno = 98;
        // A refused priority becomes INT_MAX, whereas an absent one keeps the default of 0.
        limits.priority = INT_MAX;
    }
    return limits;
}

// False only when addUser fails with vyqerrno 55, which must end the section. After a failure with
// another code, such as 98, the result is true and the caller goes on with the next name.
bool addUserWith(const char* name, const UserLimits& l, const char* file) {
    return addUser(name, l.maxJobs, l.maxPendJobs, l.maxPendSlots, file, 1, l.procJobLimit,
                   l.priority) != 0 ||
           vyqerrno != 55;
}

// Empties the group-name index the read made.
void dropGroupIndex() {
    // The test lets this run when no index was made yet, as on the first read.
    if (ugNameIndex != nullptr) {
        h_freeTabWith_(ugNameIndex, H_KEEP_VALUES);
        // The table record itself came from calloc in vyq_readuser_ex, so it is freed apart from
        // its contents.
        free(ugNameIndex);
        ugNameIndex = nullptr;
    }
}

// Gives up the whole read. vyqerrno is set last, so the caller sees 97 even when a section stopped
// with 55.
usersFileConf* failRead() {
    // The result shares the tables' texts: the tables free them.
    freeUsersConf(usersConf, 0);
    // The flags are the reverse of those at the start of a read: here the tables free the texts
    // and the result does not. Changing only one of the two calls would free the texts twice or
    // not at all.
    freeUserTables(1);
    dropGroupIndex();
    vyqerrno = 97;
    return nullptr;
}

// Why the section cannot be read, after its file and line; the section is
// skipped (vyqerrno 98) and 0 returned for the caller to pass on.
int skipSection(confHandle* handle, const char* fn, const char* file, int* lineNum,
                const char* section, const char* why) {
    // Logged before the skip, which takes the line number by pointer and can move it on.
    vy_syslog(LOG_ERR, "%s: File %s at line %d: %s; ignoring section", fn, file, *lineNum, why);
    doSkipSection_conf(handle, lineNum, file, section);
    vyqerrno = 98;
    return 0;
}

// A line whose values do not match the section's keys is ignored.
void refuseValues(const char* fn, const char* file, int lineNum, const char* section) {
    vy_syslog(LOG_ERR,
              "%s: File %s at line %d: Values do not match keys in %s section; ignoring line", fn,
              file, lineNum, section);
    vyqerrno = 98;
}

}  // namespace

// Each data line passes the same steps: split off "@", check length and repetition, find out
// whether the name is a group, read the limits, then add either one entry or one per group member.
// With options 0 no name is looked up in the system; bits 0x2 and 0x8 send every line through
// expandGrp. A bad line is ignored with vyqerrno 98, so a return of 1 can still come with a
// warning.
int do_Users(confHandle* handle, const char* fileName, int* lineNum, int options) {
    static const char fn[] = "do_Users";
    static const char kSection[] = "user";
    const char* file = fileName != nullptr ? fileName : "";
    char* line = verticalSectionHeader(handle, fn, file, lineNum, kSection);
    if (line == nullptr) {
        return 0;
    }
    Columns cols{"USER_NAME", "MAX_JOBS", "JL/P", "MAX_PEND_JOBS", "MAX_PEND_SLOTS", "PRIORITY"};
    if (!setKeyIndexes_(cols.rows.data(), line, 0)) {
        return skipSection(handle, fn, file, lineNum, kSection,
                           "Keyword line format error for User section");
    }
    // Only the name column is required; the limits of missing columns keep their defaults.
    if (cols.position(U_NAME) < 0) {
        return skipSection(handle, fn, file, lineNum, kSection,
                           "User name required for User section");
    }
    // Holds the names as written, to find repeated lines.
    NameSet seen(32);
    // Holds the names that got an entry of their own, so that a group expanded further down does
    // not replace their limits.
    NameSet individual(16);
    while ((line = getNextLine_conf(handle, lineNum, 1)) != nullptr) {
        if (isSectionEnd_(line, file, lineNum, kSection)) {
            return 1;
        }
        if (fillKeyValues_(cols.rows.data(), line) < 0) {
            refuseValues(fn, file, *lineNum, "User");
            continue;
        }
        const int at = *lineNum;
        const std::string written = cols.val(U_NAME) != nullptr ? cols.val(U_NAME) : "";
        std::string name = written;
        // "dev@" becomes "dev" with hadAt set, while a lone "@" stays a name.
        bool hadAt = name.size() >= 2 && name.back() == '@';
        if (hadAt) {
            name.pop_back();
        }
        if (name.size() > kMaxUserName) {
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: The user name <%s> cannot be longer than %d "
                      "characters. Ignoring line.",
                      fn, file, at, name.c_str(), static_cast<int>(kMaxUserName));
            vyqerrno = 98;
            continue;
        }
        // Compares the written form, so "dev" and "dev@" may both appear. Of two equal names the
        // first line counts.
        if (!seen.add(written.c_str())) {
            vy_syslog(LOG_ERR,
                      "%s: File %s at line %d: User name <%s> cannot be specified more than once; "
                      "ignoring line.",
                      fn, file, at, written.c_str());
            vyqerrno = 98;
            continue;
        }
        // A trailing "/" marks a Unix group: "dev/" is looked up as group "dev" and not as a user.
        // The name keeps its slash in findGroup and in the entry.
        bool slash = name.size() >= 2 && name.back() == '/';
        std::string osName = slash ? name.substr(0, name.size() - 1) : name;
        // A name that is already a user group needs no system lookup.
        bool isUserGroup = findGroup(name.c_str(), 1) != nullptr;
        if (options != 0 && !isUserGroup) {
            struct group* osGroup = nullptr;
            bool known = false;
            // Without the slash a user account comes before a Unix group of the same name, and
            // "default" is accepted without any lookup.
            if (slash) {
                osGroup = getgrnamCached(osName.c_str());
            } else if (name == "default" || getpwvyruserEnh(name.c_str()) != nullptr) {
                known = true;
            } else {
                osGroup = getgrnamCached(name.c_str());
            }
            // Only a warning: the line goes on and its limits are still used.
            if (!known && osGroup == nullptr) {
                vy_syslog(LOG_WARNING,
                          "%s: File %s at line %d: Unknown user <%s>; Maybe a windows user or of "
                          "another domain.",
                          fn, file, at, name.c_str());
                vyqerrno = 98;
            } else if (osGroup != nullptr && (options & (0x1 | 0x2 | 0x8)) != 0) {
                if (addUnixGrp(osGroup, name.c_str(), file, at, " in User section", 0) == nullptr) {
                    // Out of memory ends the section; any other failure means the group gave no
                    // users, and only this line is dropped.
                    if (vyqerrno == 55) {
                        return 0;
                    }
                    vy_syslog(LOG_WARNING,
                              "%s: File %s at line %d: No valid users defined in Unix group <%s>; "
                              "ignored",
                              fn, file, at, name.c_str());
                    vyqerrno = 98;
                    continue;
                }
                // The Unix group now counts as a user group, so "dev@" is expanded below just like
                // a configured one.
                isUserGroup = true;
            }
        }
        const bool keepAt = (options & (0x2 | 0x8)) == 0;
        // Read only now, so that a line already dropped logs nothing about its limits.
        UserLimits limits = userLimits(cols, fn, file, at);
        // With options 0x1, "dev" is one entry and "dev@" is expanded if dev is a group. With 0x2
        // or 0x8 both go on to expandGrp.
        bool expand = (hadAt && isUserGroup) || (options & (0x2 | 0x8)) != 0;
        if (!expand) {
            // Puts the "@" back when the name turned out not to be a group, so "bob@" is entered
            // as written.
            std::string entry = hadAt && keepAt ? name + "@" : name;
            individual.add(entry.c_str());
            if (!addUserWith(entry.c_str(), limits, file)) {
                return 0;
            }
            continue;
        }
        std::string groupName = name;
        int count = 0;
        // The array belongs to this function and must go back through freeNameArray with its
        // count.
        char** members = expandGrp(groupName.c_str(), &count, 1);
        if (members == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", file, "expandGrp");
            return 0;
        }
        bool ok = true;
        // A first member of "all" is handled as a group without members: neither users nor group
        // limits are entered.
        if (count > 0 && strcmp(members[0], "all") == 0) {
            vy_syslog(LOG_ERR, "%s: File %s at line %d: user group <%s> with no members is ignored",
                      fn, file, at, groupName.c_str());
            vyqerrno = 98;
        } else if (options & 0x8) {
            // Bit 0x8 keeps a group as a single entry and comes before 0x2 when both are set. The
            // "@" is kept only for a known group.
            std::string entry = hadAt && isUserGroup ? name + "@" : name;
            ok = addUserWith(entry.c_str(), limits, file);
        } else {
            // Each member gets the group's limits unless a line above named it. If ann has
            // MAX_JOBS 5 and a later "dev@" with 2 covers ann and bob, ann keeps 5 and bob gets 2.
            // The loop stops at the first memory failure.
            for (int i = 0; ok && i < count; ++i) {
                if (!individual.has(members[i])) {
                    ok = addUserWith(members[i], limits, file);
                }
            }
            // Takes the priority before the JL/P limit, the reverse of addUser. Both are numbers,
            // so a swap would still compile.
            addGroupInfo(groupName.c_str(), limits.maxJobs, limits.maxPendJobs, limits.maxPendSlots,
                         limits.priority, limits.procJobLimit);
        }
        // Freed before ok is tested, so the early return does not leak the members.
        freeNameArray(members, count);
        if (!ok) {
            return 0;
        }
    }
    // The input ended without an End line. Entries added so far stay in the tables.
    vy_syslog(LOG_ERR, "%s: File %s at line %d, premature EOF", fn, file, *lineNum);
    vyqerrno = 98;
    return 0;
}

// Copies, checks and stores one mapping per line. The texts are owned by the loop pass until they
// are put into userMaps. Bad lines and lines over the limit are ignored and reading goes on to the
// End line; a failed copy, check or allocation ends the section with 55.
int do_UserMapping(confHandle* handle, const char* fileName, int* lineNum, int options) {
    static const char fn[] = "do_UserMapping";
    static const char kSection[] = "usermap";
    enum { M_LOCAL, M_REMOTE, M_DIRECTION };
    const char* file = fileName != nullptr ? fileName : "";
    char* line = verticalSectionHeader(handle, fn, file, lineNum, kSection);
    if (line == nullptr) {
        return 0;
    }
    Columns cols{"LOCAL", "REMOTE", "DIRECTION"};
    if (!setKeyIndexes_(cols.rows.data(), line, 1)) {
        return skipSection(handle, fn, file, lineNum, kSection,
                           "Keyword line format error for section <usermap>");
    }
    while ((line = getNextLine_conf(handle, lineNum, 1)) != nullptr) {
        if (isSectionEnd_(line, file, lineNum, kSection)) {
            return 1;
        }
        const int at = *lineNum;
        if (fillKeyValues_(cols.rows.data(), line) < 0) {
            refuseValues(fn, file, at, kSection);
            continue;
        }
        // The count is not reset here, so a second UserMap section goes on from the first. Lines
        // beyond the limit are still read, which keeps the file in step up to End.
        if (numofUserMaps >= VY_MAX_USER_MAPS) {
            vy_syslog(LOG_ERR,
                      "%s: File %s at line %d: the number of configured UserMapping reaches the "
                      "limit <%d>; ignoring the rest defined",
                      fn, file, at, VY_MAX_USER_MAPS);
            vyqerrno = 98;
            continue;
        }
        // Heap copies, because checkUMapUserEntry gets the address of the pointer and the table
        // later keeps the text.
        char* local = strdup(cols.val(M_LOCAL) != nullptr ? cols.val(M_LOCAL) : "");
        char* remote = strdup(cols.val(M_REMOTE) != nullptr ? cols.val(M_REMOTE) : "");
        // Only borrowed from the columns, which are refilled by the next line; the copy for the
        // table is made further down.
        const char* direction = cols.val(M_DIRECTION) != nullptr ? cols.val(M_DIRECTION) : "";
        // Frees both texts on every way out of the loop pass. It holds the addresses of the
        // pointers, so it frees what they point to at that time, and nothing once they are null.
        struct Texts {
            char** a;
            char** b;
            ~Texts() {
                free(*a);
                free(*b);
            }
        } release{&local, &remote};
        // Each check gets its own line number to work on, so at stays right for the messages.
        int line1 = at;
        int line2 = at;
        if (local == nullptr || remote == nullptr ||
            checkUMapUserEntry(&local, file, &line1, options != 0, 1, 0) != 0 ||
            checkUMapUserEntry(&remote, file, &line2, 0, 1, 1) != 0) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "addUserMapping", "malloc",
                      static_cast<int>(sizeof(userMap)));
            vyqerrno = 55;
            return 0;
        }
        // Case counts here, unlike in section names: "Export" is refused, and so is a missing
        // direction.
        if (strcmp(direction, "export") != 0 && strcmp(direction, "import") != 0) {
            vy_syslog(LOG_ERR,
                      "%s: File %s at line %d: %s is an unknown direction specifier, should "
                      "either be import or export",
                      fn, file, at, direction);
            vyqerrno = 98;
            continue;
        }
        // A missing or empty side drops the line with the warning code alone, without a message.
        if (local[0] == '\0' || remote[0] == '\0') {
            vyqerrno = 98;
            continue;
        }
        // Made once at full size on the first good line, so it never has to grow. The limit test
        // above keeps the index below VY_MAX_USER_MAPS.
        if (userMaps == nullptr) {
            userMaps = static_cast<userMap*>(calloc(VY_MAX_USER_MAPS, sizeof(userMap)));
        }
        char* dir = strdup(direction);
        if (userMaps == nullptr || dir == nullptr) {
            // dir is not covered by release and may be null here, which free accepts.
            free(dir);
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "addUserMapping", "malloc",
                      static_cast<int>(sizeof(userMap)));
            vyqerrno = 55;
            return 0;
        }
        userMaps[numofUserMaps++] = userMap{local, remote, dir};
        // The table owns the texts now; without this, release would free them under it.
        local = remote = nullptr;
    }
    vy_syslog(LOG_WARNING, "%s: File %s at line %d, premature EOF", fn, file, *lineNum);
    vyqerrno = 98;
    return 0;
}

// Each read starts by freeing the contents of the previous result, so a caller must be done with
// that one before reading again. The sections are taken in file order, which means a User section
// knows only the groups entered above it.
usersFileConf* vyq_readuser_ex(confHandle* handle, int options, clusterConf* cluster,
                               const remoteClusterList* remote) {
    vyqerrno = 0;
    // Returns before anything is freed, so the result of an earlier read stays as it was.
    if (handle == nullptr || handle->cursor == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s is Null", kReader, handle == nullptr ? "conf" : "confhandle");
        vyqerrno = 97;
        return nullptr;
    }
    if (remote != nullptr) {
        setKnownClusters(remote->localCluster, remote->clusters, remote->numClusters);
    }
    noteUsersPass();
    if (usersConf == nullptr) {
        usersConf = static_cast<usersFileConf*>(calloc(1, sizeof(usersFileConf)));
        if (usersConf == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "handleUserMem", "malloc",
                      static_cast<int>(sizeof(usersFileConf)));
            vy_syslog(LOG_ERR, "%s: %s() failed.", kReader, "handleUserMem");
            vyqerrno = 97;
            return nullptr;
        }
    }
    // The result shares the tables' texts: freeing it frees them, and the
    // tables then lose only their records.
    freeUsersConf(usersConf, 1);
    freeUserTables(0);
    rewindConfHandle(handle);
    // Must come before the next assignment, which would otherwise lose an index still in place.
    dropGroupIndex();
    ugNameIndex = static_cast<hTable*>(calloc(1, sizeof(hTable)));
    if (ugNameIndex == nullptr) {
        vyqerrno = 97;
        return nullptr;
    }
    h_initTab(ugNameIndex, MAX_GROUPS);
    setClusterConfForRead(cluster);

    int lineNum = 0;
    // Gathers the warnings of all sections, since vyqerrno is set back to 0 before each one.
    bool warned = false;
    char* begin;
    while ((begin = getBeginLine_conf(handle, &lineNum)) != nullptr) {
        const char* file = confFileName(handle);
        std::vector<std::string> words = confWords(begin);
        if (words.empty()) {
            skipUnnamedSection(handle, kReader, file, &lineNum);
            warned = true;
            continue;
        }
        const char* name = words[0].c_str();
        int read = 0;
        vyqerrno = 0;
        if (strcasecmp(name, "user") == 0) {
            read = do_Users(handle, file, &lineNum, options);
        } else if (strcasecmp(name, "usergroup") == 0) {
            read = funcTimed_("vyq_readuser_ex/do_Groups", 1, [&] {
                return do_Groups(usergroups, handle, file, &lineNum, &numofugroups, options);
            });
        } else if (strcasecmp(name, "usermap") == 0) {
            read = do_UserMapping(handle, file, &lineNum, options);
        } else {
            vy_syslog(LOG_ERR, "%s: File %s at line %d: Invalid section name %s; ignoring section",
                      kReader, file, lineNum, name);
            doSkipSection_conf(handle, &lineNum, file, name);
            // Set by hand, because the continue bypasses sectionEnded.
            warned = true;
            continue;
        }
        if (!sectionEnded(read, &warned)) {
            return failRead();
        }
    }

    // Groups that addUnixGrp entered while the file was read are in the
    // table as well; the result takes the table in its order.
    free(usersConf->ugroups);
    // Cleared at once, because failRead may hand usersConf to freeUsersConf before a new array is
    // in place.
    usersConf->ugroups = nullptr;
    usersConf->numUgroups = 0;
    size_t groupBytes = sizeof(groupConfEnt) * static_cast<size_t>(numofugroups);
    size_t userBytes = sizeof(userInfoEnt) * static_cast<size_t>(numofusers);
    size_t mapBytes = sizeof(userMap) * static_cast<size_t>(numofUserMaps);
    for (auto [bytes, slot] :
         {std::pair<size_t, void**>{groupBytes, reinterpret_cast<void**>(&usersConf->ugroups)},
          {userBytes, reinterpret_cast<void**>(&usersConf->users)},
          {mapBytes, reinterpret_cast<void**>(&usersConf->userMaps)}}) {
        // An empty table gets no array. malloc(0) may return null, which the test below would take
        // for a failure.
        if (bytes == 0) {
            continue;
        }
        *slot = malloc(bytes);
        if (*slot == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", kReader, "malloc",
                      static_cast<int>(bytes));
            return failRead();
        }
    }
    for (int i = 0; i < numofugroups; ++i) {
        // A plain record copy: the text pointers inside are the same as in the table.
        usersConf->ugroups[i] = *usergroups[i];
    }
    // Each count is set only after its array is filled.
    usersConf->numUgroups = numofugroups;
    for (int i = 0; i < numofusers; ++i) {
        usersConf->users[i] = *userEntries[i];
    }
    usersConf->numUsers = numofusers;
    for (int i = 0; i < numofUserMaps; ++i) {
        usersConf->userMaps[i] = userMaps[i];
    }
    usersConf->numUserMaps = numofUserMaps;
    dropGroupIndex();
    // 98 comes with a usable result, so failure shows in a null return and not in a nonzero
    // vyqerrno.
    vyqerrno = warned ? 98 : 0;
    return usersConf;
}

usersFileConf* vyq_readuser(confHandle* handle, int options, clusterConf* cluster) {
    return vyq_readuser_ex(handle, options, cluster, nullptr);
}
