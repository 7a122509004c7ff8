// The compute unit tables and the checks the parameters, hosts and queues
// readers call while they read.
#include "batchlib/conf/computeUnits.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordLists.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/xdr/nameLists.h"

// Keeps three hash tables of compute unit types, units and members, and checks new entries against
// them while the configuration is read. parseCU_types comes first: it turns the type list into
// levels, where a unit of level 1 holds hosts and host groups and a unit of level k above that
// holds units of level k - 1. addCU_name then registers a unit, and checkCU_aMember tests each
// proposed member. An accepted member is recorded with its unit's name, so a later claim on the
// same name is refused; at level 1 the hosts inside a host group are recorded too. The tables are
// file-wide and last until they are rebuilt or resetCU_config drops them.
int cuNumTypes = 0;
// Level, counted from 1, of the type marked with '!' in the type list; it stays 1 when none is
// marked. checkCU_exclusive uses it for a queue that names no type.
int cuDefaultType = 1;
// This flag and the next are set when recordCU_member sees the keyword as a member. The checks
// refuse both words for a level 1 unit, while addCU_member records without checking, so a unit
// recorded that way can set them.
int cuHasALL = 0;
int cuHasALLREMOTE = 0;

namespace {

struct CuTable {
    hTable table{};
    // True from h_initTab until the table is dropped. Lookups test it first, because a table that
    // was never set up has no buckets to search.
    bool valid = false;
};

// Type name -> heap int level; member key -> heap copy of its unit's name;
// unit name -> 16 zeroed bytes whose first int is the level.
CuTable typeTab;
CuTable memberTab;
CuTable nameTab;
// The type of level k at index k - 1: the type table's keys, so they live as
// long as the table does.
std::vector<const char*> cuTypeNames;

constexpr int kTypeBuckets = 5;
constexpr int kMemberBuckets = 4095;
constexpr int kNameBuckets = 4096;
constexpr size_t kNameRecordSize = 16;
// Host groups nest; a walk deeper than this is a loop and stops.
constexpr int kMaxGroupDepth = 64;

// Dropping a table that is not valid frees nothing, so repeated resets are harmless. For the type
// table the name list is nulled but keeps its length: getCU_typeName then gives null instead of a
// pointer to a freed key, and reportCU_memberError, which stays silent on an empty list, still
// reports.
void dropTable(CuTable& t) {
    if (t.valid) {
        h_freeTabWith_(&t.table, nullptr);
        t.valid = false;
    }
    if (&t == &typeTab) {
        // The names were the table's keys.
        cuTypeNames.assign(cuTypeNames.size(), nullptr);
    }
}

// Drops the old contents first, so making a table again neither leaks nor mixes entries from two
// reads.
void makeTable(CuTable& t, int buckets) {
    dropTable(t);
    h_initTab(&t.table, buckets);
    t.valid = true;
}

// The member and name tables are made on first use when the hosts reader
// did not make them (a group section read on its own).
void ensureHostMaps() {
    if (!memberTab.valid) {
        makeTable(memberTab, kMemberBuckets);
    }
    if (!nameTab.valid) {
        makeTable(nameTab, kNameBuckets);
    }
}

// Gives 0 for a null unit, which the callers treat as having no level. The flag is not looked at
// here; isUnit tells units from host groups.
int unitLevel(const groupConfEnt* unit) {
    return unit != nullptr ? unit->cuType : 0;
}

bool isUnit(const groupConfEnt* group) {
    return group != nullptr && (group->flags & GROUP_FLAG_COMPUTE_UNIT) != 0;
}

// The member table's key of a name: the official host name unless the name
// is a unit, a keyword or a name no host answers to.
std::string memberKey(const char* name) {
    // A name that isCU_name knows skips the host lookup. The key therefore depends on what is
    // registered at the time, and a unit must go through addCU_name before it is recorded or
    // looked up as a member, or the two keys could differ.
    if (strcmp(name, "all") == 0 || strcmp(name, "allremote") == 0 || isCU_name(name)) {
        return name;
    }
    char* official = generateHostOfficialName(name);
    std::string key = official != nullptr ? official : name;
    free(official);
    return key;
}

// Keeps the first name stored, so the innermost culprit found by a recursive check is not
// overwritten on the way out. The copy is on the heap and the caller frees it.
void setErrName(char** errName, const char* name) {
    if (errName != nullptr && *errName == nullptr) {
        *errName = strdup(name);
    }
}

// Tests a single name without looking inside groups: 0 means free to use, a negative code says why
// not. The table lookup precedes the keyword tests, so "all" already recorded for a unit is
// reported as taken, not as a forbidden keyword. The keywords are refused at level 1 alone.
int findCU_ofMember(int level, const char* name, char** errName) {
    int code = 0;
    if (strlen(name) > CU_MAX_MEMBER_NAME) {
        code = CU_ERR_LONG_NAME;
    } else if (memberTab.valid && h_getEnt_(&memberTab.table, memberKey(name).c_str()) != nullptr) {
        code = CU_ERR_TAKEN;
    } else if (level == 1 && strcmp(name, "all") == 0) {
        code = CU_ERR_ALL;
    } else if (level == 1 && strcmp(name, "allremote") == 0) {
        code = CU_ERR_ALLREMOTE;
    } else if (level == 1 && strncmp(name, "all@", 4) == 0) {
        code = CU_ERR_ALL_AT;
    }
    if (code < 0) {
        setErrName(errName, name);
    }
    return code;
}

// Walks a group on behalf of a unit without recording anything, so a host reached twice through
// nested groups is no conflict. Example: a level 1 unit is offered g1 = "h1 g2" with g2 = "h2".
// The names g1, h1, g2 and h2 are tested in that order; if h2 already belongs to a unit, the
// result is CU_ERR_TAKEN with errName "h2".
int checkCU_groupMember(groupConfEnt* unit, groupConfEnt* group, char** errName, int depth) {
    // With nothing to walk, or past the depth limit, the answer is 0, which callers take as no
    // objection. The limit is what ends the recursion when two groups list each other.
    if (unit == nullptr || group == nullptr || group->memberList == nullptr ||
        depth > kMaxGroupDepth) {
        return 0;
    }
    int level = unitLevel(unit);
    if (!isUnit(unit) || level <= 0) {
        return -1;
    }
    int code = findCU_ofMember(level, group->group, errName);
    if (code < 0) {
        return code;
    }
    if (level == 1) {
        // A level 1 unit is the bottom of the hierarchy, so neither the group itself nor a word at
        // any depth inside it may be a unit.
        if (isUnit(group)) {
            setErrName(errName, group->group);
            return CU_ERR_UNIT_IN_LEAF;
        }
        for (const std::string& word : confWords(group->memberList)) {
            groupConfEnt* inner = findGroup(word.c_str(), 2);
            if (isCU_name(word.c_str()) || isUnit(inner)) {
                setErrName(errName, word.c_str());
                return CU_ERR_UNIT_IN_LEAF;
            }
            // A word that names a group is walked in turn, one level deeper; another word is taken
            // as a host name or keyword and tested directly.
            code = inner != nullptr ? checkCU_groupMember(unit, inner, errName, depth + 1)
                                    : findCU_ofMember(1, word.c_str(), errName);
            if (code < 0) {
                return code;
            }
        }
        return 0;
    }
    // Above level 1 the member must be a unit exactly one level down. A level 3 unit takes a level
    // 2 unit, refuses a level 1 unit with CU_ERR_WRONG_LEVEL, and refuses a plain host group with
    // CU_ERR_HOST_IN_UPPER.
    if (isUnit(group) && group->cuType == level - 1) {
        return 0;
    }
    setErrName(errName, group->group);
    return isUnit(group) ? CU_ERR_WRONG_LEVEL : CU_ERR_HOST_IN_UPPER;
}

// Stores the member under the same key that findCU_ofMember looks up, which is what makes the
// duplicate check work across different names of one host.
void recordCU_member(const char* unitName, const char* member) {
    ensureHostMaps();
    if (strcmp(member, "all") == 0) {
        cuHasALL = 1;
    } else if (strcmp(member, "allremote") == 0) {
        cuHasALLREMOTE = 1;
    }
    std::string key = memberKey(member);
    // The limit applies to the key, which may be an official host name longer than the name that
    // passed the check. Such a member is left out of the table without an error.
    if (key.size() > CU_MAX_MEMBER_NAME) {
        return;
    }
    int isNew = 0;
    hEnt* ent = h_addEnt_(&memberTab.table, key.c_str(), &isNew);
    // The first unit to claim a member keeps it; recording the name again leaves the stored unit
    // name alone.
    if (ent != nullptr && isNew) {
        ent->hData = strdup(unitName);
    }
}

// Records the words that are not groups, at any nesting depth, under the one unit. The names of
// inner groups are expanded and not entered themselves; the outer group's name is entered by
// recordAccepted.
void recordCU_groupHosts(const char* unitName, groupConfEnt* group, int depth) {
    if (group == nullptr || depth > kMaxGroupDepth) {
        return;
    }
    for (const std::string& word : confWords(group->memberList)) {
        groupConfEnt* inner = findGroup(word.c_str(), 2);
        if (inner != nullptr) {
            recordCU_groupHosts(unitName, inner, depth + 1);
        } else {
            recordCU_member(unitName, word.c_str());
        }
    }
}

// What checkCU_member and checkAndAddCU_member record after a good check.
void recordAccepted(groupConfEnt* unit, const char* name) {
    recordCU_member(unit->group, name);
    groupConfEnt* group = findGroup(name, 2);
    if (unitLevel(unit) == 1 && group != nullptr) {
        recordCU_groupHosts(unit->group, group, 0);
    }
}

// Gives printable text for message arguments, since passing null for a %s is undefined.
const char* typeNameOr(int level) {
    const char* name = getCU_typeName(level);
    return name != nullptr ? name : "null";
}

bool isYes(const char* v) {
    return strcasecmp(v, "y") == 0 || strcasecmp(v, "yes") == 0;
}

bool isNo(const char* v) {
    return strcasecmp(v, "n") == 0 || strcasecmp(v, "no") == 0;
}

}  // namespace

