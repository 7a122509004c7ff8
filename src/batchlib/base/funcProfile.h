#pragma once

#include <stdint.h>
#include <sys/time.h>
#include <sys/times.h>
#include <sys/types.h>

// The function profiler: call sites bracket their work with funcProfile_begin
// and funcProfile_end; the times add up per thread and per call path, and a
// background thread writes a line for each heavy path every interval.

typedef int (*funcProfileLogFn_)(int level, const char* format, ...);

enum {
    FP_ENABLE = 0x1,
    FP_TIME_LEVEL = 0x2,
    FP_INTERVAL = 0x4,
    FP_THRESHOLD = 0x8,
    FP_LOG_LEVEL = 0x10,
    FP_LOG_FUNC = 0x20
};

typedef struct funcProfileConf {
    int32_t flags;
    int32_t timeLevel;
    int32_t interval;
    float threshold;
    int32_t logLevel;
    funcProfileLogFn_ logFunc;
} funcProfileConf;

extern int funcProfileEnabled;
extern int funcProfileTimeLevel;
extern int funcProfileInterval;
extern float funcProfileThreshold;
extern int funcProfileLogLevel;
extern funcProfileLogFn_ funcProfileLogFunc;

int funcProfile_init(const funcProfileConf* conf);
// The setting text into a record: 0, or -1 with a message for the caller.
int parseFuncProfileConf_(const char* text, funcProfileConf* conf, const char** message);
int funcProfile_isOn(int timeLevel);
void funcProfile_begin(int* site);
void funcProfile_end(int* site, const char* name, int64_t realUs, int64_t userUs, int64_t sysUs);
int funcProfile_dump(void);
void* profileDumpThread_(void* arg);
int isProfiling_(void);

// One call timed as the profiler and the timing lines want it: the profiler's
// bracket when it is on at the call's level, and the line
// "L<level> <name> rtime .. ms, utime .. ms, stime .. ms" at LOG_INFO when the
// timing level is above the call's. Neither on, the call costs two tests.
typedef struct funcTiming_ {
    int* site;
    int level;
    int profiled;
    int timed;
    struct timeval wall;
    struct tms ticks;
} funcTiming_;

void funcTiming_begin_(funcTiming_* timing, int* site, int level);
void funcTiming_end_(const funcTiming_* timing, const char* name);

#ifdef __cplusplus
// The call timed under its name at the level given; each call site (each
// lambda) keeps a profile entry of its own.
template <typename Call>
auto funcTimed_(const char* name, int level, Call call) {
    static int site = 0;
    funcTiming_ timing;
    funcTiming_begin_(&timing, &site, level);
    auto result = call();
    funcTiming_end_(&timing, name);
    return result;
}
#endif
