#pragma once

#include "batchlib/conf/userGroups.h"

// What the group sections use of the compute-unit configuration: the types of
// COMPUTE_UNIT_TYPES, the name and type checks, and the member build. The
// membership rules themselves belong to the compute-unit configuration; until
// it registers its own, these answer as a configuration without compute-unit
// hierarchy would.

// The number of COMPUTE_UNIT_TYPES types; 0 refuses ComputeUnit sections.
extern int cuNumTypes;
// The types, from the highest level down (the parameters reader sets them;
// null clears them).
void setComputeUnitTypes(const char* const* types, int count);
// Forgets the compute-unit configuration before the parameters are read
// again: for now the types of COMPUTE_UNIT_TYPES.
void resetCU_config(void);
// 1 for an acceptable name; -9 for an empty one or one holding any of
// @%()[],'";:#*; -10 for a host partition's name.
int checkCuName(const char* name);
// Non-zero with the level when the type is one of COMPUTE_UNIT_TYPES.
int checkCU_type(const char* type, const char* fileName, int* lineNum, int options, int* level);
// The compute unit's member list: non-negative, -15 (a type that is not a
// leaf with child nodes holding no host), -1 (no memory).
int buildCuMembers(char** memberSlot, groupConfEnt* group, const char* fileName, int lineNum,
                   void* hosts, int numHosts, groupConfEnt** hostGroups, int numHostGroups);
// Registers the compute unit's name: negative on failure.
int addCU_name(groupConfEnt* group);
// 0 rejects the word as a member of the compute unit.
int checkCuMember(groupConfEnt* group, const char* word, const char* fileName, int lineNum,
                  int options, int flag);
