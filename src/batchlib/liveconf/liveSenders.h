#pragma once

#include "batchlib/base/vyList.h"
#include "batchlib/liveconf/liveRequests.h"

// Live requests checked locally and sent to the master daemon; its reply
// code becomes vyqerrno and its text the caller's messages. Messages that
// differ in one value come back merged into one.

enum { LIC_OP_LIVECONF = 136, LIC_OP_LIVECONF_PACK = 137 };

// -1 failure; 0 success; N >= 1 the number of messages when the request was
// refused (locally or by the master). *messages is a heap text the caller frees.
int vyq_sendLiveConfRequest(liveConfRequest* req, char** messages);
int vyq_sendLiveConfPack(liveConfPackRequest* pack, char** messages);

// A message with its first three "<value>" parts taken out.
typedef struct liveConfMsg {
    struct liveConfMsg* forw;
    struct liveConfMsg* back;
    char* pattern;  // the message with each value as "<%s>"
    int patternLength;
    char* values[3];
    int mergedIndex;  // 0 none, else 1 to 3
} liveConfMsg;

// The messages of a "; "-joined text, merged; 0 (no list for a single
// message) or -1. *list must be null on entry.
int LiC_buildMsgList(const char* text, vyList** list);
// Writes the merged messages into the text, a buffer of 4096 bytes.
void LiC_renderMsgList(vyList* list, char* text);
void LiC_destoryMsgList(vyListEntry* entry);
// 1 + the number of ";" in the text, 0 for an empty one.
int LiC_countMessages(const char* text);
