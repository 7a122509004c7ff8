// The client of the ARM 4.0 measurement library. The library is found at run
// time and only trusted when root (or bin) owns it and nobody else may write it:
// the daemon runs as root and would otherwise run whatever lies there.
#include "batchlib/calls/armClient.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/base64.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"

namespace {

constexpr int kLogDebug2 = 9;
constexpr int kNotLoaded = 83;

struct Arm4Lib {
    std::atomic<int> enabled{0};
    std::atomic<int> loadAttempted{0};
    std::atomic<int> unavailable{1};
    void* library = nullptr;
    arm_register_application_t registerApplication = nullptr;
    arm_register_transaction_t registerTransaction = nullptr;
    arm_start_application_t startApplication = nullptr;
    arm_start_transaction_t startTransaction = nullptr;
    arm_stop_application_t stopApplication = nullptr;
    arm_stop_transaction_t stopTransaction = nullptr;
    arm_destroy_application_t destroyApplication = nullptr;
    arm_get_correlator_length_t getCorrelatorLength = nullptr;
};

Arm4Lib arm4Lib;
std::string g_libDir = "/usr/lib";

bool traceOn() {
    return (logclass & LC_TRACE) != 0;
}

bool execOrTraceOn() {
    return (logclass & (LC_EXEC | LC_TRACE)) != 0;
}

// Root, or the account named exactly "bin", may own the library.
bool ownerAllowed(uid_t uid) {
    if (uid == 0) {
        return true;
    }
    std::vector<char> buffer(1024);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() + 1024);
    }
    return found != nullptr && strcmp(found->pw_name, "bin") == 0;
}

template <class F>
bool resolve(void* library, const char* name, F& into) {
    into = reinterpret_cast<F>(dlsym(library, name));
    return into != nullptr;
}

// The guard every library call begins with: 0 to go on, else the call's result.
int guard() {
    if (arm4Lib.enabled.load() == 0) {
        return 1;
    }
    if (arm4Lib.loadAttempted.load() == 0) {
        (void)initARM4Lib();
    }
    if (arm4Lib.unavailable.load() != 0) {
        vyerrno = kNotLoaded;
        return 1;
    }
    return 0;
}

}  // namespace

int initARM4Lib(void) {
    static const char* const kFn = "initARM4Lib";
    std::string path = g_libDir + "/" + "libarm4.so";
    if (execOrTraceOn()) {
        vy_syslog(kLogDebug2, "%s: ARM4: lib path = %s", kFn, path.c_str());
    }
    arm4Lib.loadAttempted.store(1);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        if (execOrTraceOn()) {
            vy_syslog(LOG_DEBUG, "%s: %s() failed, %m.", kFn, "stat");
        }
    } else {
        if (!ownerAllowed(st.st_uid)) {
            vy_syslog(LOG_WARNING, "%s: ARM4: Library %s must be owned by root", kFn, path.c_str());
            return -1;
        }
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            vy_syslog(LOG_WARNING, "%s: ARM4: Library %s must not be writable by group or other",
                      kFn, path.c_str());
            return -1;
        }
    }
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: ARM4: Loading arm4 library ...", kFn);
    }
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    if (library == nullptr) {
        vy_syslog(LOG_ERR, "%s: ARM4: Failed to load ARM4 library %s", kFn, path.c_str());
        return -1;
    }
    arm4Lib.library = library;
    bool all = resolve(library, "arm_register_application", arm4Lib.registerApplication) &&
               resolve(library, "arm_register_transaction", arm4Lib.registerTransaction) &&
               resolve(library, "arm_start_application", arm4Lib.startApplication) &&
               resolve(library, "arm_start_transaction", arm4Lib.startTransaction) &&
               resolve(library, "arm_stop_application", arm4Lib.stopApplication) &&
               resolve(library, "arm_stop_transaction", arm4Lib.stopTransaction) &&
               resolve(library, "arm_destroy_application", arm4Lib.destroyApplication) &&
               resolve(library, "arm_get_correlator_length", arm4Lib.getCorrelatorLength);
    if (!all) {
        vy_syslog(LOG_ERR, "%s: ARM4: Failed to load symbols from ARM4 library", kFn);
        return -1;
    }
    if (traceOn()) {
        vy_syslog(kLogDebug2, "%s: ARM4: Successfully loaded ARM4", kFn);
    }
    arm4Lib.unavailable.store(0);
    return 0;
}

int armInitialize(struct armAppInfo* app, const char* appName, const char* tranName) {
    static const char* const kFn = "armInitialize";
    arm4Lib.enabled.store(app != nullptr ? app->enabled : 0);
    if (int rc = guard()) {
        return rc;
    }
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering ...", kFn);
    }
    arm_error_t rc = arm4Lib.registerApplication(appName, nullptr, 0, nullptr, &app->appId);
    if (rc < 0) {
        vy_syslog(LOG_WARNING, "%s: ARM4: Failed to register application %d", kFn, rc);
        app->registered = 0;
        return 3;
    }
    app->registered = 1;
    rc = arm4Lib.startApplication(&app->appId, app->appGroup, app->appInstance, 0, nullptr,
                                  &app->appHandle);
    if (rc < 0) {
        vy_syslog(LOG_WARNING, "%s: ARM4: Failed to start application %d", kFn, rc);
        return 4;
    }
    if (tranName != nullptr) {
        rc = arm4Lib.registerTransaction(&app->appId, tranName, nullptr, 0, &app->buffer,
                                         &app->tranId);
        if (rc < 0) {
            vy_syslog(LOG_WARNING, "%s: ARM4: Failed to register transaction %d", kFn, rc);
            return 5;
        }
    }
    return 0;
}

