/*
 * Codes the parts of a job's information: resource entries with float values, timed text lists, a
 * text with a number, and named sets of members. In each xdr function x_op selects encode, decode
 * or free. Decoders that build arrays first release the old ones, so a record must start zeroed or
 * hold an earlier result. Where the peer's version matters, it is checked before any field
 * travels.
 */
#include "batchlib/xdr/jobInfoElements.h"

#include <stdlib.h>
#include <string.h>

#include "batchlib/base/threadLayer.h"
#include "batchlib/comm/threadData.h"
#include "batchlib/xdr/xdrConventions.h"

void freeJobInfoPairEntry(struct jobRsrcEntry* entry) {
    if (entry == nullptr) {
        return;
    }
    free(entry->name);
    entry->name = nullptr;
    free(entry->values);
    entry->values = nullptr;
    entry->numValues = 0;
}

int xdr_jobRsrcEntry(XDR* xdrs, struct jobRsrcEntry* entry, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        freeJobInfoPairEntry(entry);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // The old array goes before the new count is read, so on entry values must be null or heap
        // memory.
        free(entry->values);
        entry->values = nullptr;
    } else if (entry->name != nullptr && strcmp(entry->name, "slots") == 0) {
        // Masters of 25 and before know the resource only by its old name.
        int version = *xdrVersionAddr_();
        // The cut at index 4 turns "slots" into "slot" in the entry's own buffer. The name must
        // therefore be writable, and it stays short after the call.
        if (version <= 25) {
            entry->name[4] = '\0';
        }
    }
    if (!xdr_ownedText_(xdrs, &entry->name) || !xdr_int(xdrs, &entry->numValues) ||
        !xdr_int(xdrs, &entry->integer)) {
        // The array was released above, so a count that was already read must not stay without it.
        if (decode) {
            entry->numValues = 0;
        }
        return 0;
    }
    if (decode) {
        int fits = 0;
        entry->values =
            static_cast<float*>(xdrCallocArray_(xdrs, entry->numValues, sizeof(float), 4, &fits));
        // A null array is a valid result only for a count of 0; otherwise the array could not be
        // made, and the count is cleared to match.
        if (entry->values == nullptr && entry->numValues != 0) {
            entry->numValues = 0;
            return 0;
        }
    } else if (entry->numValues < 0 || (entry->numValues > 0 && entry->values == nullptr)) {
        return 0;
    }
    // If a float fails on decode, the array and its count stay in place for freeJobInfoPairEntry
    // to release.
    for (int i = 0; i < entry->numValues; ++i) {
        if (!xdr_float(xdrs, &entry->values[i])) {
            return 0;
        }
    }
    return 1;
}

int xdr_jobTimedLists(XDR* xdrs, struct jobTimedLists* lists, struct VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        freeJobTimedLists(lists);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        releaseJobTimedLists_(lists);
    }
    // A peer of 24 or below knows none of it: nothing travels either way.
    if (xdrVersionOf_(hdr) <= 24) {
        return 1;
    }
    // The counts are read into locals and stored only once their array exists. If the second list
    // fails on decode, the record still owns the first list with its right count, and numSecond
    // does not describe texts that were never made.
    int numFirst = lists->numFirst;
    int numSecond = lists->numSecond;
    if (!xdr_int(xdrs, &lists->integer) || !xdr_time_t(xdrs, &lists->time1) ||
        !xdr_time_t(xdrs, &lists->time2) || !xdr_int(xdrs, &numFirst) ||
        !xdr_int(xdrs, &numSecond) || !xdr_ownedText_(xdrs, &lists->text)) {
        return 0;
    }
    if (!decode && ((numFirst > 0 && lists->first == nullptr) ||
                    (numSecond > 0 && lists->second == nullptr))) {
        return 0;
    }
    // xdr_textArray_ releases what it made when a text fails.
    if (!xdr_textArray_(xdrs, &lists->first, numFirst)) {
        return 0;
    }
    if (decode) {
        lists->numFirst = numFirst;
    }
    if (!xdr_textArray_(xdrs, &lists->second, numSecond)) {
        return 0;
    }
    if (decode) {
        lists->numSecond = numSecond;
    }
    return 1;
}

