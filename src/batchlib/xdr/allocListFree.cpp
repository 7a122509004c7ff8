// The release routines of the allocation list, which its coders leave to
// the list's owner.
#include <stdlib.h>

#include <initializer_list>

#include "batchlib/xdr/allocList.h"

void freeAllocEntry(struct allocEntry* entry) {
    if (entry == nullptr) {
        return;
    }
    for (char** text : {&entry->text1, &entry->text2, &entry->text3, &entry->text4}) {
        free(*text);
        *text = nullptr;
    }
}

void freeAllocList(struct allocList* list) {
    if (list == nullptr) {
        return;
    }
    for (int i = 0; list->groups != nullptr && i < list->numGroups; ++i) {
        freeAllocGroup_(&list->groups[i]);
    }
    free(list->groups);
    list->groups = nullptr;
    list->numGroups = 0;
    freeTextArray_(&list->names, list->numNames);
    list->numNames = 0;
}
