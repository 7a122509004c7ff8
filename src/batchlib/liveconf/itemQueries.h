#pragma once

#include "batchlib/liveconf/confModel.h"
#include "batchlib/liveconf/liveRequests.h"

// The simplest edits of the model, update and delete, and the read-only
// looks at one object that the daemons and the other edits use.

// 1 after a query found a value of nothing but blanks and brackets.
extern int LiC_OnlyParenthesesValue;
// Set while a set request runs its update; the update then marks a missing
// object in LiC_setItemMissing so that the caller creates it instead.
extern int LiC_setMode;
extern int LiC_setItemMissing;

// The request's object in the model, or null.
LiC_item* LiC_findItem(const liveConfRequest* req);

// Replaces the values of the list's keys in the object's item, reordering
// groups first for new group members. 0 or -1.
int LiC_Update(LiC_keyListEntry* keyList, liveConfRequest* req);
// Removes the object and its numbered twins (name001, name002, ... up to the
// first missing one), and its section when it was the last item. 0 or -1.
int LiC_Delete(LiC_keyListEntry* keyList, liveConfRequest* req);

int LiC_itemExists(const liveConfRequest* req);
int LiC_keyExistInItem(const liveConfRequest* req, const char* key);
// 'H' or 'V' for the section holding the object, 0 when there is none.
int LiC_getItemSectionType(const char* identity, int objectType);
// The key's value without its outer brackets, newly allocated; null when
// absent or empty (LiC_OnlyParenthesesValue then tells an empty "( )").
char* LiC_queryItemAttrValue(int objectType, const char* identity, const char* key);
// The names of the type's objects in file order, each and the array newly
// allocated; null when there are none.
char** LiC_getKeyList4LinesOfObjectSection(int objectType, int* count);
int LiC_isActionSupported(int objectType, int action);
// The table of which action each object type takes, each line led by prefix.
char* LiC_getActionMatrix(const char* prefix);
