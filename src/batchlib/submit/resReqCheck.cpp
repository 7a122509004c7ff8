#include "batchlib/submit/resReqCheck.h"

#include <ctype.h>
#include <string.h>

#include <string>

#include "batchlib/base/dbcs.h"

namespace {

bool isBlank(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// The text without its affinity sections, whose "|" separates placement
// alternatives rather than requirements; false when an affinity section is
// not closed (the text is then left whole).
bool withoutAffinity(std::string* text) {
    static const char kKeyword[] = "affinity";
    const size_t length = sizeof kKeyword - 1;
    std::string cut = *text;
    size_t at = cut.find(kKeyword);
    while (at != std::string::npos) {
        size_t open = at + length;
        while (open < cut.size() && isBlank(cut[open])) {
            ++open;
        }
        if (open < cut.size() && cut[open] == '[') {
            const char* close = dbcsStrchr_(cut.c_str() + open, ']');
            if (close == nullptr) {
                return false;
            }
            cut.erase(at, static_cast<size_t>(close - cut.c_str()) + 1 - at);
            at = cut.find(kKeyword, at);
        } else {
            at = cut.find(kKeyword, at + length);
        }
    }
    text->swap(cut);
    return true;
}

// Whether every occurrence of the character is the first of a pair.
bool onlyPairs(const std::string& text, char c) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != c) {
            continue;
        }
        if (i + 1 >= text.size() || text[i + 1] != c) {
            return false;
        }
        ++i;
    }
    return true;
}

}  // namespace

int checkResReqStr_r(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    std::string checked = text;
    if (withoutAffinity(&checked) && !onlyPairs(checked, '|')) {
        return 3;
    }
    if (!onlyPairs(checked, '&')) {
        return 4;
    }
    long opened = 0;
    long closed = 0;
    for (char c : checked) {
        opened += c == '{';
        closed += c == '}';
    }
    if (opened == 0 && closed == 0) {
        return 0;
    }
    if (opened != closed) {
        return -1;
    }
    if (checked.find("||") == std::string::npos) {
        return 1;
    }
    // An alternative: "||" between two complete brace groups, then a "{".
    opened = 0;
    closed = 0;
    for (size_t i = 0; i < checked.size(); ++i) {
        char c = checked[i];
        if (c == '{') {
            ++opened;
        } else if (c == '}') {
            ++closed;
        } else if (c == '|' && opened > 0 && opened == closed && i + 1 < checked.size() &&
                   checked[i + 1] == '|') {
            size_t next = i + 2;
            while (next < checked.size() && isBlank(checked[next])) {
                ++next;
            }
            if (next < checked.size() && checked[next] == '{') {
                return 2;
            }
            i = next - 1;
        }
    }
    return 1;
}

int isSameSection_r(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    while (isBlank(*text)) {
        ++text;
    }
    if (strncmp(text, "same", 4) != 0) {
        return 0;
    }
    text += 4;
    while (isBlank(*text)) {
        ++text;
    }
    if (*text != '[') {
        return 0;
    }
    const char* close = dbcsStrchr_(text, ']');
    if (close == nullptr) {
        return 0;
    }
    std::string inside(text + 1, close);
    size_t first = inside.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string::npos) {
        return 0;
    }
    size_t last = inside.find_last_not_of(" \t\n\v\f\r");
    if (inside.substr(first, last - first + 1) == ":") {
        return 0;
    }
    for (const char* rest = close + 1; *rest != '\0'; ++rest) {
        if (!isBlank(*rest)) {
            return 0;
        }
    }
    return 1;
}
