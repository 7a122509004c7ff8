/*
 * Codes small records of integers, texts and name lists, with fields that depend on the peer's
 * protocol version. The coders share one course: refuse a null record, deal with free mode, null
 * the pointers on decode, then code the fields in wire order, stopping at the first failure.
 * codeNames and textSince carry the rules for name lists and for fields added later. Host names
 * decoded by xdr_numberHostText sit in one static buffer, which the record does not own.
 */
#include "batchlib/xdr/textNameRecords.h"

#include <stdlib.h>

namespace {

// The names after their count: a negative count is refused; a failed
// decode leaves the array (with the names decoded so far released) null.
int codeNames(XDR* xdrs, char*** names, int* count) {
    // The count comes from the wire on decode, so its sign is checked before it is used as an
    // array size.
    if (*count < 0) {
        *count = 0;
        return 0;
    }
    if (!xdr_textArray_(xdrs, names, *count)) {
        // Count and array must agree: with the array gone the count goes to zero, and with an
        // array left the free pass still needs the count.
        if (xdrs->x_op == XDR_DECODE && *names == nullptr) {
            *count = 0;
        }
        return 0;
    }
    return 1;
}

void releaseNames(char*** names, int* count) {
    // A null array is released with a count of zero, whatever the record says.
    freeTextArray_(names, *names != nullptr ? *count : 0);
    *count = 0;
}

// Free mode releases a record's text and names (true: the coder is done); a
// decode starts from none.
bool textAndNamesFreed(XDR* xdrs, char** text, char*** names, int* numNames) {
    if (xdrs->x_op == XDR_FREE) {
        releaseFields_(text);
        releaseNames(names, numNames);
        return true;
    }
    if (xdrs->x_op == XDR_DECODE) {
        *text = nullptr;
        *names = nullptr;
        *numNames = 0;
    }
    return false;
}

// A text a later version added: an older sender's record gets the empty
// text in its place.
bool textSince(XDR* xdrs, char** text, const VYRHeader* hdr, int since) {
    // With since 20 and a peer of version 13, decode makes an empty text and reads nothing, while
    // encode leaves the field out and still succeeds.
    if (xdrVersionOf_(hdr) >= since) {
        return xdr_VAR_stringA(xdrs, text) != 0;
    }
    return xdrs->x_op != XDR_DECODE || xdrEmptyText_(text) != 0;
}

}  // namespace

int xdr_numbersTextsNameList(XDR* xdrs, struct numbersTextsNameList* rec, struct VYRHeader* hdr) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseFields_(&rec->textA, &rec->textB, &rec->textC);
        releaseNames(&rec->names, &rec->numNames);
        return 1;
    }
    // The pointers are nulled before the first read, so a decode that fails on an integer leaves
    // nothing invalid for the free pass.
    if (xdrs->x_op == XDR_DECODE) {
        rec->textA = rec->textB = rec->textC = nullptr;
        rec->names = nullptr;
        rec->numNames = 0;
    }
    // The name count travels ahead of the texts but the names come after them, so codeNames must
    // be last in this chain.
    bool ok = xdr_int(xdrs, &rec->integerA) && xdr_int(xdrs, &rec->numNames) &&
              xdr_int(xdrs, &rec->integerC) && xdr_VAR_stringA(xdrs, &rec->textA) &&
              xdr_VAR_stringA(xdrs, &rec->textB) && xdr_VAR_stringA(xdrs, &rec->textC) &&
              codeNames(xdrs, &rec->names, &rec->numNames);
    // An older peer neither sends nor expects these two integers; reading them would eat into the
    // data that follows.
    if (ok && xdrVersionOf_(hdr) >= 5) {
        ok = xdr_int(xdrs, &rec->integerD) && xdr_int(xdrs, &rec->integerE);
    }
    return ok ? 1 : 0;
}

