/*
 * Codes the reply of a tag query and a record of names and (name, integer) pairs, and works out
 * their encoded sizes. One function serves encode, decode and free by looking at x_op, so the
 * order of the calls in it is the wire format in both directions. For a reply, xdr_framedListOf_
 * comes back through entryElement to xdr_tagInfo for the single entries. Decoders zero the record
 * first, which lets the release helpers run on a half-built one.
 */
#include "batchlib/xdr/tagInfo.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/batchErrors.h"

namespace {

// Smallest framed entry: the frame, four empty texts and two ints; a value
// takes 32 bytes.
enum { ENTRY_BYTES = 4 + 16 + 8, VALUE_BYTES = 32 };

// Gives xdr_tagInfo the untyped signature the list coder calls; entry must point at a tagInfo.
int entryElement(XDR* xdrs, void* entry, VYRHeader* hdr) {
    return xdr_tagInfo(xdrs, static_cast<tagInfo*>(entry), hdr);
}

// Clears the array pointers and the count after freeing, so a later free pass finds no stale
// arrays. It also copes with arrays that were not allocated yet, because free ignores null.
void releaseEntry(tagInfo* entry) {
    freeTextRowOf_(entry->texts);
    free(entry->a);
    free(entry->b);
    free(entry->c);
    free(entry->d);
    free(entry->e);
    // Two chains are needed because a and d are int pointers and the others double pointers.
    entry->a = entry->d = nullptr;
    entry->b = entry->c = entry->e = nullptr;
    entry->integer = 0;
    entry->numValues = 0;
}

// Callers pass a count above zero: calloc may answer null for zero elements, which would look like
// a lack of memory.
template <typename T>
bool allocate(T** array, int count) {
    return (*array = static_cast<T*>(calloc(static_cast<size_t>(count), sizeof(T)))) != nullptr;
}

// Each count is needed to free its names, so it is zeroed after the release and not before.
void releasePairs(twoNameLists* rec) {
    freeTextArray_(&rec->names, rec->numNames);
    rec->numNames = 0;
    freeTextArray_(&rec->pairNames, rec->numPairs);
    free(rec->pairInts);
    rec->pairInts = nullptr;
    rec->numPairs = 0;
}

}  // namespace

int xdr_tagInfo(XDR* xdrs, struct tagInfo* entry, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        releaseEntry(entry);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Without this, a failure in the texts would make releaseEntry free whatever the caller's
        // memory held.
        memset(entry, 0, sizeof *entry);
    }
    bool ok = xdr_textRowOf_(xdrs, entry->texts) != 0;
    // The count is checked before it sizes an allocation: 10 values need 10 * 32 = 320 bytes of
    // input.
    ok = ok && xdr_int(xdrs, &entry->integer) && xdr_int(xdrs, &entry->numValues) &&
         xdrCountFits_(xdrs, entry->numValues, VALUE_BYTES);
    int n = entry->numValues;
    if (ok && decode && n > 0) {
        ok = allocate(&entry->a, n) && allocate(&entry->b, n) && allocate(&entry->c, n) &&
             allocate(&entry->d, n) && allocate(&entry->e, n);
    } else if (ok && !decode && n > 0) {
        // An encode with a positive count needs all five arrays, as the loop below reads them
        // without a check.
        ok = entry->a != nullptr && entry->b != nullptr && entry->c != nullptr &&
             entry->d != nullptr && entry->e != nullptr;
    }
    for (int i = 0; ok && i < n; ++i) {
        ok = xdr_int(xdrs, &entry->a[i]) && xdr_double(xdrs, &entry->b[i]) &&
             xdr_double(xdrs, &entry->c[i]) && xdr_int(xdrs, &entry->d[i]) &&
             xdr_double(xdrs, &entry->e[i]);
    }
    // After a failed encode nothing is freed, since the arrays are still the caller's.
    if (!ok && decode) {
        releaseEntry(entry);
    }
    return ok ? 1 : 0;
}

