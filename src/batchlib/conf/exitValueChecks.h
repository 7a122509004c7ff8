#pragma once

#include "batchlib/conf/queueEntry.h"

// SUCCESS_EXIT_VALUES of a queue (mode 0) or an application profile (mode 1;
// other modes log nothing): the accepted words as written, each followed by
// a blank (one blank when none), always stored in the cell. 0, or -1 when a
// word was refused (vyqerrno 98) or memory ran out (vyqerrno 55).
int successEValueCheck(char** cell, const char* value, const char* fileName, const char* owner,
                       int lineNum, int mode);
// REQUEUE_EXIT_VALUES through the calls' exit-value check: the checked text
// becomes the queue's; false only when the check refused the list.
bool checkRequeueExitValues(queueInfoEnt* queue, const char* value, const char* fileName,
                            int lineNum);
