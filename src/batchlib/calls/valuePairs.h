#pragma once

// Numbered optional fields that extend submissions and job records: a list of
// distinct ids, each with an owned text, in the order they were added. A null
// list is an empty one.
struct valuePairList {
    int numPairs;
    unsigned int* ids;
    char** values;
};

// Stores a copy of the value under the id (a null value as the empty text),
// replacing the text of an id already there; the list is made on first use.
// The caller keeps its own text.
void addValuePair(struct valuePairList** list, int id, const char* value);

// The list's own text of the id, or null.
const char* getValuePair(const struct valuePairList* list, int id);

// Releases the list and resets the holder.
void freeValuePairs(struct valuePairList** list);

// A deep copy, or null for a null list or when memory runs out.
struct valuePairList* dupValuePairList(const struct valuePairList* list);
