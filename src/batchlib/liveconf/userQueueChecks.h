#pragma once

#include "batchlib/liveconf/liveRequests.h"

// The limits a user or user group request sets (MAX_JOBS, JL/P,
// MAX_PEND_JOBS, MAX_PEND_SLOTS and PRIORITY): 0, or -1 when the message
// buffer (4096 bytes) holds any message afterwards, or for a null list or
// buffer. The object checks of users, user groups and queues are declared
// with the other object checks (objectOps.h).
int LiC_checkULimits(LiC_keyListEntry* keyList, char* msgBuffer);
