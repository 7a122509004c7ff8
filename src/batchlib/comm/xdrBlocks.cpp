/*
 * Encodes, decodes and frees the building blocks of messages: texts, arrays, framed elements,
 * numbers and byte runs. As usual with XDR, the direction comes from the stream's operation, so
 * one function serves up to three purposes and returns 1 or 0. Decoding checks counts and lengths
 * against what is left of a memory stream before it allocates. Texts too long for their place in a
 * message are sent there as an empty text and travel in a long string list, matched by field
 * number at the other end.
 */
#include "batchlib/comm/xdrBlocks.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/msgHeader.h"

namespace {

// The operations table of memory streams, to tell them from other streams.
decltype(XDR::x_ops) memoryOps() {
    // Taken once from a throwaway stream, since the library offers no call that tells the kind of
    // a stream.
    static decltype(XDR::x_ops) ops = [] {
        static char none[4];
        XDR probe;
        xdrmem_create(&probe, none, sizeof none, XDR_DECODE);
        return probe.x_ops;
    }();
    return ops;
}

// A length word from the wire that cannot be in the rest of a memory stream
// is refused before anything is allocated for it.
bool lengthFits(XDR* xdrs, unsigned int length) {
    // The margin below INT_MAX leaves room for the terminator and for rounding up without
    // overflow.
    if (length > static_cast<unsigned int>(INT_MAX) - 8) {
        return false;
    }
    long left = xdrRemaining_(xdrs);
    // A negative remainder means the stream is no memory stream and its end is unknown, so the
    // length is let through.
    return left < 0 || static_cast<long>(length) <= left;
}

// The empty text with a bound, for fields whose text travels in the list.
int encodeEmpty(XDR* xdrs, unsigned int bound) {
    char empty[1] = {'\0'};
    char* p = empty;
    return xdr_string(xdrs, &p, bound);
}

}  // namespace

// Bytes not yet read or written in a memory stream, or -1 where that cannot be told; callers treat
// -1 as no limit.
long xdrRemaining_(XDR* xdrs) {
    if (xdrs == nullptr || xdrs->x_ops != memoryOps()) {
        return -1;
    }
    return static_cast<long>(xdrs->x_handy);
}

// Reads the length word on its own, checks it, then goes back so that xdr_string can read length
// and body into a buffer of the right size. For "abc" the length is 3 and the buffer 4 bytes. The
// stream must allow repositioning. The caller's pointer is set on success alone, and the caller
// then owns the text.
int xdrDecodeString_(XDR* xdrs, char** text, unsigned int bound) {
    u_int start = xdr_getpos(xdrs);
    unsigned int length = 0;
    if (!xdr_u_int(xdrs, &length) || length > bound || !lengthFits(xdrs, length)) {
        return 0;
    }
    char* fresh = static_cast<char*>(calloc(length + 1, 1));
    if (fresh == nullptr || !xdr_setpos(xdrs, start)) {
        free(fresh);
        return 0;
    }
    if (!xdr_string(xdrs, &fresh, length + 1)) {
        free(fresh);
        return 0;
    }
    *text = fresh;
    return 1;
}

// minBytes is the least an element takes on the wire. With 40 bytes left and 4 per element, a
// count of 10 fits and 11 is refused.
int xdrCountFits_(XDR* xdrs, int count, size_t minBytes) {
    if (count < 0) {
        return 0;
    }
    long left = xdrRemaining_(xdrs);
    return left < 0 || static_cast<size_t>(count) * minBytes <= static_cast<size_t>(left) ? 1 : 0;
}

void* xdrCallocArray_(XDR* xdrs, int count, size_t size, size_t minBytes, int* fits) {
    *fits = xdrCountFits_(xdrs, count, minBytes);
    // Null has two meanings, told apart by fits: 1 for an empty array, 0 for a count that was
    // refused or memory that ran out. The latter alone sets vyerrno 23.
    if (!*fits || count == 0) {
        return nullptr;
    }
    // Zeroed, so that pointers in elements not yet decoded are null and a partly filled array can
    // be freed.
    void* array = calloc(static_cast<size_t>(count), size);
    if (array == nullptr) {
        *fits = 0;
        vyerrno = 23;
    }
    return array;
}