unsigned xdrsize_jobTimedLists(const struct jobTimedLists* lists) {
    if (lists == nullptr) {
        return 0;
    }
    return 104 + xdrTextPart_(lists->text) + xdrTextTerms_(lists->first, lists->numFirst) +
           xdrTextTerms_(lists->second, lists->numSecond);
}

int xdr_jobTextNumber(XDR* xdrs, struct jobTextNumber* entry, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(entry->text);
        entry->text = nullptr;
        return 1;
    }
    return xdr_int(xdrs, &entry->integer) && xdr_ownedText_(xdrs, &entry->text);
}

unsigned xdrsize_jobTextNumber(const struct jobTextNumber* entry) {
    // Unlike xdrsize_jobTimedLists, this needs a non-null entry; only the text may be null.
    return entry->text == nullptr ? 12 : xdrTextPart_(entry->text) + 12;
}

int xdr_jobNamedSetMember(XDR* xdrs, struct jobNamedSetMember* member, struct VYRHeader* hdr) {
    // The header is required on every pass, free included: with a null header the function returns
    // 0 and releases nothing.
    if (member == nullptr || hdr == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        free(member->text);
        member->text = nullptr;
        return 1;
    }
    return xdr_ownedText_(xdrs, &member->text) && xdr_int(xdrs, &member->i1) &&
           xdr_int(xdrs, &member->i2) && xdr_int(xdrs, &member->i3) && xdr_int(xdrs, &member->i4) &&
           xdr_int(xdrs, &member->i5);
}

namespace {

int memberElement(XDR* xdrs, void* member, VYRHeader* hdr) {
    return xdr_jobNamedSetMember(xdrs, static_cast<jobNamedSetMember*>(member), hdr);
}

// Frees what the member owns but not the member, which lies inside the set's array.
void releaseMember(void* element) {
    auto* member = static_cast<jobNamedSetMember*>(element);
    free(member->text);
    member->text = nullptr;
}

}  // namespace

int xdr_jobNamedSet(XDR* xdrs, struct jobNamedSet* set, struct VYRHeader* hdr) {
    if (set == nullptr || hdr == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        free(set->name);
        set->name = nullptr;
        freeFramedListOf_(&set->numMembers, &set->members, memberElement, releaseMember);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Has to run while numMembers still describes the old array; after the new count is read,
        // the release would walk the wrong number of members.
        freeFramedListOf_(&set->numMembers, &set->members, memberElement, releaseMember);
    }
    if (!xdr_ownedText_(xdrs, &set->name) || !xdr_int(xdrs, &set->numMembers) ||
        !xdr_float(xdrs, &set->value)) {
        if (decode) {
            set->numMembers = 0;
        }
        return 0;
    }
    // A member is its framing word, a text and five ints at the least.
    void* members = set->members;
    // At 28 bytes each, a count of 3 needs at least 84 bytes left in the stream.
    int ok = xdr_framedElements_(xdrs, &members, set->numMembers, sizeof(jobNamedSetMember), 28,
                                 hdr, memberElement);
    // Copied back even after a failure, because a partly filled array is still owned by the set
    // and is released just below.
    set->members = static_cast<jobNamedSetMember*>(members);
    if (!ok && decode) {
        free(set->name);
        set->name = nullptr;
        freeFramedListOf_(&set->numMembers, &set->members, memberElement, releaseMember);
    }
    if (decode && set->members == nullptr) {
        set->numMembers = ok ? set->numMembers : 0;
    }
    return ok;
}

void freeExtJobInfoReply(struct extJobInfoReply* ext) {
    // A null reply is accepted. What gets released is decided by the description in
    // _structinfo_extJobInfoReply, not by code here.
    if (ext != nullptr) {
        freeComplex_(ext, _structinfo_extJobInfoReply);
    }
}
