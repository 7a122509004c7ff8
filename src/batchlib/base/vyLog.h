#pragma once

#include <stdarg.h>
#include <sys/types.h>
#include <syslog.h>
#include <time.h>

#include <atomic>

// The batch library's logging: the one logging call vy_syslog, the side logs
// of performance and query lines, the log files with their rolling, the mask
// that filters by level, and the log classes and timing level that callers
// test before they log detail. Until a log is opened the mask is 0 and
// nothing is written; the daemon logs through its own logger and never opens
// this one.

// The library's levels beyond the system log's LOG_DEBUG.
#define LOG_DEBUG1 8
#define LOG_DEBUG2 9
#define LOG_DEBUG3 10

// Log classes with a bit in logclass.
enum {
    LC_SCHED = 0x1,
    LC_EXEC = 0x2,
    LC_TRACE = 0x4,
    LC_COMM = 0x8,
    LC_XDR = 0x10,
    LC_CHKPNT = 0x20,
    LC_FILE = 0x80,
    LC_AFS = 0x100,
    LC_AUTH = 0x200,
    LC_HANG = 0x400,
    LC_MULTI = 0x800,
    LC_SIGNAL = 0x1000,
    LC_DCE = 0x2000,
    LC_PIM = 0x4000,
    LC_MEMORY = 0x4000,
    LC_SYS = 0x8000,
    LC_JLIMIT = 0x10000,
    LC_FAIR = 0x20000,
    LC_PREEMPT = 0x40000,
    LC_PEND = 0x80000,
    LC_EEVENTD = 0x100000,
    LC_LOADINDX = 0x200000,
    LC_RESOURCE = 0x200000,
    LC_JGRP = 0x400000,
    LC_JARRAY = 0x800000,
    LC_MPI = 0x1000000,
    LC_ELIM = 0x2000000,
    LC_M_LOG = 0x4000000,
    LC_RESREQ = 0x4000000,
    LC_PERFM = 0x8000000,
    LC_DLOG = 0x10000000,
    LC_ADVRSV = 0x10000000,
    LC_HPC = 0x20000000,
    LC_XDRVERSION = static_cast<int>(0x80000000u),
};

// Log classes with a slot of logclassArray only, as the callers test them:
// logclassArray[LC2_GPU].
enum { LC2_LIVECONF = 55, LC2_ZID = 69, LC2_DAS = 70, LC2_GPU = 77 };

// The kinds of log file.
enum { VY_LOG_MAIN = 0, VY_LOG_PERF = 1, VY_LOG_QUERY = 2 };

// The enabled log classes, their slots ('1' or 0) and the timing level.
// Every thread of the library tests them, while a thread that reads the
// configuration again sets them: atomic, so that a reader sees either the
// old or the new value. A test needs no ordering with other memory, and a
// plain test or assignment reads or writes them as before.
extern std::atomic<int> logclass;
extern std::atomic<char> logclassArray[1024];
extern std::atomic<int> timinglevel;

// Logs one line in the main log (or hands it to the log thread); returns 0.
// errno is the same afterwards.
int vy_syslog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vy_perflog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int vy_querylog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A format holding "%M" (the text of vyerrno, put in by the log), passed
// through so that the compiler's printf check does not stop at the marker.
inline const char* vyFmtM_(const char* format) {
    return format;
}
// The direct writer of one line into the file of the path buffer.
void writeLog_(char* path, int level, const char* format, va_list args, int kind);

// Opens the main log: "<dir>/<base name>.log.<host>", the system log when no
// directory is given or the file cannot be used, standard error when asked.
void openLogFiles_(const char* program, const char* logDir, int useStderr, const char* mask);
void openPerfLogFile_(const char* program, const char* logDir, int useStderr, const char* mask);
void openQueryLogFile_(const char* program, const char* logDir, int useStderr, const char* mask);
void openLogFile_(char* path, int kind, const char* program, const char* logDir, int useStderr,
                  const char* mask);
// Makes sure the file of the path (4096 bytes) can be appended to, moving it
// to the temporary directory when not, and sets its mode; 0 or -1.
int prepareLogFile_(char* path, int kind, const char* baseName, const char* host);

// The mask of a level name ("LOG_WARNING" for null); *message points to a
// warning for LOG_TRACE and unknown names, else is null.
int parseLogMask_(const char** message, const char* maskText);
// Sets logclass, logclassArray and timinglevel from a list of class names
// and a timing level text; 0.
int parseLogClasses_(const char* classes, const char* timing);
int logLevelByName_(const char* name, int* level);
const char* logLevelName_(int level);
int isLogLevelName_(const char* name);

// The owner of new log files of a root process; 0 or -1.
int getLogOwner_(uid_t* uid, gid_t* gid);

// Rolls the file when larger than the megabytes: ".n-1" to ".n" down to the
// file itself to ".1"; 0, or -1 when the file cannot be examined.
int rollLogFile_(const char* path, int maxMegabytes, int files, const char* baseName,
                 const char* host, time_t* checked);
int rollMainLog_(void);
int setLogRoll_(int maxMegabytes, int files);

void getLogSettings_(char* path, char* ident, char* dir, int* maxMegabytes, int* files);
const char* getLogPath_(void);
void setLogPath_(const char* path);
void clearLogPath_(void);
// 0 the system log, 1 the log file, 2 standard error.
void setLogDest_(int dest);
int getLogDest_(void);
// Bit n set lets level n through; masks cover every level up to some level.
void setSyslogMask_(int mask);
int getLogMask_(void);
int logMaskHas_(int level);
int getLogClass_(void);
void setLogVersion_(const char* version);
const char* getLogVersion_(void);
void closeSyslog_(void);
void resetLogFileMode_(int flag);
// The arguments joined by single blanks, at most 127 characters (per thread).
const char* argvText_(int argc, char** argv);