// Numbers the words from 1 in the order given and stores each as a type. Example: "enclosure rack!
// cabinet" gives levels 1, 2 and 3 with a default of 2. A bad word undoes the whole list: the
// table is dropped, the default returns to 1, the count stays 0, and errWord receives the word as
// written, so it must have room for 512 bytes.
int parseCU_types(const char* value, char* errWord) {
    if (value == nullptr) {
        return -28;
    }
    makeTable(typeTab, kTypeBuckets);
    cuNumTypes = 0;
    cuDefaultType = 1;
    std::vector<std::string> words = wordsOf_(value, VY_WHITE_SPACE);
    bool bangSeen = false;
    int level = 0;
    for (const std::string& given : words) {
        ++level;
        std::string word = given;
        int code = 0;
        size_t bang = word.find('!');
        // The mark is accepted once in the list and just as the last character of a word. "rack!"
        // becomes "rack", while "ra!ck", "rack!!" and a second marked word all give -5.
        if (bang != std::string::npos) {
            // "!" alone leaves no name: as misplaced as one inside a name.
            if (bangSeen || bang + 1 != word.size() || word.size() == 1) {
                code = -5;
            } else {
                bangSeen = true;
                word.pop_back();
                cuDefaultType = level;
            }
        }
        // These tests run after the mark is removed, so it does not count towards the length, and
        // "rack rack!" is caught as a duplicate with -2.
        if (code == 0 && word.size() > CU_MAX_TYPE_NAME) {
            code = -4;
        } else if (code == 0 && word.find_first_of("@%()[],'\";:#*-") != std::string::npos) {
            code = -3;
        } else if (code == 0 && h_getEnt_(&typeTab.table, word.c_str()) != nullptr) {
            code = -2;
        }
        int* stored = nullptr;
        // Each entry gets its own heap int, because the table holds a pointer as its data and
        // checkCU_type reads the level back through it.
        if (code == 0) {
            stored = static_cast<int*>(malloc(sizeof(int)));
            code = stored == nullptr ? -1 : 0;
        }
        if (code < 0) {
            if (errWord != nullptr) {
                snprintf(errWord, 512, "%s", given.c_str());
            }
            dropTable(typeTab);
            cuDefaultType = 1;
            return code;
        }
        *stored = level;
        int isNew = 0;
        h_addEnt_(&typeTab.table, word.c_str(), &isNew)->hData = stored;
    }
    // Set once every word has passed, so readers never see a count that includes a refused list.
    cuNumTypes = level;
    // One slot more than there are levels, so the list is not empty even when the value held no
    // words. It grows and never shrinks; slots past the current count are null.
    if (cuTypeNames.size() < static_cast<size_t>(cuNumTypes) + 1) {
        cuTypeNames.resize(static_cast<size_t>(cuNumTypes) + 1, nullptr);
    }
    cuTypeNames.assign(cuTypeNames.size(), nullptr);
    hWalk walk;
    // The walk follows the table's order, not the order of the levels, so each name is placed by
    // its stored level: level 2 goes to index 1.
    for (hEnt* ent = h_walkFirst_(&typeTab.table, &walk); ent != nullptr;
         ent = h_walkNext_(&walk)) {
        cuTypeNames[static_cast<size_t>(*static_cast<int*>(ent->hData) - 1)] = ent->keyname;
    }
    return 0;
}

