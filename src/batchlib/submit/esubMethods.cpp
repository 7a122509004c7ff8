#include "batchlib/submit/esubMethods.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/xdr/jobSubReq.h"

char* subAdditional = nullptr;
char* switchAdditional = nullptr;

namespace {

enum { kPackAdditionalId = 1004 };

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool isEscapable(char c) {
    return c == ' ' || c == '(' || c == ',' || c == ')' || c == '\\';
}

// The list being built; destroyed unless handed out.
class MethodList {
  public:
    explicit MethodList(bool build) : m_build(build) {}
    ~MethodList() { freeEsubList(m_list); }
    MethodList(const MethodList&) = delete;
    MethodList& operator=(const MethodList&) = delete;

    bool building() const { return m_build; }
    vyList* release() {
        vyList* list = m_list;
        m_list = nullptr;
        return list;
    }
    // Adds the named method (replacing one of that name in its place); the
    // node, or null when out of memory or only checking.
    esubNode* add(const std::string& name) {
        if (!m_build) {
            return nullptr;
        }
        if (m_list == nullptr && (m_list = listCreate("esub list")) == nullptr) {
            return nullptr;
        }
        esubNode* node = static_cast<esubNode*>(calloc(1, sizeof(esubNode)));
        if (node == nullptr || (node->name = strdup(name.c_str())) == nullptr) {
            free(node);
            return nullptr;
        }
        esubNode* old = findEsubNode(m_list, node->name);
        if (old != nullptr) {
            if (logclass & LC_TRACE) {
                vy_syslog(LOG_DEBUG, "addEsub: method <%s> is specified before: replace it",
                          node->name);
            }
            listInsertEntryBefore(m_list, reinterpret_cast<vyListEntry*>(old),
                                  reinterpret_cast<vyListEntry*>(node));
            listRemoveEntry(m_list, reinterpret_cast<vyListEntry*>(old));
            freeEsubNode(old);
        } else {
            listInsertEntryAtBack(m_list, reinterpret_cast<vyListEntry*>(node));
        }
        return node;
    }

  private:
    bool m_build;
    vyList* m_list = nullptr;
};

// One argument as written (from its first character to the unescaped "," or
// ")" that ends it): trailing white space that is not escaped goes, then each
// escape pair becomes its character.
std::string unescapedArgument(const std::string& raw) {
    size_t end = raw.size();
    while (end > 0 && isBlank(raw[end - 1])) {
        size_t slashes = 0;
        while (slashes + 1 < end && raw[end - 2 - slashes] == '\\') {
            ++slashes;
        }
        if (slashes % 2 == 1) {
            break;
        }
        --end;
    }
    std::string out;
    for (size_t i = 0; i < end; ++i) {
        if (raw[i] == '\\' && i + 1 < end && isEscapable(raw[i + 1])) {
            ++i;
        }
        out += raw[i];
    }
    return out;
}

// The argument list after "(" at at; at moves past its ")".
int parseArguments(const std::string& text, size_t* at, esubNode* node) {
    const size_t open = *at;
    int count = 1;
    size_t i = *at;
    for (;;) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        size_t start = i;
        while (i < text.size() && text[i] != ',' && text[i] != ')') {
            if (text[i] == '(') {
                return ESUB_ERR_PARENS;
            }
            if (text[i] == '\\' && i + 1 < text.size() && isEscapable(text[i + 1])) {
                ++i;
            }
            ++i;
        }
        if (i >= text.size()) {
            return ESUB_ERR_PARENS;
        }
        std::string arg = unescapedArgument(text.substr(start, i - start));
        if (arg.size() > ESUB_MAX_ARG_LEN) {
            return ESUB_ERR_ARG_TOO_LONG;
        }
        if (node != nullptr) {
            node->args = catenateEsubArguments(node->args, arg.c_str(), arg.size());
            if (node->args == nullptr) {
                return ESUB_ERR_NO_MEMORY;
            }
        }
        if (text[i] == ')') {
            break;
        }
        if (++count > ESUB_MAX_ARGS) {
            return ESUB_ERR_TOO_MANY_ARGS;
        }
        ++i;
    }
    if (node != nullptr) {
        size_t close = text.find(')', open);
        node->rawArgs = strdup(text.substr(open, close - open).c_str());
        if (node->rawArgs == nullptr) {
            return ESUB_ERR_NO_MEMORY;
        }
    }
    *at = i + 1;
    return 0;
}

int parseMethods(const std::string& text, MethodList* list) {
    size_t at = 0;
    esubNode* last = nullptr;
    bool haveName = false;
    bool argsGiven = false;
    while (at < text.size()) {
        char c = text[at];
        if (isBlank(c)) {
            ++at;
            continue;
        }
        if (c == ')') {
            return ESUB_ERR_PARENS;
        }
        if (c == '(') {
            if (!haveName || argsGiven) {
                return ESUB_ERR_NO_NAME;
            }
            ++at;
            int rc = parseArguments(text, &at, last);
            if (rc != 0) {
                return rc;
            }
            argsGiven = true;
            continue;
        }
        size_t start = at;
        while (at < text.size() && !isBlank(text[at]) && text[at] != '(') {
            if (text[at] == ')') {
                return ESUB_ERR_PARENS;
            }
            ++at;
        }
        last = list->add(text.substr(start, at - start));
        if (list->building() && last == nullptr) {
            return ESUB_ERR_NO_MEMORY;
        }
        haveName = true;
        argsGiven = false;
    }
    return 0;
}

}  // namespace

