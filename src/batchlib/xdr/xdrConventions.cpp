/*
 * Moves texts, job ids and counted arrays between memory and XDR, the stream's operation choosing
 * encode, decode or free. Small coders for one text or id are the base; the array coders read or
 * write a count first, have the storage made ready, then run an element coder over it. A failed
 * decode of a counted list resets its count to 0, so that a later free pass has nothing stale to
 * walk. Callers must keep count and array in step, because the free paths trust the count to know
 * how far to go.
 */
#include "batchlib/xdr/xdrConventions.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/xdr/nameLists.h"

namespace {

// Returns 0 so that callers can return its result directly. Only a decode releases the text; on
// encode it still belongs to the record.
int failedString(XDR* xdrs, char** text) {
    vy_syslog(LOG_ERR, "%s: %s() failed.", "xdr_VAR_stringA", "xdr_string");
    if (xdrs->x_op == XDR_DECODE) {
        free(*text);
        *text = nullptr;
    }
    return 0;
}

}  // namespace

int xdr_VAR_stringA(XDR* xdrs, char** text) {
    if (text == nullptr) {
        return 0;
    }
    switch (xdrs->x_op) {
        case XDR_FREE:
            free(*text);
            *text = nullptr;
            return 1;
        // The old pointer is overwritten, not released, so the field must not hold an owned block
        // when a decode starts.
        case XDR_DECODE:
            *text = nullptr;
            return xdrDecodeString_(xdrs, text, static_cast<unsigned int>(INT_MAX) - 8)
                       ? 1
                       : failedString(xdrs, text);
        case XDR_ENCODE:
            break;
    }
    char empty[1] = {'\0'};
    char* p = *text != nullptr ? *text : empty;
    return xdr_string(xdrs, &p, static_cast<u_int>(strlen(p)) + 1) ? 1 : failedString(xdrs, text);
}

int xdr_longCapableString_(XDR* xdrs, char** field, unsigned int bound, longStringList* list,
                           int fieldId) {
    switch (xdrs->x_op) {
        case XDR_FREE:
            free(*field);
            *field = nullptr;
            return 1;
        case XDR_DECODE: {
            // Reading into a separate block first means a failed read leaves the field's earlier
            // text in place.
            char* fresh = nullptr;
            if (!xdrDecodeString_(xdrs, &fresh, bound)) {
                return 0;
            }
            free(*field);
            *field = fresh;
            return 1;
        }
        case XDR_ENCODE:
            break;
    }
    char empty[1] = {'\0'};
    return xdr_boundedString(xdrs, *field != nullptr ? *field : empty, list, fieldId,
                             static_cast<int>(bound));
}

int xdr_ownedText_(XDR* xdrs, char** field) {
    if (xdrs->x_op == XDR_DECODE) {
        char* fresh = nullptr;
        if (!xdrDecodeString_(xdrs, &fresh, static_cast<unsigned int>(INT_MAX) - 8)) {
            return 0;
        }
        free(*field);
        *field = fresh;
        return 1;
    }
    return xdr_stringOrEmpty(xdrs, field);
}

// The old text is gone even when the copy fails; the field is then null.
int xdrEmptyText_(char** field) {
    free(*field);
    *field = strdup("");
    return *field != nullptr;
}

int xdr_arrayIndexFrom8_(XDR* xdrs, int* index, int version) {
    // At version 7, for example, an encode sends nothing whatever the index holds, and a decode
    // stores 0 without reading.
    if (version >= 8) {
        return xdr_int(xdrs, index);
    }
    if (xdrs->x_op == XDR_DECODE) {
        *index = 0;
    }
    return 1;
}

int xdrVersionOf_(const struct VYRHeader* hdr) {
    return hdr != nullptr ? static_cast<int>(hdr->version) : static_cast<int>(VYR_XDR_VERSION);
}

unsigned int xdrTextPart_(const char* text) {
    return text != nullptr ? static_cast<unsigned int>((strlen(text) + 1) & ~static_cast<size_t>(3))
                           : 0;
}

// A 5-character text gives (5 + 1) rounded down to 4, plus 8, so 12: exactly its 4-byte length
// word and 8 padded bytes. Rounding down is therefore still enough.
unsigned int xdrTextTerm_(const char* text) {
    return xdrTextPart_(text) + 8;
}

int xdr_jobIdHalves_(XDR* xdrs, int64_t* jobId) {
    int number = 0;
    int index = 0;
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        jobId64To32(*jobId, &number, &index);
    }
    // The number must precede the index on the wire. The id is joined only after both are read, so
    // a failed decode leaves it unchanged.
    if (!xdr_int(xdrs, &number) || !xdr_int(xdrs, &index)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        *jobId = jobId32To64(number, index);
    }
    return 1;
}

