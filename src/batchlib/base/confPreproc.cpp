#include "batchlib/base/confPreproc.h"

#include <strings.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/threadBuf.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"

namespace {

enum : unsigned char { kThenOpen = 0, kElseOpen = 1, kClosed = 2, kEntered = 3 };

enum class Directive { None, Define, If, Elif, Else, Endif };

Directive directiveOf(const char* line) {
    while (*line == ' ') {
        ++line;
    }
    if (*line != '#') {
        return Directive::None;
    }
    size_t length = strcspn(line, " ");
    struct Name {
        const char* text;
        Directive kind;
    };
    static const Name kNames[] = {{"#define", Directive::Define},
                                  {"#if", Directive::If},
                                  {"#elif", Directive::Elif},
                                  {"#else", Directive::Else},
                                  {"#endif", Directive::Endif}};
    for (const Name& n : kNames) {
        if (length == strlen(n.text) && strncasecmp(line, n.text, length) == 0) {
            return n.kind;
        }
    }
    return Directive::None;
}

// The text after the directive word.
const char* afterWord(const char* line) {
    while (*line == ' ') {
        ++line;
    }
    line += strcspn(line, " ");
    return line;
}

// A condition text: leading blanks skipped, cut at the first "#", trailing
// white space removed; null when empty or out of memory (*noMemory set).
char* conditionText(const char* rest, bool* noMemory) {
    while (*rest == ' ' || *rest == '\t') {
        ++rest;
    }
    const char* hash = dbcsStrchr_(rest, '#');
    size_t length = hash != nullptr ? static_cast<size_t>(hash - rest) : strlen(rest);
    while (length > 0 && isspace(static_cast<unsigned char>(rest[length - 1]))) {
        --length;
    }
    if (length == 0) {
        return nullptr;
    }
    char* text = strndup(rest, length);
    if (text == nullptr) {
        *noMemory = true;
    }
    return text;
}

struct Macro {
    char* name;
    char* value;
};

struct Builder {
    const char* path = nullptr;
    confHandle* handle = nullptr;
    confStack* open = nullptr;
    confStack* branch = nullptr;
    Macro* macros = nullptr;
    int numMacros = 0;
    int macroCap = 0;
    confNode* prev = nullptr;
    bool noMemory = false;

    ~Builder() {
        for (int i = 0; i < numMacros; ++i) {
            free(macros[i].name);
            free(macros[i].value);
        }
        free(macros);
        freeStack(open);
        freeStack(branch);
    }

    const char* macroValue(const char* name) const {
        for (int i = 0; i < numMacros; ++i) {
            if (strcmp(macros[i].name, name) == 0) {
                return macros[i].value;
            }
        }
        return nullptr;
    }

    bool addMacro(char* name, char* value) {
        if (numMacros == macroCap) {
            int cap = macroCap == 0 ? 5 : macroCap * 2;
            auto* grown = static_cast<Macro*>(realloc(macros, sizeof(Macro) * cap));
            if (grown == nullptr) {
                vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "vy_getconf", "realloc",
                          static_cast<int>(sizeof(Macro) * cap));
                return false;
            }
            macros = grown;
            macroCap = cap;
        }
        macros[numMacros++] = {name, value};
        return true;
    }

    // Links a new block or condition node after the previous node.
    void link(confNode* node) {
        confNode* p = prev;
        if (p == nullptr) {
            if (handle->cursor->root == nullptr) {
                handle->cursor->root = node;
            }
        } else if (p->cond == nullptr || p->state == kClosed) {
            p->next = node;
        } else if (p->state == kElseOpen) {
            (p->elsePart == nullptr ? p->elsePart : p->next) = node;
        } else if (p->thenPart == nullptr) {
            p->thenPart = node;
        } else if (p->elsePart == nullptr) {
            p->elsePart = node;
        } else {
            p->next = node;
        }
        prev = node;
    }
};

void directiveError(const char* path, int line, const char* text) {
    vy_syslog(LOG_ERR, "vy_getconf: %s(%d): %s.", path, line, text);
}

confNode* newNode() {
    auto* node = static_cast<confNode*>(calloc(1, sizeof(confNode)));
    if (node == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "vy_getconf", "malloc");
    }
    return node;
}

bool appendLine(confNode* node, const char* line) {
    auto** grown = static_cast<char**>(realloc(node->lines, sizeof(char*) * (node->numLines + 1)));
    if (grown == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "vy_getconf", "realloc",
                  static_cast<int>(sizeof(char*) * (node->numLines + 1)));
        return false;
    }
    node->lines = grown;
    node->lines[node->numLines] = strdup(line);
    if (node->lines[node->numLines] == nullptr) {
        return false;
    }
    ++node->numLines;
    return true;
}

