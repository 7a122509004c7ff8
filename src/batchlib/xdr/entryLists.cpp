/*
 * Codes, sizes and releases three records of texts and numbers, and framed lists of two of them.
 * Each record coder spells out its wire order as one chain of helper calls that stops at the first
 * failure; this order differs from the member order of the structs. Decode zeroes the record
 * before it allocates, so that after a failure the record's free routine can release what was read
 * so far. The list functions hand an element coder and a release routine to the shared framed-list
 * helpers, and the size functions add flat amounts to the measured texts.
 */
#include "batchlib/xdr/entryLists.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

namespace {

// Smallest framed forms: the frame, the empty texts' length words and the
// ints of the fixed part.
enum { JOB_LIST_ENTRY_BYTES = 4 + 12 * 4 + 13 * 4, TWO_LIST_ENTRY_BYTES = 4 + 7 * 4 + 4 * 4 };

// Adapter from the list helpers' untyped element to the typed coder.
int jobListEntryElement(XDR* xdrs, void* entry, VYRHeader* hdr) {
    return xdr_jobListEntry(xdrs, static_cast<jobListEntry*>(entry), hdr);
}

int twoListEntryElement(XDR* xdrs, void* entry, VYRHeader* hdr) {
    return xdr_twoListEntry(xdrs, static_cast<twoListEntry*>(entry), hdr);
}

// Releases an entry whole, arrays included. The list helpers get it beside the element coder,
// whose free mode leaves the arrays.
void releaseJobListEntry(void* entry) {
    freeJobListEntry_(static_cast<jobListEntry*>(entry));
}

void releaseTwoListEntry(void* entry) {
    freeTwoListEntry_(static_cast<twoListEntry*>(entry));
}

// Takes the addresses of the members so that each can be set to null; a second release then only
// passes null to free, which does nothing.
void releaseFields(std::initializer_list<char**> texts) {
    for (char** text : texts) {
        free(*text);
        *text = nullptr;
    }
}

// The order in the braces is the order on the wire, so moving an argument changes the format. On a
// failed decode the texts before the failing one stay allocated for the caller to release.
bool codeTexts(XDR* xdrs, std::initializer_list<char**> texts) {
    for (char** text : texts) {
        if (!xdr_VAR_stringA(xdrs, text)) {
            return false;
        }
    }
    return true;
}

// As in codeTexts, the values travel in argument order and the first failure ends the run.
bool codeInts(XDR* xdrs, std::initializer_list<int*> values) {
    for (int* value : values) {
        if (!xdr_int(xdrs, value)) {
            return false;
        }
    }
    return true;
}

unsigned int textsEstimate(std::initializer_list<const char*> texts) {
    unsigned int size = 0;
    for (const char* text : texts) {
        size += xdrTextPart_(text);
    }
    return size;
}

// A native long as a 32-bit XDR long: one that does not fit is refused.
bool codeLong(XDR* xdrs, long* value) {
    // The value goes through an int because xdr_int handles an int, and a long may be wider.
    int word = 0;
    if (xdrs->x_op == XDR_ENCODE) {
        // Checked before the cast, which would cut the value: where long has 64 bits, 2147483647
        // passes and 2147483648 fails the encode.
        if (*value > INT_MAX || *value < INT_MIN) {
            return false;
        }
        word = static_cast<int>(*value);
    }
    if (!xdr_int(xdrs, &word)) {
        return false;
    }
    // Stored only after a successful read. The int widens with its sign, so -1 arrives as -1.
    if (xdrs->x_op == XDR_DECODE) {
        *value = word;
    }
    return true;
}

unsigned int namesEstimate(char* const* names, int count) {
    unsigned int size = 0;
    // A null array counts as nothing, whatever the count says; two names give 24 plus their text
    // parts.
    for (int i = 0; names != nullptr && i < count; ++i) {
        size += 12 + xdrTextPart_(names[i]);
    }
    return size;
}

}  // namespace

int xdr_textIntEntry(XDR* xdrs, struct textIntEntry* e, struct VYRHeader* hdr) {
    if (xdrs == nullptr || e == nullptr || hdr == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        freeTextIntEntry_(e);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Whatever the entry pointed to is forgotten, not freed, so a caller releases an old entry
        // first. The zeroes let the clean-up below pass over texts that were never read.
        memset(e, 0, sizeof *e);
    }
    // Under version 27 the last text is not touched: decode leaves it null from the memset, and
    // encode drops it without an error.
    bool ok = codeTexts(xdrs, {&e->t1, &e->t2}) &&
              codeInts(xdrs, {&e->n1, &e->n2, &e->n3, &e->n4, &e->n5, &e->n7, &e->n6, &e->n8,
                              &e->n9, &e->n10, &e->n11, &e->n12}) &&
              codeTexts(xdrs, {&e->t3}) && codeInts(xdrs, {&e->n13}) && codeTexts(xdrs, {&e->t4}) &&
              codeInts(xdrs, {&e->n14}) && codeTexts(xdrs, {&e->t5}) &&
              codeInts(xdrs, {&e->n15, &e->n16}) && codeTexts(xdrs, {&e->t6}) &&
              codeInts(xdrs, {&e->n17, &e->n18}) &&
              (xdrVersionOf_(hdr) < 27 || codeTexts(xdrs, {&e->t7}));
    // Only decode cleans up; on a failed encode the texts are still the caller's.
    if (!ok && decode) {
        freeTextIntEntry_(e);
    }
    return ok ? 1 : 0;
}

