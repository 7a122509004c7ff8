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
