// The lexer of the expression library: the longest match wins, and between
// matches of one length the rule listed first. It reads the push-back buffer
// first, then yybuff, and looks ahead without consuming, so nothing is given
// back by the lexer itself.
#include "batchlib/calexpr/calLex.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/calexpr/calArena.h"
#include "batchlib/calexpr/calExpr.h"

char* yybuff = nullptr;
char yysbuf[CAL_TEXT_SIZE];
char* yysptr = yysbuf;
int yylineno = 1;
char yytext[CAL_TEXT_SIZE];
int yyleng = 0;
char* token = nullptr;
char* source = nullptr;
char yyerr[CAL_ERROR_SIZE];

// Sorted by name in byte order for the bisection; "zzzz" ends it and is found
// like any other entry.
const CalKeyword keywordTable[CAL_KEYWORD_COUNT] = {
    {"apr", 14},     {"april", 14},     {"aug", 18},      {"august", 18},   {"dates", 40},
    {"day", 28},     {"dec", 22},       {"december", 22}, {"feb", 12},      {"february", 12},
    {"fri", 8},      {"friday", 8},     {"fy", 24},       {"h", 35},        {"jan", 11},
    {"january", 11}, {"jul", 17},       {"july", 17},     {"jun", 16},      {"june", 16},
    {"m", 36},       {"mar", 13},       {"march", 13},    {"may", 15},      {"mon", 4},
    {"monday", 4},   {"month", 26},     {"nov", 21},      {"november", 21}, {"oct", 20},
    {"october", 20}, {"quarter", 27},   {"range", 39},    {"sat", 9},       {"saturday", 9},
    {"sep", 19},     {"september", 19}, {"sun", 10},      {"sunday", 10},   {"thu", 7},
    {"thursday", 7}, {"tue", 5},        {"tuesday", 5},   {"wed", 6},       {"wednesday", 6},
    {"week", 25},    {"yy", 23},        {"zzzz", 41},
};

namespace {

// The characters ahead: first the push-back buffer (its last character comes
// first), then yybuff. Every scan below stops at a NUL or a newline, so no
// look never passes the end of the text.
struct Ahead {
    char pushed[CAL_TEXT_SIZE];
    int npushed = 0;

    Ahead() {
        for (char* p = yysptr; p > yysbuf && npushed < CAL_TEXT_SIZE; --p) {
            pushed[npushed++] = p[-1];
        }
    }
    char at(int i) const {
        if (i < npushed) {
            return pushed[i];
        }
        return yybuff == nullptr ? '\0' : yybuff[i - npushed];
    }
};

// Consumes n characters into yytext (cut to the buffer), counting newlines.
void consume(int n) {
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        char c;
        if (yysptr > yysbuf) {
            c = *--yysptr;
        } else {
            c = *yybuff++;
        }
        if (c == '\n') {
            ++yylineno;
        }
        if (kept < CAL_TOKEN_MAX) {
            yytext[kept++] = c;
        }
    }
    yytext[kept] = '\0';
    yyleng = n < CAL_TOKEN_MAX ? n : CAL_TOKEN_MAX;
}

void copyToken() {
    if (token == nullptr) {
        token = static_cast<char*>(calloc(CAL_COPY_SIZE, 1));
        if (token == nullptr) {
            return;
        }
    }
    snprintf(token, CAL_COPY_SIZE, "%s", yytext);
}

// The line-marker rule: "# line name" sets the line and the source name. A
// lone "#" or a comment matches nothing of it and leaves an empty name.
void readLineMarker() {
    free(source);
    source = static_cast<char*>(calloc(static_cast<size_t>(yyleng) + 1, 1));
    if (source != nullptr) {
        int line = 0;
        if (sscanf(yytext, "# %d %s", &line, source) >= 1) {
            yylineno = line;
        }
    }
}

