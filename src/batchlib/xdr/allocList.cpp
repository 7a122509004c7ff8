/*
 * Codes an allocation list to and from an XDR stream, releases its texts in free mode and
 * estimates its encoded size. xdr_allocList hands the groups to the framed list coder, which
 * reaches xdr_allocGroup through groupElement; the group does the same for its entries through
 * entryElement. Each decoder zeroes its record before reading, so the cleanup after a failure
 * meets null pointers where nothing was read. Free mode leaves the arrays in place, and
 * freeAllocList has to follow to dispose of them.
 */
#include "batchlib/xdr/allocList.h"

#include <stdlib.h>

#include <string.h>
#include <initializer_list>

namespace {

// Smallest framed forms: an entry's frame, five ints and four empty texts;
// a group's frame, three empty texts, five ints.
enum { ENTRY_BYTES = 4 + 20 + 16, GROUP_BYTES = 4 + 12 + 20 };

int entryElement(XDR* xdrs, void* entry, VYRHeader* hdr) {
    return xdr_allocEntry(xdrs, static_cast<allocEntry*>(entry), hdr);
}

int groupElement(XDR* xdrs, void* group, VYRHeader* hdr) {
    return xdr_allocGroup(xdrs, static_cast<allocGroup*>(group), hdr);
}

void releaseEntry(void* entry) {
    freeAllocEntry(static_cast<allocEntry*>(entry));
}

void releaseGroup(void* group) {
    freeAllocGroup_(static_cast<allocGroup*>(group));
}

// What a group keeps after its decode failed: no names and no entries.
void dropGroupLists(allocGroup* group) {
    // The count goes in by value, so it has to be zeroed here once the names are gone; the entry
    // list is given the address of its count instead.
    freeTextArray_(&group->names, group->numNames);
    group->numNames = 0;
    freeFramedListOf_(&group->numEntries, &group->entries, entryElement, releaseEntry);
}

// Adds fixed bytes per record to the part of each text: one name and no entries give 56 + the
// group's three texts + 12 + the name. A count without its array adds nothing.
unsigned int groupEstimate(const allocGroup* group) {
    unsigned int size =
        56 + xdrTextPart_(group->name) + xdrTextPart_(group->text2) + xdrTextPart_(group->text3);
    for (int i = 0; group->names != nullptr && i < group->numNames; ++i) {
        size += 12 + xdrTextPart_(group->names[i]);
    }
    for (int i = 0; group->entries != nullptr && i < group->numEntries; ++i) {
        const allocEntry& entry = group->entries[i];
        size += 60 + xdrTextPart_(entry.text1) + xdrTextPart_(entry.text2) +
                xdrTextPart_(entry.text3) + xdrTextPart_(entry.text4);
    }
    return size;
}

}  // namespace

void freeAllocGroup_(struct allocGroup* group) {
    if (group == nullptr) {
        return;
    }
    for (char** text : {&group->name, &group->text2, &group->text3}) {
        free(*text);
        *text = nullptr;
    }
    dropGroupLists(group);
}

int xdr_allocEntry(XDR* xdrs, struct allocEntry* entry, struct VYRHeader* hdr) {
    if (xdrs == nullptr || entry == nullptr || hdr == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // A failure at the first number already ends in freeAllocEntry, which frees four pointers;
        // they must be null by then.
        memset(entry, 0, sizeof *entry);
    }
    // The wire order is not the struct's: text3 goes before kind2. In free mode xdr_int does
    // nothing and returns true, so the chain runs on to the texts.
    if (xdr_int(xdrs, &entry->number1) && xdr_int(xdrs, &entry->number2) &&
        xdr_int(xdrs, &entry->number3) && xdr_int(xdrs, &entry->kind1) &&
        xdr_VAR_stringA(xdrs, &entry->text1) && xdr_VAR_stringA(xdrs, &entry->text2) &&
        xdr_VAR_stringA(xdrs, &entry->text3) && xdr_int(xdrs, &entry->kind2) &&
        xdr_VAR_stringA(xdrs, &entry->text4)) {
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        freeAllocEntry(entry);
    }
    return 0;
}

int xdr_allocGroup(XDR* xdrs, struct allocGroup* group, struct VYRHeader* hdr) {
    if (xdrs == nullptr || group == nullptr || hdr == nullptr) {
        return 0;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(group, 0, sizeof *group);
    }
    // A failed decode can return here without dropping the lists, as they were just zeroed. Texts
    // already read stay in the group until freeAllocGroup_ releases them.
    if (!xdr_VAR_stringA(xdrs, &group->name) || !xdr_VAR_stringA(xdrs, &group->text2) ||
        !xdr_VAR_stringA(xdrs, &group->text3)) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseTexts_(group->names, group->numNames);
        for (int i = 0; group->entries != nullptr && i < group->numEntries; ++i) {
            (void)xdr_allocEntry(xdrs, &group->entries[i], hdr);
        }
        return 1;
    }
    if (xdr_time_t(xdrs, &group->startTime) && xdr_time_t(xdrs, &group->endTime) &&
        xdr_int(xdrs, &group->state) && xdr_int(xdrs, &group->numNames) &&
        xdr_textArray_(xdrs, &group->names, group->numNames) &&
        xdr_framedListOf_(xdrs, &group->numEntries, &group->entries, ENTRY_BYTES, hdr, entryElement,
                          releaseEntry, 0)) {
        return 1;
    }
    if (decode) {
        dropGroupLists(group);
    }
    return 0;
}

// Needs its three pointers non-null, in free mode too: without a header xdr_allocGroup returns at
// once and would release nothing.
int xdr_allocList(XDR* xdrs, struct allocList* list, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        for (int i = 0; list->groups != nullptr && i < list->numGroups; ++i) {
            (void)xdr_allocGroup(xdrs, &list->groups[i], hdr);
        }
        releaseTexts_(list->names, list->numNames);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(list, 0, sizeof *list);
    }
    if (xdr_framedListOf_(xdrs, &list->numGroups, &list->groups, GROUP_BYTES, hdr, groupElement,
                          releaseGroup, 0) &&
        xdr_int(xdrs, &list->numNames) && xdr_textArray_(xdrs, &list->names, list->numNames)) {
        return 1;
    }
    if (decode) {
        freeAllocList(list);
    }
    return 0;
}

// One group without names or entries, in a list without names, gives 4 + (4 + 56) + 4 = 68 plus
// the parts of the group's three texts.
unsigned int xdrsize_allocList(const struct allocList* list) {
    if (list == nullptr) {
        return 0;
    }
    unsigned int size = 4;
    for (int i = 0; list->groups != nullptr && i < list->numGroups; ++i) {
        size += 4 + groupEstimate(&list->groups[i]);
    }
    size += 4;
    for (int i = 0; list->names != nullptr && i < list->numNames; ++i) {
        size += 12 + xdrTextPart_(list->names[i]);
    }
    return size;
}