int xdr_optionsTextNames(XDR* xdrs, struct optionsTextNames* rec) {
    if (rec == nullptr) {
        return 0;
    }
    // This call also prepares a decode by nulling the text and the names, so it has to come before
    // any field is coded.
    if (textAndNamesFreed(xdrs, &rec->text, &rec->names, &rec->numNames)) {
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        rec->options = 0;
    }
    return xdr_int(xdrs, &rec->options) && xdr_int(xdrs, &rec->numNames) &&
                   xdr_VAR_stringA(xdrs, &rec->text) && codeNames(xdrs, &rec->names, &rec->numNames)
               ? 1
               : 0;
}

int xdr_textOptionalNames(XDR* xdrs, struct textOptionalNames* rec, struct VYRHeader* hdr) {
    if (rec == nullptr) {
        return 0;
    }
    if (textAndNamesFreed(xdrs, &rec->text, &rec->names, &rec->numNames)) {
        return 1;
    }
    if (!xdr_VAR_stringA(xdrs, &rec->text)) {
        return 0;
    }
    // For an older peer the record ends here. Decode then reports no names, as set up above, and
    // encode drops the names without an error.
    if (xdrVersionOf_(hdr) < 20) {
        return 1;
    }
    return xdr_int(xdrs, &rec->numNames) && codeNames(xdrs, &rec->names, &rec->numNames) ? 1 : 0;
}

int xdr_twoNumbersTwoTexts(XDR* xdrs, struct twoNumbersTwoTexts* rec, struct VYRHeader* hdr) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseFields_(&rec->textA, &rec->textB);
        return 1;
    }
    // Both texts are nulled first, because a failure at text A would otherwise leave text B
    // undefined for the free pass.
    if (xdrs->x_op == XDR_DECODE) {
        rec->textA = rec->textB = nullptr;
        rec->integerA = rec->integerB = 0;
    }
    bool ok = xdr_int(xdrs, &rec->integerA) && xdr_int(xdrs, &rec->integerB) &&
              xdr_VAR_stringA(xdrs, &rec->textA) && textSince(xdrs, &rec->textB, hdr, 20);
    return ok ? 1 : 0;
}

namespace {

// A text of at most bound characters in a buffer that is not the record's
// to release: encode refuses a missing or longer text.
int codeBoundedText(XDR* xdrs, char* buffer, unsigned bound) {
    // Given a null pointer, xdr_string would allocate a block itself on decode, which nobody would
    // release here.
    if (buffer == nullptr) {
        return 0;
    }
    // The pointer passed is this function's own copy, so the characters land in the caller's
    // buffer. That buffer needs bound + 1 bytes: 64 characters and the terminator make 65.
    return xdr_string(xdrs, &buffer, bound);
}

}  // namespace

int xdr_numberHostText(XDR* xdrs, struct numberHostText* rec, struct VYRHeader* hdr) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        // The host name is left alone: after a decode it points at static memory, which must not
        // be freed.
        releaseFields_(&rec->text);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        static char hostBuffer[NUMBER_HOST_NAME_MAX + 1];
        // A decode that fails before the name then shows an empty name and not the one from the
        // previous record.
        hostBuffer[0] = '\0';
        rec->hostName = hostBuffer;
        rec->text = nullptr;
    }
    bool ok = xdr_int(xdrs, &rec->number) &&
              codeBoundedText(xdrs, rec->hostName, NUMBER_HOST_NAME_MAX) &&
              textSince(xdrs, &rec->text, hdr, 13);
    return ok ? 1 : 0;
}

int xdr_boundedTextPair(XDR* xdrs, struct boundedTextPair* rec, struct VYRHeader* hdr) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseFields_(&rec->text1, &rec->text2);
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Set before the allocation, so text 2 is null even when there is no memory for text 1.
        rec->text2 = nullptr;
        rec->text1 = static_cast<char*>(calloc(BOUNDED_TEXT_BLOCK, 1));
        if (rec->text1 == nullptr) {
            return 0;
        }
    }
    bool ok =
        codeBoundedText(xdrs, rec->text1, BOUNDED_TEXT_MAX) && textSince(xdrs, &rec->text2, hdr, 8);
    // Text 1 is released on decode alone; on encode it belongs to the caller.
    if (!ok && decode) {
        releaseFields_(&rec->text1);
    }
    return ok ? 1 : 0;
}