// Frames an element with a length word that counts itself. Encoding leaves 4 bytes free, runs the
// coder, then goes back to fill them in: 12 bytes of content from position 100 give the length 16,
// and the stream ends up at 116. The stream must therefore allow repositioning.
int xdr_arrayElement(XDR* xdrs, void* element, VYRHeader* hdr, vyXdrFunc_ coder, void* extra) {
    u_int start = xdr_getpos(xdrs);
    int length = 0;
    if (xdrs->x_op == XDR_ENCODE) {
        if (!xdr_setpos(xdrs, start + 4)) {
            return 0;
        }
    } else if (!xdr_int(xdrs, &length)) {
        return 0;
    }
    // A non-null extra marks the coder as the four-argument kind, which is cast back to its real
    // type before the call. Such a coder must not be passed with a null extra.
    int ok = extra != nullptr
                 ? reinterpret_cast<vyXdrFuncExt_>(reinterpret_cast<void (*)(void)>(coder))(
                       xdrs, element, hdr, extra)
                 : coder(xdrs, element, hdr);
    if (!ok) {
        return 0;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        u_int end = xdr_getpos(xdrs);
        length = static_cast<int>(end - start);
        if (!xdr_setpos(xdrs, start) || !xdr_int(xdrs, &length) ||
            !xdr_setpos(xdrs, start + static_cast<u_int>(length))) {
            return 0;
        }
    } else if (xdrs->x_op == XDR_DECODE) {
        // The element may hold fields this side does not know: skip to its
        // end, which must lie at or after what the coder consumed.
        u_int end = start + static_cast<u_int>(length);
        // The length covers its own word, so anything under 4, negative values included, is
        // refused. If the length is 20 and the coder has used 16 bytes in all, the remaining 4 are
        // skipped.
        if (length < 4 || end < xdr_getpos(xdrs) || !xdr_setpos(xdrs, end)) {
            return 0;
        }
    }
    return 1;
}

int xdr_arrayElementExt_(XDR* xdrs, void* element, VYRHeader* hdr, vyXdrFuncExt_ coder,
                         void* extra) {
    // The coder travels under the other function type; the non-null extra tells the callee to cast
    // it back.
    return xdr_arrayElement(xdrs, element, hdr,
                            reinterpret_cast<vyXdrFunc_>(reinterpret_cast<void (*)(void)>(coder)),
                            extra);
}

// When decoding, the array is made here and any old pointer is overwritten without being freed. In
// the other directions the array must already exist unless the count is 0.
int xdrReadyArray_(XDR* xdrs, void** array, int count, size_t size, size_t minBytes) {
    if (xdrs->x_op == XDR_DECODE) {
        int fits = 0;
        *array = xdrCallocArray_(xdrs, count, size, minBytes, &fits);
        return fits;
    }
    return count >= 0 && (count == 0 || *array != nullptr) ? 1 : 0;
}

int xdr_framedElements_(XDR* xdrs, void** array, int count, size_t size, size_t minBytes,
                        VYRHeader* hdr, vyXdrFunc_ coder) {
    if (!xdrReadyArray_(xdrs, array, count, size, minBytes)) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!xdr_arrayElement(xdrs, static_cast<char*>(*array) + size * static_cast<size_t>(i), hdr,
                              coder, nullptr)) {
            // When decoding fails here the array stays with the caller, who has to free it along
            // with what its elements hold.
            return 0;
        }
    }
    return 1;
}

void xdrFreeByFunc(vyXdrFunc_ coder, void* record, VYRHeader* hdr) {
    XDR xdrs;
    // A stream without memory is enough, as XDR coders release storage in this mode and read or
    // write nothing.
    xdrmem_create(&xdrs, nullptr, 0, XDR_FREE);
    (void)coder(&xdrs, record, hdr);
    xdr_destroy(&xdrs);
}

// Decoding starts by setting the pointer to null, so a failure leaves null and an old text must be
// freed beforehand. Encoding a null text fails; xdr_stringOrEmpty is the one that accepts it.
int xdr_var_string(XDR* xdrs, char** text) {
    switch (xdrs->x_op) {
        case XDR_FREE:
            free(*text);
            *text = nullptr;
            return 1;
        case XDR_DECODE:
            *text = nullptr;
            return xdrDecodeString_(xdrs, text, static_cast<unsigned int>(INT_MAX) - 8);
        case XDR_ENCODE:
            if (*text == nullptr) {
                return 0;
            }
            return xdr_string(xdrs, text, static_cast<u_int>(strlen(*text)) + 1);
    }
    return 0;
}

