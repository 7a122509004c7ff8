#pragma once

// The checks of share lists and user group names that live changes and the
// queues reader both make.

// FAIRSHARE's text from USER_SHARES on: 1 when its brackets open right after
// the keyword, close into one list and nothing but blanks follows; else 0.
// With a message buffer the reason goes there; without one *code (may be
// null) says it: 1 accepted, -1 no "[" after the keyword, -2 text after the
// list, -3 text outside an item, -4 the list never closes. A null value is 1.
int LiC_checkQueueFairShare(const char* value, char* msgBuffer, int* code);
// Keeps what lies between the first "[" and the last "]", trimmed, in place:
// 1 (also for a null text). A text lacking either bracket is freed, nulled and
// gives 0.
int stripSquareBrackets(char** text);
// 1 when the name may name a new user group; 0 with the reason in the buffer
// for "default", "others", a name ending in "@" or holding "*", and a batch
// user's login name.
int LiC_checkUGnameValid(const char* name, char* msgBuffer);
