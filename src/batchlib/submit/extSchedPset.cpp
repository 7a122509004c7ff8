#include "batchlib/submit/extSchedPset.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/submit/extSchedText.h"

using extText::sameWord;
using extText::split;
using extText::trimmed;

namespace {

constexpr int kMaxCellId = 127;
constexpr size_t kErrTextSize = 128;

// The content of the section name[...]: 1 with it, 0 when there is none, -2
// when it does not close, -100 when a name that opens no section is not
// followed by a "]" to skip to.
int findSection(const char* text, const char* name, std::string* content) {
    std::string whole = text;
    std::string opening = std::string(name) + "[";
    size_t from = 0;
    for (;;) {
        size_t at = whole.find(opening, from);
        if (at == std::string::npos) {
            return 0;
        }
        size_t start = at + opening.size();
        size_t close = whole.find(']', start);
        if (!extText::opensSection(whole.c_str(), whole.c_str() + at)) {
            if (close == std::string::npos) {
                return -100;
            }
            from = close + 1;
            continue;
        }
        if (close == std::string::npos) {
            return -2;
        }
        *content = whole.substr(start, close - start);
        return 1;
    }
}

// A number in base 0 that uses the whole text.
bool wholeNumber(const std::string& text, long* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    long value = strtol(text.c_str(), &end, 0);
    if (*end != '\0' || errno == ERANGE) {
        return false;
    }
    *out = value;
    return true;
}

int checkCellList(const std::string& value) {
    for (const std::string& raw : split(value, ',')) {
        std::string item = trimmed(raw);
        if (item.empty()) {
            continue;
        }
        size_t dash = item.find('-');
        long low = 0;
        long high = 0;
        if (dash == std::string::npos) {
            if (!wholeNumber(item, &low)) {
                return -10;
            }
            high = low;
        } else if (!wholeNumber(trimmed(item.substr(0, dash)), &low) ||
                   !wholeNumber(trimmed(item.substr(dash + 1)), &high)) {
            return -10;
        }
        if (low < 0 || low > kMaxCellId || high < 0 || high > kMaxCellId) {
            return -11;
        }
        if (high < low) {
            return -10;
        }
    }
    return 1;
}

// A positive count of at most `limit`; "" gives -1.
bool countValue(const std::string& value, long limit, int* out) {
    if (value.empty()) {
        *out = -1;
        return true;
    }
    if (!extText::allDigits(value)) {
        return false;
    }
    errno = 0;
    long n = strtol(value.c_str(), nullptr, 10);
    if (errno == ERANGE || n < 1 || n > limit) {
        return false;
    }
    *out = static_cast<int>(n);
    return true;
}

long psetLimit(const paramRow* conf) {
    for (const paramRow* row = conf; row != nullptr && row->paramName != nullptr; ++row) {
        if (strcmp(row->paramName, "VYQ_PSET_MAXPTILE") == 0 && row->paramValue != nullptr) {
            long value = 0;
            if (wholeNumber(trimmed(row->paramValue), &value) && value > 0) {
                return value;
            }
        }
    }
    return 64;
}

struct codeText {
    int code;
    const char* text;
};
// The texts of the codes the three checks share, with the integration's name.
const codeText kSharedTexts[] = {
    {-1, "Failed to allocate memory"},
    {-2, "Syntax error, square brackets are mismatched in the %s external scheduler option"},
    {-3, "Incorrect function parameters"},
    {-4, "Syntax error, you can specify only one %s external scheduler option"},
    {-100, "External scheduler options syntax error"},
};

// The text of a code into the buffer: the integration's own, a shared one,
// or the fallback (formatted with the code).
const char* textOf(int code, const char* name, const codeText* own, size_t count, char* buffer,
                   const char* fallback) {
    for (size_t i = 0; i < count; ++i) {
        if (own[i].code == code) {
            snprintf(buffer, kErrTextSize, "%s", own[i].text);
            return buffer;
        }
    }
    for (const codeText& shared : kSharedTexts) {
        if (shared.code == code) {
            snprintf(buffer, kErrTextSize, shared.text, name);
            return buffer;
        }
    }
    snprintf(buffer, kErrTextSize, fallback, code);
    return buffer;
}

char g_psetText[kErrTextSize];
char g_x1Text[kErrTextSize];
char g_crayText[kErrTextSize];

}  // namespace

