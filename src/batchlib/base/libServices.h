#pragma once

#include <stddef.h>
#include <time.h>

// Time texts of the library's logs and messages, cut from the ctime text
// ("Tue Mar  5 10:00:00 2024\n"): kind 1 without the newline, 2 also without the
// weekday, 3 without the year, 4 month, day, hours and minutes, 5 mm/dd/yyyy,
// 6 hh:mm:ss, 0 and any other kind the whole ctime text.
void timeTextInto_(int ignored, int kind, time_t when, char* buffer, size_t size);
// The same in a per-thread buffer of 80 bytes, valid until the thread's next call.
const char* timeText_(int ignored, int kind, time_t when);

// Dynamic libraries of the site: a handle, or null when the file cannot be
// loaded (getLibError_ then tells why).
void* loadLib_(const char* path);
void* getLibSymbol_(void* handle, const char* name);
// Closes the library; nothing for null.
void unloadLib_(void* handle);
// The last dynamic-loading error text, "" when none.
const char* getLibError_(void);

// The text formatted into a per-thread buffer of 4096 bytes.
const char* formatText_(const char* format, ...) __attribute__((format(printf, 1, 2)));

extern int I18nInitFlag;
extern char i18nCTFormatStr[7][32];
int initI18n_(void);
int i18nStub_(void);
void initI18nTimeFormats_(void);

// The log openings that stamp the library's version on every line first.
void openLogWithVersion_(const char* name, const char* logDir, int debug, const char* mask);
void openLogWithGivenVersion_(const char* version, const char* name, const char* logDir, int debug,
                              const char* mask);
void openLog1WithVersion_(const char* name, const char* logDir, int debug, const char* mask);
void openLog2WithVersion_(const char* name, const char* logDir, int debug, const char* mask);
int initDebugWithVersion_(const char* command);
// The main log with the environment's dynamic debug overrides (DYN_DBG_*);
// the mask slot holds an owned text.
void openLogDynDebug_(const char* name, const char* logDir, int debug, char** maskSlot);
// Levels 0 to 3 put "LOG_DEBUG", "LOG_DEBUG1", ... into the slot.
void setDebugLogMask_(int level, char** maskSlot);

// Sets VYR_INVOKE_CMD and answers a second argument of exactly "-V" with the
// banner on standard error and exit status 0.
void cmdStartup_(int argc, char** argv, const char* banner);
// The "-V" step cmdStartup_ and handleVersionOption_ share.
void versionOptionStep_(int argc, char** argv, const char* banner);
// 1 when the library and its folder are owned by root or this process's user
// and writable by no one else; otherwise 0, logged with the caller's name.
int libraryTrusted_(const char* path, const char* caller);
// The first existing file of a ":"-separated list (each element trimmed) into
// buffer; 0, or -1 with an empty buffer.
int getPluginLib(const char* list, char* buffer, int size);

struct VYRHeader;
void defaultVYRHeader_(struct VYRHeader* header);

// The words of the submission options' host lists: condensed expressions kept
// whole, other words cut to 64 characters and, with resolve, replaced by
// their official names (known clusters kept). -1 with vyerrno 46 when a word
// does not resolve (the array and count are still given, the first bad index
// says which); -1 with 23 when memory runs out. With giveAway the caller owns
// the array, otherwise the library frees it at its next call.
int hostWordList_(const char* words, char*** array, int* count, int* firstBad, int resolve,
                  int giveAway);
int hostWordListCopy_(const char* words, char*** array, int* count, int* firstBad, int resolve);
int hostWordListShared_(const char* words, char*** array, int* count, int* firstBad, int resolve);
int wordList_(const char* words, char*** array, int* count);
// Removes every argument after the program name that equals the option.
int handleMultiCharOptWithoutArg(int* argc, char** argv, const char* option);

// The extra daemons of a virtual cluster on this host (the "hostmap" file).
void startVirtualClusterDaemons(const char* name, char** arguments, int count, int level);

struct hRusage;
struct jRusage;
struct hostInfoEnt;
void dumpHostRusage(int count, const struct hRusage* records, const char* caller);
void dumpHostRusage2(int level, int count, const struct hRusage* records, const char* caller);
void dumpJRusage_(int level, const struct jRusage* record, const char* label);
int isVnodeHost_(const struct hostInfoEnt* host);
// Merges the GPU usage of new into *current (sum adds the times, energies and
// memories, else keeps the larger); the resulting text, which *current holds.
char* mergeGPUUsage(char** current, const char* fresh, int sum);
int isDetectGPUError(const struct hRusage* records, int count, char** hosts, int* found);
int isValidPortRange_(const char* text);
