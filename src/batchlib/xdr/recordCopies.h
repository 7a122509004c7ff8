#pragma once

#include <cstdint>

// Records that job submissions, job information and event-log records share,
// with their free and copy routines.

// Job-array element ranges: indexRangeCnt triples of first, last and step.
struct indexRangeList {
    int indexRangeCnt;
    int* indexRangeStart;
    int* indexRangeEnd;
    int* indexRangeStep;
};

// The hosts allocated to a job and the slots on each; every text is owned.
struct allocHostInfo {
    int numHosts;
    char** hostNames;
    int* numSlots;
};

// Releases the record and resets the holder.
void freeAllocHostInfo(struct allocHostInfo** holder);
// A null source leaves dst alone; a source without hosts makes dst null;
// otherwise dst becomes a new copy (null, with a log line, when memory runs out).
void copyAllocHostInfo(struct allocHostInfo** dst, const struct allocHostInfo* src);

// A network requirement of a job.
struct networkReq {
    int options;
    int nInstance;
    int nProtocol;
    char* protocols;
};

// One file transfer of a job: the file on the submission and on the
// execution side.
struct xFile {
    char* subFn;
    char* execFn;
    int options;
};

// One data-staging input file of a job.
struct stinFileEnt {
    int options;
    char* host;
    char* name;
    char* hash;
    int64_t size;
    int64_t modifyTime;
};

// dst becomes a new array of count entries with copied texts; null for a count
// of 0 or less, or (with a log line) when memory runs out. A null dst or
// source: nothing.
void copyStinFile(struct stinFileEnt** dst, const struct stinFileEnt* src, int count);

// One cluster's result of a remote job-control action.
struct rmtJobCtrlResult {
    char* rmtCluster;
    char* rmtJobCtrlId;
    int numSuccJobId;
    int64_t* succJobIdArray;
    int numFailJobId;
    int64_t* failJobIdArray;
    int* failReason;
};

// A base job id with the array elements it covers; the three range arrays are
// separate allocations.
struct jobArrayId {
    int baseID;
    struct indexRangeList arrayIndex;
};

// The same result with job-array ids.
struct rmtJobCtrlResult2 {
    char* rmtCluster;
    char* rmtJobCtrlId;
    int numSuccJobId;
    struct jobArrayId* succJobIdArray;
    int numFailJobId;
    struct jobArrayId* failJobIdArray;
    int* failReason;
};

// Each releases what the entry owns and resets its pointers and counts; 0, or
// -1 for a null entry where noted.
int freeRmtJobCtrlResult(struct rmtJobCtrlResult* entry);
int freeRmtJobCtrlResult2(struct rmtJobCtrlResult2* entry);  // -1 for null
int freeJobArrayId(struct jobArrayId* entry);                // -1 for null

// The same copy answering the count: 0 for a count of 0 (dst null), -1 for
// a negative count, a null argument or no memory.
int copyStinFileArray(struct stinFileEnt** dst, const struct stinFileEnt* src, int count);

// Array duplicators: a new array of count elements, or null for a count of
// 0 or less, a null source or no memory. Texts inside are copied with
// putstr_, so a null text becomes a new empty one.
int* dupIntArray(int count, const int* values);
// 32-bit words copied bit for bit (floats too).
void* dupWordArray(int count, const void* words);
void* dupWordArray2(int count, const void* words);
char** dupTextArray(int count, char* const* texts);
struct xFile* dupXFileArray(int count, const struct xFile* files);
struct pidInfo;
struct pidInfo* dupIntQuadArray(int count, const struct pidInfo* quads);
struct shareAcctInfoEnt;
// A text and further plain values (the share accounts of a queue).
struct shareAcctInfoEnt* dupTextIntsEntryArray(int count, const struct shareAcctInfoEnt* entries);
struct queueTriple;
struct queueTriple* dupTextTripleIntArray(int count, const struct queueTriple* triples);
struct textPair;
struct textPair* dupTextPairArray(int count, const struct textPair* pairs);
struct textPair* dupTextPairArray2(int count, const struct textPair* pairs);
// The count comes back with the array: 0 and null for a count of 0 or on
// failure.
struct KVPair;
struct KVPair* dupKeyValArray(int count, const struct KVPair* pairs, int* copied);

// Release routines: each frees what its record owns, nulls the pointers and
// zeroes the counts, and leaves the record itself; releasing twice is
// harmless, and a null record is accepted.
void freeXFile(struct xFile* file);
struct jRusage;
void freeJRusageLists(struct jRusage* usage);
// Both lists copied with their counts; nothing for a null argument.
void cpJRusage(struct jRusage* dst, const struct jRusage* src);

