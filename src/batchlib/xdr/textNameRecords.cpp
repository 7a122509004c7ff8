#include "batchlib/xdr/textNameRecords.h"

#include <stdlib.h>

#include <initializer_list>

namespace {

void releaseTexts(std::initializer_list<char**> texts) {
    for (char** text : texts) {
        free(*text);
        *text = nullptr;
    }
}

// The names after their count: a negative count is refused; a failed
// decode leaves the array (with the names decoded so far released) null.
int codeNames(XDR* xdrs, char*** names, int* count) {
    if (*count < 0) {
        *count = 0;
        return 0;
    }
    if (!xdr_textArray_(xdrs, names, *count)) {
        if (xdrs->x_op == XDR_DECODE && *names == nullptr) {
            *count = 0;
        }
        return 0;
    }
    return 1;
}

void releaseNames(char*** names, int* count) {
    freeTextArray_(names, *names != nullptr ? *count : 0);
    *count = 0;
}

}  // namespace

int xdr_numbersTextsNameList(XDR* xdrs, struct numbersTextsNameList* rec, struct VYRHeader* hdr) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseTexts({&rec->textA, &rec->textB, &rec->textC});
        releaseNames(&rec->names, &rec->numNames);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        rec->textA = rec->textB = rec->textC = nullptr;
        rec->names = nullptr;
        rec->numNames = 0;
    }
    bool ok = xdr_int(xdrs, &rec->integerA) && xdr_int(xdrs, &rec->numNames) &&
              xdr_int(xdrs, &rec->integerC) && xdr_VAR_stringA(xdrs, &rec->textA) &&
              xdr_VAR_stringA(xdrs, &rec->textB) && xdr_VAR_stringA(xdrs, &rec->textC) &&
              codeNames(xdrs, &rec->names, &rec->numNames);
    if (ok && xdrVersionOf_(hdr) >= 5) {
        ok = xdr_int(xdrs, &rec->integerD) && xdr_int(xdrs, &rec->integerE);
    }
    return ok ? 1 : 0;
}

int xdr_optionsTextNames(XDR* xdrs, struct optionsTextNames* rec) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseTexts({&rec->text});
        releaseNames(&rec->names, &rec->numNames);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        rec->options = 0;
        rec->text = nullptr;
        rec->names = nullptr;
        rec->numNames = 0;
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
    if (xdrs->x_op == XDR_FREE) {
        releaseTexts({&rec->text});
        releaseNames(&rec->names, &rec->numNames);
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        rec->text = nullptr;
        rec->names = nullptr;
        rec->numNames = 0;
    }
    if (!xdr_VAR_stringA(xdrs, &rec->text)) {
        return 0;
    }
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
        releaseTexts({&rec->textA, &rec->textB});
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        rec->textA = rec->textB = nullptr;
        rec->integerA = rec->integerB = 0;
    }
    bool ok = xdr_int(xdrs, &rec->integerA) && xdr_int(xdrs, &rec->integerB) &&
              xdr_VAR_stringA(xdrs, &rec->textA);
    if (ok && xdrVersionOf_(hdr) >= 20) {
        ok = xdr_VAR_stringA(xdrs, &rec->textB);
    } else if (ok && decode) {
        ok = xdrEmptyText_(&rec->textB) != 0;
    }
    return ok ? 1 : 0;
}

namespace {

// A text of at most bound characters in a buffer that is not the record's
// to release: encode refuses a missing or longer text.
int codeBoundedText(XDR* xdrs, char* buffer, unsigned bound) {
    if (buffer == nullptr) {
        return 0;
    }
    return xdr_string(xdrs, &buffer, bound);
}

}  // namespace

int xdr_numberHostText(XDR* xdrs, struct numberHostText* rec, struct VYRHeader* hdr) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseTexts({&rec->text});
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        static char hostBuffer[NUMBER_HOST_NAME_MAX + 1];
        hostBuffer[0] = '\0';
        rec->hostName = hostBuffer;
        rec->text = nullptr;
    }
    bool ok =
        xdr_int(xdrs, &rec->number) && codeBoundedText(xdrs, rec->hostName, NUMBER_HOST_NAME_MAX);
    if (ok && xdrVersionOf_(hdr) >= 13) {
        ok = xdr_VAR_stringA(xdrs, &rec->text);
    } else if (ok && decode) {
        ok = xdrEmptyText_(&rec->text) != 0;
    }
    return ok ? 1 : 0;
}

int xdr_boundedTextPair(XDR* xdrs, struct boundedTextPair* rec, struct VYRHeader* hdr) {
    if (rec == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        releaseTexts({&rec->text1, &rec->text2});
        return 1;
    }
    bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        rec->text2 = nullptr;
        rec->text1 = static_cast<char*>(calloc(BOUNDED_TEXT_BLOCK, 1));
        if (rec->text1 == nullptr) {
            return 0;
        }
    }
    bool ok = codeBoundedText(xdrs, rec->text1, BOUNDED_TEXT_MAX) != 0;
    if (ok && xdrVersionOf_(hdr) >= 8) {
        ok = xdr_VAR_stringA(xdrs, &rec->text2);
    } else if (ok && decode) {
        ok = xdrEmptyText_(&rec->text2) != 0;
    }
    if (!ok && decode) {
        releaseTexts({&rec->text1});
    }
    return ok ? 1 : 0;
}