unsigned int xdrsize_textIntEntry(const struct textIntEntry* e) {
    if (e == nullptr) {
        return 0;
    }
    // The seventh text is counted whatever the version, as no header is passed in.
    return 128 + textsEstimate({e->t1, e->t2, e->t3, e->t4, e->t5, e->t6, e->t7});
}

void freeTextIntEntry_(struct textIntEntry* e) {
    if (e != nullptr) {
        releaseFields({&e->t1, &e->t2, &e->t3, &e->t4, &e->t5, &e->t6, &e->t7});
    }
}

int xdr_jobListEntry(XDR* xdrs, struct jobListEntry* e, struct VYRHeader* hdr) {
    if (xdrs == nullptr || e == nullptr || hdr == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        // The texts and names; the two arrays stay with the owner.
        releaseFields({&e->t1, &e->t2, &e->t3, &e->t4, &e->t5, &e->t6, &e->t7, &e->t8, &e->t9,
                       &e->t10, &e->t11, &e->t12});
        // numNames and the array pointer keep their values here, so that freeJobListEntry_ can
        // still release the array.
        releaseTexts_(e->names, e->numNames);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Also sets both counts to 0, so a failure before they are read leaves the arrays empty
        // for the clean-up.
        memset(e, 0, sizeof *e);
    }
    // numJobIds and numNames travel well before their arrays, which come last, ids before names,
    // so the counts are in place by then. A long out of range stops an encode partway, with the
    // earlier fields already written.
    bool ok = codeTexts(xdrs, {&e->t1, &e->t2}) && codeInts(xdrs, {&e->n1, &e->n2, &e->kind}) &&
              codeTexts(xdrs, {&e->t3, &e->t4, &e->t5}) && codeLong(xdrs, &e->l1) &&
              codeInts(xdrs, {&e->n3}) && codeLong(xdrs, &e->l2) &&
              codeTexts(xdrs, {&e->t6, &e->t7, &e->t8, &e->t9, &e->t10, &e->t11, &e->t12}) &&
              codeInts(xdrs, {&e->numJobIds, &e->numNames}) && codeLong(xdrs, &e->l3) &&
              xdr_time_t(xdrs, &e->w1) && xdr_time_t(xdrs, &e->w2) && xdr_time_t(xdrs, &e->w3) &&
              codeInts(xdrs, {&e->n4}) && xdr_jobIdArray_(xdrs, &e->jobIds, e->numJobIds) &&
              xdr_textArray_(xdrs, &e->names, e->numNames);
    if (!ok && decode) {
        freeJobListEntry_(e);
    }
    return ok ? 1 : 0;
}

void freeJobListEntry_(struct jobListEntry* e) {
    if (e == nullptr) {
        return;
    }
    releaseFields({&e->t1, &e->t2, &e->t3, &e->t4, &e->t5, &e->t6, &e->t7, &e->t8, &e->t9, &e->t10,
                   &e->t11, &e->t12});
    // The count goes to freeTextArray_ with the array, so it is zeroed only afterwards.
    freeTextArray_(&e->names, e->numNames);
    e->numNames = 0;
    free(e->jobIds);
    e->jobIds = nullptr;
    e->numJobIds = 0;
}