// Host and queue entries that the caller owns whole (copies made below, not
// a decoded reply's entries, whose storage is the reply coder's).
struct batchHostInfoEnt;
struct hostInfoReply;
struct batchQueueInfoEnt;
struct queueInfoReply;
// Name, bit sets, the four per-index arrays, the host text and text 2.
void freeHostInfoEnt(struct batchHostInfoEnt* host);
// Every entry, then the array; the count 0.
void freeHostInfoList(struct hostInfoReply* reply);
// Copies the name, the plain members up to text 2, the bit sets and the
// per-index arrays, the host text and text 2 into dst (whose name and host
// text become buffers of their own); the members after text 2 are not
// touched. 0, or -1 for a null argument or when a text or array could not
// be had, a load-index count of 0 or less among others.
int cpHostInfoEnt(struct batchHostInfoEnt* dst, const struct batchHostInfoEnt* src);
// All the entry owns: names, texts, thresholds and lists.
void freeQueueInfoEnt(struct batchQueueInfoEnt* queue);
void freeQueueInfoList(struct queueInfoReply* reply);
// A member by member copy into dst; a member whose copy found no memory
// stays null. 0, or -1 for a null argument.
int cpQueueInfoEnt(struct batchQueueInfoEnt* dst, const struct batchQueueInfoEnt* src);

// The public submission record: its texts, the asked hosts and clusters, the
// transfer list and the value pairs. A copy's null texts become empty ones
// but for the two machine-group texts (template and preemption action),
// which stay null when the source has none. Nothing for a null argument.
struct jobSubReq;
void cpSubmitRec(struct jobSubReq* dst, const struct jobSubReq* src);
void freeSubmitRec(struct jobSubReq* rec);

// Entries of a job record's lists. The attached records (version 8 on) are
// an array of pointers, each record copied into a new one; the resource
// entries carry a text and an array of values.
struct jobAttachedRec;
struct jobRsrcEntry;
struct jobAttachedRec** dupRecPtrArray(int count, struct jobAttachedRec* const* records);
struct jobRsrcEntry* dupTextIntsArray(int count, const struct jobRsrcEntry* entries);
// The entry's two texts; the entry stays (its list's owner frees it).
void freeJobInfoListEntry(struct jobAttachedRec* entry);

// The library's names of the releases of a submission request and of the
// two entry-list replies: each frees what its record owns, nulls it and
// zeroes the counts, so a second call does nothing.
struct submitReq;
struct jobListEntry;
struct jobListEntryList;
struct twoListEntry;
struct twoListEntryList;
void freeSubmitReq(struct submitReq* req);
void freeJobIdsEntry(struct jobListEntry* entry);
void freeJobIdsReply(struct jobListEntryList* reply);
void freeTwoListEntry(struct twoListEntry* entry);
void freeTwoListReply(struct twoListEntryList* reply);

// A text, a list of names and a list of groups given as three parallel
// arrays: each group's name, its member count and its members.
typedef struct groupListRec {
    char* text;
    int numNames;
    char** names;
    int numGroups;
    char** groupNames;
    int* numMembers;
    char*** members;
} groupListRec;
// The text, the names, every group's name and members and the three
// arrays; the counts 0.
void freeGroupListRec(struct groupListRec* rec);

// A sub-entry of four texts among plain values.
typedef struct fourTextsEntry {
    char* text1;
    int integer1;
    char* text2;
    char* text3;
    int integer2;
    char* text4;
} fourTextsEntry;
// Its four texts.
void freeFourTextsEntry(struct fourTextsEntry* entry);

// An entry of three texts, two times, plain values, a list of texts and a
// list of four-text sub-entries.
typedef struct textsAndItemsEntry {
    char* text1;
    char* text2;
    char* text3;
    int64_t time1;
    int64_t time2;
    int integer;
    int numTexts;
    char** texts;
    int numItems;
    struct fourTextsEntry* items;
} textsAndItemsEntry;
// Its texts, its text list, each sub-entry and the sub-entry array; the
// counts 0.
void freeTextsAndItemsEntry(struct textsAndItemsEntry* entry);

// A reply of such entries, then a list of texts.
typedef struct textsAndItemsReply {
    int numEntries;
    struct textsAndItemsEntry* entries;
    int numTexts;
    char** texts;
} textsAndItemsReply;
// Each entry, the entry array and the text list; the counts 0.
void freeTextsAndItemsReply(struct textsAndItemsReply* reply);

// A record whose only owned members are two texts, and one of seven texts
// among eighteen numbers: their texts.
struct stringPair;
struct textIntEntry;
void freeTwoTextsRec(struct stringPair* rec);
void freeSevenTextsRec(struct textIntEntry* rec);

// A job record of the reader as a record of its own: every text, list and
// nested record copied (a null text becomes an empty one, as everywhere
// here) but the host affinity list, which starts empty. Null only when the
// record itself cannot be had; a member whose copy found no memory stays
// null. The caller releases it with freeJobInfoRec, then free().
struct jobInfoRec;
struct jobInfoRec* dupJobInfoRec(const struct jobInfoRec* rec);
// Releases all a copy owns but its host affinity list; the record stays.
// Only for records made by dupJobInfoRec: the reader's own records point
// into its storage. Releasing twice is harmless; null is accepted.
void freeJobInfoRec(struct jobInfoRec* rec);
