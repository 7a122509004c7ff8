#pragma once

// The configuration services that the batch layer's start-up and its record
// readers call, in their smallest working form until the configuration
// family (the id mapping, the configuration keys) replaces this pair.

// The batch-system user name of a user id into the buffer (at most size - 1
// characters); 0, or -1 with vyerrno set when the id has no name or the
// buffer is too small.
int getVYRUserByUid_(int uid, char* buffer, int size);

// The bit set of the blank-separated HPC keywords (any case); an empty or
// null list gives 0x8008.
int parseHpcExtensions_(const char* keywords);

// The full path of the configuration file that was opened last.
extern char confFullPath[];
