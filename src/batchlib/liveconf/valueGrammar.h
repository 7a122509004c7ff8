#pragma once

#include "batchlib/liveconf/keyLists.h"

// The one grammar every value of a live reconfiguration key-value string is
// read with: name lists with exclusions and ranges, numbers, percentages,
// load thresholds, administrators with rights and share lists. Each call
// reads its value with state of its own, so values may be checked in several
// threads at once.

// What a value was last written as: a list of items, or [name, share] items.
enum { LIC_FORM_NONE = 0, LIC_FORM_LIST = 1, LIC_FORM_SHARE = 2 };

// An item the value names (a range h[1-3] and an administrator u1[full] name
// their leading word) and how often it was named.
typedef struct LiC_valueItem {
    char* text;
    int count;
} LiC_valueItem;

typedef struct LiC_parsedValue {
    int kinds;  // the LIC_KIND_ bits the value shows
    int form;
    int numItems;  // in the order first named
    LiC_valueItem* items;
} LiC_parsedValue;

enum { LIC_VALUE_OK = 0, LIC_VALUE_SYNTAX = -1, LIC_VALUE_NO_MEMORY = -2 };

// Reads the value into a parsed value that the caller frees with
// LiC_freeParsedValue (also after a failure). The key's flags add one rule:
// with LIC_RULE_NO_ZERO_SHARE an integer share of 0 is not in the grammar.
// With VYQ_LIVCONF_SYNTAX_DEBUG=Y once seen, every rule applied is printed
// on standard output, one name a line.
int LiC_parseValue(const char* value, int keyFlags, LiC_parsedValue* parsed);
void LiC_freeParsedValue(LiC_parsedValue* parsed);

// Checks the value of the key at the index: the grammar, the key's kinds,
// duplicate items and the rules of the request's action and object type.
// 1 valid, 0 not (the reasons appended to the 4096-byte message buffer,
// vyqerrno 55 when memory ran out), -1 when the key has no value or there is
// no request.
int LiC_checkValue(LiC_keyListEntry* keyList, int keyIndex, const struct liveConfRequest* req,
                   char* msgBuffer);