// Frees the three tables and clears the counters that describe them. Pointers obtained from
// getCU_typeName or the table getters must not be used afterwards.
void resetCU_config(void) {
    dropTable(typeTab);
    dropTable(memberTab);
    dropTable(nameTab);
    cuNumTypes = 0;
    cuHasALL = 0;
    cuHasALLREMOTE = 0;
}

// Starts a fresh read of the hosts: units and members from an earlier read are discarded, while
// the types from parseCU_types are kept.
void initCU_hostMaps(void) {
    cuHasALL = 0;
    cuHasALLREMOTE = 0;
    makeTable(memberTab, kMemberBuckets);
    makeTable(nameTab, kNameBuckets);
}

hTable* getCU_typeTable(void) {
    return typeTab.valid ? &typeTab.table : nullptr;
}

// Null while no types are configured, even if entries were recorded, so a caller sees no units or
// members without a type list.
hTable* getCU_memberTable(void) {
    return memberTab.valid && cuNumTypes > 0 ? &memberTab.table : nullptr;
}

hTable* getCU_nameTable(void) {
    return nameTab.valid && cuNumTypes > 0 ? &nameTab.table : nullptr;
}

int getCU_defaultType(void) {
    return cuDefaultType;
}

int getCU_numTypes(void) {
    return cuNumTypes;
}

