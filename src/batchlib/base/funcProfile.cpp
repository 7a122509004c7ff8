// The function profiler.
#include "batchlib/base/funcProfile.h"

#include <pthread.h>
#include <strings.h>
#include <sys/time.h>
#include <sys/times.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"

int funcProfileEnabled = 0;
int funcProfileTimeLevel = 5;
int funcProfileInterval = 300;
float funcProfileThreshold = 0.01f;
int funcProfileLogLevel = LOG_INFO;
funcProfileLogFn_ funcProfileLogFunc = vy_syslog;

namespace {

constexpr int64_t kMinStart = 2147483648LL;

struct pathRecord {
    int32_t depth;
    std::vector<int*> stack;
    int32_t calls = 0;
    int64_t min[3] = {kMinStart, kMinStart, kMinStart};
    int64_t max[3] = {0, 0, 0};
    int64_t total[3] = {0, 0, 0};
};

struct threadRecord {
    long id;
    std::vector<int*> stack;  // the sites entered, outermost first
    hTable* paths;
};

time_t funcProfileStartTime = 0;
pid_t myPid = 0;
pthread_mutex_t profileLock = PTHREAD_MUTEX_INITIALIZER;
hTable funcNameTab{};
hTable threadTab{};
long cachedThreadId = -1;
threadRecord* cachedThreadData = nullptr;
int myCount = 0;
double myRtime = 0;
double myUtime = 0;
double myStime = 0;

struct Stamp {
    timeval real{};
    tms cpu{};
};

Stamp now() {
    Stamp s;
    gettimeofday(&s.real, nullptr);
    times(&s.cpu);
    return s;
}

hTable* newPathTable(int buckets) {
    auto* table = static_cast<hTable*>(calloc(1, sizeof(hTable)));
    if (table != nullptr) {
        h_initTab(table, buckets);
    }
    return table;
}

void freePath(void* record) {
    delete static_cast<pathRecord*>(record);
}

void freePathTable(hTable* table) {
    if (table != nullptr) {
        h_freeTabWith_(table, freePath);
        free(table);
    }
}

std::string addressKey(const void* address) {
    char key[32];
    snprintf(key, sizeof key, "%p", address);
    return key;
}

// Adds the begin or end call's own cost; the lock is taken here.
void accountOverhead(const Stamp& start) {
    Stamp end = now();
    long ticks = sysconf(_SC_CLK_TCK);
    double real = (end.real.tv_sec - start.real.tv_sec) * 1000.0 +
                  (end.real.tv_usec - start.real.tv_usec) / 1000.0;
    double user = (end.cpu.tms_utime - start.cpu.tms_utime) * 1000.0 / ticks;
    double sys = (end.cpu.tms_stime - start.cpu.tms_stime) * 1000.0 / ticks;
    pthread_mutex_lock(&profileLock);
    ++myCount;
    myRtime += real;
    myUtime += user;
    myStime += sys;
    pthread_mutex_unlock(&profileLock);
}

threadRecord* findThread(bool create) {
    long id = static_cast<long>(pthread_self());
    if (cachedThreadData != nullptr && cachedThreadId == id) {
        return cachedThreadData;
    }
    std::string key = std::to_string(id);
    hEnt* ent = create ? nullptr : h_getEnt_(&threadTab, key.c_str());
    if (create) {
        int isNew = 0;
        ent = h_addEnt_(&threadTab, key.c_str(), &isNew);
        if (ent != nullptr && ent->hData == nullptr) {
            auto* record = new threadRecord{id, {}, newPathTable(1000)};
            ent->hData = record;
        }
    }
    if (ent == nullptr || ent->hData == nullptr) {
        return nullptr;
    }
    cachedThreadId = id;
    cachedThreadData = static_cast<threadRecord*>(ent->hData);
    return cachedThreadData;
}

void freeThread(void* record) {
    auto* thread = static_cast<threadRecord*>(record);
    freePathTable(thread->paths);
    delete thread;
}

const char* siteName(int* site) {
    hEnt* ent = h_getEnt_(&funcNameTab, addressKey(site).c_str());
    return ent != nullptr && ent->hData != nullptr ? static_cast<const char*>(ent->hData) : "<?>";
}

void startDumpThread() {
    pthread_t thread;
    if (thrCreate_(&thread, profileDumpThread_, nullptr) == 0) {
        thrDetach_(thread);
    }
}

}  // namespace

