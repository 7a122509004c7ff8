// Base64 with the standard alphabet and "=" padding, without line breaks.
#include "batchlib/base/base64.h"

#include <cctype>
#include <climits>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: "a" gives 26, "0" gives 52 and "/" gives 63. "=" gives -1 like a foreign
// character, so the decoder must test for padding before calling this.
int alphabetIndex(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// The cast matters: isspace is undefined for negative char values.
const char* skipSpace(const char* p) {
    while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return p;
}

}  // namespace

// Encodes whole 3-byte groups first, then a tail of one or two bytes with padding. The result
// counts the NUL, so 3 bytes give 5 and 4 bytes give 9.
int base64Encode_(const unsigned char* bytes, int length, char* out, int capacity) {
    if (out == nullptr || length < 0 || capacity < 0 || (bytes == nullptr && length > 0)) {
        return -1;
    }
    int written = 0;
    int groups = length / 3;
    for (int g = 0; g < groups; ++g) {
        // The test counts from the start of the group: 3 bytes need a capacity of 6, and 6 bytes
        // need 10.
        if (written + 6 > capacity) {
            return -1;
        }
        const unsigned char* in = bytes + 3 * g;
        out[written] = kAlphabet[in[0] >> 2];
        out[written + 1] = kAlphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)];
        out[written + 2] = kAlphabet[((in[1] & 0x0F) << 2) | (in[2] >> 6)];
        out[written + 3] = kAlphabet[in[2] & 0x3F];
        // The next group overwrites this NUL, so the text stays terminated even if that group no
        // longer fits.
        out[written + 4] = '\0';
        written += 4;
    }
    int rest = length % 3;
    if (rest == 0) {
        // Nothing was written for no input; the text still needs its NUL.
        if (length == 0) {
            if (capacity < 1) {
                return -1;
            }
            out[0] = '\0';
        }
        return written + 1;
    }
    if (written + 6 > capacity) {
        return -1;
    }
    const unsigned char* in = bytes + 3 * groups;
    out[written] = kAlphabet[in[0] >> 2];
    // One byte fills two characters and two bytes fill three, with zero bits at the end: "M"
    // becomes "TQ==" and "Ma" becomes "TWE=".
    if (rest == 1) {
        out[written + 1] = kAlphabet[(in[0] & 0x03) << 4];
        out[written + 2] = '=';
    } else {
        out[written + 1] = kAlphabet[((in[0] & 0x03) << 4) | (in[1] >> 4)];
        out[written + 2] = kAlphabet[(in[1] & 0x0F) << 2];
    }
    out[written + 3] = '=';
    out[written + 4] = '\0';
    written += 4;
    return written + 1;
}

// The state is the number of characters already read in the current group of four, and position is
// the byte being completed. Each character adds its 6 bits to that byte and leaves the remainder
// in the next one.
int base64Decode_(const char* text, unsigned char* out, int capacity) {
    if (text == nullptr) {
        return -1;
    }
    long limit = capacity < 0 ? 0 : capacity;
    int state = 0;
    long position = 0;
    int last = 0;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (isspace(c)) {
            continue;
        }
        // Data ends at the first "="; whether padding is allowed there depends on the state and is
        // decided after the loop.
        if (c == '=') {
            break;
        }
        int value = alphabetIndex(c);
        if (value < 0) {
            return -1;
        }
        // Keeps the byte count within the int that is returned.
        if (position >= INT_MAX) {
            return -1;
        }
        last = value;
        switch (state) {
            case 0:
                if (out != nullptr) {
                    if (position >= limit) {
                        return -1;
                    }
                    out[position] = static_cast<unsigned char>(value << 2);
                }
                state = 1;
                break;
            case 1:
                if (out != nullptr) {
                    // The low 4 bits already go into the following byte, so room for it is
                    // required even when padding comes next: "TQ==" gives one byte but needs a
                    // capacity of 2.
                    if (position + 1 >= limit) {
                        return -1;
                    }
                    out[position] |= static_cast<unsigned char>(value >> 4);
                    out[position + 1] = static_cast<unsigned char>((value & 0x0F) << 4);
                }
                ++position;
                state = 2;
                break;
            case 2:
                if (out != nullptr) {
                    if (position + 1 >= limit) {
                        return -1;
                    }
                    out[position] |= static_cast<unsigned char>(value >> 2);
                    out[position + 1] = static_cast<unsigned char>((value & 0x03) << 6);
                }
                ++position;
                state = 3;
                break;
            default:
                if (out != nullptr) {
                    if (position >= limit) {
                        return -1;
                    }
                    out[position] |= static_cast<unsigned char>(value);
                }
                ++position;
                state = 0;
                break;
        }
    }
    if (*p == '\0') {
        // Without padding the text must end on a group boundary.
        return state == 0 ? static_cast<int>(position) : -1;
    }
    // p is at the first "=".
    switch (state) {
        // Padding cannot open a group, and a single character holds only 6 bits, less than a byte.
        case 0:
        case 1:
            return -1;
        case 2:
            // Two characters carry one byte and need "==".
            p = skipSpace(p + 1);
            if (*p != '=') {
                return -1;
            }
            // These bits belong to no byte. "TQ==" passes, as Q is 16; "TR==" fails, as R is 17.
            if ((last & 0x0F) != 0) {
                return -1;
            }
            break;
        default:
            // Three characters carry 18 bits for two bytes, so 2 are left over: "TWE=" passes with
            // E as 4, "TWF=" fails with F as 5.
            if ((last & 0x03) != 0) {
                return -1;
            }
            break;
    }
    // Nothing but white space may follow the last "=".
    if (*skipSpace(p + 1) != '\0') {
        return -1;
    }
    return static_cast<int>(position);
}
