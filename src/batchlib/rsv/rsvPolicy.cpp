#include "batchlib/rsv/rsvPolicy.h"

#include <stdlib.h>

#include <initializer_list>

void freeRsvPolicyInfoEnt(struct rsvPolicyInfoEnt* ent) {
    if (ent == nullptr) {
        return;
    }
    for (char** text : {&ent->first, &ent->second, &ent->third, &ent->fourth}) {
        free(*text);
        *text = nullptr;
    }
}

void freeNamedEntryLists(struct namedEntryLists* lists) {
    if (lists == nullptr) {
        return;
    }
    free(lists->name);
    lists->name = nullptr;
    for (int list = 0; list < NAMED_ENTRY_LISTS; ++list) {
        for (int i = 0; lists->entries[list] != nullptr && i < lists->numEntries[list]; ++i) {
            free(lists->entries[list][i].text);
        }
        free(lists->entries[list]);
        lists->entries[list] = nullptr;
        lists->numEntries[list] = 0;
    }
    for (int i = 0; lists->texts != nullptr && i < lists->numTexts; ++i) {
        free(lists->texts[i]);
    }
    free(lists->texts);
    lists->texts = nullptr;
    lists->numTexts = 0;
}