// Gives xdr_var_string the three-argument shape that the element functions expect of a coder.
int xdr_varStringRec_(XDR* xdrs, void* text, VYRHeader*) {
    return xdr_var_string(xdrs, static_cast<char**>(text));
}

int xdr_varStringArg_(XDR* xdrs, void* text, VYRHeader*, void*) {
    return xdr_var_string(xdrs, static_cast<char**>(text));
}

int xdr_boundedStringArray(XDR* xdrs, char** texts, int bound, int count) {
    // Keeps the longest text and its terminator within the 513-byte local buffer.
    if (bound > 512) {
        bound = 512;
    }
    for (int i = 0; i < count; ++i) {
        if (xdrs->x_op == XDR_FREE) {
            free(texts[i]);
            texts[i] = nullptr;
        } else if (xdrs->x_op == XDR_DECODE) {
            char local[513];
            char* p = local;
            texts[i] = nullptr;
            if (!xdr_string(xdrs, &p, static_cast<u_int>(bound)) ||
                (texts[i] = strdup(local)) == nullptr) {
                // Entry i is null already, so only the ones before it are released; the array
                // itself remains the caller's.
                for (int j = 0; j < i; ++j) {
                    free(texts[j]);
                    texts[j] = nullptr;
                }
                return 0;
            }
        } else if (!xdr_string(xdrs, &texts[i], static_cast<u_int>(bound))) {
            return 0;
        }
    }
    return 1;
}

int xdr_stringOrEmpty(XDR* xdrs, char** text) {
    if (text == nullptr) {
        return 0;
    }
    // A null text is sent as an empty one, so the receiver gets "" and cannot tell the two apart.
    if (xdrs->x_op == XDR_ENCODE && *text == nullptr) {
        return encodeEmpty(xdrs, 1);
    }
    return xdr_var_string(xdrs, text);
}

void freeTextArray_(char*** texts, int count) {
    // Both a null array and null entries are accepted, which lets it clean up after a partial
    // decode.
    for (int i = 0; *texts != nullptr && i < count; ++i) {
        free((*texts)[i]);
    }
    free(*texts);
    *texts = nullptr;
}

int xdr_textArray_(XDR* xdrs, char*** texts, int count) {
    if (xdrs->x_op == XDR_FREE) {
        freeTextArray_(texts, count);
        return 1;
    }
    // An empty text still takes its 4-byte length word, hence the least size of 4.
    if (!xdrReadyArrayOf_(xdrs, texts, count, 4)) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!xdr_var_string(xdrs, &(*texts)[i])) {
            if (xdrs->x_op == XDR_DECODE) {
                // The text that failed has been left null by xdr_var_string, so freeing the first
                // i entries is enough.
                freeTextArray_(texts, i);
            }
            return 0;
        }
    }
    return 1;
}

int xdr_namesArray_(XDR* xdrs, char*** names, int count, int bound) {
    if (xdrs->x_op == XDR_FREE) {
        freeTextArray_(names, count);
        return 1;
    }
    if (!xdrReadyArrayOf_(xdrs, names, count, 4)) {
        return 0;
    }
    if (count > 0 && !xdr_boundedStringArray(xdrs, *names, bound, count)) {
        if (xdrs->x_op == XDR_DECODE) {
            // xdr_boundedStringArray has already released the texts, which leaves just the array.
            free(*names);
            *names = nullptr;
        }
        return 0;
    }
    return 1;
}

int xdr_textPairs_(XDR* xdrs, textPair** pairs, int count) {
    if (xdrs->x_op == XDR_FREE) {
        for (int i = 0; *pairs != nullptr && i < count; ++i) {
            free((*pairs)[i].first);
            free((*pairs)[i].second);
        }
        free(*pairs);
        *pairs = nullptr;
        return 1;
    }
    // Two length words make 8 bytes the least a pair can take.
    if (!xdrReadyArrayOf_(xdrs, pairs, count, 8)) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!xdr_var_string(xdrs, &(*pairs)[i].first) ||
            !xdr_var_string(xdrs, &(*pairs)[i].second)) {
            if (xdrs->x_op == XDR_DECODE) {
                XDR freeing;
                xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
                (void)xdr_textPairs_(&freeing, pairs, i + 1);
            }
            return 0;
        }
    }
    return 1;
}

