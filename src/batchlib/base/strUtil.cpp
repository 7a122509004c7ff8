#include "batchlib/base/strUtil.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/dbcs.h"

char* putstr_(const char* text) {
    return strdup(text != nullptr ? text : "");
}

void* myrealloc(void* block, size_t size) {
    return block == nullptr ? malloc(size) : realloc(block, size);
}

void* callocOrNull_(size_t count, size_t size) {
    return count == 0 ? nullptr : calloc(count, size);
}

void zeroRange_(int first, int last, char* buffer) {
    if (buffer == nullptr || first < 0 || last < first) {
        return;
    }
    memset(buffer + first, 0, static_cast<size_t>(last - first) + 1);
}

void strncpyTerm_(char* dest, const char* src, size_t size) {
    if (dest == nullptr || src == nullptr || size == 0) {
        return;
    }
    strncpy(dest, src, size);
    dest[size - 1] = '\0';
}

int strncpyChecked_(char* dest, const char* src, size_t size) {
    if (dest == nullptr || src == nullptr || size == 0) {
        return -1;
    }
    size_t length = strnlen(src, size);
    if (length >= size) {
        dest[0] = '\0';
        return -1;
    }
    memcpy(dest, src, length + 1);
    return 0;
}

int strnAppend_(char* text, size_t size, const char* addition) {
    if (text == nullptr || addition == nullptr || size == 0) {
        return -1;
    }
    size_t used = strnlen(text, size);
    if (used >= size) {
        return -1;
    }
    size_t room = size - 1 - used;
    size_t length = strlen(addition);
    if (length > room) {
        memcpy(text + used, addition, room);
        text[size - 1] = '\0';
        return -1;
    }
    memcpy(text + used, addition, length + 1);
    return 0;
}

int snprintfChecked_(char* buffer, size_t size, const char* format, ...) {
    if (buffer == nullptr || size == 0) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        buffer[0] = '\0';
        return -1;
    }
    return 0;
}

int snprintfAppend_(char* buffer, size_t size, const char* format, ...) {
    if (buffer == nullptr || size == 0) {
        return -1;
    }
    size_t used = strnlen(buffer, size);
    if (used >= size - 1) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer + used, size - used, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= size - used) {
        return -1;
    }
    return 0;
}

int strnlenOrFail_(const char* text, size_t bound) {
    if (text == nullptr) {
        return -1;
    }
    size_t length = strnlen(text, bound);
    return length < bound ? static_cast<int>(length) : -1;
}

char* strAppendAlloc_(char* text, const char* addition) {
    if (addition == nullptr) {
        return text;
    }
    if (text == nullptr) {
        return strdup(addition);
    }
    size_t used = strlen(text);
    size_t length = strlen(addition);
    auto* grown = static_cast<char*>(realloc(text, used + length + 1));
    if (grown == nullptr) {
        return text;
    }
    memcpy(grown + used, addition, length + 1);
    return grown;
}

void strToLowerInPlace_(char* text) {
    for (char* p = text; p != nullptr && *p != '\0'; ++p) {
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    }
}

void strToUpperCopy_(const char* src, char* dest) {
    if (src == nullptr || dest == nullptr) {
        return;
    }
    while (*src != '\0') {
        *dest++ = static_cast<char>(toupper(static_cast<unsigned char>(*src++)));
    }
    *dest = '\0';
}

int strInList_(const char* text, char** list, int count) {
    if (text == nullptr || list == nullptr) {
        return 0;
    }
    for (int i = 0; i < count && list[i] != nullptr; ++i) {
        if (strcmp(list[i], text) == 0) {
            return 1;
        }
    }
    return 0;
}

int isNotNo_(const char* text) {
    return text == nullptr || strcasecmp(text, "NO") != 0 ? 1 : 0;
}

int setEnv_(const char* name, const char* value) {
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    return setenv(name, value != nullptr ? value : "", 1);
}

namespace {

bool endsShellWord(char c) {
    return c == '\0' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '&' || c == '<' ||
           c == '>' || c == '|';
}

}  // namespace