// Reads the condition of an #if or #elif line and enters it; null after a
// message (or with noMemory set).
confNode* conditionNode(Builder& b, const char* line, int lineNum, const char* directive) {
    char* cond = conditionText(afterWord(line), &b.noMemory);
    if (cond == nullptr) {
        if (!b.noMemory) {
            char text[64];
            snprintf(text, sizeof text, "Condition name expected after %s", directive);
            directiveError(b.path, lineNum, text);
        }
        return nullptr;
    }
    if (const char* alias = b.macroValue(cond)) {
        char* replaced = strdup(alias);
        free(cond);
        if (replaced == nullptr) {
            b.noMemory = true;
            return nullptr;
        }
        cond = replaced;
    }
    if (!addConfCond_(b.handle, cond)) {
        free(cond);
        b.noMemory = true;
        return nullptr;
    }
    confNode* node = newNode();
    if (node == nullptr) {
        free(cond);
        b.noMemory = true;
        return nullptr;
    }
    node->cond = cond;
    node->beginLine = lineNum;
    return node;
}

confHandle* failBuild(confHandle* handle, bool noMemory) {
    freeConfHandle_(handle);
    vyerrno = noMemory ? 23 : 0;
    return nullptr;
}

}  // namespace

confStack* newStack(void) {
    auto* stack = static_cast<confStack*>(calloc(1, sizeof(confStack)));
    if (stack == nullptr) {
        return nullptr;
    }
    stack->nodes = static_cast<confNode**>(calloc(5, sizeof(confNode*)));
    if (stack->nodes == nullptr) {
        free(stack);
        return nullptr;
    }
    stack->top = -1;
    stack->size = 5;
    return stack;
}

int pushStack(confStack* stack, confNode* node) {
    if (stack == nullptr) {
        return -1;
    }
    if (stack->top + 1 >= stack->size) {
        auto** grown =
            static_cast<confNode**>(realloc(stack->nodes, sizeof(confNode*) * stack->size * 2));
        if (grown == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "pushStack", "malloc");
            return -1;
        }
        stack->nodes = grown;
        stack->size *= 2;
    }
    stack->nodes[++stack->top] = node;
    return 0;
}

confNode* popStack(confStack* stack) {
    if (stack == nullptr || stack->top < 0) {
        return nullptr;
    }
    return stack->nodes[stack->top--];
}

void freeStack(confStack* stack) {
    if (stack == nullptr) {
        return;
    }
    free(stack->nodes);
    free(stack);
}

int addConfCond_(confHandle* handle, const char* name) {
    if (handle == nullptr || name == nullptr) {
        return 0;
    }
    for (int i = 0; i < handle->numConds; ++i) {
        if (strcmp(handle->conds[i], name) == 0) {
            return 1;
        }
    }
    char* copy = strdup(name);
    auto** names =
        static_cast<char**>(realloc(handle->conds, sizeof(char*) * (handle->numConds + 1)));
    if (names != nullptr) {
        handle->conds = names;
    }
    auto* values = static_cast<int*>(realloc(handle->values, sizeof(int) * (handle->numConds + 1)));
    if (values != nullptr) {
        handle->values = values;
    }
    if (copy == nullptr || names == nullptr || values == nullptr) {
        free(copy);
        return 0;
    }
    handle->conds[handle->numConds] = copy;
    handle->values[handle->numConds] = 0;
    ++handle->numConds;
    return 1;
}

void freeConfNode_(confNode* node) {
    // Chains of next nodes can be long: walk them instead of recursing.
    while (node != nullptr) {
        confNode* next = node->next;
        freeConfNode_(node->thenPart);
        freeConfNode_(node->elsePart);
        free(node->cond);
        for (int i = 0; i < node->numLines; ++i) {
            free(node->lines[i]);
        }
        free(node->lines);
        free(node->fname);
        free(node);
        node = next;
    }
}

void freeConfHandle_(confHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    if (handle->cursor != nullptr) {
        freeConfNode_(handle->cursor->root);
        free(handle->cursor->path);
        freeStack(handle->cursor->stack);
        free(handle->cursor);
    }
    for (int i = 0; i < handle->numConds; ++i) {
        free(handle->conds[i]);
    }
    free(handle->conds);
    free(handle->values);
    free(handle);
}

