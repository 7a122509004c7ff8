#pragma once

#include "batchlib/liveconf/confModel.h"

// The administrator's files are never edited in place: a changed file is
// written as a working copy in the live configuration directory, after a
// one-time backup of the file the daemon reads, and control sums (size and
// modification time) show later whether someone changed a file by hand.
// The path the daemon's LiC_Psis_whichFileReading answers stays the daemon's.

int LiC_checkWorkingDir(const char* dir);
// Writes the working copy of the entry's file. 0, or -1 with the failure code set.
int LiC_dumpObjectConfFile(LiC_operationTable* entry);
int LiC_CheckObjectConfControlSum(void);
void LiC_createConfControlSums(void);
// Copies the file with its access and modification times; the target is
// replaced whole or not at all. 0 or -1.
int LiC_copyFile(const char* source, const char* target);

int LiC_fileExists(const char* path);
int LiC_fileOpenableRW(const char* path);
int LiC_makeDir(const char* path);
int LiC_makeDirPath(const char* path);
int LiC_dirWritable(const char* dir);
