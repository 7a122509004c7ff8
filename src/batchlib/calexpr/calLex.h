#pragma once

// The one lexer of the calendar, time and index grammars, with the error
// reporting they share. Plain functions over process-wide buffers: not
// reentrant, so every entry point of the library holds calExprLock_.

// Token codes. The grammars see nothing but these integers; character codes
// share the space, so "==" reads as "!", a string as "%", "dates" as "(" and
// "zzzz" as ")".
enum CalToken {
    CALTOK_END = 0,
    CALTOK_NUMBER = 1,
    CALTOK_DECIMAL = 2,
    CALTOK_MON = 4,
    CALTOK_TUE = 5,
    CALTOK_WED = 6,
    CALTOK_THU = 7,
    CALTOK_FRI = 8,
    CALTOK_SAT = 9,
    CALTOK_SUN = 10,
    CALTOK_JAN = 11,
    CALTOK_DEC = 22,
    CALTOK_YY = 23,
    CALTOK_FY = 24,
    CALTOK_WEEK = 25,
    CALTOK_MONTH = 26,
    CALTOK_QUARTER = 27,
    CALTOK_DAY = 28,
    CALTOK_OR = 29,
    CALTOK_AND = 30,
    CALTOK_LE = 31,
    CALTOK_GE = 32,
    CALTOK_EQ = 33,
    CALTOK_DOTDOT = 34,
    CALTOK_H = 35,
    CALTOK_M = 36,
    CALTOK_STRING = 37,
    CALTOK_NAME = 38,
    CALTOK_RANGE = 39,
    CALTOK_DATES = 40,
    CALTOK_ZZZZ = 41,
    // A token no grammar accepts: longer than the token buffer holds, or a
    // byte outside 7-bit ASCII. Above every terminal of the grammars, so each
    // reads it as a syntax error.
    CALTOK_INVALID = 1000,
};

enum {
    CAL_TOKEN_MAX = 199,     // characters of one token
    CAL_TEXT_SIZE = 200,     // yytext and the push-back buffer
    CAL_COPY_SIZE = 1024,    // token
    CAL_ERROR_SIZE = 512,    // yyerr
    CAL_KEYWORD_COUNT = 48,  // keywordTable, "zzzz" included
};

typedef struct CalKeyword {
    char name[40];
    int code;
} CalKeyword;

extern const CalKeyword keywordTable[CAL_KEYWORD_COUNT];

// The next unread character of the input; the caller points it at a
// NUL-terminated text (and yylineno at 1) before a parse.
extern char* yybuff;
// Characters given back are read again from here first.
extern char yysbuf[CAL_TEXT_SIZE];
extern char* yysptr;
extern int yylineno;
// The current token's text and length.
extern char yytext[CAL_TEXT_SIZE];
extern int yyleng;
// The text of the last name, number, decimal or string, as written.
extern char* token;
// The name of the line-marker rule ("# line name").
extern char* source;
// The last error text of any of the three grammars.
extern char yyerr[CAL_ERROR_SIZE];

// The syntax error counts of the three grammars (kept by their parsers).
extern int calnerrs;
extern int timnerrs;
extern int idxnerrs;

int yylex(void);
// The end of the input: 1 when no further input buffer is stacked.
int yywrap(void);

// Error reporters of the calendar, time and index grammars: write the
// positioned text into yyerr, empty the push-back buffer, set yylineno to 1 and
// free the grammar's arena. The first two set calerrno to 5.
void calerror(const char* message);
void timerror(const char* message);
void idxerror(const char* message);

// 1 when the text is a valid calendar reference (a name, optionally "@" and a
// user name), else 0 with *message pointing at the reason (a static buffer,
// empty when valid).
int checkCalendarName(const char* text, char** message);
