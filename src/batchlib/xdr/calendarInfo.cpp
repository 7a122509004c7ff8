/*
 * Codes calendar and event replies, and two records of numbers and bounded texts, in the three XDR
 * modes. Both replies share codeReply, which handles the count, the reply integer and the array
 * and reaches the entry coders through codeCalendar and codeEvent. Entry texts are released in
 * free mode; the entry coders themselves release nothing when a decode fails. The last two records
 * have nothing to free, since their decoded texts lie in the record itself or in static buffers.
 */
#include "batchlib/xdr/calendarInfo.h"

#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "batchlib/xdr/nameLists.h"

namespace {

// The header is dropped because a calendar entry has one wire form for every version.
int codeCalendar(XDR* xdrs, void* entry, VYRHeader*) {
    return xdr_calendarInfoEnt(xdrs, static_cast<calendarInfoEnt*>(entry));
}

int codeEvent(XDR* xdrs, void* entry, VYRHeader* hdr) {
    return xdr_eventInfoEnt(xdrs, static_cast<eventInfoEnt*>(entry), hdr);
}

// The two replies share their shape: a count, the reply integer and the
// framed entries of size bytes, at least minBytes each on the wire.
int codeReply(XDR* xdrs, int* replyInt, int* count, void** entries, size_t size, size_t minBytes,
              VYRHeader* hdr, vyXdrFunc_ coder) {
    if (xdrs->x_op == XDR_FREE) {
        for (int i = 0; *entries != nullptr && i < *count; ++i) {
            // The array is untyped here, so the address of entry i is worked out in bytes; size
            // must be the size of the real entry type.
            xdrFreeByFunc(coder, static_cast<char*>(*entries) + size * static_cast<size_t>(i), hdr);
        }
        free(*entries);
        *entries = nullptr;
        *count = 0;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        *count = 0;
        *entries = nullptr;
    }
    if (!xdr_int(xdrs, count) || !xdr_int(xdrs, replyInt) || *count < 0) {
        if (xdrs->x_op == XDR_DECODE) {
            *count = 0;
        }
        return 0;
    }
    if (!xdr_framedElements_(xdrs, entries, *count, size, minBytes, hdr, coder)) {
        // The count is cleared only when there is no array. If one is left after the failure, the
        // count must stay, because free mode needs it to reach the entries' texts.
        if (xdrs->x_op == XDR_DECODE && *entries == nullptr) {
            *count = 0;
        }
        return 0;
    }
    return 1;
}

// Codes a text in a buffer the caller supplies, which must hold bound + 1 bytes: xdr_string writes
// into a non-null buffer instead of allocating, and adds the terminator. On encode strnlen looks
// at no more than bound + 1 bytes, so an unterminated buffer is refused before xdr_string measures
// it. With a bound of 3, "abc" passes and "abcd" fails.
int codeBounded(XDR* xdrs, char* buffer, unsigned bound) {
    if (xdrs->x_op == XDR_ENCODE && strnlen(buffer, bound + 1) > bound) {
        return 0;
    }
    return xdr_string(xdrs, &buffer, bound);
}

}  // namespace

