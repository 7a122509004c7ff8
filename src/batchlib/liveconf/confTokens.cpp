#include "batchlib/liveconf/confTokens.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/liveconf/persistState.h"

namespace {

const char kFill[] = "LiC_fillListWithOneItem";

bool endsContinuation(char c) {
    return c == ' ' || c == '\t' || c == '\b' || c == '\f' || c == '\n' || c == '\0';
}

bool isNameTrim(char c, bool leading) {
    return c == ' ' || c == '\t' || c == '\b' || c == '\f' || c == (leading ? '(' : ')');
}

// The class of the character at pos and how many characters it covers;
// 0 for a comment or a bracket group that does not end.
int classify(const char* text, size_t pos, char sectionType, size_t* length) {
    *length = 1;
    char c = text[pos];
    switch (c) {
        case ' ':
            return LIC_TOK_BLANKS;
        case '\t':
            return LIC_TOK_TABS;
        case '\\':
            return endsContinuation(text[pos + 1]) ? LIC_TOK_CONTINUE : LIC_TOK_WORD;
        case '#': {
            // A comment ends at the end of its own line: a carriage return of
            // a later line must not pull the lines between into it.
            size_t n = strcspn(text + pos, "\r\n");
            if (text[pos + n] == '\0') {
                return 0;
            }
            *length = n;
            return LIC_TOK_COMMENT;
        }
        case '(':
        case '[': {
            char close = c == '(' ? ')' : ']';
            int depth = 1;
            size_t at = pos + 1;
            for (; text[at] != '\0' && depth > 0; ++at) {
                if (text[at] == c) {
                    ++depth;
                } else if (text[at] == close) {
                    --depth;
                }
            }
            if (depth > 0) {
                return 0;
            }
            *length = at - pos;
            return LIC_TOK_BRACKET;
        }
        case '\n':
            return LIC_TOK_NEWLINE;
        case '=':
            return sectionType == 'H' || sectionType == 'T' ? LIC_TOK_EQUAL : LIC_TOK_WORD;
        default:
            return LIC_TOK_WORD;
    }
}

// The text of the title list's (k+1)-th word, or null.
const char* titleKeyAt(LiC_section* section, int k) {
    if (section == nullptr || section->titleList == nullptr) {
        return nullptr;
    }
    vyList* title = section->titleList;
    for (LiC_itemInfoEntry* t = LiC_firstToken_(title); t != LiC_tokenHead_(title); t = t->forw) {
        if (t->type == LIC_TOK_WORD && k-- == 0) {
            return t->isSubList ? nullptr : static_cast<const char*>(t->data);
        }
    }
    return nullptr;
}

bool keyHasName(const char* key) {
    if (key == nullptr) {
        return false;
    }
    std::string upper(key);
    for (char& ch : upper) {
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    }
    return upper.find("NAME") != std::string::npos;
}

// Copies the token's text, trimmed, into the name buffer; -1 when it does
// not fit with its NUL.
int captureName(const char* fn, LiC_itemInfoEntry* token, char* nameBuf, bool clear) {
    std::string text;
    if (token->isSubList) {
        char* joined = LiC_getStringFromItemInfoList(static_cast<vyList*>(token->data));
        text = joined != nullptr ? joined : "";
        free(joined);
    } else if (token->data != nullptr) {
        text = static_cast<const char*>(token->data);
    }
    size_t first = 0;
    while (first < text.size() && isNameTrim(text[first], true)) {
        ++first;
    }
    size_t last = text.size();
    while (last > first && isNameTrim(text[last - 1], false)) {
        --last;
    }
    std::string name = text.substr(first, last - first);
    if (name.size() >= LIC_NAME_BUF_SIZE) {
        if (LiC_logOn_()) {
            vy_syslog(LOG_DEBUG, "%s: name<%s> max than <%d>", fn, name.c_str(), LIC_NAME_BUF_SIZE);
        }
        LiC_setPersistFailFlag(1, nullptr);
        return -1;
    }
    if (clear) {
        memset(nameBuf, 0, LIC_NAME_BUF_SIZE);
    }
    memcpy(nameBuf, name.c_str(), name.size() + 1);
    return 0;
}

void logNoMemory(const char* fn, const char* what) {
    if (!LiC_Psis_persistCheckMode) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", fn, what);
    }
}

void formatError(const char* text) {
    if (!LiC_Psis_persistCheckMode && LiC_logOn_()) {
        vy_syslog(LOG_DEBUG, "%s: format error: <%s>", kFill, text);
    }
}

// Makes the token's data the tokens of its bracket group.
int makeSubList(LiC_itemInfoEntry* token, LiC_section* section) {
    vyList* sub = listCreate("multiValueList");
    char* group = static_cast<char*>(token->data);
    if (sub == nullptr) {
        logNoMemory(kFill, "calloc");
        return -1;
    }
    if (LiC_fillListWithOneItem(group, sub, section, 1, nullptr) != 0) {
        vy_syslog(LOG_NOTICE, "%s: %s() failed.", kFill, kFill);
        listDestroy(sub, LiC_freeItemInfoEntry);
        return -1;
    }
    free(group);
    token->data = sub;
    token->isSubList = 1;
    return 0;
}