confHandle* vy_getconf(const char* path) {
    vyerrno = 0;
    if (path == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s.", "vy_getconf", "Null filename");
        vyerrno = 80;
        return nullptr;
    }
    Builder b;
    b.path = path;
    b.handle = static_cast<confHandle*>(calloc(1, sizeof(confHandle)));
    if (b.handle != nullptr) {
        b.handle->cursor = static_cast<confCursor*>(calloc(1, sizeof(confCursor)));
    }
    b.open = newStack();
    b.branch = newStack();
    if (b.handle == nullptr || b.handle->cursor == nullptr || b.open == nullptr ||
        b.branch == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed.", "vy_getconf", "malloc",
                  static_cast<int>(sizeof(confHandle)));
        return failBuild(b.handle, true);
    }
    FILE* fp = fopen(path, "re");
    if (fp == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s <%s>.", "vy_getconf", "Can't open configuration file", path);
        freeConfHandle_(b.handle);
        vyerrno = 80;
        return nullptr;
    }
    int lineNum = 0;
    confNode* block = nullptr;
    bool failed = false;
    char* line;
    while (!failed && (line = readLine_(fp, &lineNum, 0)) != nullptr) {
        Directive kind = directiveOf(line);
        if (kind == Directive::None) {
            if (block == nullptr) {
                block = newNode();
                if (block == nullptr) {
                    b.noMemory = failed = true;
                    break;
                }
                block->beginLine = lineNum;
                b.link(block);
            }
            if (!appendLine(block, line)) {
                b.noMemory = failed = true;
            }
            continue;
        }
        block = nullptr;
        switch (kind) {
            case Directive::If: {
                confNode* node = conditionNode(b, line, lineNum, "#if");
                if (node == nullptr) {
                    failed = true;
                    break;
                }
                b.link(node);
                if (pushStack(b.open, node) < 0 || pushStack(b.branch, node) < 0) {
                    b.noMemory = failed = true;
                }
                break;
            }
            case Directive::Elif: {
                if (b.open->top < 0) {
                    vy_syslog(LOG_ERR, "vy_getconf: %s(%d): If-less elif.", path, lineNum);
                    failed = true;
                    break;
                }
                confNode* node = conditionNode(b, line, lineNum, "#elif");
                if (node == nullptr) {
                    failed = true;
                    break;
                }
                confNode* owner = popStack(b.branch);
                owner->state = kElseOpen;
                (owner->elsePart == nullptr ? owner->elsePart : owner->next) = node;
                if (pushStack(b.branch, node) < 0) {
                    b.noMemory = failed = true;
                }
                b.prev = node;
                break;
            }
            case Directive::Else:
                if (b.open->top < 0) {
                    vy_syslog(LOG_ERR, "vy_getconf: %s(%d): If-less else.", path, lineNum);
                    failed = true;
                    break;
                }
                b.prev = b.branch->nodes[b.branch->top];
                b.prev->state = kElseOpen;
                break;
            case Directive::Endif:
                if (b.open->top < 0) {
                    vy_syslog(LOG_ERR, "vy_getconf: %s(%d): If-less endif.", path, lineNum);
                    failed = true;
                    break;
                }
                b.prev = popStack(b.open);
                b.prev->state = kClosed;
                popStack(b.branch);
                break;
            case Directive::Define: {
                char* cursor = const_cast<char*>(afterWord(line));
                while (*cursor == ' ') {
                    ++cursor;
                }
                size_t nameLength = strcspn(cursor, " ");
                if (nameLength == 0) {
                    vy_syslog(LOG_ERR, "%s: %s(%d): %s.", "vy_getconf", path, lineNum,
                              "Both macro and condition name expected after #define");
                    failed = true;
                    break;
                }
                char* name = strndup(cursor, nameLength);
                char* value = conditionText(cursor + nameLength, &b.noMemory);
                if (name == nullptr || value == nullptr) {
                    free(name);
                    free(value);
                    if (!b.noMemory) {
                        vy_syslog(LOG_ERR, "vy_getconf: %s(%d): %s", path, lineNum,
                                  "Both macro and condition name expected after #define.");
                    } else {
                        b.noMemory = true;
                    }
                    failed = true;
                    break;
                }
                if (const char* alias = b.macroValue(value)) {
                    char* replaced = strdup(alias);
                    free(value);
                    value = replaced;
                }
                if (value == nullptr || !b.addMacro(name, value)) {
                    free(name);
                    free(value);
                    b.noMemory = failed = true;
                }
                break;
            }
            case Directive::None:
                break;
        }
    }
    fclose(fp);
    if (!failed && vyerrno == 23) {
        b.noMemory = failed = true;
    }
    if (failed) {
        return failBuild(b.handle, b.noMemory);
    }
    if (b.open->top >= 0) {
        vy_syslog(LOG_ERR, "vy_getconf: %s(%d): %s endif.", path, lineNum, "Missing");
        return failBuild(b.handle, false);
    }
    confCursor* cursor = b.handle->cursor;
    cursor->path = strdup(path);
    cursor->stack = newStack();
    if (cursor->path == nullptr || cursor->stack == nullptr) {
        return failBuild(b.handle, true);
    }
    cursor->curNode = cursor->root;
    cursor->lineIdx = 0;
    return b.handle;
}

