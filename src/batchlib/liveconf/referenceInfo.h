#pragma once

#include "batchlib/base/vyList.h"
#include "batchlib/liveconf/confModel.h"

// Which objects of the configuration still name a group, before it is
// deleted or changed.

typedef struct LiC_refInfoEntry {
    struct LiC_refInfoEntry* forw;
    struct LiC_refInfoEntry* back;
    int objectType;    // -1 when no object type has the item's section
    char* objectName;
    char* key;         // upper case
    char* memberText;  // the word as written, or the whole share assignment
    char* value;       // the key's whole value, or null
} LiC_refInfoEntry;

// The list "refList" of references to the group, without duplicates; null
// on error. Free it with listDestroy(list, LiC_freeRefInfoEntry).
vyList* LiC_getReferenceInfo(const char* groupName);
LiC_refInfoEntry* LiC_createTempRefInfoEntry(int objectType, const char* objectName,
                                             const char* key, const char* memberText,
                                             const char* value);
void LiC_freeRefInfoEntry(vyListEntry* entry);
int LiC_refInfoEntryEqual(const LiC_refInfoEntry* a, const LiC_refInfoEntry* b);
// Adds the references among the words of first..end (exclusive) to the list.
int LiC_reGetRefInfo(vyList* list, LiC_itemInfoEntry* first, LiC_itemInfoEntry* end,
                     const LiC_refInfoEntry* templ, char** forms, int numForms);