int armStart(struct armAppInfo* app, struct armTranInfo* tran) {
    static const char* const kFn = "armStart";
    if (int rc = guard()) {
        return rc;
    }
    if (app->registered == 0) {
        if (traceOn()) {
            vy_syslog(LOG_DEBUG, "%s: ARM4: Appliation not registered", kFn);
        }
        return 2;
    }
    if (tran->started != 0) {
        if (traceOn()) {
            vy_syslog(kLogDebug2, "%s: ARM4: Transaction already started", kFn);
        }
        return 2;
    }
    arm_error_t rc =
        arm4Lib.startTransaction(app->appHandle, &app->tranId, &tran->parentCorrelator, 0,
                                 &tran->buffer, &tran->tranHandle, &tran->currentCorrelator);
    if (rc < 0) {
        vy_syslog(LOG_WARNING, "%s: ARM4: Failed to start ARM transaction, %d", kFn, rc);
        return 6;
    }
    tran->started = 1;
    return 0;
}

int armStop(struct armTranInfo* tran, int status) {
    static const char* const kFn = "armStop";
    if (int rc = guard()) {
        return rc;
    }
    if (tran->started == 0) {
        if (traceOn()) {
            vy_syslog(kLogDebug2, "%s: ARM4: Transaction is not started", kFn);
        }
        return 2;
    }
    arm_error_t rc = arm4Lib.stopTransaction(tran->tranHandle, status, 0, nullptr);
    if (rc < 0) {
        vy_syslog(LOG_WARNING, "%s: ARM4: Failed to stop ARM transaction, %d", kFn, rc);
        return 7;
    }
    tran->started = 0;
    return 0;
}

int armDestroy(struct armAppInfo* app) {
    static const char* const kFn = "armDestroy";
    if (int rc = guard()) {
        return rc;
    }
    arm_error_t rc = arm4Lib.destroyApplication(&app->appId, 0, nullptr);
    if (rc < 0) {
        vy_syslog(LOG_WARNING, "%s: ARM4: Failed to destroy ARM application, %d", kFn, rc);
        return 8;
    }
    app->registered = 0;
    return 0;
}

int armGetCorrelatorLength(const arm_correlator_t* correlator, arm_correlator_length_t* length) {
    static const char* const kFn = "armGetCorrelatorLength";
    if (int rc = guard()) {
        return rc;
    }
    arm_error_t rc = arm4Lib.getCorrelatorLength(correlator, length);
    if (rc < 0) {
        vy_syslog(LOG_WARNING, "%s: ARM4: Failed to get correlator length, %d", kFn, rc);
        return 9;
    }
    return 0;
}

int armBase64EncodeCorrelator(const arm_correlator_t* correlator, char** text) {
    static const char* const kFn = "armBase64EncodeCorrelator";
    if (text == nullptr) {
        return -1;
    }
    *text = nullptr;
    if (correlator == nullptr) {
        return -1;
    }
    const int size = 1025;
    auto* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", kFn, "calloc");
        return -1;
    }
    int rc = encodeBase64(correlator->opaque, ARM_CORR_MAX_LENGTH, buffer, size);
    if (rc <= 0) {
        vy_syslog(LOG_WARNING, "%s: encodeBase64 failed.", kFn);
        free(buffer);
        return -1;
    }
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: encodeBase64 %s.", kFn, buffer);
    }
    *text = buffer;
    return rc;
}

int armBase64DecodeCorrelator(const char* text, arm_correlator_t* correlator) {
    static const char* const kFn = "armBase64DecodeCorrelator";
    if (text == nullptr || correlator == nullptr) {
        return -1;
    }
    size_t size = strlen(text) * 3 / 4;
    // calloc(0) may answer null; one byte keeps "no memory" meaning no memory.
    auto* scratch = static_cast<unsigned char*>(calloc(size > 0 ? size : 1, 1));
    if (scratch == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", kFn, "calloc");
        return -1;
    }
    int count = decodeBase64(text, scratch, static_cast<int>(size));
    if (count <= 0) {
        vy_syslog(LOG_WARNING, "%s: decodeBase64 failed.", kFn);
        free(scratch);
        return -1;
    }
    if (count > ARM_CORR_MAX_LENGTH) {
        vy_syslog(LOG_WARNING, "%s: decodeBase64 error.", kFn);
        free(scratch);
        return -1;
    }
    memset(correlator->opaque, 0, sizeof correlator->opaque);
    memcpy(correlator->opaque, scratch, static_cast<size_t>(count));
    free(scratch);
    return count;
}

void armSetLibDir_(const char* dir) {
    g_libDir = dir != nullptr ? dir : "/usr/lib";
}

void armReset_(void) {
    if (arm4Lib.library != nullptr) {
        dlclose(arm4Lib.library);
    }
    arm4Lib.library = nullptr;
    arm4Lib.enabled.store(0);
    arm4Lib.loadAttempted.store(0);
    arm4Lib.unavailable.store(1);
}
