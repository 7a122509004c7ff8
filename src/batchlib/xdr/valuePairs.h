#pragma once

// Numbered optional fields that extend submissions and job records: a list of
// distinct ids, each with an owned text, in the order they were added. A null
// list is an empty one.
struct valuePairList {
    int numPairs;
    unsigned int* ids;
    char** values;
};

// The extension that carries the whole project name where a field keeps
// fewer characters (a submission's, an event-log line's).
enum { SUB_EXT_PROJECT_NAME = 1062 };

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

// Run-job information from "time=..:user=..": time 0 and a null user for an
// empty text.
void convert_str2runJobInfo(const char* text, long long* time, char** user);

// A job's virtual-machine provisioning. The second list only travels in the
// binary records, never in the text form.
struct zqJobInfo {
    int flag;
    long long provStartTime;
    long long provEndTime;
    char* reqId;
    int numVmHosts;
    char** vmHosts;
    int numOtherHosts;
    char** otherHosts;
};

// From "flag=..:reqId=..:...:numVmHosts=N:vmHosts=h1 h2"; hosts are taken
// only when their count came first, at most that many. Null for an empty text.
struct zqJobInfo* convert_str2zqjobinfo(const char* text);
// "ZQ[flag=..:provStartTime=..:provEndTime=..:reqId=..:numVmHosts=..:vmHosts=h1 h2 ]";
// null without a request id and without hosts.
char* zqJobInfo2Str(const struct zqJobInfo* info);
void freeZqJobInfo(struct zqJobInfo* info);

// A new array of copied pairs, or null.
struct keyValue;
struct keyValue* copyKeyValuePair(const struct keyValue* array, int count);

// A counted array of records whose first member is an owned block (a text,
// or the reference numbers of a pending reason), as the pending-reason
// record holds them at its head. freeTextRecordArray releases every entry's
// block, the array and the holder itself; a null holder is left alone.
struct textRecordEntry {
    char* text;
    int count;
    int values[3];
};
struct textRecordArray {
    int count;
    struct textRecordEntry* entries;
};
void freeTextRecordArray(struct textRecordArray* holder);

// Adds the batch system's "slots" and "maxslots" to the resource table; the
// table is left as it was when it cannot grow.
struct vyInfo;
void addBatchBuiltInResource(struct vyInfo* info);

// With the memory log class on, logs the allocator's sizes in MiB and their
// change since the previous call.
void dump_mallinfo(const char* label);
