#pragma once

#include <stddef.h>
#include <stdint.h>

#include "batchlib/base/vyList.h"

// The methods of the site's submission programs, as -a and VYQ_ESUB_METHOD
// name them: "name" or "name(arg,arg)" separated by blanks; and the -a texts
// of the submit and switch commands.

typedef struct esubNode {
    struct esubNode* forw;
    struct esubNode* back;
    char* name;
    // The arguments quoted for a POSIX shell and joined by single blanks;
    // null when the method had no parentheses.
    char* args;
    // The characters between "(" and the first ")" after it, as written.
    char* rawArgs;
} esubNode;

enum {
    ESUB_MAX_ARGS = 128,
    ESUB_MAX_ARG_LEN = 1024,
};

// addEsub's results besides 0.
enum {
    ESUB_ERR_PARENS = 1,
    ESUB_ERR_NO_NAME = 2,
    ESUB_ERR_TOO_MANY_ARGS = 3,
    ESUB_ERR_ARG_TOO_LONG = 4,
    ESUB_ERR_NO_MEMORY = 5,
};

// Parses the method list into a new list (named "esub list") in the order
// given; a method named again takes the earlier one's place. With a null list
// out only the syntax is checked. 0 or one of the results above (nothing is
// handed out then).
int addEsub(const char* text, vyList** listOut);
// The old text (freed), a blank and the first len characters of the argument
// quoted for the shell: runs without apostrophes in single quotes, each
// apostrophe as \'. An empty argument is ''. Null when out of memory (the old
// text is freed too).
char* catenateEsubArguments(char* old, const char* arg, size_t len);
esubNode* findEsubNode(vyList* list, const char* name);
void freeEsubNode(esubNode* node);
void freeEsubList(vyList* list);

// Checks the switch command's -a text; 0 with switchAdditional and
// VYQ_SWITCH_ADDITIONAL set to it, or -1 after a message (into the buffer of
// the size when one is given, else on standard error).
int checkEswitchArgs(const char* text, char* errBuf, size_t errSize);

// A job and the index ranges of its array elements.
typedef struct jobIdRanges {
    int jobId;
    int count;
    const int* starts;
    const int* ends;
    const int* steps;
} jobIdRanges;
// "1234", or "1234[1-10:2, 15]" with ranges; a new text, or null with
// perror("calloc").
char* jobIdIndexText(const struct jobIdRanges* job);

// The -a texts of the submit and switch commands, for the life of the process.
extern char* subAdditional;
extern char* switchAdditional;
// Replaces subAdditional with a copy of the text and returns it.
char* setSubAdditional(const char* text);
// The -a text of one pack-file request, kept with the request.
struct jobSubReq;
void setPackSubAdditional(struct jobSubReq* req, const char* text);
