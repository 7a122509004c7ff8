#pragma once

#include "batchlib/liveconf/keyLists.h"

// A request's key-value string ("KEY = value; KEY2 = (value)") read into the
// key list of its object type, and the whole check of a request before it is
// sent.

// Removes leading ";" characters and white space, in place.
void LiC_trimKeyValueString(char* text);

// Fills the key list from the string; vyqerrno 0, or 35 with one message in
// the buffer at the first bad setting (the values stored before it stay).
void LiC_readKeyValueString(LiC_keyListEntry* keyList, const char* keyValues, char* msgBuffer);

// The index of the key (any case) in the list, -1 when it is not there.
int LiC_keyIndex_(const LiC_keyListEntry* keyList, const char* key);
// 1 when the key (any case) is in the list and has a value, else 0.
int LiC_keyHasValue(const LiC_keyListEntry* keyList, const char* key);
// Frees and clears the value of the entry at the index.
void LiC_clearKeyValue(LiC_keyListEntry* keyList, int index);
// Replaces the value of the key (any case); "-" alone is stored as the empty
// text. 0, or -1 for a key not in the list or when memory runs out.
int LiC_setKeyValue_(LiC_keyListEntry* keyList, const char* key, const char* value);

// Parses and checks the request's key-value string: the keys its action may
// carry, each value against the value grammar, then the object check. The
// object check's result (0 or more), or -1 with vyqerrno 431 and the reasons
// in the buffer (a null request or buffer: -1, vyqerrno untouched). The key
// list built (null when none) is the caller's, freed with LiC_finishKeyList
// or LiC_freeKeyList.
int LiC_parseCheckKeyValues(struct liveConfRequest* req, LiC_keyListEntry** keyList, int mode,
                            char* msgBuffer);

// Frees the key list and settles vyqerrno from the messages: 430 (partial
// success) when there are messages, 431 when no key had a value.
void LiC_finishKeyList(LiC_keyListEntry* keyList, const char* messages);
