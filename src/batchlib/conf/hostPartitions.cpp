// Host partitions: the hosts they cover and the users sharing them.
#include "batchlib/conf/hostPartitions.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/sectionFile.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/conf/groupMembers.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/hostLookups.h"
#include "batchlib/conf/hostPatterns.h"
#include "batchlib/conf/memberLists.h"
#include "batchlib/conf/userShares.h"
#include "batchlib/conf/valueChecks.h"

namespace {

const char kFn[] = "do_hPartition";
const char kSection[] = "hostpartition";
constexpr size_t kMaxNameLen = 59;

// Indexes into Rows::rows, so the order here must follow the order of the keyword rows there. A
// new keyword needs both a row before the closing null row and a value at the same place here.
enum { K_NAME, K_HOSTS, K_SHARES };

// The table the capacity was counted for: a table made elsewhere (a test's,
// or one a free emptied) holds exactly its count.
hostPartition* sizedTable = nullptr;
// Slots allocated in the table, as against numofHostPartitions, the slots in use. It holds only
// while sizedTable equals hostPartitions, so addHpart compares the two pointers before it relies
// on this number.
int tableCapacity = 0;

bool isHostName(const char* name) {
    return findHostEntry(name) != nullptr;
}

// Compares whole words and minds case: "all" is found in "hostA all" but not in "allhosts" or
// "ALL".
bool hasWord(const char* text, const char* word) {
    for (const std::string& w : confWords(text)) {
        if (w == word) {
            return true;
        }
    }
    return false;
}

// Owns the keyword values for as long as do_hPartition runs, so each early return there releases
// them through the destructor. The pointers val() hands out, such as the partition name and the
// shares text, are borrowed and die with this object. The last row, with a null key, ends the
// table.
struct Rows {
    keywordRow rows[4] = {{"HPART_NAME", nullptr, -1},
                          {"HOSTS", nullptr, -1},
                          {"USER_SHARES", nullptr, -1},
                          {nullptr, nullptr, -1}};
    ~Rows() { freeKeyValues_(rows); }
    const char* val(int key) const { return rows[key].val; }
};

}  // namespace

// Takes over names and shares whatever the outcome: on success the strings move into the new
// entry, on failure they are released here. The caller must not touch either array after the call.
// The count is raised only once the entry is complete, so a failure leaves the listed partitions
// as they were.
int addHpart(const char* name, const char* members, int numShares, char** names, int* shares,
             const char* hostSpec) {
    // A table pointer that differs from the one last sized means the stored capacity belongs to
    // some other block. Falling back to the count treats the table as full, so the next append
    // reallocates instead of writing past its end.
    if (sizedTable != hostPartitions) {
        sizedTable = hostPartitions;
        tableCapacity = numofHostPartitions;
    }
    auto fail = [&](const char* call, size_t size) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "addHpart", call, static_cast<int>(size));
        freeNameArray(names, numShares);
        free(shares);
        vyqerrno = 55;
        return 0;
    };
    // Capacity goes from under 5 to 5 and then doubles: 5, 10, 20. A table with 7 entries of
    // unknown capacity is taken as 7 slots and grows to 14.
    if (numofHostPartitions >= tableCapacity) {
        int capacity = tableCapacity < 5 ? 5 : tableCapacity * 2;
        size_t bytes = static_cast<size_t>(capacity) * sizeof(hostPartition);
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // valid; assigning it straight to hostPartitions would lose the existing table.
        auto* grown = static_cast<hostPartition*>(realloc(hostPartitions, bytes));
        if (grown == nullptr) {
            return fail("myrealloc", bytes);
        }
        hostPartitions = sizedTable = grown;
        tableCapacity = capacity;
    }
    hostPartition entry{};
    snprintf(entry.name, sizeof entry.name, "%s", name);
    entry.members = strdup(members != nullptr ? members : "");
    entry.hostSpec = strdup(hostSpec != nullptr ? hostSpec : "");
    entry.shares =
        numShares > 0
            ? static_cast<groupShare*>(calloc(static_cast<size_t>(numShares), sizeof(groupShare)))
            : nullptr;
    // The three allocations are checked together. The entry started zeroed and free accepts null,
    // so whichever of them succeeded is released and the rest do no harm.
    if (entry.members == nullptr || entry.hostSpec == nullptr ||
        (numShares > 0 && entry.shares == nullptr)) {
        free(entry.members);
        free(entry.hostSpec);
        free(entry.shares);
        return fail("malloc", sizeof(hostPartition));
    }
    // The name strings move into the entry without being copied. That is why only the outer array
    // is freed below, while the failure path releases the array through freeNameArray.
    for (int i = 0; i < numShares; ++i) {
        entry.shares[i].name = names[i];
        entry.shares[i].share = shares[i];
    }
    entry.numShares = numShares > 0 ? numShares : 0;
    free(names);
    free(shares);
    hostPartitions[numofHostPartitions++] = entry;
    return 1;
}