int addEsub(const char* text, vyList** listOut) {
    if (listOut != nullptr) {
        *listOut = nullptr;
    }
    try {
        MethodList list(listOut != nullptr);
        int rc = parseMethods(text != nullptr ? text : "", &list);
        if (rc == ESUB_ERR_NO_MEMORY) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "parseEsubNameAndArgs", "calloc");
        }
        if (rc == 0 && listOut != nullptr) {
            *listOut = list.release();
        }
        return rc;
    } catch (const std::bad_alloc&) {
        return ESUB_ERR_NO_MEMORY;
    }
}

char* catenateEsubArguments(char* old, const char* arg, size_t len) {
    size_t argLen = arg != nullptr ? strnlen(arg, len) : 0;
    size_t oldLen = old != nullptr ? strlen(old) : 0;
    char* out = static_cast<char*>(calloc(oldLen + 3 * argLen + 4, 1));
    if (out == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "catenateEsubArguments", "calloc ");
        free(old);
        return nullptr;
    }
    char* p = out;
    if (old != nullptr) {
        memcpy(p, old, oldLen);
        p += oldLen;
        *p++ = ' ';
    }
    free(old);
    if (arg == nullptr || arg[0] == '\0') {
        *p++ = '\'';
        *p++ = '\'';
        return out;
    }
    bool quoted = false;
    for (size_t i = 0; i < argLen; ++i) {
        if (arg[i] == '\'') {
            if (quoted) {
                *p++ = '\'';
                quoted = false;
            }
            *p++ = '\\';
            *p++ = '\'';
            continue;
        }
        if (!quoted) {
            *p++ = '\'';
            quoted = true;
        }
        *p++ = arg[i];
    }
    if (quoted) {
        *p++ = '\'';
    }
    return out;
}

esubNode* findEsubNode(vyList* list, const char* name) {
    if (list == nullptr || name == nullptr) {
        return nullptr;
    }
    for (vyListEntry* entry = list->forw; entry != reinterpret_cast<vyListEntry*>(list);
         entry = entry->forw) {
        esubNode* node = reinterpret_cast<esubNode*>(entry);
        if (node->name != nullptr && strcmp(node->name, name) == 0) {
            return node;
        }
    }
    return nullptr;
}

void freeEsubNode(esubNode* node) {
    if (node == nullptr) {
        return;
    }
    free(node->name);
    free(node->args);
    free(node->rawArgs);
    free(node);
}

void freeEsubList(vyList* list) {
    if (list != nullptr) {
        listDestroy(list,
                    [](vyListEntry* entry) { freeEsubNode(reinterpret_cast<esubNode*>(entry)); });
    }
}

int checkEswitchArgs(const char* text, char* errBuf, size_t errSize) {
    const char* arg = text != nullptr ? text : "";
    int rc = addEsub(arg, nullptr);
    if (rc == 0) {
        free(switchAdditional);
        switchAdditional = putstr_(arg);
        setenv("VYQ_SWITCH_ADDITIONAL", arg, 1);
        return 0;
    }
    char message[2048];
    switch (rc) {
        case ESUB_ERR_PARENS:
            snprintf(message, sizeof message,
                     "%s: Parentheses specifying eswitch arguments do not match", arg);
            break;
        case ESUB_ERR_NO_NAME:
            snprintf(message, sizeof message, "%s: Incorrect use of eswitch argument parentheses",
                     arg);
            break;
        case ESUB_ERR_TOO_MANY_ARGS:
            snprintf(message, sizeof message, "%s: The number of eswitch arguments exceeds %d", arg,
                     ESUB_MAX_ARGS);
            break;
        case ESUB_ERR_ARG_TOO_LONG:
            snprintf(message, sizeof message, "%s: eswitch argument exceeds %d characters", arg,
                     ESUB_MAX_ARG_LEN);
            break;
        default:
            return -1;
    }
    if (errBuf != nullptr && errSize > 0) {
        snprintf(errBuf, errSize, "%s", message);
    } else {
        fputs(message, stderr);
    }
    return -1;
}

char* jobIdIndexText(const struct jobIdRanges* job) {
    std::string text;
    try {
        text = std::to_string(job->jobId);
        if (job->count > 0) {
            text += '[';
            for (int i = 0; i < job->count; ++i) {
                if (i > 0) {
                    text += ", ";
                }
                text += std::to_string(job->starts[i]);
                if (job->starts[i] != job->ends[i]) {
                    text +=
                        "-" + std::to_string(job->ends[i]) + ":" + std::to_string(job->steps[i]);
                }
            }
            text += ']';
        }
    } catch (const std::bad_alloc&) {
        perror("calloc");
        return nullptr;
    }
    char* out = strdup(text.c_str());
    if (out == nullptr) {
        perror("calloc");
    }
    return out;
}

char* setSubAdditional(const char* text) {
    free(subAdditional);
    subAdditional = putstr_(text);
    return subAdditional;
}

void setPackSubAdditional(struct jobSubReq* req, const char* text) {
    if (req != nullptr && text != nullptr) {
        addValuePair(&req->submitExt, kPackAdditionalId, text);
    }
}
