#pragma once

#include "batchlib/base/vyList.h"
#include "batchlib/liveconf/confModel.h"
#include "batchlib/liveconf/liveRequests.h"

// Members added to and taken from list values the way an administrator
// would: existing members stay where they are, new ones go after the last,
// wrapped like the value already is, and emptied continuation lines go.

// 1 when the two member texts denote the same member.
typedef int (*LiC_attrCmpFn)(const char* existing, const char* added);

typedef struct LiC_attrCmpFunc {
    struct LiC_attrCmpFunc* forw;
    struct LiC_attrCmpFunc* back;
    char* attrName;  // "KEY@Section"
    LiC_attrCmpFn cmp;
} LiC_attrCmpFunc;

extern vyList* LiC_attrCmpFuncList;

int LiC_addMember(LiC_keyListEntry* keyList, liveConfRequest* req);
int LiC_RmMember(LiC_keyListEntry* keyList, liveConfRequest* req);

void LiC_registerAttrCmpFunc(int objectType, const char* key, LiC_attrCmpFn cmp);
void LiC_freeAttrCmpFunc(vyListEntry* entry);
int LiC_defaultAttrCmp(const char* existing, const char* added);
// 0 when the tokens denote the same member, -1 otherwise; the existing
// token's neighbours must be tokens.
int LiC_itemInfoEntryEqual(const char* attrName, LiC_itemInfoEntry* existing,
                           LiC_itemInfoEntry* added);
// The same where the token's neighbours may be the head of the list.
int LiC_itemInfoEntryEqualIn_(const char* attrName, LiC_itemInfoEntry* existing,
                              LiC_itemInfoEntry* added, vyList* list);
// Moves the value tokens first..last into a new bracketed value token put in
// their place; the new token, or null.
LiC_itemInfoEntry* LiC_createMuliValueList(vyList* list, LiC_itemInfoEntry* first,
                                           LiC_itemInfoEntry* last);
void LiC_removeDashValues(vyList* subList);
// 0 when the token's text is empty, "-" or "!" inside optional brackets.
int LiC_isEmptyValue(LiC_itemInfoEntry* token);