struct Reader {
    vyList* list;
    LiC_section* section;
    char sectionType;
    bool bracket;
    char* nameBuf;
    bool expectKey = true;
    bool continued = false;
    bool nameArmed = false;
    bool nameTaken = false;
    int column = 0;
};

// Types, keys and appends one token of class cls; 1 for a format error.
int appendToken(Reader& r, int cls, const char* start, size_t length, bool groupFollows,
                const char* whole) {
    auto* token = LiC_newToken_(cls, nullptr, nullptr);
    if (token != nullptr && (token->data = strndup(start, length)) == nullptr) {
        LiC_freeItemInfoEntry(LiC_asEntry_(token));
        token = nullptr;
    }
    if (token == nullptr) {
        logNoMemory(kFill, "calloc");
        return -1;
    }
    bool group = cls == LIC_TOK_BRACKET;
    bool valueClass = group || cls == LIC_TOK_WORD;
    bool subList = false;
    if (r.bracket) {
        if (group) {
            token->type = LIC_TOK_WORD;
            subList = true;
        }
    } else if (r.sectionType == 'T') {
        subList = group;
    } else if (r.sectionType == 'H') {
        if (cls == LIC_TOK_CONTINUE) {
            r.continued = true;
        } else if (cls == LIC_TOK_NEWLINE) {
            if (r.continued) {
                r.continued = false;
            } else {
                r.expectKey = true;
            }
        } else if (valueClass) {
            token->type = r.expectKey ? LIC_TOK_KEY : LIC_TOK_VALUE;
            r.expectKey = false;
            subList = group;
        }
    } else if (valueClass) {
        const char* key = titleKeyAt(r.section, r.column);
        if (key == nullptr || key[0] == '\0') {
            LiC_freeItemInfoEntry(LiC_asEntry_(token));
            formatError(whole);
            return 1;
        }
        token->type = LIC_TOK_VALUE;
        if ((token->key = strdup(key)) == nullptr) {
            LiC_freeItemInfoEntry(LiC_asEntry_(token));
            logNoMemory(kFill, "calloc");
            return -1;
        }
        subList = group;
    }
    if (subList && makeSubList(token, r.section) != 0) {
        LiC_freeItemInfoEntry(LiC_asEntry_(token));
        return -1;
    }
    listInsertEntryAtBack(r.list, LiC_asEntry_(token));
    if (valueClass && !(cls == LIC_TOK_WORD && groupFollows)) {
        ++r.column;
    }
    if (r.nameBuf == nullptr || r.bracket || r.nameTaken) {
        return 0;
    }
    if (r.sectionType == 'V' && token->type == LIC_TOK_VALUE && keyHasName(token->key)) {
        r.nameTaken = true;
        return captureName(kFill, token, r.nameBuf, false);
    }
    if (r.sectionType == 'H' && !token->isSubList) {
        if (token->type == LIC_TOK_KEY && !r.nameArmed &&
            keyHasName(static_cast<const char*>(token->data))) {
            r.nameArmed = true;
        } else if (token->type == LIC_TOK_VALUE && r.nameArmed) {
            r.nameTaken = true;
            return captureName(kFill, token, r.nameBuf, true);
        }
    }
    return 0;
}

bool isValueTrim(char c) {
    return c == ' ' || c == '\t' || c == '\b' || c == '\n' || c == '\f' || c == '\\';
}

struct DefaultValue {
    const char* key;
    const char* value;
};

const DefaultValue kDefaults[] = {
    {"MXJ", "()"},         {"model", "!"},   {"type", "!"},    {"server", "1"},
    {"r1m", "()"},         {"mem", "()"},    {"swp", "()"},    {"RESOURCES", "()"},
    {"nd", "()"},          {"REXPRI", "()"}, {"CHKPNT", "()"}, {"DISPATCH_WINDOW", "()"},
    {"EXIT_RATE", "()"},   {"JL/U", "()"},   {"MIG", "()"},    {"io", "()"},
    {"it", "()"},          {"ls", "()"},     {"pg", "()"},     {"r15s", "()"},
    {"r15m", "()"},        {"tmp", "()"},    {"ut", "()"},     {"USER_SHARES", "()"},
    {"GROUP_ADMIN", "()"},
};

const char* defaultFor(LiC_section* section, const char* key) {
    if (section != nullptr && section->name != nullptr && strcasecmp(section->name, "Host") == 0 &&
        strcasecmp(key, "model") != 0 && strcasecmp(key, "type") != 0 &&
        strcasecmp(key, "server") != 0) {
        return "()";
    }
    for (const DefaultValue& d : kDefaults) {
        if (strcasecmp(d.key, key) == 0) {
            return d.value;
        }
    }
    return "-";
}

}  // namespace