int xdr_tagInfoReply(XDR* xdrs, struct tagInfoReply* reply, struct VYRHeader* hdr) {
    // ENTRY_BYTES comes to 4 + 16 + 8 = 28, the least that one announced entry can take.
    return xdr_framedListOf_(xdrs, &reply->count, &reply->entries, ENTRY_BYTES, hdr, entryElement,
                             nullptr, 1);
}

unsigned int xdrsize_tagInfoReply(const struct tagInfoReply* reply) {
    if (reply == nullptr) {
        return 0;
    }
    unsigned int size = 4;
    for (int i = 0; reply->entries != nullptr && i < reply->count; ++i) {
        const tagInfo& entry = reply->entries[i];
        // An entry with 2 values adds 92 + 64 = 156 bytes and its text parts; a negative count is
        // taken as zero.
        size += 92 + xdrTextPart_(entry.texts[0]) + xdrTextTerm_(entry.texts[1]) +
                xdrTextTerm_(entry.texts[2]) + xdrTextTerm_(entry.texts[3]) +
                32 * static_cast<unsigned int>(entry.numValues > 0 ? entry.numValues : 0);
    }
    return size;
}

int xdr_twoNameLists(XDR* xdrs, struct twoNameLists* rec) {
    if (xdrs->x_op == XDR_FREE) {
        releasePairs(rec);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        memset(rec, 0, sizeof *rec);
    }
    if (!xdr_int(xdrs, &rec->numNames) || !xdr_int(xdrs, &rec->numPairs) || rec->numNames < 0 ||
        rec->numPairs < 0) {
        // Zeroed counts keep a later free pass from walking arrays that were never made.
        if (decode) {
            rec->numNames = rec->numPairs = 0;
        }
        return 0;
    }
    if (decode) {
        // Every name and pair takes 4 and 8 bytes at the least.
        long left = xdrRemaining_(xdrs);
        // Three names and two pairs need at least 12 + 16 = 28 bytes, so they are refused with 20
        // left. The products are taken as size_t, where large int counts do not overflow, and a
        // negative answer from xdrRemaining_ skips the test.
        if (left >= 0 && (static_cast<size_t>(rec->numNames) * 4 +
                          static_cast<size_t>(rec->numPairs) * 8) > static_cast<size_t>(left)) {
            rec->numNames = rec->numPairs = 0;
            return 0;
        }
        // A count of zero leaves its arrays null and is no failure.
        bool made = (rec->numNames == 0 || allocate(&rec->names, rec->numNames)) &&
                    (rec->numPairs == 0 || (allocate(&rec->pairNames, rec->numPairs) &&
                                            allocate(&rec->pairInts, rec->numPairs)));
        if (!made) {
            vyqerrno = 55;
            releasePairs(rec);
            return 0;
        }
    } else if ((rec->numNames > 0 && rec->names == nullptr) ||
               (rec->numPairs > 0 && (rec->pairNames == nullptr || rec->pairInts == nullptr))) {
        return 0;
    }
    bool ok = true;
    for (int i = 0; ok && i < rec->numNames; ++i) {
        ok = xdr_var_string(xdrs, &rec->names[i]) == 1;
    }
    for (int i = 0; ok && i < rec->numPairs; ++i) {
        ok = xdr_var_string(xdrs, &rec->pairNames[i]) && xdr_int(xdrs, &rec->pairInts[i]);
    }
    // Names not reached yet are still null from calloc, so the whole arrays can be handed to
    // releasePairs.
    if (!ok && decode) {
        releasePairs(rec);
    }
    return ok ? 1 : 0;
}

unsigned int xdrsize_twoNameLists(const struct twoNameLists* rec) {
    if (rec == nullptr) {
        return 0;
    }
    unsigned int size = 40 + xdrTextTerms_(rec->names, rec->numNames);
    // Three pairs add 12 bytes and the terms of their names; a missing name array adds nothing,
    // whatever the count says.
    for (int i = 0; rec->pairNames != nullptr && i < rec->numPairs; ++i) {
        size += xdrTextTerm_(rec->pairNames[i]) + 4;
    }
    return size;
}
