#pragma once

#include <sys/types.h>

// The submitting user's account mapping: ".vyrhosts" in the home directory
// names, one pair a line, the host and the account a job may also be known
// by there. Only the sending direction is ours; "recv" lines belong to the
// other side.

// "host user " for each accepted line, in file order (host and user cut at
// 59 characters, blanks in the user made commas); maybe empty. Null when the
// file is missing, not the user's or readable by others (the flag untouched),
// or when memory runs out (the flag set to 1, vyqerrno 55).
char* acctMapGet(int* error, const char* user);
// The same for a given file, which the user of the uid (or the superuser)
// must own.
char* acctMapRead_(int* error, const char* path, uid_t owner);
// One line: 0 with the host, the user and the direction (null when absent)
// allocated; -1 for a line that is not "host user [send|recv]".
int parseAcctMapLine(const char* line, char** host, char** user, char** direction);