int isProfiling_(void) {
    if (funcProfileEnabled && getpid() != myPid) {
        funcProfileEnabled = 0;
    }
    return funcProfileEnabled;
}

int funcProfile_isOn(int timeLevel) {
    return isProfiling_() && timeLevel < funcProfileTimeLevel ? 1 : 0;
}

int funcProfile_init(const funcProfileConf* conf) {
    const char* fn = "funcProfile_init";
    if (conf == nullptr) {
        vy_syslog(LOG_DEBUG, "%s: function called with NULL input", fn);
        return -1;
    }
    bool running = funcProfileEnabled != 0;
    if (!(conf->flags & FP_ENABLE) && !running) {
        vy_syslog(LOG_INFO, "%s: function profiler is not enabled", fn);
        return 0;
    }
    pthread_mutex_lock(&profileLock);
    myPid = getpid();
    if (!(conf->flags & FP_ENABLE)) {
        vy_syslog(LOG_WARNING, "%s: You must restart the process to disable function profiling",
                  fn);
    } else {
        if (((conf->flags & FP_TIME_LEVEL) && conf->timeLevel < 0) ||
            ((conf->flags & FP_INTERVAL) && conf->interval < 0) ||
            ((conf->flags & FP_THRESHOLD) && (conf->threshold < 0.0f || conf->threshold >= 1.0f))) {
            pthread_mutex_unlock(&profileLock);
            return -1;
        }
        if (conf->flags & FP_LOG_LEVEL) {
            funcProfileLogLevel = conf->logLevel;
        }
        if ((conf->flags & FP_LOG_FUNC) && conf->logFunc != nullptr) {
            funcProfileLogFunc = conf->logFunc;
        }
        if (conf->flags & FP_TIME_LEVEL) {
            funcProfileTimeLevel = conf->timeLevel;
        }
        if (conf->flags & FP_INTERVAL) {
            funcProfileInterval = conf->interval;
        }
        if (conf->flags & FP_THRESHOLD) {
            funcProfileThreshold = conf->threshold;
        }
        if (!running) {
            h_initTab(&funcNameTab, 100);
            h_initTab(&threadTab, 100);
            funcProfileStartTime = time(nullptr);
            funcProfileEnabled = 1;
            startDumpThread();
        }
    }
    const char* levelName = logLevelName_(funcProfileLogLevel);
    vy_syslog(LOG_INFO,
              "%s: function profiler initialized with TIME_LEVEL=<%d>, INTERVAL=<%d>, "
              "THRESHOLD=<%f>, LOG_LEVEL=<%s>",
              fn, funcProfileTimeLevel, funcProfileInterval,
              static_cast<double>(funcProfileThreshold),
              levelName != nullptr ? levelName : "<unknown>");
    pthread_mutex_unlock(&profileLock);
    return 0;
}

int parseFuncProfileConf_(const char* text, funcProfileConf* conf, const char** message) {
    if (text == nullptr || conf == nullptr) {
        return -1;
    }
    *conf = funcProfileConf{};
    if (strcasecmp(text, "n") == 0) {
        return 0;
    }
    if (strcasecmp(text, "y") == 0) {
        conf->flags = FP_ENABLE;
        return 0;
    }
    funcProfileConf parsed{};
    parsed.flags = FP_ENABLE;
    std::string copy = text;
    char* cursor = &copy[0];
    const char* error = nullptr;
    for (;;) {
        char* token = nextTokenDelim_(&cursor, "[] ");
        if (token == nullptr) {
            break;
        }
        std::string key = token;
        char* value = nextTokenDelim_(&cursor, "[] ");
        if (value == nullptr) {
            error = "cannot parse this expression";
            break;
        }
        if (strcasecmp(key.c_str(), "TIME_LEVEL") == 0) {
            parsed.timeLevel = atoi(value);
            if (parsed.timeLevel <= 0) {
                error = "TIME_LEVEL must be an integer greater than 0";
                break;
            }
            parsed.flags |= FP_TIME_LEVEL;
        } else if (strcasecmp(key.c_str(), "INTERVAL") == 0) {
            parsed.interval = atoi(value);
            if (parsed.interval <= 0) {
                error = "INTERVAL must be an integer (seconds) greater than 0";
                break;
            }
            parsed.flags |= FP_INTERVAL;
        } else if (strcasecmp(key.c_str(), "THRESHOLD") == 0) {
            float threshold = strToFloatInRange_(value, 1.0f, -1.0f);
            if (threshold < 0.0f || threshold >= 1.0f) {
                error = "THRESHOLD must be a number less than 1.0, and no less than 0.0";
                break;
            }
            parsed.threshold = threshold;
            parsed.flags |= FP_THRESHOLD;
        } else if (strcasecmp(key.c_str(), "LOG_LEVEL") == 0) {
            int level = 0;
            if (logLevelByName_(value, &level) != 0) {
                error = "unknown value for LOG_LEVEL";
                break;
            }
            parsed.logLevel = level;
            parsed.flags |= FP_LOG_LEVEL;
        } else {
            error = "cannot parse this expression";
            break;
        }
    }
    if (error != nullptr) {
        if (message != nullptr) {
            *message = error;
        }
        return -1;
    }
    *conf = parsed;
    return 0;
}

