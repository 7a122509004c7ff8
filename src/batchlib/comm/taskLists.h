#pragma once

#include "batchlib/base/hashTable.h"

// The task lists: commands that must run on the local host and commands that
// may run elsewhere, each with an optional resource requirement after the
// separator (the first character of VYR_TRS, else "/"). They are read from
// vyr.task, the cluster's vyr.task.<cluster> and the user's .vyrtask, each
// adding to, replacing in and removing from what the earlier built. The
// tables are process-wide and unguarded.

extern hTable ltask_table;
extern hTable rtask_table;

// 0, or -1 with vyerrno 9 when no task file could be read.
int loadTaskLists_(const char* cluster);
// Reads one file into the tables; a removal of a task not in its table is
// recorded in the section's removal table when record is set. 0 or -1 (69 the
// file cannot be opened, 9 a line outside a section or the end inside one,
// 21 a wrong section end or a sign without a task).
int readTaskFile_(const char* path, hTable* localRemovals, hTable* remoteRemovals,
                  hTable* localTable, hTable* remoteTable, int record);
int addTask_(const char* text, hTable* table);
// 0, or -1 with vyerrno 3 when the table has no task of that name.
int removeTask_(const char* text, hTable* table);
int insertLocalTask_(const char* text);
int deleteLocalTask_(const char* name);
// A requirement after the separator is checked by the load daemon first.
int insertRemoteTask_(const char* text);
int deleteRemoteTask_(const char* name);
// 1 when the command may run remotely (in mode 2 also when it is in no list),
// 0 otherwise. A place holding no buffer receives a new copy of the task's
// requirement (the caller frees it); a buffer already there is emptied and
// left so, as its size is unknown.
int taskEligible_(const char* command, char** resReq, const char* cluster, int mode);
int taskEligibleDefault_(const char* command, char** resReq, int mode);
// The requirement of a remote task as a new text, or null.
char* taskResReq_(const char* command);
// The tasks as texts (name, or name, separator and requirement), null-ended,
// valid until the next list call; the number of tasks.
int listTasks_(char*** out, hTable* table, int sort);
int listLocalTasks_(char*** out, int sort);
int listRemoteTasks_(char*** out, int sort);
// Written to a temporary name beside the path and renamed over it; 0, or -1
// with vyerrno 69.
int writeTaskFile_(const char* path, hTable* localRemovals, hTable* remoteRemovals,
                   hTable* localTable, hTable* remoteTable);
int compareTaskText_(const void* a, const void* b);
// Forgets the tables (tests).
void resetTaskLists_(void);