namespace {

// The coder is a template argument, so the int and float versions share this body. Both kinds take
// 4 bytes on the wire.
template <typename T, bool_t (*Code)(XDR*, T*)>
int codeValues(XDR* xdrs, T** values, int count) {
    if (xdrs->x_op == XDR_FREE) {
        free(*values);
        *values = nullptr;
        return 1;
    }
    if (!xdrReadyArrayOf_(xdrs, values, count, 4)) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!Code(xdrs, &(*values)[i])) {
            if (xdrs->x_op == XDR_DECODE) {
                free(*values);
                *values = nullptr;
            }
            return 0;
        }
    }
    return 1;
}

}  // namespace

int xdr_intValues_(XDR* xdrs, int** values, int count) {
    return codeValues<int, xdr_int>(xdrs, values, count);
}

int xdr_floatValues_(XDR* xdrs, float** values, int count) {
    return codeValues<float, xdr_float>(xdrs, values, count);
}

int xdr_bitSet_(XDR* xdrs, int* bitCount, int** words) {
    if (xdrs->x_op == XDR_FREE) {
        free(*words);
        *words = nullptr;
        return 1;
    }
    if (!xdr_int(xdrs, bitCount)) {
        return 0;
    }
    if (*bitCount < 0) {
        return 0;
    }
    // Just the bit count is sent; each side derives the number of words from it, so both must use
    // the same formula.
    return xdr_intValues_(xdrs, words, bitSetWords_(*bitCount));
}

int bitSetWords_(int bitCount) {
    // 31 bits give 1 word, 32 give 2 and 64 give 3; 0 or a negative count gives none.
    return bitCount > 0 ? bitCount / 32 + 1 : 0;
}

// Codes a text held in a fixed array of the caller's, so freeing has nothing to release.
int xdr_textSlot_(XDR* xdrs, char* slot, size_t slotSize, unsigned int bound) {
    if (slot == nullptr || slotSize == 0) {
        return 0;
    }
    switch (xdrs->x_op) {
        case XDR_FREE:
            return 1;
        case XDR_ENCODE:
            // No terminator within the slot means that xdr_string would run past its end.
            if (strnlen(slot, slotSize) == slotSize) {
                return 0;
            }
            return xdr_string(xdrs, &slot, bound);
        case XDR_DECODE:
            break;
    }
    slot[0] = '\0';
    // With the slot larger than the bound, the longest text and its terminator fit, so it is
    // decoded in place.
    if (slotSize > bound) {
        return xdr_string(xdrs, &slot, bound);
    }
    // The peer's bound is the slot's size: its longest text would leave no
    // room for the terminator.
    char local[1025];
    char* p = local;
    // For a slot and a bound of 64, a text of 63 characters is taken and one of 64 refused. In the
    // latter case the slot stays empty.
    if (bound >= sizeof local || !xdr_string(xdrs, &p, bound) || strlen(local) >= slotSize) {
        return 0;
    }
    memcpy(slot, local, strlen(local) + 1);
    return 1;
}

int xdr_stringLen(XDR* xdrs, stringLen* text, VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (text->name == nullptr || text->size <= 0) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        text->name[0] = '\0';
    }
    // One byte is kept for the terminator: a size of 256 allows texts of 255 characters in both
    // directions.
    return xdr_string(xdrs, &text->name, static_cast<u_int>(text->size - 1));
}

int xdr_stringLen2(XDR* xdrs, stringLen* text, VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (text->name == nullptr || text->size <= 0) {
        return 0;
    }
    longStringList list{};
    if (xdrs->x_op == XDR_ENCODE) {
        size_t length = strlen(text->name);
        // Up to 255 characters go in the text's own place. A 300-character text leaves an empty
        // one there and goes into the list as field 20.
        if (length <= 255) {
            if (!xdr_string(xdrs, &text->name, static_cast<u_int>(text->size))) {
                return 0;
            }
        } else if (!encodeEmpty(xdrs, 256) || !pushLongString_(&list, 20, text->name)) {
            freeLongStringList_(&list);
            return 0;
        }
    } else {
        text->name[0] = '\0';
        if (!xdr_string(xdrs, &text->name, static_cast<u_int>(text->size - 1))) {
            return 0;
        }
    }
    int ok = 1;
    // The list follows the text on the wire from version 17 on. Encoder and decoder must agree on
    // this, or the fields after it would be read from the wrong position.
    if (hdr != nullptr && hdr->version > 16) {
        ok = xdr_longStringList(xdrs, &list);
        // A first entry with field 20 replaces the empty text decoded above.
        if (ok && xdrs->x_op == XDR_DECODE && list.count > 0 && list.entries[0].field == 20) {
            const char* longText = list.entries[0].text;
            size_t length = longText != nullptr ? strlen(longText) : 0;
            if (length >= static_cast<size_t>(text->size)) {
                // The caller's buffer cannot take it; a cut text would pass
                // for the real one.
                ok = 0;
            } else {
                memcpy(text->name, longText != nullptr ? longText : "", length + 1);
            }
        }
    }
    freeLongStringList_(&list);
    return ok;
}

