#pragma once

#include <cstdint>

// How a job's tasks are bound to processor units: per resource requirement
// the hosts, per host the tasks, per task the subtasks, per subtask the units
// with their ids. The event log carries it as one text, for example
// {c;1;[1.00;hostA(0;/0/0/1:c:o:0;)]}.

// Processor unit type codes; the text form writes o, n, s, c and t.
enum { AFF_TYPE_O = 0, AFF_TYPE_N = 2, AFF_TYPE_S = 3, AFF_TYPE_C = 4, AFF_TYPE_T = 5 };

struct affinityAlloc4PU {
    int numIds;
    uint16_t* ids;
};

struct affinityAlloc4SubtaskData {
    int type;
    int numPUs;
    struct affinityAlloc4PU* pus;
    int exclType;
    int value;
};

struct affinityAlloc4TaskData {
    int taskId;
    // Neither this value nor the pointer below travels in the text form.
    int taskValue;
    void* taskData;
    int numSubtasks;
    struct affinityAlloc4SubtaskData* subtasks;
};

struct affinityAlloc4HostData {
    char* hostName;
    // Not carried by the text form either.
    int64_t hostWord;
    float value;
    int numTasks;
    struct affinityAlloc4TaskData* tasks;
};

struct affinityResReqData {
    int type;
    int value;
    int numHosts;
    struct affinityAlloc4HostData* hosts;
};

// A null entry stands for an empty requirement, written "{}".
struct affinityJobData {
    int numResReqs;
    struct affinityResReqData** resReqs;
};

// A new tree with at least one entry, or null with a log line when the text is
// null, empty or not well formed, or memory runs out. The text is not changed.
struct affinityJobData* parseAffinityAllocField(const char* text);

// The text form, owned by the caller; the empty text for a tree without
// entries; null when memory runs out.
char* convertAffinityAlloc2Str(const struct affinityJobData* data);

// A deep copy, or null for a null tree, one without entries, or a failure.
struct affinityJobData* dupAffinityJobData(const struct affinityJobData* data);

// Releases every entry and the entry array; the record and its count stay.
void freeAffinityJobData(struct affinityJobData* data);

// The ids of one unit's text ("/0/0/1": the first character skipped, the
// rest split at "/"); 0, or -1 with the unit left without ids when a piece
// is empty or memory runs out.
int parseAffinityAlloc4PU(const char* text, struct affinityAlloc4PU* unit);

// Deep copies. A requirement: null for null or a failure, and a host
// without tasks fails it. Tasks: a new array, null for a count of 0 or
// less, a null array or a failure. cpAffinityJobData empties dst (without
// freeing what it held) and fills it: 0, also for a null or empty source;
// -1 for a null dst or a failure, dst then empty.
struct affinityResReqData* dupAffinityResReqData(const struct affinityResReqData* resReq);
struct affinityAlloc4TaskData* dupAffinityTaskData(int count,
                                                   const struct affinityAlloc4TaskData* tasks);
int cpAffinityJobData(struct affinityJobData* dst, const struct affinityJobData* src);

// The requirement's hosts and the record itself; null accepted.
void freeAffinityResReqData(struct affinityResReqData* resReq);
// What one element owns, its count then 0 (the host's word too); the
// element stays.
void freeAffinityHostData(struct affinityAlloc4HostData* host);
void freeAffinityTaskData(struct affinityAlloc4TaskData* task);
void freeAffinitySubtaskData(struct affinityAlloc4SubtaskData* subtask);

// Per task of a host: the first subtask's two types, its units as text, the
// requirement's value and type.
struct taskAffinityInfo {
    int puType;
    int unused;
    char* puText;
    int exclType;
    int resReqValue;
    int taskId;
    int resReqType;
};
// One host of a job's affinity summary; the value is the host's, bit for
// bit.
struct hostAffinityInfo {
    char* hostName;
    int numTasks;
    float value;
    struct taskAffinityInfo* tasks;
};
// The summary a job record carries: one entry per host of every
// requirement.
struct hostAffinityList {
    int numHosts;
    struct hostAffinityInfo* hosts;
};
// Appends an entry per host of every non-null requirement; when memory runs
// out the entries filled so far stay. Nothing for a null argument.
void addHostAffinityList(struct hostAffinityList* list, const struct affinityJobData* data);
// Every entry's texts, tasks and name, then the array; the count 0.
void freeHostAffinityList(struct hostAffinityList* list);
// Releases the entries whose host the tree names (they stay in place with a
// null name); when none is left, the array goes and the count is 0.
void removeHostAffinityList(struct hostAffinityList* list, const struct affinityJobData* data);

// An integer attribute of a host node of the topology: its value, or 0 for
// another node, a missing attribute or one of another type. The setter adds
// the attribute when missing and does nothing for a node that is no host.
struct xtreeNode;
int getHostTopoIntAttr(struct xtreeNode* node, int key);
void setHostTopoIntAttr(struct xtreeNode* node, int key, int value);
