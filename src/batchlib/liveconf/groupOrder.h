#pragma once

#include "batchlib/liveconf/confModel.h"

// A group that names other groups of its section must come after them in
// the file, or the daemon reading it would not know them yet. Giving a group
// new members may therefore move other group definitions ahead of it.

typedef struct LiC_groupInfo {
    char* key;    // "name@section", owned
    int visited;  // set once the group's own members were placed
} LiC_groupInfo;

// 1 for the keys whose values may name groups of the same section:
// "GROUP_MEMBER", "GROUP_ADMIN" and "ADMIN".
int LiC_isGroupListKey_(const char* key);
// Moves the definitions of the groups the new value names ahead of the
// group, recursively; quiet 1 only checks, changing nothing and logging
// less. objectType 1 user group, 3 host group. 0 or -1 (a ring, a group
// that would have to move twice, or a reorder a time-based file cannot take).
int LiC_orderGroup(const char* identity, const char* value, int objectType, int quiet);
// The quiet check for 'U' (user group) or 'H' (host group).
int LiC_checkGroupOrder(const char* identity, const char* value, char typeChar);
int LiC_reOrderGroup(LiC_groupInfo* groups, int count, int index, LiC_section* section,
                     const char* memberText, int quiet);
int LiC_orderMember(LiC_itemInfoEntry* first, LiC_itemInfoEntry* end, LiC_groupInfo* groups,
                    int count, int index, LiC_section* section, int quiet);
// The section's item keys in line order, or null after a message.
LiC_groupInfo* LiC_initGroupInfo(LiC_section* section, int* count);
void LiC_freeGroupInfo(LiC_groupInfo* groups, int count);