int xdr_stringLen3(XDR* xdrs, char** text, VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        free(*text);
        *text = nullptr;
        return 1;
    }
    longStringList list{};
    if (xdrs->x_op == XDR_ENCODE) {
        // 511 characters still travel in place, while 512 go to the list as field 33. A null text
        // is sent as an empty one.
        if (*text == nullptr || strlen(*text) < 512) {
            if (*text == nullptr ? !encodeEmpty(xdrs, 512) : !xdr_string(xdrs, text, 512)) {
                return 0;
            }
        } else if (!encodeEmpty(xdrs, 512) || !pushLongString_(&list, 33, *text)) {
            freeLongStringList_(&list);
            return 0;
        }
    } else {
        *text = nullptr;
        if (!xdrDecodeString_(xdrs, text, 512)) {
            return 0;
        }
    }
    if (hdr == nullptr || hdr->version <= 33) {
        return 1;
    }
    int ok = xdr_longStringList(xdrs, &list);
    if (ok && xdrs->x_op == XDR_DECODE) {
        for (int i = 0; i < list.count; ++i) {
            if (list.entries[i].field == 33) {
                // The entry's text changes owner: it replaces the one decoded in place, and its
                // pointer is cleared so that freeing the list does not free it too. With several
                // entries of field 33 the last one stays.
                free(*text);
                *text = list.entries[i].text;
                list.entries[i].text = nullptr;
            }
        }
    }
    freeLongStringList_(&list);
    return ok;
}

int xdrsize_string(const char* text) {
    if (text == nullptr) {
        return 4;
    }
    // The length word plus the text rounded up to a multiple of 4: 4 characters give 8 bytes and 5
    // give 12. A null text counts like an empty one.
    return static_cast<int>((strlen(text) + 7) & ~static_cast<size_t>(3));
}

// Stores a copy, so the caller keeps its own text. Returns 0 when the list is full or the copy
// fails, and the list is then unchanged.
int pushLongString_(longStringList* list, int field, const char* text) {
    if (list->count >= VY_LONG_STRINGS) {
        return 0;
    }
    char* copy = strdup(text != nullptr ? text : "");
    if (copy == nullptr) {
        return 0;
    }
    list->entries[list->count].field = field;
    list->entries[list->count].text = copy;
    ++list->count;
    return 1;
}

int xdr_longStringList(XDR* xdrs, longStringList* list) {
    if (xdrs->x_op == XDR_FREE) {
        freeLongStringList_(list);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Old entries are forgotten and not freed, so a list passed for decoding must not own any
        // texts.
        list->count = 0;
    }
    int count = list->count;
    // The entries are a fixed array, so a count from the wire beyond its size must be refused
    // before the loop.
    if (!xdr_int(xdrs, &count) || count < 0 || count > VY_LONG_STRINGS) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        longString& entry = list->entries[i];
        if (xdrs->x_op == XDR_DECODE) {
            entry.text = nullptr;
            if (!xdr_int(xdrs, &entry.field) || !xdr_var_string(xdrs, &entry.text)) {
                freeLongStringList_(list);
                return 0;
            }
            // Raised entry by entry, so that a failure later on frees exactly the texts decoded so
            // far.
            list->count = i + 1;
        } else if (!xdr_int(xdrs, &entry.field) || !xdr_var_string(xdrs, &entry.text)) {
            return 0;
        }
    }
    return 1;
}