int xdr_jobIdArray_(XDR* xdrs, int64_t** jobIds, int count) {
    if (xdrs->x_op == XDR_FREE) {
        free(*jobIds);
        *jobIds = nullptr;
        return 1;
    }
    // Two 4-byte ints make 8 bytes an id, so a decoded count of 3 needs 24 bytes left in the
    // stream.
    if (!xdrReadyArrayOf_(xdrs, jobIds, count, 8)) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!xdr_jobIdHalves_(xdrs, &(*jobIds)[i])) {
            if (xdrs->x_op == XDR_DECODE) {
                free(*jobIds);
                *jobIds = nullptr;
            }
            return 0;
        }
    }
    return 1;
}

void releaseTexts_(char** texts, int count) {
    for (int i = 0; texts != nullptr && i < count; ++i) {
        free(texts[i]);
        texts[i] = nullptr;
    }
}

int xdr_ownedTexts_(XDR* xdrs, char*** texts, int count) {
    if (xdrs->x_op == XDR_FREE) {
        releaseTexts_(*texts, count);
        return 1;
    }
    return xdr_textArray_(xdrs, texts, count);
}

// For a decode both halves stay 0 until the caller's coder fills them; call joinInto only after
// that.
XdrJobIdParts::XdrJobIdParts(XDR* xdrs, int64_t jobId) {
    if (xdrs->x_op == XDR_ENCODE) {
        jobId64To32(jobId, &number, &index);
    }
}

void XdrJobIdParts::joinInto(XDR* xdrs, int64_t* jobId) const {
    if (xdrs->x_op == XDR_DECODE) {
        *jobId = jobId32To64(number, index);
    }
}

int xdr_countedArray_(XDR* xdrs, int* count, void** array, size_t size, size_t minBytes) {
    if (!xdr_int(xdrs, count)) {
        return 0;
    }
    if (!xdrReadyArray_(xdrs, array, *count, size, minBytes)) {
        // Error 55 marks a refused array only; a count that could not be read returns earlier
        // without setting it.
        if (xdrs->x_op == XDR_DECODE) {
            vyqerrno = 55;
            *count = 0;
        }
        return 0;
    }
    return 1;
}

unsigned int xdrTextTerms_(char* const* texts, int count) {
    unsigned int size = 0;
    for (int i = 0; texts != nullptr && i < count; ++i) {
        size += xdrTextTerm_(texts[i]);
    }
    return size;
}

// Entries after the failing one are untouched, so a row to be released after a failed decode must
// start out null.
int xdr_textRow_(XDR* xdrs, char** texts, int count) {
    for (int i = 0; i < count; ++i) {
        if (!xdr_var_string(xdrs, &texts[i])) {
            return 0;
        }
    }
    return 1;
}

int xdr_countedTexts_(XDR* xdrs, int* count, char*** texts) {
    if (xdrs->x_op == XDR_FREE) {
        // The count must be reset after this call, which needs it to find the texts.
        freeTextArray_(texts, *count);
        *count = 0;
        return 1;
    }
    if (!xdr_int(xdrs, count) || !xdr_textArray_(xdrs, texts, *count)) {
        if (xdrs->x_op == XDR_DECODE) {
            *count = 0;
        }
        return 0;
    }
    return 1;
}

void freeFramedList_(int* count, void** array, size_t size, VYRHeader* hdr, vyXdrFunc_ coder,
                     vyReleaseFunc_ release) {
    // Without a caller's header the coder gets this library's own version, so fields that depend
    // on a later version are released too.
    VYRHeader own{};
    own.version = VYR_XDR_VERSION;
    for (int i = 0; *array != nullptr && i < *count; ++i) {
        void* element = static_cast<char*>(*array) + size * static_cast<size_t>(i);
        if (release != nullptr) {
            release(element);
        } else {
            xdrFreeByFunc(coder, element, hdr != nullptr ? hdr : &own);
        }
    }
    free(*array);
    *array = nullptr;
    *count = 0;
}

int xdr_framedList_(XDR* xdrs, int* count, void** array, size_t size, size_t minBytes,
                    VYRHeader* hdr, vyXdrFunc_ coder, vyReleaseFunc_ release, int ownsArray) {
    if (xdrs->x_op == XDR_FREE) {
        if (ownsArray) {
            freeFramedList_(count, array, size, hdr, coder, release);
            return 1;
        }
        // The array, its count and the release function are left alone here; only the coder runs,
        // and its result is ignored.
        for (int i = 0; *array != nullptr && i < *count; ++i) {
            (void)coder(xdrs, static_cast<char*>(*array) + size * static_cast<size_t>(i), hdr);
        }
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    // Clearing both first keeps a failed decode from releasing a block the caller held before;
    // such a block must be released beforehand.
    if (decode) {
        *count = 0;
        *array = nullptr;
    }
    if (!xdr_int(xdrs, count)) {
        if (decode) {
            *count = 0;
        }
        return 0;
    }
    if (!xdr_framedElements_(xdrs, array, *count, size, minBytes, hdr, coder)) {
        if (decode) {
            // This walks the full count, including elements the decode never reached, which works
            // because the array starts zero-filled. On encode the elements remain the caller's.
            freeFramedList_(count, array, size, hdr, coder, release);
        }
        return 0;
    }
    return 1;
}