// Works in a fixed order: read the section, check the name, resolve HOSTS, parse USER_SHARES,
// append. The host partition table is written only by the closing addHpart call, so a section
// refused on the way adds no entry. MEMBER_KEEP_TILDE in options leaves "~" words for parseGroups
// instead of resolving them here.
int do_hPartition(confHandle* handle, const char* fileName, int* lineNum, int options) {
    const char* file = fileName != nullptr ? fileName : "";
    // Used for refusals of the section itself. The out-of-memory paths return 0 directly instead,
    // because going through here would replace their 55 with 98 and the caller could no longer
    // tell the two apart.
    auto refuse = []() {
        vyqerrno = 98;
        return 0;
    };
    char* line = getNextLine_conf(handle, lineNum, 1);
    if (line == nullptr) {
        vy_syslog(LOG_ERR, "%s: File %s at line %d, premature EOF", kFn, file, *lineNum);
        return refuse();
    }
    if (isSectionEnd_(line, file, lineNum, kSection)) {
        vy_syslog(LOG_WARNING, "%s: File %s at line %d: Empty %s section", kFn, file, *lineNum,
                  kSection);
        return refuse();
    }
    if (strchr(line, '=') == nullptr) {
        // The rest of the section is reported by the hosts reader as it looks
        // for the next Begin line.
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Vertical format not supported; use horizontal format; "
                  "section ignored",
                  kFn, file, *lineNum);
        return refuse();
    }
    Rows keys;
    if (readHvalues_conf(keys.rows, line, handle, lineNum, 0, "HostPartition") < 0) {
        vy_syslog(LOG_ERR,
                  "%s: File <%s> in section <HostPartition> ending at line <%d>: Incorrect "
                  "section; ignored",
                  kFn, file, *lineNum);
        return refuse();
    }
    // The line where the section ended, kept for the messages below. The member and share parsers
    // get their own copies of it, so whatever they do to the number cannot move the caller's line
    // count.
    const int at = *lineNum;
    const char* name = keys.val(K_NAME);
    if (name == nullptr || name[0] == '\0') {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section HostPartition ending at line %d: Host partition name is "
                  "not given; ignoring section",
                  kFn, file, at);
        return refuse();
    }
    if (strpbrk(name, " \t") != nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File <%s> in section <HostPartition> ending at line <%d>: Host partition "
                  "name <%s> has a space; ignoring section",
                  kFn, file, at, name);
        return refuse();
    }
    if (strcmp(name, "all") == 0 || strcmp(name, "default") == 0 || strcmp(name, "others") == 0) {
        vy_syslog(LOG_ERR,
                  "%s: File <%s> in section <HostPartition> ending at line <%d>: Host partition "
                  "name <%s> conflicts whith reserved word <all/default/others>; ignoring section",
                  kFn, file, at, name);
        return refuse();
    }
    if (const char* bracket = strpbrk(name, "[]"); bracket != nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d:  Invalid character <%c> is used in partation name <%s>. "
                  "Ignoring line.",
                  kFn, file, at, *bracket, name);
        return refuse();
    }
    // A partition name may not equal a known host or a group found by this look-up, since one word
    // in a member list would then name two things.
    if (isHostName(name) || findGroup(name, 2) != nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section HostPartition ending at line %d: Host partition name "
                  "<%s> conflicts with host name or other group name; ignoring section",
                  kFn, file, at, name);
        return refuse();
    }
    // A name of 59 characters is accepted and one of 60 is refused. addHpart copies with snprintf,
    // which would cut a longer name silently, so the length has to be settled before that call.
    if (strlen(name) > kMaxNameLen) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section HostPartition ending at line %d: Host partition name "
                  "<%s> too long; ignoring section",
                  kFn, file, at, name);
        return refuse();
    }
    if (findPartition(name) != nullptr) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Host partition name <%s> multiply specified; ignoring "
                  "line",
                  kFn, file, at, name);
        return refuse();
    }
    // Host groups and host partitions count against one limit together. With the sum already at
    // MAX_GROUPS there is no room for another, even if few of them are partitions.
    if (numofhgroups + numofHostPartitions >= MAX_GROUPS) {
        vy_syslog(LOG_ERR,
                  "%s: File %s at line %d: Number of host group and host partition  <%d> is equal "
                  "to or greater than MAX_GROUPS <%d>; ignoring host partition <%s>",
                  kFn, file, at, numofhgroups + numofHostPartitions, MAX_GROUPS, name);
        return refuse();
    }

    std::string hosts =
        keys.val(K_HOSTS) != nullptr && keys.val(K_HOSTS)[0] != '\0' ? keys.val(K_HOSTS) : "all";
    // Keeps HOSTS as written, or "all" when it was absent, before the "~" words are resolved. It
    // is the starting point for the stored hostSpec, while hosts goes on to become the member
    // list.
    std::string configured = hosts;
    // Taken from the text as written and tested again further down, after hosts may have been
    // replaced. Without it, "all ~hostB" kept with its tilde would pass for a plain "all" and lose
    // its exclusion.
    bool tilde = hosts.find('~') != std::string::npos;
    if (tilde && (options & MEMBER_KEEP_TILDE) == 0) {
        vy_syslog(LOG_DEBUG, "resolveBatchNegHosts in do_hPartition: '%s':the string is '%s'", name,
                  hosts.c_str());
        char* resolved = nullptr;
        // The resolver may free this list and put a shorter one in its place, so it needs a heap
        // copy passed by address. The edited list has no further use here and is dropped.
        char* callerList = strdup(hosts.c_str());
        int marker = resolveBatchNegHosts(hosts.c_str(), &resolved, 0, &callerList);
        free(callerList);
        if (marker == -1) {
            free(resolved);
            vyqerrno = 55;
            return 0;
        }
        // What remains below zero is -2 for bad syntax or -3 when no host is left. Both refuse the
        // section; only -3 gets the additional warning that everything was excluded.
        if (marker < 0) {
            if (marker == -3) {
                vy_syslog(LOG_WARNING,
                          "%s: '%s': '%s' The result is that all the hosts are to be excluded.",
                          kFn, name, hosts.c_str());
            }
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: No valid member in group <%s>; ignoring line", kFn,
                      file, at, name);
            free(resolved);
            return refuse();
        }
        // Zero is not a refusal: no host was removed, and the section goes on with the text the
        // resolver returned.
        if (marker == 0) {
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: there are no hosts found to exclude, replaced with "
                      "'%s'",
                      kFn, file, at, resolved != nullptr ? resolved : "");
            vyqerrno = 98;
        } else {
            vy_syslog(LOG_DEBUG,
                      "resolveBatchNegHosts in do_hPartition: '%s':the string is replaced with "
                      "'%s'",
                      name, resolved != nullptr ? resolved : "");
        }
        hosts = resolved != nullptr ? resolved : "";
        free(resolved);
    }

    std::string members;
    std::string hostSpec = configured;
    // A partition of all hosts would overlap with one already defined, so it is accepted only
    // while the table is empty. The members keep the full text here: for HOSTS "all hostA" they
    // are "all hostA", while hostSpec becomes just "all".
    if (hasWord(hosts.c_str(), "all") && !tilde) {
        if (numofHostPartitions > 0) {
            vy_syslog(LOG_ERR,
                      "%s: File %s in section HostPartition ending at line %d: Hosts are "
                      "repeatedly used; ignoring section",
                      kFn, file, at);
            return refuse();
        }
        members = hosts;
        hostSpec = "all";
    } else {
        // parseGroups gets the address of this copy and may change what it points to, so it is
        // read again after the call and freed on both outcomes.
        char* spec = strdup(configured.c_str());
        int line = at;
        char* accepted = parseGroups(hosts.c_str(), file, &line, " in section Hostpartition ending",
                                     MEMBER_PARTITION_HOSTS, options, &spec);
        if (accepted == nullptr) {
            free(spec);
            if (vyqerrno == 55) {
                vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "malloc");
                return 0;
            }
            // The same sum was below the limit when checked above, so this message appears only if
            // a call made since then has raised one of the counts.
            if (numofhgroups + numofHostPartitions >= MAX_GROUPS) {
                vy_syslog(LOG_ERR,
                          "do_hPartition: Number of host group and host partition <%d> is equal "
                          "to or greater than MAX_GROUPS <%d>; ignoring host partition <%s>",
                          numofhgroups + numofHostPartitions, MAX_GROUPS, name);
            }
            return refuse();
        }
        members = accepted;
        free(accepted);
        hostSpec = spec != nullptr ? spec : configured;
        free(spec);
    }

    const char* sharesText = keys.val(K_SHARES);
    if (sharesText != nullptr && sharesText[0] != '\0') {
        // Only blanks are skipped before the first character is judged, so the value has to open
        // with "[" before the share parser sees it.
        const char* first = sharesText + strspn(sharesText, " ");
        if (*first != '[') {
            vy_syslog(LOG_ERR,
                      "%s: File %s in section HostPartition ending at line %d: USER_SHARES syntax "
                      "not valid. <%s> in USER_SHARES has missing or mismatched square brackets; "
                      "ignoring section",
                      kFn, file, at, sharesText);
            return refuse();
        }
    }
    // Without USER_SHARES these stay null and zero, and the zero count then refuses the section
    // below. The keyword is therefore required, unlike HOSTS, which falls back to "all".
    char** names = nullptr;
    int* shares = nullptr;
    int numShares = 0;
    if (sharesText != nullptr && sharesText[0] != '\0') {
        int line = at;
        int shareOptions =
            (options & SHARES_CONVERT_GROUPS) | (options == 0 ? SHARES_NO_NAME_CHECKS : 0);
        // Cleared first so that a 55 seen after a negative count comes from the parser and not
        // from an earlier failure, such as a 98 left by the host resolution above.
        vyqerrno = 0;
        numShares = vyq_parseShares(sharesText, file, &line, &names, &shares,
                                    " in section Hostpartition ending", nullptr, shareOptions);
        if (numShares < 0) {
            if (vyqerrno == 55) {
                return 0;
            }
            // A list the share parser refuses leaves no count to go by: the
            // partition is dropped alone and the read goes on.
            vy_syslog(LOG_ERR,
                      "%s: File %s in section HostPartition ending at line %d: USER_SHARES <%s> "
                      "not valid; ignoring section",
                      kFn, file, at, sharesText);
            return refuse();
        }
    }
    // A count of zero means no usable share entry and ends the section. INT_MAX is a valid answer
    // and passes this test, provided there are members.
    if (numShares == 0 || members.empty()) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section HostPartition ending at line %d: No valid host and/or "
                  "user are defined; ignoring section",
                  kFn, file, at);
        freeNameArray(names, numShares);
        free(shares);
        return refuse();
    }
    // Must come before addHpart, which allocates one share record per counted entry. With zero it
    // allocates none and stores a null share array.
    if (numShares == INT_MAX) {
        // The parser's answer for a partition without user entries.
        numShares = 0;
    }
    return addHpart(name, members.c_str(), numShares, names, shares, hostSpec.c_str());
}
