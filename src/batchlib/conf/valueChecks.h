#pragma once

#include "batchlib/base/confPreproc.h"
#include "batchlib/base/sectionFile.h"

// Checks shared by the readers of the batch configuration files: the
// keyword = value lines of a horizontal section, directory values with a UNIX
// and a Windows form, REMOVE_HUNG_JOBS_FOR, and two process-wide settings.

// A run of characters in a value may be at most this long.
enum { VY_MAX_VALUE_RUN = 4094 };

// REMOVE_HUNG_JOBS_FOR as last applied (waits in minutes).
extern int forceKillRunLimit;
extern int forceKillRunLimitTimeout;
extern int removeJobHostUnavailable;
extern int removeJobHostUnavailableTimeout;

// The keyword = value lines of a section read through the handle, up to its
// End line, into the table. A run over VY_MAX_VALUE_RUN characters is cut
// (except in the resource requirement keywords). With the required flag every
// keyword must be given. 0, or -1 (premature end, or a keyword missing: the
// values are freed). Line messages set vyqerrno 98.
int readHvalues_conf(keywordRow* table, char* firstLine, confHandle* handle, int* lineNum,
                     int required, const char* section);
// The file being read: the included file's name while one is open.
const char* confFileName(const confHandle* handle);
// DEFAULT_JOB_CWD and DEFAULT_JOB_OUTDIR: "unix[|windows]"; 0 valid, -1 not.
// Leading blanks are removed in place.
int checkJobCwdDir(char* value, const char* keyword);
// JOB_SPOOL_DIR and the other directories: 0 valid, -1 not.
int checkSpoolDir(char* value);
// 1 when checkSpoolDir takes the value and it names a directory.
int isExistingSpoolDir(char* value);
// %C, %H, %P, %U or %JG at the start.
int isDirPlaceholder(const char* text);
// A new copy, trimmed, without one pair of enclosing double quotes.
char* dequoteValue(const char* value);
// 0 valid, 98 bad syntax, 35 empty; the four settings change only with the
// apply flag and a valid value.
int checkRemoveHungJobsFor(const char* value, int apply);
void setCpuFrequencySwitch(int on);
int getCpuFrequencySwitch(void);
