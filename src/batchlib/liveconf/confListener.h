#pragma once

#include "batchlib/base/confPreproc.h"
#include "batchlib/liveconf/confModel.h"

// Builds the model while a daemon reads its configuration files: every line
// reaches the listener with its file id and whether it lies in its active time
// window; comments and empty lines are kept as they are, sections are
// collected to their "End" line and then cut into items.

// A logical line of the section being read.
typedef struct LiC_orgLine {
    struct LiC_orgLine* forw;
    struct LiC_orgLine* back;
    char* text;
    int active;
    int lineType;
} LiC_orgLine;

// 1 until the name callback has been called once after initialisation.
extern int LiC_Psis_newStart;

// One physical line without its newline; active 0 for a line outside its time
// window. 0, or -1 for a null line or no memory.
int LiC_lineListenerFunc(int fileId, const char* line, int active);
// The end of a file: a section or a continued line still open is dropped (the
// file is marked so that edits refuse it) and the listener starts afresh.
void LiC_finishConfFile(int fileId);
// The item of a table row or a key = value block as its line entry: type 5
// with the item key, or type 0 with a copy of the text when it is no item.
LiC_lineEntry* LiC_createItemEntry(const char* text, int lineType, LiC_section* section,
                                   vyList* rawLines, int fileId);
// Replays the branches of a preprocessed file into the listener, each line
// with the time-window flag its conditions give, and then ends the file.
// 0, -1, or the listener's first failure.
int LiC_replayConf(int fileId, confHandle* table, confNode* block, int active);
void LiC_trimCondition(char* text);
void LiC_trimConditionNames(confHandle* table);
void LiC_freeOrgLine(vyListEntry* entry);