// Null for a level outside 1 to cuNumTypes. reportCU_memberError relies on this when it asks for
// the level below a level 1 unit, which is 0.
const char* getCU_typeName(int level) {
    if (!typeTab.valid || level < 1 || level > cuNumTypes ||
        static_cast<size_t>(level) > cuTypeNames.size()) {
        return nullptr;
    }
    return cuTypeNames[static_cast<size_t>(level - 1)];
}

// Returns 1 for a usable name, -9 for one that is missing, empty, too long or holds a reserved
// character, and -10 when findPartition already knows the name. Unlike a type name, a unit name
// may contain '-' or '!'.
int checkCU_name(const char* name) {
    if (name == nullptr || name[0] == '\0' || strlen(name) > CU_MAX_UNIT_NAME ||
        strpbrk(name, "@%()[],'\";:#*") != nullptr) {
        return -9;
    }
    return findPartition(name) != nullptr ? -10 : 1;
}

// Returns 1 when the type, with surrounding blanks removed, is in the table, else 0. fileName and
// lineNum are just tested for null, so a caller must pass both even though nothing is reported
// here; checkCU_exclusive passes an empty file name and a local line for that reason.
int checkCU_type(const char* type, const char* fileName, int* lineNum, int, int* level) {
    if (type == nullptr || fileName == nullptr || lineNum == nullptr || !typeTab.valid) {
        return 0;
    }
    std::string name = trimmedText(type);
    // parseCU_types refuses longer names, so a type over the limit cannot be in the table and is
    // not looked up.
    hEnt* ent = name.size() <= CU_MAX_TYPE_NAME ? h_getEnt_(&typeTab.table, name.c_str()) : nullptr;
    if (ent == nullptr) {
        return 0;
    }
    if (level != nullptr) {
        *level = *static_cast<int*>(ent->hData);
    }
    return 1;
}

