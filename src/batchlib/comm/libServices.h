#pragma once

#include <stddef.h>
#include <time.h>

#include "batchlib/base/sysServices.h"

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
