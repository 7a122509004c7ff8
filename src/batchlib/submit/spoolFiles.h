#pragma once

// Spooled input and command files: a copy lies at
// "<spool dir>/vyr_indir/<this host>.<spool host>.<time>.<pid>/<base name>"
// (vyr_cmddir for command files).

// The spool host of a spool path, in a buffer the next call overwrites: what
// follows this host's official name and a dot in the path's copy folder.
// Null with vyqerrno 35 for a missing path or one not of the spool layout;
// null when this host's name is unknown.
char* getSpoolHostBySpoolFile(const char* spoolPath);

// Where spool copies go when the master names no spool directory: the
// shared directory and the cluster name, set by the first copy.
extern char* defaultSpoolDir;

// Copies the file into the spool directory in a child running as the real
// user: the absolute source path and the spool path, each in 4096 bytes of a
// buffer the next call overwrites; null with vyqerrno 54.
char* chUserCopySpoolFile(const char* sourcePath, int kind);
// Removes a spooled copy's folder in a child running as the real user: 0,
// or -1 with vyqerrno 54.
int chUserRemoveSpoolFile(const char* spoolHost, const char* spoolPath);
// The copy itself: kind 0 an input file (vyr_indir), 1 a command file
// (vyr_cmddir). The result as above, or null with vyqerrno 35, 54, 150 or
// 152.
char* copySpoolFile(const char* sourcePath, int kind);
// The master's JOB_SPOOL_DIR (its part before "|", without blanks at either
// end), else the default spool directory, else the library's temporary
// directory; null with vyqerrno 35 for no host.
char* findSpoolDir(const char* host);
// 0 copied, 1 the destination exists, -1 failed (vyqerrno 152, or 35 for a
// missing argument).
int copyFileToHost(const char* source, const char* spoolHost, const char* destDir,
                   const char* baseName);
// 0, or -1 with vyqerrno 35, 153, 154 or 158.
int removeSpoolFile(const char* spoolHost, const char* path);