bool isCU_name(const char* name) {
    return name != nullptr && nameTab.valid && h_getEnt_(&nameTab.table, name) != nullptr;
}

// Registers the unit so that isCU_name recognises it. A name already present returns 0 and keeps
// the level it was first given; -1 means memory ran out or the unit has no name.
int addCU_name(groupConfEnt* unit) {
    if (unit == nullptr || unit->group == nullptr) {
        return -1;
    }
    if (strlen(unit->group) > CU_MAX_UNIT_NAME) {
        vyqerrno = 98;
        return CU_ERR_LONG_NAME;
    }
    ensureHostMaps();
    int isNew = 0;
    hEnt* ent = h_addEnt_(&nameTab.table, unit->group, &isNew);
    if (ent == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "addCU_name", "calloc");
        vyqerrno = 55;
        return -1;
    }
    if (!isNew) {
        return 0;
    }
    void* record = calloc(1, kNameRecordSize);
    if (record == nullptr) {
        // The entry is taken out again so that the table holds no unit without its level record.
        h_removeEnt_(&nameTab.table, ent);
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "addCU_name", "calloc");
        vyqerrno = 55;
        return -1;
    }
    *static_cast<int*>(record) = unit->cuType;
    ent->hData = record;
    return 0;
}

// Central check behind the member functions below; it changes no table. It returns 0 when the
// member fits, else a negative code, and may leave a heap copy of the offending name in errName
// for the caller to free.
int checkCU_aMember(groupConfEnt* unit, const char* name, char** errName) {
    if (unit == nullptr || name == nullptr) {
        return 0;
    }
    int level = unitLevel(unit);
    groupConfEnt* group = findGroup(name, 2);
    // A name that is no group can be just a host or a keyword, which belongs at level 1. errName
    // is not set on this path.
    if (group == nullptr && level > 1) {
        return CU_ERR_HOST_IN_UPPER;
    }
    int code = findCU_ofMember(level, name, errName);
    if (code < 0 || group == nullptr) {
        return code;
    }
    // The name itself has passed by now, so a conflict found by the walk lies inside the group.
    // The codes are changed to their group forms so that a message can name both the group and the
    // member at fault.
    code = checkCU_groupMember(unit, group, errName, 0);
    switch (code) {
        case CU_ERR_TAKEN:
            return CU_ERR_GROUP_TAKEN;
        case CU_ERR_ALL_AT:
            return CU_ERR_GROUP_ALL_AT;
        case CU_ERR_ALLREMOTE:
            return CU_ERR_GROUP_ALLREMOTE;
        case CU_ERR_ALL:
            return CU_ERR_GROUP_ALL;
        default:
            return code >= 0 ? 0 : code;
    }
}

// Returns 1 when the member is accepted and 0 when it is not, the reverse of the code style of
// checkCU_aMember. Bit 1 of mode also records an accepted member; without it the call is a pure
// check. A null fileName suppresses the message but still sets vyqerrno to 98.
int checkCU_member(groupConfEnt* unit, const char* name, const char* fileName, int lineNum, int,
                   int mode) {
    if (unit == nullptr || name == nullptr || unitLevel(unit) == 0) {
        return 0;
    }
    char* errName = nullptr;
    int code = checkCU_aMember(unit, name, &errName);
    if (code >= 0) {
        if ((mode & 1) && isUnit(unit)) {
            recordAccepted(unit, name);
        }
        free(errName);
        return 1;
    }
    if (fileName != nullptr) {
        reportCU_memberError(fileName, lineNum, "checkCU_member", unit, name, code, 0, errName);
    }
    free(errName);
    vyqerrno = 98;
    return 0;
}