int keywordCode(const char* text) {
    int lo = 0;
    int hi = CAL_KEYWORD_COUNT - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int cmp = strcmp(text, keywordTable[mid].name);
        if (cmp == 0) {
            return keywordTable[mid].code;
        }
        if (cmp < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return -1;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// The length of the longest comment or quoted text that starts here: up to the
// last closing mark on the line, 0 when there is none.
int lastOnLine(const Ahead& in, int from, const char* mark) {
    int len = static_cast<int>(strlen(mark));
    int found = 0;
    for (int i = from; in.at(i) != '\0' && in.at(i) != '\n'; ++i) {
        if (in.at(i) == mark[0] && (len == 1 || in.at(i + 1) == mark[1])) {
            found = i + len;
        }
    }
    return found;
}

// A token longer than the token buffer is consumed whole and refused.
int refuseIfLong(int length, int code) {
    consume(length);
    return length > CAL_TOKEN_MAX ? CALTOK_INVALID : code;
}

}  // namespace

int yywrap(void) {
    // Only the static input buffer is ever stacked, so the end is the end.
    return 1;
}

int yylex(void) {
    for (;;) {
        Ahead in;
        char c = in.at(0);
        if (c == '\0') {
            yytext[0] = '\0';
            yyleng = 0;
            if (yywrap()) {
                return CALTOK_END;
            }
            continue;
        }
        if (isBlank(c)) {
            int n = 1;
            while (isBlank(in.at(n))) {
                ++n;
            }
            consume(n);
            continue;
        }
        if (c == '#') {
            consume(1);
            readLineMarker();
            continue;
        }
        if (c == '/' && in.at(1) == '*') {
            int n = lastOnLine(in, 2, "*/");
            if (n > 0) {
                if (n > CAL_TOKEN_MAX) {
                    consume(n);
                    return CALTOK_INVALID;
                }
                consume(n);
                readLineMarker();
                continue;
            }
        }
        static const struct {
            char a, b;
            int code;
        } kPairs[] = {{'|', '|', CALTOK_OR}, {'&', '&', CALTOK_AND}, {'<', '=', CALTOK_LE},
                      {'>', '=', CALTOK_GE}, {'=', '=', CALTOK_EQ},  {'.', '.', CALTOK_DOTDOT}};
        for (const auto& pair : kPairs) {
            if (c == pair.a && in.at(1) == pair.b) {
                consume(2);
                return pair.code;
            }
        }
        if (isalpha(static_cast<unsigned char>(c))) {
            int n = 1;
            while (isalnum(static_cast<unsigned char>(in.at(n))) || in.at(n) == '_') {
                ++n;
            }
            if (n > CAL_TOKEN_MAX) {
                return refuseIfLong(n, CALTOK_INVALID);
            }
            consume(n);
            if (n < static_cast<int>(sizeof(keywordTable[0].name))) {
                char lowered[sizeof(keywordTable[0].name)];
                for (int i = 0; i <= n; ++i) {
                    char ch = yytext[i];
                    lowered[i] = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
                }
                int code = keywordCode(lowered);
                if (code >= 0) {
                    return code;
                }
            }
            copyToken();
            return CALTOK_NAME;
        }
        if (isdigit(static_cast<unsigned char>(c))) {
            int n = 1;
            while (isdigit(static_cast<unsigned char>(in.at(n)))) {
                ++n;
            }
            int code = CALTOK_NUMBER;
            if (in.at(n) == '.') {
                code = CALTOK_DECIMAL;
                ++n;
                while (isdigit(static_cast<unsigned char>(in.at(n)))) {
                    ++n;
                }
            }
            code = refuseIfLong(n, code);
            if (code != CALTOK_INVALID) {
                copyToken();
            }
            return code;
        }
        if (c == '\'' || c == '"') {
            const char mark[2] = {c, '\0'};
            int n = lastOnLine(in, 1, mark);
            if (n > 0) {
                int code = refuseIfLong(n, CALTOK_STRING);
                if (code != CALTOK_INVALID) {
                    copyToken();
                }
                return code;
            }
        }
        consume(1);
        if (static_cast<unsigned char>(c) >= 0x80) {
            return CALTOK_INVALID;
        }
        return static_cast<unsigned char>(c);
    }
}

namespace {

// "[error N] position message": the position names the source, the line and
// the text near the error, as far as they are known.
void reportError(int count, const char* message) {
    char where[160] = "";
    size_t used = 0;
    auto append = [&](const char* text) {
        int n = snprintf(where + used, sizeof(where) - used, "%s", text);
        if (n > 0) {
            used += static_cast<size_t>(n);
            if (used >= sizeof(where)) {
                used = sizeof(where) - 1;
            }
        }
    };
    bool wrote = false;
    if (source != nullptr && source[0] != '\0') {
        const char* name = source;
        if (name[0] == '"') {
            ++name;
        }
        if (strncmp(name, "./", 2) == 0) {
            name += 2;
        }
        char copy[64];
        snprintf(copy, sizeof(copy), "%s", name);
        size_t len = strlen(copy);
        if (len > 0 && copy[len - 1] == '"') {
            copy[len - 1] = '\0';
        }
        append("file ");
        append(copy);
        append(", ");
        wrote = true;
    }
    if (yylineno > 0) {
        char line[32];
        int shown = yylineno;
        if (yytext[0] == '\0' || yytext[0] == '\n') {
            --shown;
        }
        snprintf(line, sizeof(line), " line %d", shown);
        append(line);
        wrote = true;
    }
    if (yytext[0] != '\0') {
        char near[64];
        int n = 0;
        for (int i = 0; i < 20 && yytext[i] != '\0' && yytext[i] != '\n'; ++i) {
            near[n++] = yytext[i];
        }
        // The unread text is the push-back buffer first, then yybuff.
        Ahead in;
        for (int i = 0; i < 8 && in.at(i) != '\0'; ++i) {
            near[n++] = in.at(i);
        }
        near[n] = '\0';
        append("  near \"");
        append(near);
        append("\": ");
    } else if (wrote) {
        append(": ");
    }
    snprintf(yyerr, sizeof(yyerr), "[error %d] %s %s", count + 1, where, message);
    yysptr = yysbuf;
    yylineno = 1;
}

}  // namespace

void calerror(const char* message) {
    reportError(calnerrs, message);
    arenaFreeAll_(&calAllocHead);
    calerrno = 5;
}

void timerror(const char* message) {
    reportError(timnerrs, message);
    arenaFreeAll_(&timAllocHead);
    calerrno = 5;
}

void idxerror(const char* message) {
    reportError(idxnerrs, message);
    arenaFreeAll_(&idxAllocHead);
}

int checkCalendarName(const char* text, char** message) {
    static char reason[256];
    calExprLock_();
    reason[0] = '\0';
    yybuff = const_cast<char*>(text == nullptr ? "" : text);
    yylineno = 1;
    const char* shown = text == nullptr ? "" : text;
    int valid = 0;
    int code = yylex();
    if (code == CALTOK_NUMBER || code == CALTOK_DECIMAL) {
        snprintf(reason, sizeof(reason), "Name cannot start with digits: \"%s\"", shown);
    } else if (code == 3) {
        snprintf(reason, sizeof(reason), "Name cannot be const string: \"%s\"", shown);
    } else if (code >= CALTOK_MON && code <= CALTOK_SUN) {
        snprintf(reason, sizeof(reason), "Name cannot be name of week: \"%s\"", shown);
    } else if (code >= CALTOK_JAN && code <= CALTOK_DEC) {
        snprintf(reason, sizeof(reason), "Name cannot be name of month: \"%s\"", shown);
    } else if ((code >= CALTOK_YY && code <= CALTOK_STRING) ||
               (code >= CALTOK_RANGE && code <= CALTOK_ZZZZ)) {
        snprintf(reason, sizeof(reason), "Name cannot be reserved word: \"%s\"", shown);
    } else if (code == CALTOK_NAME) {
        code = yylex();
        if (code == '@') {
            if (yylex() != CALTOK_NAME) {
                snprintf(reason, sizeof(reason), "User name is wrong: \"%s\"",
                         token == nullptr ? "" : token);
            } else {
                code = yylex();
            }
        }
        if (reason[0] == '\0') {
            if (code <= 0) {
                valid = 1;
            } else {
                snprintf(reason, sizeof(reason), "Name is invalid: \"%s\"", shown);
            }
        }
    } else {
        snprintf(reason, sizeof(reason), "Name is invalid: \"%s\"", shown);
    }
    yylineno = 1;
    yysptr = yysbuf;
    calExprUnlock_();
    if (message != nullptr) {
        *message = reason;
    }
    return valid;
}