void rewindConf_(confHandle* handle) {
    if (handle == nullptr || handle->cursor == nullptr) {
        return;
    }
    confCursor* c = handle->cursor;
    // The branches left open would otherwise count as entered on the next walk.
    while (confNode* open = popStack(c->stack)) {
        open->state = 0;
    }
    c->curNode = c->root;
    c->lineIdx = 0;
}

char* getNextRawLine_conf(confHandle* handle, int* lineNum) {
    if (handle == nullptr || handle->cursor == nullptr) {
        return nullptr;
    }
    confCursor* c = handle->cursor;
    for (;;) {
        confNode* node = c->curNode;
        if (node == nullptr) {
            confNode* owner = popStack(c->stack);
            if (owner == nullptr) {
                return nullptr;
            }
            owner->state = 0;
            c->curNode = owner->next;
            c->lineIdx = 0;
            continue;
        }
        if (node->cond == nullptr) {
            if (c->lineIdx < node->numLines) {
                if (lineNum != nullptr) {
                    *lineNum = node->beginLine + c->lineIdx;
                }
                return node->lines[c->lineIdx++];
            }
            c->curNode = node->next;
            c->lineIdx = 0;
            continue;
        }
        if (node->state != kEntered) {
            node->state = kEntered;
            if (pushStack(c->stack, node) < 0) {
                return nullptr;
            }
            int value = 0;
            for (int i = 0; i < handle->numConds; ++i) {
                if (strcmp(handle->conds[i], node->cond) == 0) {
                    value = handle->values[i];
                    break;
                }
            }
            c->curNode = value != 0 ? node->thenPart : node->elsePart;
            c->lineIdx = 0;
            continue;
        }
        popStack(c->stack);
        node->state = 0;
        c->curNode = node->next;
        c->lineIdx = 0;
    }
}

char* getNextLine_conf(confHandle* handle, int* lineNum, int clean) {
    thread_local vyThreadBuf_ result;
    if (handle == nullptr) {
        return nullptr;
    }
    if (clean == 0) {
        for (;;) {
            char* raw = getNextRawLine_conf(handle, lineNum);
            if (raw == nullptr || raw[0] != '\0') {
                return raw;
            }
        }
    }
    if (!result.renew(4096)) {
        return nullptr;
    }
    size_t n = 0;
    bool pending = false;
    auto put = [&](char ch) {
        if (n + 1 >= result.size && !result.grow(result.size * 2)) {
            return false;
        }
        result.data[n++] = ch;
        result.data[n] = '\0';
        return true;
    };
    for (;;) {
        char* raw = getNextRawLine_conf(handle, lineNum);
        if (raw == nullptr) {
            return nullptr;
        }
        size_t start = n;
        bool continues = false;
        for (const char* p = raw; *p != '\0' && *p != '#';) {
            if (isDbcsChar_(p)) {
                if (!put(p[0]) || !put(p[1])) {
                    return result.data;
                }
                p += 2;
                continue;
            }
            if (*p == '\\') {
                if (p[1] == '\0') {
                    continues = true;
                    ++p;
                    continue;
                }
                if (isspace(static_cast<unsigned char>(p[1]))) {
                    p += 2;
                    continue;
                }
            }
            char ch = isspace(static_cast<unsigned char>(*p)) ? ' ' : *p;
            if (!put(ch)) {
                return result.data;
            }
            ++p;
        }
        if (!continues) {
            while (n > start && result.data[n - 1] == ' ') {
                --n;
            }
            result.data[n] = '\0';
        }
        if (continues) {
            pending = true;
            continue;
        }
        if (n == 0 && !pending) {
            continue;
        }
        return result.data;
    }
}

char* getNextLineNoNum_conf(confHandle* handle, int clean) {
    int lineNum = 0;
    return getNextLine_conf(handle, &lineNum, clean);
}
