// Double-byte aware character search and the escape conversions of arguments.
#include "batchlib/base/dbcs.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> g_dbcsMode{0};

// The width of the character at p: 2 for a double-byte character, else 1.
inline int charWidth(const unsigned char* p) {
    return isDbcsChar_(reinterpret_cast<const char*>(p)) ? 2 : 1;
}

int hexValue(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

void setDbcsMode_(int on) {
    g_dbcsMode.store(on != 0 ? 1 : 0);
}

int getDbcsMode_(void) {
    return g_dbcsMode.load();
}

int dbcsLeadByte_(int byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xF5) ? 1 : 0;
}

int dbcsTrailByte_(int byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC) ? 1 : 0;
}

int isDbcsChar_(const char* position) {
    if (position == nullptr || g_dbcsMode.load() == 0) {
        return 0;
    }
    auto p = reinterpret_cast<const unsigned char*>(position);
    // The trail test also rejects the terminator, so a lead byte at the end of
    // the text never swallows it.
    return dbcsLeadByte_(p[0]) && dbcsTrailByte_(p[1]) ? 1 : 0;
}

char* dbcsStrchr_(const char* text, int character) {
    if (text == nullptr) {
        return nullptr;
    }
    auto p = reinterpret_cast<const unsigned char*>(text);
    auto wanted = static_cast<unsigned char>(character);
    for (;;) {
        if (*p == wanted) {
            return const_cast<char*>(reinterpret_cast<const char*>(p));
        }
        if (*p == '\0') {
            return nullptr;
        }
        p += charWidth(p);
    }
}

char* dbcsStrrchr_(const char* text, int character) {
    if (text == nullptr || character == 0) {
        return nullptr;
    }
    auto p = reinterpret_cast<const unsigned char*>(text);
    auto wanted = static_cast<unsigned char>(character);
    const unsigned char* last = nullptr;
    while (*p != '\0') {
        if (*p == wanted) {
            last = p;
        }
        p += charWidth(p);
    }
    return const_cast<char*>(reinterpret_cast<const char*>(last));
}

void convertUnicodeEscapes_(char* text) {
    if (text == nullptr) {
        return;
    }
    char* in = text;
    char* out = text;
    // Every escape takes six bytes and gives at most three, so the text
    // shrinks and can be rewritten in place.
    while (*in != '\0') {
        if (in[0] == '\\' && in[1] == 'u') {
            int value = 0;
            bool ok = true;
            for (int i = 2; i < 6; ++i) {
                int digit = hexValue(static_cast<unsigned char>(in[i]));
                if (digit < 0) {
                    ok = false;
                    break;
                }
                value = value * 16 + digit;
            }
            if (ok) {
                if (value >= 1 && value <= 0x7F) {
                    *out++ = static_cast<char>(value);
                } else if (value <= 0x7FF) {
                    *out++ = static_cast<char>(0xC0 | (value >> 6));
                    *out++ = static_cast<char>(0x80 | (value & 0x3F));
                } else {
                    *out++ = static_cast<char>(0xE0 | (value >> 12));
                    *out++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
                    *out++ = static_cast<char>(0x80 | (value & 0x3F));
                }
                in += 6;
                continue;
            }
            // Not an escape: keep the backslash-u and go on after it.
            *out++ = *in++;
            *out++ = *in++;
            continue;
        }
        *out++ = *in++;
    }
    *out = '\0';
}

void convert8BitInput_(int argc, char** argv) {
    const char* on = getenv("VYR_CONVERT_8BIT_INPUT");
    if (on == nullptr || (strcmp(on, "y") != 0 && strcmp(on, "Y") != 0) || argv == nullptr) {
        return;
    }
    for (int a = 0; a < argc; ++a) {
        char* arg = argv[a];
        if (arg == nullptr || strstr(arg, "\\x") == nullptr) {
            continue;
        }
        char* copy = strdup(arg);
        if (copy == nullptr) {
            return;
        }
        const char* in = copy;
        char* out = arg;
        while (*in != '\0') {
            if (in[0] == '\\' && in[1] == 'x' && (in[2] == '2' || in[2] == '3') && in[3] >= '0' &&
                in[3] <= '7' && in[4] >= '0' && in[4] <= '7') {
                *out++ =
                    static_cast<char>(((in[2] - '0') << 6) | ((in[3] - '0') << 3) | (in[4] - '0'));
                in += 5;
                continue;
            }
            if (in[0] == '\\' && in[1] == 'x') {
                *out++ = *in++;
                *out++ = *in++;
                continue;
            }
            *out++ = *in++;
        }
        *out = '\0';
        free(copy);
    }
}