int xdr_calendarInfoEnt(XDR* xdrs, struct calendarInfoEnt* entry) {
    if (entry == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // If a text fails to decode, the ones after it are not attempted; null lets a later free
        // pass go over them.
        entry->textA = entry->textB = entry->textC = entry->textD = nullptr;
    }
    bool ok = true;
    // textD travels before textC, so this order must not be tidied to match the names.
    for (char** text : {&entry->textA, &entry->textB, &entry->textD, &entry->textC}) {
        ok = ok && xdr_VAR_stringA(xdrs, text);
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    for (int& integer : entry->integers) {
        ok = ok && xdr_int(xdrs, &integer);
    }
    return ok && xdr_time_t(xdrs, &entry->time1) && xdr_time_t(xdrs, &entry->time2) ? 1 : 0;
}

int xdr_eventInfoEnt(XDR* xdrs, struct eventInfoEnt* entry, struct VYRHeader* hdr) {
    if (entry == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        entry->textA = entry->textB = entry->textC = nullptr;
    }
    bool ok = true;
    for (char** text : {&entry->textA, &entry->textB, &entry->textC}) {
        ok = ok && xdr_VAR_stringA(xdrs, text);
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    // The wire carries the 64-bit job id as two integers. Encoding splits it before the first
    // write, and decoding joins it only after every read succeeded, so a failed decode leaves
    // jobId as it was. Below version 8 only the job number travels, and a decode then joins it
    // with the index 0 set here.
    int jobNumber = 0;
    int arrayIndex = 0;
    if (xdrs->x_op == XDR_ENCODE) {
        jobId64To32(entry->jobId, &jobNumber, &arrayIndex);
    }
    ok = ok && xdr_int(xdrs, &entry->integer1) && xdr_int(xdrs, &entry->integer2) &&
         xdr_int(xdrs, &entry->integer3) && xdr_time_t(xdrs, &entry->time1) &&
         xdr_time_t(xdrs, &entry->time2) && xdr_int(xdrs, &jobNumber);
    // An older sender has no array indexes: its jobs are whole jobs.
    if (ok && xdrVersionOf_(hdr) >= 8) {
        ok = xdr_int(xdrs, &arrayIndex);
    }
    if (ok && xdrs->x_op == XDR_DECODE) {
        entry->jobId = jobId32To64(jobNumber, arrayIndex);
    }
    return ok ? 1 : 0;
}

int xdr_calendarInfoReply(XDR* xdrs, struct calendarInfoReply* reply, struct VYRHeader* hdr) {
    if (reply == nullptr) {
        return 0;
    }
    return codeReply(xdrs, &reply->replyInt, &reply->numCalendars,
                     reinterpret_cast<void**>(&reply->calendars), sizeof(calendarInfoEnt), 60, hdr,
                     codeCalendar);
}

int xdr_eventInfoReply(XDR* xdrs, struct eventInfoReply* reply, struct VYRHeader* hdr) {
    if (reply == nullptr) {
        return 0;
    }
    return codeReply(xdrs, &reply->replyInt, &reply->numEvents,
                     reinterpret_cast<void**>(&reply->events), sizeof(eventInfoEnt), 44, hdr,
                     codeEvent);
}

int xdr_timeNumberTexts(XDR* xdrs, struct timeNumberTexts* rec) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (!xdr_time_t(xdrs, &rec->time) || !xdr_int(xdrs, &rec->integer)) {
        return 0;
    }
    struct Field {
        char* buffer;
        size_t size;
        unsigned bound;
    };
    // This is the wire order, with textW before textV and textU last. The sizes are taken from the
    // record's own arrays, each of which needs room for its bound and a terminator.
    const Field fields[] = {
        {rec->textP, sizeof rec->textP, TNT_NAME}, {rec->textQ, sizeof rec->textQ, TNT_SHORT},
        {rec->textS, sizeof rec->textS, TNT_LONG}, {rec->textT, sizeof rec->textT, TNT_LONG},
        {rec->textW, sizeof rec->textW, TNT_LONG}, {rec->textV, sizeof rec->textV, TNT_LONG},
        {rec->textU, sizeof rec->textU, TNT_SHORT}};
    // Clearing the buffers before the first read means a decode that fails partway leaves the
    // remaining texts empty, not holding an earlier record's.
    if (xdrs->x_op == XDR_DECODE) {
        for (const Field& field : fields) {
            memset(field.buffer, 0, field.size);
        }
    }
    for (const Field& field : fields) {
        if (!codeBounded(xdrs, field.buffer, field.bound)) {
            return 0;
        }
    }
    return 1;
}

int xdr_numbersThreeNames(XDR* xdrs, struct numbersThreeNames* rec) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (!xdr_int(xdrs, &rec->integerA) || !xdr_int(xdrs, &rec->integerB) ||
        !xdr_int(xdrs, &rec->integerC) || !xdr_int(xdrs, &rec->integerD)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Decoded names point into these buffers, which every call shares: the next decode
        // overwrites them, so a caller must copy what it wants to keep and must not free them.
        // Decodes on several threads need a lock around both the call and the copying.
        static char nameP[NTN_NAME + 1];
        static char nameQ[NTN_NAME + 1];
        static char nameR[NTN_NAME + 1];
        nameP[0] = nameQ[0] = nameR[0] = '\0';
        rec->nameP = nameP;
        rec->nameQ = nameQ;
        rec->nameR = nameR;
    }
    const struct {
        char* name;
        unsigned bound;
    } names[] = {{rec->nameR, NTN_NAME}, {rec->nameP, NTN_NAME}, {rec->nameQ, NTN_SHORT}};
    // nameR goes first, and nameQ has its own bound, NTN_SHORT, though its buffer is sized by
    // NTN_NAME. On encode a null name fails the call after the four integers have been written.
    for (const auto& one : names) {
        if (one.name == nullptr || !codeBounded(xdrs, one.name, one.bound)) {
            return 0;
        }
    }
    return 1;
}