void freeLongStringList_(longStringList* list) {
    // The count is capped at the array's size, so a wrong one cannot lead past the end.
    int count = list->count < VY_LONG_STRINGS ? list->count : VY_LONG_STRINGS;
    for (int i = 0; i < count; ++i) {
        free(list->entries[i].text);
        list->entries[i].text = nullptr;
    }
    list->count = 0;
}

// Moves the decoded long texts into the record fields they belong to. Each target must hold null
// or a malloc'd text, because it is freed before it is replaced. Entries matching no field are
// freed with the list, which is empty afterwards.
void takeLongStrings_(longStringList* list, const longStringField* fields, int count) {
    int entries = list->count < VY_LONG_STRINGS ? list->count : VY_LONG_STRINGS;
    for (int i = 0; i < entries; ++i) {
        longString& entry = list->entries[i];
        for (int f = 0; f < count; ++f) {
            if (fields[f].fieldId == entry.field && entry.text != nullptr) {
                free(*fields[f].field);
                *fields[f].field = entry.text;
                entry.text = nullptr;
                break;
            }
        }
    }
    freeLongStringList_(list);
}

int xdr_limitedString_(XDR* xdrs, char* text, longStringList* list, int field) {
    return xdr_boundedString(xdrs, text, list, field, 256);
}

int xdr_boundedString(XDR* xdrs, char* text, longStringList* list, int field, int bound) {
    // Works for encoding alone; any other operation is answered with 0.
    if (xdrs->x_op != XDR_ENCODE || text == nullptr || bound <= 0) {
        return 0;
    }
    // With a bound of 256, 255 characters go in place and 256 go to the list. The caller has to
    // send the list later in the same message.
    if (strlen(text) < static_cast<size_t>(bound)) {
        return xdr_string(xdrs, &text, static_cast<u_int>(bound));
    }
    return encodeEmpty(xdrs, static_cast<u_int>(bound)) && pushLongString_(list, field, text);
}

int xdr_time_t(XDR* xdrs, time_t* value) {
    if (xdrs->x_op == XDR_ENCODE) {
        // The wire holds 32 bits. A later time is cut to the maximum, in the caller's variable as
        // well, while one below the minimum fails the encoding.
        if (*value > INT32_MAX) {
            vy_syslog(LOG_INFO,
                      "%s: The time value is not valid. Changing to the maximum allowed value "
                      "(%d).",
                      "xdr_time_t", INT32_MAX);
            *value = INT32_MAX;
        }
        if (*value < INT32_MIN) {
            return 0;
        }
        int32_t word = static_cast<int32_t>(*value);
        return xdr_int32_t(xdrs, &word);
    }
    if (xdrs->x_op == XDR_DECODE) {
        int32_t word = 0;
        if (!xdr_int32_t(xdrs, &word)) {
            return 0;
        }
        *value = word;
    }
    return 1;
}

int xdr_int64Halves(XDR* xdrs, uint64_t* value) {
    if (xdrs == nullptr || value == nullptr) {
        return 0;
    }
    uint32_t low = static_cast<uint32_t>(*value);
    uint32_t high = static_cast<uint32_t>(*value >> 32);
    // The low half goes first, the reverse of XDR's own 64-bit integers, so xdr_hyper cannot read
    // this. 0x100000002 is sent as 2, then 1.
    if (!xdr_uint32_t(xdrs, &low) || !xdr_uint32_t(xdrs, &high)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        *value = (static_cast<uint64_t>(high) << 32) | low;
    }
    return 1;
}

int xdr_longClamped_(XDR* xdrs, int64_t* value) {
    // The high word carries the sign: -5 is sent as -1 and -5, while 5 is sent as 0 and 5.
    int32_t high = *value < 0 ? -1 : 0;
    int32_t low = static_cast<int32_t>(static_cast<uint32_t>(*value));
    if (!xdr_int32_t(xdrs, &high) || !xdr_int32_t(xdrs, &low)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Two words that do not form a 32-bit value are brought to the nearest limit. High 0 with
        // the top bit of low set, as for 3000000000, becomes INT32_MAX, and high -1 with a
        // non-negative low becomes INT32_MIN.
        if (high > 0) {
            *value = INT32_MAX;
        } else if (high == 0) {
            *value = low >= 0 ? low : INT32_MAX;
        } else if (high == -1) {
            *value = low < 0 ? low : INT32_MIN;
        } else {
            *value = INT32_MIN;
        }
    }
    return 1;
}