int LiC_fillListWithOneItem(char* text, vyList* list, LiC_section* section, int bracketMode,
                            char* nameBuf) {
    if (text == nullptr || list == nullptr || (section == nullptr && !bracketMode)) {
        return -1;
    }
    Reader r{list, section, section != nullptr ? section->sectionType : 'H', bracketMode != 0,
             bracketMode ? nullptr : nameBuf};
    // Only a table row's format error quotes the whole text, and only the
    // bracket mode changes the text.
    const char* whole = text;
    size_t pos = 0;
    const char* closing = ")";
    if (r.bracket) {
        const char* open = text[0] == '(' ? "(" : text[0] == '[' ? "[" : nullptr;
        if (text[0] == '[') {
            closing = "]";
        }
        auto* token = LiC_newToken_(LIC_TOK_BRACKET, open, nullptr);
        if (token == nullptr) {
            logNoMemory(kFill, "calloc");
            return -1;
        }
        listInsertEntryAtBack(list, LiC_asEntry_(token));
        size_t length = strlen(text);
        if (length > 0) {
            text[length - 1] = '\0';
            pos = 1;
        }
    }
    char type = section != nullptr ? section->sectionType : 0;
    size_t total = strlen(text);
    while (pos < total) {
        size_t length = 0;
        int cls = classify(text, pos, type, &length);
        if (cls == 0) {
            if (!LiC_Psis_persistCheckMode && LiC_logOn_()) {
                vy_syslog(LOG_DEBUG, "%s: Unless isLastChar is 1, curCharType cannot be 0.", kFill);
            }
            return -1;
        }
        size_t end = pos + length;
        if (cls != LIC_TOK_BRACKET) {
            size_t more = 0;
            while (text[end] != '\0' && classify(text, end, type, &more) == cls) {
                end += more;
            }
        }
        size_t next = 0;
        bool groupFollows =
            text[end] != '\0' && classify(text, end, type, &next) == LIC_TOK_BRACKET;
        int rc = appendToken(r, cls, text + pos, end - pos, groupFollows, whole);
        if (rc != 0) {
            return rc;
        }
        pos = end;
    }
    if (r.bracket) {
        auto* token = LiC_newToken_(LIC_TOK_BRACKET, closing, nullptr);
        if (token == nullptr) {
            logNoMemory(kFill, "calloc");
            return -1;
        }
        listInsertEntryAtBack(list, LiC_asEntry_(token));
        return 0;
    }
    if (r.sectionType == 'V' && r.column != section->numKeys) {
        formatError(whole);
        return 1;
    }
    return 0;
}

vyList* LiC_createBracketValue(LiC_section* section, char* value) {
    static const char fn[] = "LiC_createBracketValue";
    if (value == nullptr) {
        return nullptr;
    }
    size_t length = strlen(value);
    while (length > 0 && isValueTrim(value[length - 1])) {
        value[--length] = '\0';
    }
    const char* start = value;
    while (*start != '\0' && isValueTrim(*start)) {
        ++start;
    }
    std::string text = std::string("(") + start + ")";
    vyList* list = listCreate("valueList");
    char* copy = strdup(text.c_str());
    if (list == nullptr || copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", fn, "calloc");
        free(copy);
        if (list != nullptr) {
            listDestroy(list, LiC_freeItemInfoEntry);
        }
        return nullptr;
    }
    int rc = LiC_fillListWithOneItem(copy, list, section, 1, nullptr);
    free(copy);
    if (rc != 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", fn, kFill);
        listDestroy(list, LiC_freeItemInfoEntry);
        return nullptr;
    }
    return list;
}

int LiC_set2DefaultValue(LiC_section* section, LiC_itemInfoEntry* token, const char* key) {
    static const char fn[] = "LiC_set2DefaultValue";
    if (token == nullptr || key == nullptr) {
        return -1;
    }
    const char* value = defaultFor(section, key);
    if (token->isSubList) {
        if (token->data != nullptr) {
            listDestroy(static_cast<vyList*>(token->data), LiC_freeItemInfoEntry);
        }
    } else {
        free(token->data);
    }
    token->data = nullptr;
    token->isSubList = 0;
    if (strcmp(value, "()") != 0) {
        if ((token->data = putstr_(value)) == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", fn, "putstr_");
            return -1;
        }
        return 0;
    }
    vyList* sub = listCreate("multiValueList");
    char pair[] = "()";
    if (sub == nullptr || LiC_fillListWithOneItem(pair, sub, section, 1, nullptr) != 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", fn, "listCreate");
        if (sub != nullptr) {
            listDestroy(sub, LiC_freeItemInfoEntry);
        }
        return -1;
    }
    token->data = sub;
    token->isSubList = 1;
    return 0;
}
