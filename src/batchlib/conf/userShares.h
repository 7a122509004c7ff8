#pragma once

// Fair-share lists: "[holder, share] ..." values of USER_SHARES and FAIRSHARE
// into parallel arrays of holder names and shares, each holder checked
// against the users and groups read so far.

// vyq_parseShares options.
enum {
    SHARES_CONVERT_GROUPS = 0x2,  // operating-system groups become user groups; "g@" expands
    SHARES_STRICT = 0x20,         // the first problem fails the call
    SHARES_NO_NAME_CHECKS = 0x40,
    SHARES_NO_SINGLETON_CHECK = 0x80,
    SHARES_FAIRSHARE = 0x100,  // an empty value is a FAIRSHARE error
    SHARES_QUIET_EMPTY = 0x200,
    SHARES_KEEP_REPEATS = 0x400,  // repeated special holders; "name@" kept as written
    SHARES_NO_UNKNOWN_WARNING = 0x800,
};

enum { VY_MAX_SHARE = 2147483646 };

// Set to 1 whenever an empty value made the single "default" entry.
extern int defaultShareAcct;

// The number of entries with new arrays of names and shares (the caller's),
// 0 when none was accepted, -1 on failure (vyqerrno 55, nothing allocated).
// The context follows the file name in messages; a message buffer (4096
// bytes, or null) collects what a live change reports back.
int vyq_parseShares(const char* value, const char* fileName, int* lineNum, char*** names,
                    int** shares, const char* context, char* msgBuffer, int options);