int xdr_port_(XDR* xdrs, char* port) {
    u_int count = 2;
    // xdr_bytes writes a count word and pads the data to 4 bytes, so the port takes 8 bytes on the
    // wire.
    return xdr_bytes(xdrs, &port, &count, 2);
}

int xdr_address_(XDR* xdrs, char* address) {
    u_int count = 4;
    return xdr_bytes(xdrs, &address, &count, 4);
}

int xdr_bytes65_(XDR* xdrs, char* bytes, unsigned int* count) {
    // The count comes from the wire when decoding, so the caller's buffer must have room for 65
    // bytes.
    return xdr_bytes(xdrs, &bytes, count, 65);
}

// The count goes out twice, once as an int and again inside xdr_bytes: 5 bytes of data take 4 + 4
// + 8 = 16. A count of 0 sends the first word alone.
int xdr_countedBytes_(XDR* xdrs, countedBytes* value) {
    if (xdrs->x_op == XDR_FREE) {
        free(value->bytes);
        value->bytes = nullptr;
        return 1;
    }
    if (!xdr_int(xdrs, &value->count) || value->count < 0) {
        return 0;
    }
    if (value->count == 0) {
        if (xdrs->x_op == XDR_DECODE) {
            value->bytes = nullptr;
        }
        return 1;
    }
    u_int size = static_cast<u_int>(value->count);
    if (xdrs->x_op == XDR_DECODE) {
        if (!lengthFits(xdrs, size)) {
            return 0;
        }
        value->bytes = static_cast<char*>(malloc(size));
        if (value->bytes == nullptr) {
            return 0;
        }
    }
    // The first count sized the buffer and is the bound for the second, so a larger second count
    // is refused.
    return xdr_bytes(xdrs, &value->bytes, &size, static_cast<u_int>(value->count));
}

int xdr_float_(XDR* xdrs, float* value, VYRHeader*) {
    return xdr_float(xdrs, value);
}

char* memDup(const char* text, int n) {
    return strndup_(text, n);
}

// Copies exactly n bytes without stopping at a terminator, unlike the C library's strndup, so n
// bytes must be readable at text. The result is terminated and the caller frees it.
char* strndup_(const char* text, int n) {
    if (text == nullptr || n < 0) {
        return nullptr;
    }
    char* copy = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (copy == nullptr) {
        return nullptr;
    }
    memcpy(copy, text, static_cast<size_t>(n));
    copy[n] = '\0';
    return copy;
}

const char* timeStampText_(time_t value) {
    // Three buffers used in turn let up to three results appear in one log call; the third call
    // after a result overwrites it. They are shared by all threads without a lock.
    static char buffers[3][32];
    static int next = 0;
    char* out = buffers[next];
    next = (next + 1) % 3;
    struct tm parts;
    if (localtime_r(&value, &parts) == nullptr ||
        strftime(out, sizeof buffers[0], "%b-%d-%Y_%H:%M:%S", &parts) == 0) {
        // The question marks are escaped so that no pair of them can be read as the start of a
        // trigraph.
        strcpy(out, "\?\?-\?\?-\?\?\?\?_\?\?:\?\?:\?\?");
    }
    return out;
}

int xdr_resExtData_(XDR* xdrs, resExtData* data) {
    if (data == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        free(data->data);
        data->data = nullptr;
        data->len = 0;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Cleared before the first read, so that a failure never leaves a stale pointer to be
        // freed.
        data->data = nullptr;
    }
    if (!xdr_int(xdrs, &data->len) || data->len < 0) {
        return 0;
    }
    if (data->len == 0) {
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        if (!xdrCountFits_(xdrs, data->len, 1)) {
            return 0;
        }
        data->data = static_cast<char*>(malloc(static_cast<size_t>(data->len)));
        if (data->data == nullptr) {
            return 0;
        }
    } else if (data->data == nullptr) {
        return 0;
    }
    // The bytes follow with padding but no count of their own, unlike in xdr_countedBytes_; the
    // two forms cannot be exchanged on the wire.
    if (!xdr_opaque(xdrs, data->data, static_cast<u_int>(data->len))) {
        if (xdrs->x_op == XDR_DECODE) {
            free(data->data);
            data->data = nullptr;
        }
        return 0;
    }
    return 1;
}
