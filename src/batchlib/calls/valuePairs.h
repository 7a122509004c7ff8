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
struct valuePairList* copyValuePairs(const struct valuePairList* list);

// Drops the first entry of the id, moving the last entry into its place; a
// list left empty is released and the holder reset.
void removeValuePair(struct valuePairList** list, int id);

// Forwarded-job information: "GB[time=%ld:cluster=%s]" as a new text, null
// for a null cluster; and back from "time=..:cluster=.." (time 0 and a null
// cluster for an empty text).
char* fwdInfo2Str(long long time, const char* cluster);
void convert_str2fwdInfo(const char* text, long long* time, char** cluster);

// A number of kilohertz as "%.2f %s" in KHz, MHz, GHz or THz; a new text.
char* cpuSpeedText(const char* text);

// A copy of the text without surrounding white space and one pair of quotes;
// leaves the copy alone for a null or empty text.
void dupUnquoted(const char* text, char** copy);