// Turns a code into one warning line. Bit 2 of flags selects the wording for members that came
// from a regular expression. Otherwise the group forms print the member and the culprit from
// errName, and the level errors name the type the unit may contain. A code without a message still
// sets vyqerrno.
void reportCU_memberError(const char* fileName, int lineNum, const char* caller, groupConfEnt* unit,
                          const char* member, int code, int flags, const char* errName) {
    if (unit == nullptr || cuTypeNames.empty()) {
        return;
    }
    const char* err = errName != nullptr ? errName : "null";
    const char* m = member != nullptr ? member : "null";
    const char* f = caller;
    // Used by the two messages for units above level 1, where the level below has a name.
    const char* below = typeNameOr(unitLevel(unit) - 1);
    if (flags & 2) {
        switch (code) {
            case CU_ERR_GROUP_TAKEN:
            case CU_ERR_TAKEN:
                vy_syslog(LOG_WARNING,
                          "%s: File %s at line %d: <%s> multiply specified. Ignoring line.", f,
                          fileName, lineNum, err);
                break;
            case CU_ERR_BAD_PATTERN:
                vy_syslog(
                    LOG_WARNING,
                    "%s: File %s at line %d: Regular expression <%s> not valid; ignoring line.", f,
                    fileName, lineNum, m);
                break;
            case CU_ERR_PATTERN_ALL:
                vy_syslog(LOG_WARNING,
                          "%s: File %s at line %d: <%s> includes the member \"all\" and cannot be "
                          "a member of any compute unit. Ignoring line.",
                          f, fileName, lineNum, m);
                break;
            case CU_ERR_NEGATION_ALL:
                vy_syslog(LOG_WARNING,
                          "%s: File %s at line %d: <%s> contains \"~*\" which removes all compute "
                          "unit members and leaves the compute unit empty. Ignoring line.",
                          f, fileName, lineNum, m);
                break;
            default:
                vy_syslog(LOG_WARNING,
                          "%s: File %s at line %d: <%s> belonging to the regular expression is "
                          "not valid. Ignoring line.",
                          f, fileName, lineNum, err);
                break;
        }
        vyqerrno = 98;
        return;
    }
    switch (code) {
        case CU_ERR_GROUP_ALL_AT:
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: <%s> contains a member <%s>.  The host group with "
                      "member <%s> cannot be a member of any compute units. It will be ignored.",
                      f, fileName, lineNum, m, err, m);
            break;
        case CU_ERR_GROUP_ALLREMOTE:
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: <%s> contains a member \"allremote\". The host "
                      "group with member \"allremote\" cannot be a member of any compute units. It "
                      "will be ignored.",
                      f, fileName, lineNum, m);
            break;
        case CU_ERR_GROUP_ALL:
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: <%s> contains the member \"all\". The host group "
                      "with member \"all\" cannot be a member of any compute unit. It will be "
                      "ignored.",
                      f, fileName, lineNum, m);
            break;
        case CU_ERR_GROUP_TAKEN:
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: Host group <%s> contains a member <%s> already "
                      "specified in a compute unit. Host group entry ignored.",
                      f, fileName, lineNum, m, err);
            break;
        case CU_ERR_TAKEN:
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: <%s> appears in more than one compute unit of type "
                      "<%s> in vyq.hosts. Ignored after first entry.",
                      f, fileName, lineNum, m, typeNameOr(unitLevel(unit)));
            break;
        case CU_ERR_WRONG_LEVEL:
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: The compute unit cannot contain compute unit <%s> "
                      "as a member. This compute unit can only contain <%s> type.",
                      f, fileName, lineNum, m, below);
            break;
        case CU_ERR_HOST_IN_UPPER:
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: The compute unit cannot contain host or host group "
                      "<%s> as a member. This compute unit can only contain <%s> type. Host or "
                      "host group entry ignored.",
                      f, fileName, lineNum, m, below);
            break;
        case CU_ERR_UNIT_IN_LEAF:
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: The compute unit cannot contain compute unit <%s> "
                      "as a member. This compute unit can only contain host or host group. "
                      "Compute unit entry ignored.",
                      f, fileName, lineNum, err);
            break;
        case CU_ERR_ALL_AT:
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: <%s> cannot be a member of a compute unit. It will "
                      "be ignored.",
                      f, fileName, lineNum, m);
            break;
        case CU_ERR_ALLREMOTE:
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: The keyword \"allremote\" cannot be a member of a "
                      "compute unit. It will be ignored.",
                      f, fileName, lineNum);
            break;
        case CU_ERR_ALL:
            vy_syslog(LOG_WARNING,
                      "%s: File %s at line %d: The keyword \"all\" cannot be a member of a "
                      "compute unit. It will be ignored.",
                      f, fileName, lineNum);
            break;
        default:
            break;
    }
    vyqerrno = 98;
}

