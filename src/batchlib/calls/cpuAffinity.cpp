#include "batchlib/calls/cpuAffinity.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/numText.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/libServices.h"

namespace {

const unsigned int kMaxCpus = 1024;
const char* const kLogThread = "_vy_logthread()";
const char* const kAffinityCall = "pthread_setaffinity_np";

typedef int (*setAffinityFn)(pthread_t, size_t, const cpu_set_t*);

// The set of the list's valid numbers below count; invalid words are logged
// unless quiet. False when no word was valid.
bool cpuSetOfList(const char* list, unsigned int count, cpu_set_t* set, const char* fn,
                  bool quiet) {
    CPU_ZERO(set);
    std::string copy(list, strnlen(list, 1024));
    bool any = false;
    char* save = nullptr;
    for (char* word = strtok_r(copy.data(), " \t,;", &save); word != nullptr;
         word = strtok_r(nullptr, " \t,;", &save)) {
        long long cpu = isIntStr_(word) ? strtoll(word, nullptr, 10) : -1;
        if (cpu < 0 || cpu > INT_MAX || static_cast<unsigned long long>(cpu) >= count) {
            if (!quiet) {
                vy_syslog(LOG_ERR, "%s: CPU <%s> from list <%s> is not valid", fn, word, list);
            }
            continue;
        }
        CPU_SET(static_cast<int>(cpu), set);
        any = true;
    }
    return any;
}

void allBelow(unsigned int count, cpu_set_t* set) {
    CPU_ZERO(set);
    for (unsigned int cpu = 0; cpu < count && cpu < kMaxCpus; ++cpu) {
        CPU_SET(cpu, set);
    }
}

// The thread library's affinity call: the running process is asked first,
// since a modern C library carries it itself and the fixed paths may be
// missing or belong to another thread library than the one in use.
setAffinityFn findAffinityCall(void** library, const char* fn, bool quiet) {
    *library = nullptr;
    if (auto call = reinterpret_cast<setAffinityFn>(dlsym(RTLD_DEFAULT, kAffinityCall))) {
        return call;
    }
    static const char* const kLibraries[] = {"/lib64/libpthread.so.0", "/lib64/tls/libpthread.so.0",
                                             "/lib/libpthread.so.0", "/lib/tls/libpthread.so.0"};
    for (const char* path : kLibraries) {
        void* handle = loadLib_(path);
        if (handle == nullptr) {
            continue;
        }
        auto call = reinterpret_cast<setAffinityFn>(getLibSymbol_(handle, kAffinityCall));
        if (call != nullptr) {
            *library = handle;
            return call;
        }
        if (!quiet) {
            vy_syslog(LOG_DEBUG, "%s: Failed to load symbol %s from %s. Try next...", fn,
                      kAffinityCall, path);
        }
        unloadLib_(handle);
    }
    if (!quiet) {
        vy_syslog(LOG_ERR, "%s: Failed to load the symbol %s from system pthread libraries", fn,
                  kAffinityCall);
    }
    return nullptr;
}

}  // namespace

int setCPUAffinity(const char* list, unsigned int count, const char* name) {
    (void)name;
    const char* fn = "setCPUAffinity";
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", fn);
    }
    if (count >= kMaxCpus) {
        long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = static_cast<unsigned long>(online) < kMaxCpus ? static_cast<unsigned int>(online)
                                                              : kMaxCpus;
    }
    cpu_set_t set;
    if (list == nullptr || list[0] == '\0') {
        allBelow(count, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            vy_syslog(LOG_ERR,
                      "%s: sched_setaffinity() failed to bind to all %d logical CPU with error "
                      "number <%d>.",
                      fn, count, errno);
        }
        return 0;
    }
    if (cpuSetOfList(list, count, &set, fn, false)) {
        if (sched_setaffinity(0, sizeof set, &set) == 0) {
            return 0;
        }
        vy_syslog(LOG_ERR,
                  "%s: sched_setaffinity() failed with errno <%d> binding to CPU list <%s>", fn,
                  errno, list);
    }
    allBelow(count, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        vy_syslog(LOG_ERR,
                  "%s: sched_setaffinity() failed to bind to all %d logical CPU with error number "
                  "<%d>.",
                  fn, count, errno);
    }
    return -1;
}

int setThreadCPUAffinity(const char* list, unsigned int count, const char* name,
                         const char* caller) {
    (void)name;
    const char* fn = "setThreadCPUAffinity";
    bool quiet = caller != nullptr && strcmp(caller, kLogThread) == 0;
    pthread_t self = pthread_self();
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", fn);
    }
    void* library = nullptr;
    setAffinityFn bind = findAffinityCall(&library, fn, quiet);
    if (bind == nullptr) {
        return -1;
    }
    if (count > kMaxCpus) {
        count = kMaxCpus;
    }
    cpu_set_t set;
    int result = -1;
    int failed = 0;
    if (list == nullptr || list[0] == '\0') {
        allBelow(count, &set);
        failed = bind(self, sizeof set, &set);
        if (failed == 0) {
            result = 0;
        } else if (!quiet) {
            vy_syslog(LOG_ERR,
                      "%s: pthread_setaffinity_np() failed to bind to all %d logical CPU with "
                      "error number <%d>.",
                      fn, count, failed);
        }
        unloadLib_(library);
        return result;
    }
    if (cpuSetOfList(list, count, &set, fn, quiet)) {
        failed = bind(self, sizeof set, &set);
        if (failed == 0) {
            unloadLib_(library);
            return 0;
        }
        if (!quiet) {
            vy_syslog(
                LOG_ERR,
                "%s: pthread_setaffinity_np() failed with errno <%d> binding to CPU list <%s>", fn,
                failed, list);
        }
    }
    allBelow(count, &set);
    failed = bind(self, sizeof set, &set);
    if (failed != 0) {
        vy_syslog(LOG_ERR,
                  "%s: pthread_setaffinity_np() failed to bind to all %d logical CPU with error "
                  "number <%d>.",
                  fn, count, failed);
    }
    unloadLib_(library);
    return -1;
}

void bindProcessCPUsFromEnv(const char* variable, unsigned int count, const char* caller) {
    const char* value = variable != nullptr ? getenv(variable) : nullptr;
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s: %s(pid:%d) cpu list <%s>", caller, variable,
                  static_cast<int>(getpid()), value != nullptr ? value : "");
    }
    if (setCPUAffinity(value, count, variable) != 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", caller, variable);
    }
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s: Done", caller);
    }
}

void bindThreadCPUsFromEnv(const char* variable, unsigned int count, const char* caller) {
    const char* value = variable != nullptr ? getenv(variable) : nullptr;
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s: %s(tid:%lu) cpu list <%s>", caller, variable,
                  static_cast<unsigned long>(syscall(SYS_gettid)), value != nullptr ? value : "");
    }
    if (setThreadCPUAffinity(value, count, variable, caller) != 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", caller, variable);
    }
}
