#pragma once

// The records of the reservation policy query and their free routines.

// One reservation policy: four texts whose meaning the master daemon's
// policies give, in memory and wire order.
typedef struct rsvPolicyInfoEnt {
    char* first;
    char* second;
    char* third;
    char* fourth;
} rsvPolicyInfoEnt;

// Frees the four texts (the pointers become null); null is ignored.
void freeRsvPolicyInfoEnt(struct rsvPolicyInfoEnt* ent);

// A (text, value) entry of a namedEntryLists.
typedef struct textValueEnt {
    char* text;
    int value;
} textValueEnt;

enum { NAMED_ENTRY_LISTS = 4 };

// A name with four (text, value) arrays and a list of texts.
typedef struct namedEntryLists {
    char* name;
    int numEntries[NAMED_ENTRY_LISTS];
    struct textValueEnt* entries[NAMED_ENTRY_LISTS];
    int numTexts;
    char** texts;
} namedEntryLists;

// Frees the name, every entry's text and each array, each text of the list
// and the list; pointers become null and counts 0. Null is ignored.
void freeNamedEntryLists(struct namedEntryLists* lists);