// Reads a queue's exclusive setting: yes, no, or "CU" with an optional type in brackets. It sets
// or clears the given bit in qAttrib and returns 0, or a negative code with vyqerrno set for a
// refused value. With the bit set, exclusiveCuLevel tells the forms apart: 0 for a plain yes, 1 or
// more for a compute unit level.
int checkCU_exclusive(const char* fileName, int lineNum, queueInfoEnt* queue, const char* value,
                      int bit, const char* keyName) {
    if (queue == nullptr || value == nullptr || value[0] == '\0') {
        return -1;
    }
    const char* fn = "checkCU_exclusive";
    // Returns before the fail helper exists, so a refused NQS queue keeps the attributes it had.
    if (queue->qAttrib & QUEUE_ATTRIB_NQS) {
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Queue ending at line %d: %s cannot be specified for an "
                  "NQS queue; ignored",
                  fn, fileName, lineNum, keyName);
        vyqerrno = 98;
        return -1;
    }
    // A refused value also switches off an exclusive setting made earlier for this queue, so the
    // old one does not survive a bad line.
    auto fail = [&](int code) {
        queue->qAttrib &= ~bit;
        queue->exclusiveCuLevel = 0;
        vyqerrno = 98;
        return code;
    };
    auto yesNo = [&]() {
        if (isYes(value)) {
            queue->qAttrib |= bit;
            queue->exclusiveCuLevel = 0;
            return 0;
        }
        if (isNo(value)) {
            queue->qAttrib &= ~bit;
            queue->exclusiveCuLevel = 0;
            return 0;
        }
        vy_syslog(LOG_ERR,
                  "%s: File %s in section Queue ending at line %d: %s value <%s> is not valid; "
                  "line ignored",
                  fn, fileName, lineNum, keyName, value);
        return fail(-30);
    };
    // The prefix test ignores case and looks at two characters alone, so a word such as "custom"
    // also goes on to the parsing below.
    if (strncasecmp(value, "CU", 2) != 0) {
        return yesNo();
    }
    const bool typesConfigured = typeTab.valid && cuNumTypes > 0;
    // The default stands unless a type is named: "CU" and "CU[]" both leave type empty and use
    // this level.
    int level = cuDefaultType;
    std::string type;
    const char* at = value + 2;
    while (isspace(static_cast<unsigned char>(*at))) {
        ++at;
    }
    // Examples: "CU[rack]" gives type "rack" and nothing left over. "CU[rack] x" stops at "x" as
    // text after the bracket. "CU[rack" has no closing bracket, so the error points at "[rack".
    const char* close = *at == '[' ? strchr(at, ']') : nullptr;
    if (*at != '\0') {
        const char* bad = at;
        const char* format =
            "%s: File %s in section Queue ending at line %d: Error near \"%s\", Expected "
            "\"[compute unit type]\". Ignoring line.";
        if (close != nullptr) {
            type = trimmedText(std::string(at + 1, close).c_str());
            bad = close + 1;
            while (isspace(static_cast<unsigned char>(*bad))) {
                ++bad;
            }
            format =
                "%s: File %s in section Queue ending at line %d: Error near \"%s\", no value "
                "expected after ']'. Ignoring line.";
        }
        if (*bad != '\0') {
            // Without configured types a malformed value is judged as an ordinary yes/no value,
            // which reports it as not valid and returns -30 instead of -1.
            if (!typesConfigured) {
                return yesNo();
            }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            vy_syslog(LOG_WARNING, format, fn, fileName, lineNum, bad);
#pragma GCC diagnostic pop
            return fail(-1);
        }
    }
    // Reached by a well-formed "CU" value; there is no level to give the queue until types exist.
    if (!typesConfigured) {
        vy_syslog(LOG_WARNING,
                  "%s: File %s at line %d: You cannot set a queue to EXCLUSIVE=CU until you have "
                  "specified COMPUTE_UNIT_TYPES in vyq.params. Ignoring the exclusive setting.",
                  fn, fileName, lineNum);
        return fail(-1);
    }
    int line = lineNum;
    if (!type.empty() &&
        checkCU_type(type.c_str(), fileName != nullptr ? fileName : "", &line, 0, &level) == 0) {
        vy_syslog(LOG_WARNING,
                  "%s: File %s in section Queue ending at line %d: The type <%s> is not defined in "
                  "COMPUTE_UNIT_TYPES in vyq.params. Ignoring line.",
                  fn, fileName, lineNum, type.c_str());
        return fail(-1);
    }
    // Copied before the queue is touched, so running out of memory leaves its setting as it was.
    // The queue owns the copy, and the previous one is freed when it is replaced. The text is
    // empty when the default type was used.
    char* copy = strdup(type.c_str());
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "strdup");
        vyqerrno = 55;
        return -1;
    }
    queue->qAttrib |= bit;
    queue->exclusiveCuLevel = level;
    free(queue->exclusiveCuType);
    queue->exclusiveCuType = copy;
    return 0;
}