void funcProfile_begin(int* site) {
    if (!isProfiling_()) {
        return;
    }
    Stamp start = now();
    pthread_mutex_lock(&profileLock);
    threadRecord* thread = findThread(true);
    if (thread != nullptr) {
        if (thread->stack.size() == thread->stack.capacity()) {
            thread->stack.reserve(thread->stack.capacity() * 2 + 100);
        }
        thread->stack.push_back(site);
    }
    pthread_mutex_unlock(&profileLock);
    accountOverhead(start);
}

void funcProfile_end(int* site, const char* name, int64_t realUs, int64_t userUs, int64_t sysUs) {
    if (!isProfiling_()) {
        return;
    }
    Stamp start = now();
    pthread_mutex_lock(&profileLock);
    if (*site == 0) {
        int isNew = 0;
        hEnt* ent = h_addEnt_(&funcNameTab, addressKey(site).c_str(), &isNew);
        if (ent != nullptr && ent->hData == nullptr) {
            std::string converted = name != nullptr ? name : "";
            for (char& c : converted) {
                if (c == '#') {
                    c = '!';
                } else if (c == ' ') {
                    c = '_';
                }
            }
            ent->hData = strdup(converted.c_str());
        }
        *site = 1;
    }
    threadRecord* thread = findThread(false);
    if (thread == nullptr || thread->stack.empty()) {
        pthread_mutex_unlock(&profileLock);
        return;
    }
    std::string key;
    for (int* entered : thread->stack) {
        key += addressKey(entered) + "#";
    }
    int isNew = 0;
    hEnt* ent = h_addEnt_(thread->paths, key.c_str(), &isNew);
    if (ent != nullptr) {
        if (ent->hData == nullptr) {
            auto* record = new pathRecord;
            record->depth = static_cast<int32_t>(thread->stack.size());
            record->stack = thread->stack;
            ent->hData = record;
        }
        auto* record = static_cast<pathRecord*>(ent->hData);
        ++record->calls;
        const int64_t values[3] = {realUs, userUs, sysUs};
        for (int i = 0; i < 3; ++i) {
            record->total[i] += values[i];
            if (values[i] < record->min[i]) {
                record->min[i] = values[i];
            }
            if (values[i] > record->max[i]) {
                record->max[i] = values[i];
            }
        }
    }
    thread->stack.pop_back();
    pthread_mutex_unlock(&profileLock);
    accountOverhead(start);
}

