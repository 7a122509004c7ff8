#pragma once

#include "batchlib/liveconf/confModel.h"
#include "batchlib/liveconf/liveRequests.h"

// Adds the object a create request names to the model: a new row of a table
// section that fits its keys, or a new section of the object's file. The
// worker writes the file afterwards.

// 0, or -1 after a message (vyqerrno 431 for a file the model cannot
// rewrite whole). hint 'H' or 'V' forces the section type.
int LiC_create(LiC_keyListEntry* keyList, liveConfRequest* req, char hint);
// The table section between start and end (exclusive) that should take the
// new row, or null.
LiC_section* LiC_findSectionForItem(const char* itemKey, LiC_lineEntry* start, LiC_lineEntry* end,
                                    const char* sectionName, LiC_keyListEntry* keyList);
// 0 when the file's model gives back every line it was read from; else -1,
// vyqerrno 431 and the reason, naming the file, in the message buffer (4096
// bytes) when one is given. A rewrite would lose the lines the model lacks,
// or the conditions of a time-based file, so such a request is refused alone.
int LiC_checkFileEditable(int fileId, const char* fileName, char* msgBuffer);
