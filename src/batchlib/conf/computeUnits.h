#pragma once

#include "batchlib/base/hashTable.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/queueEntry.h"
#include "batchlib/conf/userGroups.h"

// Compute units: named groups of hosts in levels. COMPUTE_UNIT_TYPES of the
// parameters file names the types from the finest level (1) to the coarsest;
// the ComputeUnit sections of the hosts file define the units; a queue's
// EXCLUSIVE=CU[type] asks for whole units. A level-1 unit holds hosts and
// host groups, a level-n unit only units of level n - 1, and a host or unit
// belongs to at most one unit. The readers run in one thread: the tables
// below are process-wide and unlocked.

// The number of types; 0 refuses ComputeUnit sections.
extern int cuNumTypes;
// The level of the type COMPUTE_UNIT_TYPES marked with "!", else 1.
extern int cuDefaultType;
// Set when "all" or "allremote" was recorded as a unit member.
extern int cuHasALL;
extern int cuHasALLREMOTE;

// The longest type name, and the longest unit name or member the tables take.
enum { CU_MAX_TYPE_NAME = 59, CU_MAX_UNIT_NAME = 511, CU_MAX_MEMBER_NAME = 4094 };

// The member error codes the checks answer; reportCU_memberError turns them
// into warnings.
enum {
    CU_ERR_ALL = -11,            // "all" offered to a level-1 unit
    CU_ERR_ALLREMOTE = -12,      // "allremote" offered to a level-1 unit
    CU_ERR_ALL_AT = -13,         // "all@..." offered to a level-1 unit
    CU_ERR_UNIT_IN_LEAF = -14,   // a unit offered to a level-1 unit
    CU_ERR_HOST_IN_UPPER = -15,  // a host or host group offered to a level-2+ unit
    CU_ERR_WRONG_LEVEL = -16,    // a unit of the wrong level offered
    CU_ERR_TAKEN = -17,          // the member belongs to a unit already
    CU_ERR_GROUP_TAKEN = -18,    // a host group whose member belongs to a unit
    CU_ERR_GROUP_ALL = -19,
    CU_ERR_GROUP_ALLREMOTE = -20,
    CU_ERR_GROUP_ALL_AT = -21,
    CU_ERR_BAD_PATTERN = -25,   // a member pattern that does not compile
    CU_ERR_PATTERN_ALL = -26,   // a member pattern that matches everything
    CU_ERR_NEGATION_ALL = -27,  // a negated pattern that removes every member
    CU_ERR_LONG_NAME = -29,     // a name longer than its table takes
};

// Bits of a unit's group flags beside GROUP_FLAG_COMPUTE_UNIT: its members
// came from member expressions.
enum { GROUP_FLAG_CU_EXPRESSIONS = 0x20000 };

// Parses a COMPUTE_UNIT_TYPES value into the type table. errWord (512 bytes,
// may be null) receives the offending word. 0; -28 null value; -1 no memory;
// -2 a type given twice; -3 a special character; -4 a name of 60 characters
// or more; -5 a misplaced or second "!". A failure leaves no type table.
int parseCU_types(const char* value, char* errWord);
// Forgets every table and counter: before the parameters file is read.
void resetCU_config(void);
// Fresh member and unit-name tables: when the hosts file is read.
void initCU_hostMaps(void);
hTable* getCU_typeTable(void);
hTable* getCU_memberTable(void);
hTable* getCU_nameTable(void);
int getCU_defaultType(void);
int getCU_numTypes(void);
// The type name of a level (1-based), or null.
const char* getCU_typeName(int level);

// 1 when the name can name a unit; -9 null, empty, too long or holding one of
// @%()[],'";:#*; -10 a host partition's name. "-" is allowed.
int checkCU_name(const char* name);
// 1 with the level when the trimmed text is a configured type; 0 otherwise,
// also for a null text, path or line and without a type table.
int checkCU_type(const char* type, const char* fileName, int* lineNum, int options, int* level);
bool isCU_name(const char* name);
// Enters the unit's name and level; a known name stays as it is. 0, or -1
// (no memory, vyqerrno 55), CU_ERR_LONG_NAME for a name too long.
int addCU_name(groupConfEnt* unit);

// 0 when the name may join the unit, else a member error code; *errName (when
// given) may receive a heap copy of the name the warning shows.
int checkCU_aMember(groupConfEnt* unit, const char* name, char** errName);
// The reader's check of a member word: 1 keep, 0 drop (warned when a file is
// given). With bit 1 of mode a kept member is recorded.
int checkCU_member(groupConfEnt* unit, const char* name, const char* fileName, int lineNum,
                   int flags, int mode);
// The warning of a member error code; vyqerrno 98. Bit 2 of flags: the member
// came from a pattern and is the whole member text.
void reportCU_memberError(const char* fileName, int lineNum, const char* caller, groupConfEnt* unit,
                          const char* member, int code, int flags, const char* errName);

// The queue's EXCLUSIVE value: yes/no, or CU[type]. 0, -1 or -30.
int checkCU_exclusive(const char* fileName, int lineNum, queueInfoEnt* queue, const char* value,
                      int bit, const char* keyName);

// Single members outside of reading.
int checkCU_memberOf(const char* unitName, const char* name, char** errName);
int addCU_member(const char* unitName, const char* name);
// 0 or a batch error number (390 overlapping hosts, 391 a unit in a leaf unit,
// 392 a host in an upper unit, 232 otherwise).
int checkAndAddCU_member(groupConfEnt* group, const char* name);
int removeCU_member(const char* name);

// Member expressions: patterns ("*", "[...]") and negations ("~") of a unit's
// MEMBER value turned into an explicit, checked member list that replaces
// *members. 0, or a member error code (the line is dropped; -1 no memory).
// The hosts and host groups are the hosts reader's arrays.
int checkCU_memberRegExp(char** members, groupConfEnt* unit, const char* fileName, int lineNum,
                         hostConfEnt** hosts, int numHosts, groupConfEnt** groups, int numGroups);
// 1 when the unit's negations or excluded-member expression take the name
// (for a host group: any of its members), 0 not, negative on failure.
int isCU_excludedMember(groupConfEnt* unit, const char* name);
int isCU_excludedGroup(groupConfEnt* unit, groupConfEnt* group);

// The names the group readers know these by.
inline int checkCuName(const char* name) {
    return checkCU_name(name);
}
inline int checkCuMember(groupConfEnt* unit, const char* word, const char* fileName, int lineNum,
                         int, int mode) {
    return checkCU_member(unit, word, fileName, lineNum, 0, mode);
}
inline int buildCuMembers(char** memberSlot, groupConfEnt* unit, const char* fileName, int lineNum,
                          hostConfEnt** hosts, int numHosts, groupConfEnt** hostGroups,
                          int numHostGroups) {
    return checkCU_memberRegExp(memberSlot, unit, fileName, lineNum, hosts, numHosts, hostGroups,
                                numHostGroups);
}
