// Until the base library's string services are part of the tree, the
// smallest forms that the records need.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/calls/baseServices.h"

char* putstr_(const char* text) {
    return strdup(text != nullptr ? text : "");
}

int getQuotedStr_(const char* text, char* buffer) {
    const char* p = strchr(text, '"');
    if (p == nullptr) {
        return -1;
    }
    ++p;
    char* out = buffer;
    while (*p != '\0') {
        if (*p == '"') {
            if (p[1] == '"') {
                *out++ = '"';
                p += 2;
                continue;
            }
            *out = '\0';
            return static_cast<int>(p - text) + 1;
        }
        *out++ = *p++;
    }
    return -1;
}

int putQuotedStr_(FILE* out, const char* text) {
    if (text == nullptr || fputs(" \"", out) == EOF) {
        return -1;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        if ((*p == '"' && fputc('"', out) == EOF) || fputc(*p, out) == EOF) {
            return -1;
        }
    }
    return fputc('"', out) == EOF ? -1 : 0;
}

void stripNewlines_(char* text) {
    if (text == nullptr) {
        return;
    }
    char* out = text;
    for (char* p = text; *p != '\0'; ++p) {
        if (*p != '\n') {
            *out++ = *p;
        }
    }
    *out = '\0';
}

char* vy_errnoText(void) {
    static char text[] = "base error";
    return text;
}

int getVYRUserByUid_(int uid, char* buffer, int size) {
    if (uid == 0 && size > 4) {
        strcpy(buffer, "root");
        return 0;
    }
    return -1;
}