const char* shellWordSpan_(const char* text, int* length) {
    if (text == nullptr) {
        if (length != nullptr) {
            *length = 0;
        }
        return nullptr;
    }
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n') {
        ++p;
    }
    const char* start = p;
    const char* end = nullptr;
    if (*p == '\'' || *p == '"') {
        start = p + 1;
        end = dbcsStrchr_(start, *p);
        if (end == nullptr) {
            end = start + strlen(start);
        }
    } else {
        end = p;
        while (!endsShellWord(*end)) {
            end += isDbcsChar_(end) ? 2 : 1;
        }
    }
    if (length != nullptr) {
        *length = static_cast<int>(end - start);
    }
    return start;
}

int replaceShellWord_(const char* command, const char* replacement, char* dest, size_t size) {
    if (command == nullptr || replacement == nullptr || dest == nullptr || size == 0) {
        return -1;
    }
    int oldLength = 0;
    const char* oldWord = shellWordSpan_(command, &oldLength);
    int newLength = 0;
    const char* newWord = shellWordSpan_(replacement, &newLength);
    size_t head = static_cast<size_t>(oldWord - command);
    const char* tail = oldWord + oldLength;
    size_t total = head + static_cast<size_t>(newLength) + strlen(tail);
    if (total + 1 > size) {
        return -1;
    }
    memcpy(dest, command, head);
    memcpy(dest + head, newWord, static_cast<size_t>(newLength));
    strcpy(dest + head + newLength, tail);
    return 0;
}

char* dirNameOf_(const char* path) {
    return dirPart_(path);
}

char* dirPart_(const char* path) {
    thread_local char part[4096];
    if (path == nullptr) {
        return nullptr;
    }
    const char* slash = strrchr(path, '/');
    const char* backslash = strrchr(path, '\\');
    const char* last = slash;
    if (last == nullptr || (backslash != nullptr && backslash > last)) {
        last = backslash;
    }
    if (last == nullptr || last == path) {
        return nullptr;
    }
    size_t length = static_cast<size_t>(last - path);
    if (length >= sizeof part) {
        return nullptr;
    }
    memcpy(part, path, length);
    part[length] = '\0';
    return part;
}

namespace {

constexpr size_t kOptErrSize = 256;

char kOptError[] = ":";

char* optionError(char* errBuf, const char* format, const char* program, const char* option) {
    if (errBuf != nullptr) {
        snprintf(errBuf, kOptErrSize, format, program, option);
    } else {
        fprintf(stderr, format, program, option);
    }
    return kOptError;
}

}  // namespace

char* my_getopt(int argc, char** argv, const char* optionList, char* errBuf) {
    thread_local char exactName[4096];
    thread_local char prefixName[16];
    if (argv == nullptr || optind >= argc || argv[optind] == nullptr || argv[optind][0] != '-') {
        return nullptr;
    }
    const char* arg = argv[optind];
    if (arg[1] == '-') {
        ++optind;
        return nullptr;
    }
    const char* option = arg[1] == '\0' ? arg : arg + 1;
    const char* program = argv[0] != nullptr ? argv[0] : "";
    if (optionList == nullptr) {
        return nullptr;
    }
    char* list = strdup(optionList);
    if (list == nullptr) {
        return nullptr;
    }
    optarg = nullptr;
    char* result = nullptr;
    char* entry = list;
    while (*entry != '\0' && result == nullptr) {
        char* end = entry + strcspn(entry, "|:");
        if (*end == '\0') {
            result = kOptError;
            break;
        }
        bool takesArgument = *end == ':';
        *end = '\0';
        size_t nameLength = strlen(entry);
        if (strcmp(option, entry) == 0) {
            if (takesArgument) {
                if (optind + 1 >= argc || argv[optind + 1] == nullptr) {
                    ++optind;
                    result = optionError(errBuf, "%s: option requires an argument -- %s\n", program,
                                         option);
                    break;
                }
                optarg = argv[optind + 1];
                optind += 2;
            } else {
                ++optind;
            }
            snprintf(exactName, sizeof exactName, "%s", entry);
            result = exactName;
        } else if (nameLength > 0 && strncmp(option, entry, nameLength) == 0) {
            if (!takesArgument) {
                result = optionError(errBuf, "%s: option cannot have an argument -- %s\n", program,
                                     entry);
                break;
            }
            optarg = const_cast<char*>(option + nameLength);
            ++optind;
            snprintf(prefixName, sizeof prefixName, "%s", entry);
            result = prefixName;
        }
        entry = end + 1;
    }
    if (result == nullptr) {
        result = optionError(errBuf, "%s: illegal option -- %s\n", program, option);
    }
    free(list);
    return result;
}
