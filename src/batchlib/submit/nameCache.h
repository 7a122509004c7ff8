#pragma once

// The master and cluster name cache of the submission client: the master host
// and the cluster last used, kept per user, host, load-daemon port and
// configuration directory in one small file of the library's temporary
// directory, trusted for less than a day and dropped when vyr.conf changes.
// The file is one 256-byte block "<vyr.conf mtime>:<master>:<cluster>"
// padded with NULs. Nothing here reports failure: a cache that cannot be
// read, locked or written is not used. Only a regular file the effective user
// owns is read, written or removed; it is never opened through a symbolic
// link.

// The names the last load found in the file (owned texts, null when none);
// subCachedMasterName and subCachedClusterName (textUtils.h) are the names
// in use.
extern char* orgMasterName;
extern char* orgClusterName;

// "<tmpdir>/.<euid>.<port>.<host>.clientCache.<md5 of VYR_CONFDIR and its
// NUL>" as a new text (null when memory runs out); an older-form file without
// the digest part is removed on the way.
char* getCacheFileName(void);
// Writes the cache from subCachedMasterName and subCachedClusterName; not
// when either is missing or empty.
void updateMasterAndClusterNameForCache(void);
// Loads the names into the four texts; removes a stale file unread, and
// removes the file after loading when vyr.conf changed since it was written,
// a name is empty or the block does not hold three fields.
void getMasterAndClusterNameFromCache(void);
void delCachedFile(void);
// 1 when the cache file exists, else 0.
int checkCachedFileExist(void);