int psetSyntaxCheck(const char* text, struct psetOptions* result, const struct paramRow* conf) {
    if (text == nullptr) {
        return 0;
    }
    std::string content;
    int found = findSection(text, "PSET", &content);
    if (found <= 0) {
        return found;
    }
    long limit = psetLimit(conf);
    psetOptions seen{};
    bool cellsGiven = false;
    bool ptileGiven = false;
    bool listGiven = false;
    std::string cellList;
    content = trimmed(content);
    for (const std::string& raw : split(content, ';')) {
        std::string entry = trimmed(raw);
        if (entry.empty()) {
            continue;
        }
        size_t eq = entry.find('=');
        std::string key = trimmed(entry.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : trimmed(entry.substr(eq + 1));
        if (sameWord(key, "CELLS") || sameWord(key, "PTILE")) {
            bool isCells = sameWord(key, "CELLS");
            bool& given = isCells ? cellsGiven : ptileGiven;
            if (eq == std::string::npos) {
                return -9;
            }
            if (given) {
                return -4;
            }
            given = true;
            if (!countValue(value, isCells ? 0x7fffffffL : limit,
                            isCells ? &seen.cells : &seen.ptile)) {
                return isCells ? -6 : -7;
            }
            if (seen.cells != 0 && seen.cells != -1 && seen.ptile != 0 && seen.ptile != -1) {
                return -5;
            }
        } else if (sameWord(key, "CELL_LIST")) {
            if (eq == std::string::npos) {
                return -9;
            }
            if (listGiven) {
                return -4;
            }
            listGiven = true;
            if (value.empty()) {
                seen.psetFlags |= PSET_CELL_LIST_EMPTY;
                continue;
            }
            int rc = checkCellList(value);
            if (rc < 0) {
                return rc;
            }
            cellList = value;
        } else {
            return -8;
        }
    }
    if (result != nullptr) {
        result->psetFlags = seen.psetFlags;
        result->ptile = seen.ptile;
        result->cells = seen.cells;
        result->cellList = nullptr;
        if (!cellList.empty()) {
            result->cellList = putstr_(cellList.c_str());
            if (result->cellList == nullptr) {
                return -1;
            }
        }
    }
    return 1;
}

int x1SyntaxCheck(const char* text, int* mode) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    std::string content;
    int found = findSection(text, "X1", &content);
    if (found <= 0) {
        return found;
    }
    int chosen = 0;
    for (const std::string& raw : split(trimmed(content), ';')) {
        std::string entry = trimmed(raw);
        if (entry.empty()) {
            continue;
        }
        if (entry.find('=') != std::string::npos) {
            return -6;
        }
        int word = sameWord(entry, "MSP") ? 1 : (sameWord(entry, "SSP") ? 2 : 0);
        if (word == 0) {
            return -5;
        }
        if (chosen == word) {
            return -4;
        }
        if (chosen != 0) {
            return -7;
        }
        chosen = word;
    }
    if (mode != nullptr) {
        *mode = chosen;
    }
    return 1;
}

int craylinuxSyntaxCheck(const char* text, struct craylinuxOptions* result) {
    if (text == nullptr) {
        return 0;
    }
    std::string content;
    int found = findSection(text, "CRAYLINUX", &content);
    if (found <= 0 || result == nullptr) {
        return found;
    }
    result->options = putstr_(content.c_str());
    result->flags = 0;
    return result->options != nullptr ? 1 : -1;
}

const char* psetErrMsg(int code) {
    static const codeText kOwn[] = {
        {-5,
         "Syntax error, you cannot specify both CELLS and PTILE in the PSET external "
         "scheduler option"},
        {-6, "Syntax error, value of PSET CELLS is not correct"},
        {-7, "Syntax error, value of PSET PTILE is not correct"},
        {-8, "Syntax error, unknown PSET option"},
        {-9, "Syntax error, incorrect PSET option format"},
        {-10, "Syntax error, value of PSET CELL_LIST is not correct"},
        {-11, "Syntax error, cell id in PSET CELL_LIST must be between 0 and 127"},
    };
    static_assert(kMaxCellId == 127, "the text names the highest cell id");
    return textOf(code, "PSET", kOwn, sizeof kOwn / sizeof kOwn[0], g_psetText, "");
}

const char* x1ErrMsg(int code) {
    static const codeText kOwn[] = {
        {-5, "Syntax error, unknown X1 option"},
        {-6, "Syntax error, incorrect X1 option format"},
        {-7,
         "Syntax error, you cannot specify both MSP and SSP in the X1 external scheduler "
         "option"},
    };
    return textOf(code, "X1", kOwn, sizeof kOwn / sizeof kOwn[0], g_x1Text, "");
}

const char* craylinuxErrMsg(int code) {
    static const codeText kOwn[] = {
        {-5, "Syntax error, unknown CRAYLINUX option"},
        {-6, "Syntax error, incorrect CRAYLINUX option format"},
    };
    return textOf(code, "CRAYLINUX", kOwn, sizeof kOwn / sizeof kOwn[0], g_crayText,
                  "Syntax error, Unknown Error <%d>");
}