int xdr_jobListEntryList(XDR* xdrs, struct jobListEntryList* list, struct VYRHeader* hdr) {
    if (xdrs == nullptr || list == nullptr || hdr == nullptr) {
        return 0;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (!xdr_framedListOf_(xdrs, &list->count, &list->entries, JOB_LIST_ENTRY_BYTES, hdr,
                           jobListEntryElement, releaseJobListEntry, 0)) {
        return 0;
    }
    // The trailer owns no memory, so the entries are all there is to release.
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    // With version 25 the list ends at the entries and decode sets -1; with 26 the trailer
    // follows. Encoding for an older version leaves the trailer out.
    if (xdrVersionOf_(hdr) < 26) {
        if (decode) {
            list->trailer = -1;
        }
        return 1;
    }
    if (!xdr_int(xdrs, &list->trailer)) {
        // The entries are complete by now and the list helper has returned, so a trailer that
        // cannot be read has to release them here.
        if (decode) {
            freeJobListEntryList_(list);
        }
        return 0;
    }
    return 1;
}

unsigned int xdrsize_jobListEntryList(const struct jobListEntryList* list) {
    if (list == nullptr) {
        return 0;
    }
    unsigned int size = 8;
    for (int i = 0; i < list->count; ++i) {
        if (list->entries == nullptr) {
            // A count of 3 without the array gives 8 + 3 * 4 = 20.
            size += 4;
            continue;
        }
        const jobListEntry& e = list->entries[i];
        // A negative id count is taken as 0, as the cast would make it huge. Two job ids and no
        // names give 176 + 16 = 192 plus the text parts.
        size += 176 + 8 * static_cast<unsigned int>(e.numJobIds > 0 ? e.numJobIds : 0) +
                textsEstimate(
                    {e.t1, e.t2, e.t3, e.t4, e.t5, e.t6, e.t7, e.t8, e.t9, e.t10, e.t11, e.t12}) +
                namesEstimate(e.names, e.numNames);
    }
    return size;
}

void freeJobListEntryList_(struct jobListEntryList* list) {
    if (list != nullptr) {
        freeFramedListOf_(&list->count, &list->entries, jobListEntryElement, releaseJobListEntry);
    }
}

int xdr_twoListEntry(XDR* xdrs, struct twoListEntry* e, struct VYRHeader* hdr) {
    if (xdrs == nullptr || e == nullptr || hdr == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        // Both lists' names whatever the version, so that an entry freed
        // with another header than it was decoded with loses nothing; the
        // arrays stay with the owner.
        releaseFields({&e->t1, &e->t2, &e->t3, &e->t4, &e->t5, &e->t6, &e->t7});
        releaseTexts_(e->first, e->numFirst);
        releaseTexts_(e->second, e->numSecond);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(e, 0, sizeof *e);
    }
    // Each list's count comes directly before its names. With version 24 the second count is not
    // read and stays 0 from the memset, with a null array.
    bool ok =
        codeInts(xdrs, {&e->kind}) && codeTexts(xdrs, {&e->t3, &e->t2}) &&
        codeInts(xdrs, {&e->n1}) && codeTexts(xdrs, {&e->t1, &e->t4, &e->t5, &e->t6, &e->t7}) &&
        codeInts(xdrs, {&e->n2, &e->numFirst}) && xdr_textArray_(xdrs, &e->first, e->numFirst) &&
        (xdrVersionOf_(hdr) < 25 ||
         (codeInts(xdrs, {&e->numSecond}) && xdr_textArray_(xdrs, &e->second, e->numSecond)));
    // Releases both lists and the texts read before the failure; a failed encode leaves the
    // caller's entry as it was.
    if (!ok && decode) {
        freeTwoListEntry_(e);
    }
    return ok ? 1 : 0;
}

void freeTwoListEntry_(struct twoListEntry* e) {
    if (e == nullptr) {
        return;
    }
    releaseFields({&e->t1, &e->t2, &e->t3, &e->t4, &e->t5, &e->t6, &e->t7});
    // Both lists are released without regard to a version: a second list that was never read is
    // null with a count of 0.
    freeTextArray_(&e->first, e->numFirst);
    e->numFirst = 0;
    freeTextArray_(&e->second, e->numSecond);
    e->numSecond = 0;
}

int xdr_twoListEntryList(XDR* xdrs, struct twoListEntryList* list, struct VYRHeader* hdr) {
    if (xdrs == nullptr || list == nullptr || hdr == nullptr) {
        return 0;
    }
    // There is no trailer, so the helper's result is the whole result, in free mode too.
    return xdr_framedListOf_(xdrs, &list->count, &list->entries, TWO_LIST_ENTRY_BYTES, hdr,
                             twoListEntryElement, releaseTwoListEntry, 0);
}

unsigned int xdrsize_twoListEntryList(const struct twoListEntryList* list) {
    if (list == nullptr) {
        return 0;
    }
    unsigned int size = 4;
    // Unlike in xdrsize_jobListEntryList, a null array adds nothing for its count, and the result
    // is 4.
    for (int i = 0; list->entries != nullptr && i < list->count; ++i) {
        const twoListEntry& e = list->entries[i];
        // One first name and no second names give 80 + 12 = 92 plus the text parts. The second
        // names are counted whatever the version.
        size += 80 + textsEstimate({e.t1, e.t2, e.t3, e.t4, e.t5, e.t6, e.t7}) +
                namesEstimate(e.first, e.numFirst) + namesEstimate(e.second, e.numSecond);
    }
    return size;
}

// Accepts null, and releases each entry's arrays along with its texts through releaseTwoListEntry.
void freeTwoListEntryList_(struct twoListEntryList* list) {
    if (list != nullptr) {
        freeFramedListOf_(&list->count, &list->entries, twoListEntryElement, releaseTwoListEntry);
    }
}