int funcProfile_dump(void) {
    if (!funcProfileEnabled) {
        return -1;
    }
    pthread_mutex_lock(&profileLock);
    cachedThreadId = -1;
    cachedThreadData = nullptr;
    if (threadTab.numEnts == 0) {
        pthread_mutex_unlock(&profileLock);
        return 0;
    }
    struct Kept {
        long id;
        hTable* paths;
    };
    std::vector<Kept> kept;
    hWalk walk{};
    for (hEnt* ent = h_walkFirst_(&threadTab, &walk); ent != nullptr; ent = h_walkNext_(&walk)) {
        auto* thread = static_cast<threadRecord*>(ent->hData);
        kept.push_back({thread->id, thread->paths});
        thread->paths = newPathTable(100);
        if (thread->stack.empty()) {
            h_unlinkEnt_(&threadTab, ent);
            freeThread(thread);
        }
    }
    time_t start = funcProfileStartTime;
    time_t end = time(nullptr);
    funcProfileStartTime = end;
    double span = static_cast<double>(end - start);
    if (myRtime > span * 1000.0 * funcProfileThreshold) {
        funcProfileLogFunc(funcProfileLogLevel,
                           "%s: profiling overhead: count=%d rtime=%f utime=%f stime=%f",
                           "funcProfile_dump", myCount, myRtime, myUtime, myStime);
    }
    myCount = 0;
    myRtime = myUtime = myStime = 0;
    // The names are read under the lock; the lines are written after it.
    std::vector<std::string> lines;
    for (const Kept& k : kept) {
        hWalk paths{};
        for (hEnt* ent = h_walkFirst_(k.paths, &paths); ent != nullptr; ent = h_walkNext_(&paths)) {
            auto* r = static_cast<pathRecord*>(ent->hData);
            if (static_cast<double>(r->total[0]) < span * 1000000.0 * funcProfileThreshold) {
                continue;
            }
            std::string path;
            for (int* entered : r->stack) {
                path += std::string(siteName(entered)) + "#";
            }
            if (!path.empty()) {
                path.pop_back();
            }
            auto ms = [](int64_t us) { return static_cast<long>(us / 1000); };
            auto avg = [r](int i) {
                return static_cast<long>(r->calls > 0 ? r->total[i] / r->calls / 1000 : 0);
            };
            char line[8192];
            snprintf(line, sizeof line,
                     "PROFILE \"%s\": %d %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld %ld "
                     "%ld %d \"%s\"",
                     siteName(r->stack.back()), r->calls, ms(r->min[0]), ms(r->max[0]), avg(0),
                     ms(r->total[0]), ms(r->min[1]), ms(r->max[1]), avg(1), ms(r->total[1]),
                     ms(r->min[2]), ms(r->max[2]), avg(2), ms(r->total[2]),
                     static_cast<long>(start), static_cast<long>(end), k.id, r->depth,
                     path.c_str());
            lines.push_back(line);
        }
    }
    pthread_mutex_unlock(&profileLock);
    for (const std::string& line : lines) {
        funcProfileLogFunc(funcProfileLogLevel, "%s", line.c_str());
    }
    for (const Kept& k : kept) {
        freePathTable(k.paths);
    }
    return 0;
}

void* profileDumpThread_(void* /*arg*/) {
    for (;;) {
        time_t began = time(nullptr);
        while (time(nullptr) - began < funcProfileInterval) {
            sleep(1);
        }
        quiesceJoin_(nullptr);
        funcProfile_dump();
        quiesceLeave_(nullptr);
    }
    return nullptr;
}

void funcTiming_begin_(funcTiming_* timing, int* site, int level) {
    timing->site = site;
    timing->level = level;
    timing->profiled = funcProfile_isOn(level) != 0;
    timing->timed = timinglevel > level;
    if (!timing->profiled && !timing->timed) {
        return;
    }
    if (timing->profiled) {
        funcProfile_begin(site);
    }
    gettimeofday(&timing->wall, nullptr);
    times(&timing->ticks);
}

void funcTiming_end_(const funcTiming_* timing, const char* name) {
    if (!timing->profiled && !timing->timed) {
        return;
    }
    struct timeval wall {};
    struct tms ticks {};
    gettimeofday(&wall, nullptr);
    times(&ticks);
    long hz = sysconf(_SC_CLK_TCK);
    if (hz <= 0) {
        hz = 100;
    }
    int64_t realUs = static_cast<int64_t>(wall.tv_sec - timing->wall.tv_sec) * 1000000 +
                     (wall.tv_usec - timing->wall.tv_usec);
    int64_t userTicks = static_cast<int64_t>(ticks.tms_utime - timing->ticks.tms_utime);
    int64_t sysTicks = static_cast<int64_t>(ticks.tms_stime - timing->ticks.tms_stime);
    if (timing->profiled) {
        funcProfile_end(timing->site, name, realUs, userTicks * 1000000 / hz,
                        sysTicks * 1000000 / hz);
    }
    if (timing->timed) {
        vy_syslog(LOG_INFO, "L%d %s rtime %.2f ms, utime %.2f ms, stime %.2f ms", timing->level,
                  name, static_cast<double>(realUs) / 1000,
                  static_cast<double>(userTicks) * 1000 / static_cast<double>(hz),
                  static_cast<double>(sysTicks) * 1000 / static_cast<double>(hz));
    }
}
