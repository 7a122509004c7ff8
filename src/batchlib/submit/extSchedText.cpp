#include "batchlib/submit/extSchedText.h"

#include <ctype.h>
#include <strings.h>

#include <cstdarg>
#include <cstdio>

#include "batchlib/base/wordLists.h"

namespace extText {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlank(text[first])) {
        ++first;
    }
    while (last > first && isBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

std::vector<std::string> split(const std::string& text, char separator) {
    return wordsOf_(std::string_view(text), std::string_view(&separator, 1));
}

bool sameWord(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

bool allDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

bool paddedDigits(const std::string& text) {
    return allDigits(trimmed(text));
}

bool wordChars(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

bool opensSection(const char* text, const char* at) {
    const char* p = at;
    while (p > text && isBlank(p[-1])) {
        --p;
    }
    return p == text || p[-1] == ';';
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    if (length > 0) {
        out.resize(static_cast<size_t>(length) + 1);
        vsnprintf(&out[0], out.size(), fmt, again);
        out.resize(static_cast<size_t>(length));
    }
    va_end(again);
    return out;
}

}  // namespace extText