// Check by unit name. The name must be registered through addCU_name and also be found as a group;
// otherwise the result is -1, before the member is looked at.
int checkCU_memberOf(const char* unitName, const char* name, char** errName) {
    groupConfEnt* unit =
        unitName != nullptr && isCU_name(unitName) ? findGroup(unitName, 2) : nullptr;
    if (unit == nullptr) {
        return -1;
    }
    return checkCU_aMember(unit, name, errName);
}

// Records without checking, so a caller who needs the rules applied must call checkCU_memberOf
// first. When unitName is not a known unit, the member is recorded under that text and a group is
// not expanded.
int addCU_member(const char* unitName, const char* name) {
    if (unitName == nullptr || name == nullptr) {
        return 0;
    }
    groupConfEnt* unit = findGroup(unitName, 2);
    if (unit != nullptr && isUnit(unit)) {
        recordAccepted(unit, name);
    } else {
        recordCU_member(unitName, name);
    }
    return 0;
}

// Checks a member added to a unit or to a host group, and records it when it fits. It returns 0 on
// success and also when there is nothing to check: tables not set up, or a host group that no unit
// holds. A refusal gives 390 for a name already taken, 391 for a unit inside a level 1 unit, 392
// for a host in a higher unit and 232 for other codes.
int checkAndAddCU_member(groupConfEnt* group, const char* name) {
    if (!typeTab.valid || !memberTab.valid || !nameTab.valid || group == nullptr ||
        name == nullptr) {
        return 0;
    }
    groupConfEnt* unit = group;
    if (!isUnit(group) || group->cuType <= 0) {
        // A host group joins the checks of the unit that holds it.
        hEnt* held = group->group != nullptr ? h_getEnt_(&memberTab.table, group->group) : nullptr;
        const char* unitName = held != nullptr ? static_cast<const char*>(held->hData) : nullptr;
        unit = unitName != nullptr && isCU_name(unitName) ? findGroup(unitName, 2) : nullptr;
        if (unit == nullptr) {
            return 0;
        }
    }
    char* errName = nullptr;
    int code = checkCU_aMember(unit, name, &errName);
    free(errName);
    switch (code) {
        case CU_ERR_GROUP_TAKEN:
        case CU_ERR_TAKEN:
            return 390;
        case CU_ERR_HOST_IN_UPPER:
            return 392;
        case CU_ERR_UNIT_IN_LEAF:
            return 391;
        default:
            break;
    }
    if (code < 0) {
        return 232;
    }
    recordAccepted(unit, name);
    return 0;
}

// Frees the name for another unit. The key goes through memberKey, so an alias removes the entry
// stored under the official host name. A name that is not recorded is no error, and the result is
// 0 either way.
int removeCU_member(const char* name) {
    if (!typeTab.valid || !memberTab.valid || !nameTab.valid || name == nullptr) {
        return 0;
    }
    hEnt* ent = h_getEnt_(&memberTab.table, memberKey(name).c_str());
    if (ent != nullptr) {
        h_removeEnt_(&memberTab.table, ent);
    }
    return 0;
}
