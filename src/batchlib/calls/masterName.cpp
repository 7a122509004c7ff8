/*
 * Finds the master daemon's host and the ports of the batch daemons, and keeps what it learns in
 * file-level statics. A master name is looked for in the submission cache, then in the library's
 * own cache, then through the site plug-in, and last at the load daemon with pauses between tries.
 * Ports come from the configuration first; the master's and the host daemon's can also come from
 * the services database. The statics carry no lock, and resetMasterName_ puts the names, ports and
 * plug-in state back to their starting values.
 */
#include "batchlib/calls/masterName.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confServices.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/comm/nameService.h"

int isUsedBySubmission = 0;
char* subCachedMasterName = nullptr;
char* subCachedClusterName = nullptr;
void (*delCachedFileHook_)(void) = nullptr;

namespace {

typedef const char* (*masterNameFn)(void);

// Heap copy owned here, filled only once getMasterNameCaching has set g_caching. Pointers handed
// out from it end with clearCachedMasterName.
char* g_cachedMasterName = nullptr;
bool g_caching = false;
// Cleared when the plug-in library cannot be loaded, so that later calls do not try it again
// before resetMasterName_.
bool g_pluginAllowed = true;
bool g_pluginTried = false;
void* g_plugin = nullptr;
masterNameFn g_pluginEntry = nullptr;
// For the kept ports 0 means not known yet, so a failed lookup is repeated on the next call.
unsigned short g_vqmPort = 0;
unsigned short g_queryPort = 0;
unsigned short g_gpdPort = 0;
char g_officialName[64];
const char* g_official = nullptr;
int g_ntries = -1;
float g_factor = 0;

const char* param(int row) {
    return vyqParams[row].paramValue;
}

// The integer of a configuration value, when it is one.
bool intParam(int row, long long* value) {
    const char* text = param(row);
    if (text == nullptr || isIntStr_(text) == 0) {
        return false;
    }
    *value = strtoll(text, nullptr, 10);
    return true;
}

// Keeps the low 16 bits in network order. A multiple of 65536 therefore gives 0, which checkedPort
// reports as no port.
unsigned short lowBits(long long value) {
    return htons(static_cast<uint16_t>(value & 0xFFFF));
}

// The services database already holds s_port in network order, so no htons is applied here.
unsigned short servicePort(const char* name) {
    struct servent* entry = getservbyname(name, "tcp");
    return entry != nullptr ? static_cast<unsigned short>(entry->s_port) : 0;
}

void stillTrying() {
    const char* verbose = param(VYQ_API_VERBOSE);
    if (verbose == nullptr || strcasecmp(verbose, "n") != 0) {
        fputs("VYR daemon (LIM) not responding ... still trying\n", stderr);
    }
}

// These errors count as passing; any other vyerrno ends the retries at once.
bool limNotAnswering(int number) {
    return number == 12 || number == 5 || number == 4;
}

// The master's name as the caller gets it: a kept copy while caching.
const char* keptName(const char* name) {
    // The old copy is freed before the new one is made, so name must not point into it.
    // getMasterName gets here only while no copy is kept.
    if (g_caching) {
        free(g_cachedMasterName);
        g_cachedMasterName = putstr_(name);
        return g_cachedMasterName;
    }
    return name;
}

// Used for a plug-in's name. It fills the submission cache without calling delCachedFileHook_,
// unlike a name from the load daemon.
const char* remember(const char* name) {
    if (isUsedBySubmission != 0 && subCachedMasterName == nullptr) {
        subCachedMasterName = putstr_(name);
    }
    return keptName(name);
}

// After a failed call to the load daemon: true after a pause when tries are
// left and the daemon only did not answer; false with vyqerrno 53.
bool pauseBeforeRetry(bool triesLeft) {
    if (!triesLeft || !limNotAnswering(vyerrno)) {
        vyqerrno = 53;
        return false;
    }
    stillTrying();
    sleepMs_(_vyq_conntimeout * 1000);
    return true;
}

// A port as configured; 0 (vyqerrno 56) when none is.
unsigned short checkedPort(unsigned short port) {
    if (port == 0) {
        vyqerrno = 56;
    }
    return port;
}

const char* fromPlugin() {
    if (!g_pluginAllowed) {
        return nullptr;
    }
    // Without VYR_LIBDIR nothing is marked as tried, so the plug-in can still be loaded once the
    // key is set.
    const char* dir = param(VYR_LIBDIR);
    if (!g_pluginTried && dir != nullptr) {
        std::string path = std::string(dir) + "/libvyqmname.so";
        g_plugin = loadLib_(path.c_str());
        if (g_plugin != nullptr) {
            g_pluginEntry =
                reinterpret_cast<masterNameFn>(getLibSymbol_(g_plugin, "vyq_get_master_name"));
            g_pluginTried = true;
            if ((logclass & LC_COMM) != 0) {
                vy_syslog(LOG_DEBUG1, "%s: Lib %s found", "getMasterName", path.c_str());
            }
        } else {
            g_pluginAllowed = false;
            vy_syslog(LOG_DEBUG1, "%s: No %s found, default to master lim host.", "getMasterName",
                      path.c_str());
        }
    }
    if (g_pluginEntry == nullptr) {
        return nullptr;
    }
    // The plug-in is asked again on each call that finds no cached name; a null answer leaves the
    // question to the load daemon.
    const char* name = g_pluginEntry();
    return name != nullptr ? remember(name) : nullptr;
}

}  // namespace

int vyqNtries_(void) {
    if (g_ntries < 0) {
        const char* text = getenv("VYQ_NTRIES");
        // Text that is no number gives 0, which allows one call and no retry.
        g_ntries = text != nullptr ? static_cast<int>(strtol(text, nullptr, 10)) : INT_MAX;
    }
    return g_ntries;
}

const char* getMasterName(void) {
    if (isUsedBySubmission != 0 && subCachedMasterName != nullptr) {
        return subCachedMasterName;
    }
    if (g_cachedMasterName != nullptr) {
        // Submission may begin after the name was cached, so the name is carried over to the
        // submission cache here.
        if (isUsedBySubmission != 0 && subCachedMasterName == nullptr) {
            subCachedMasterName = putstr_(g_cachedMasterName);
        }
        return g_cachedMasterName;
    }
    if (const char* name = fromPlugin()) {
        return name;
    }
    const char* name = nullptr;
    // The first call counts as a try: with VYQ_NTRIES at 3, attempts 1 and 2 may pause and go on,
    // and a third failure returns null.
    for (int attempts = 1;; ++attempts) {
        name = vy_getmastername();
        if (name != nullptr) {
            break;
        }
        if (!pauseBeforeRetry(attempts < vyqNtries_())) {
            return nullptr;
        }
    }
    if (isUsedBySubmission != 0) {
        free(subCachedMasterName);
        subCachedMasterName = putstr_(name);
        // The hook runs after the new name is in place, and not at all when flagFloatClient is
        // set.
        if (flagFloatClient == 0 && delCachedFileHook_ != nullptr) {
            delCachedFileHook_();
        }
    }
    return keptName(name);
}

void clearCachedMasterName(void) {
    free(g_cachedMasterName);
    g_cachedMasterName = nullptr;
}

const char* getMasterNameCaching(void) {
    g_caching = true;
    return getMasterName();
}

const char* getJbHost(void) {
    const char* host = param(VYQ_JOBBROKER_HOST);
    // The value VYQ_MASTER stands for whatever host getMasterName finds.
    if (host == nullptr || strcmp(host, "VYQ_MASTER") == 0) {
        return getMasterName();
    }
    return host;
}

unsigned short getVqmPort_(void) {
    if (g_vqmPort != 0) {
        return g_vqmPort;
    }
    long long value = 0;
    if (intParam(VYQ_VQM_PORT, &value)) {
        g_vqmPort = checkedPort(lowBits(value));
        return g_vqmPort;
    }
    // Reached when the configured port is missing or not an integer; a debug setup then skips the
    // services database.
    if (param(VYQ_DEBUG) != nullptr) {
        g_vqmPort = htons(40000);
        return g_vqmPort;
    }
    g_vqmPort = checkedPort(servicePort("vqmaster"));
    return g_vqmPort;
}

unsigned short getQueryPort_(void) {
    if (g_queryPort != 0) {
        return g_queryPort;
    }
    long long value = 0;
    // A missing, non-integer or non-positive value means queries go to the master's own port.
    g_queryPort = intParam(VYQ_QUERY_PORT, &value) && value > 0 ? lowBits(value) : getVqmPort_();
    return g_queryPort;
}

// Unlike the master's port this one is not kept, so each call reads the configuration again.
unsigned short getVqhPort_(void) {
    long long value = 0;
    if (intParam(VYQ_VQH_PORT, &value)) {
        if (value <= 0) {
            vyqerrno = 56;
            return 0;
        }
        return lowBits(value);
    }
    return checkedPort(servicePort("vqhost"));
}

unsigned short getGpdPort_(void) {
    if (g_gpdPort != 0) {
        return g_gpdPort;
    }
    long long value = 0;
    if (!intParam(VYQ_GPD_PORT, &value)) {
        return 0;
    }
    g_gpdPort = checkedPort(lowBits(value));
    return g_gpdPort;
}

const char* getLocalHostOfficialName(void) {
    if (g_official != nullptr) {
        return g_official;
    }
    char local[256] = "";
    // One byte less than the zero-filled buffer is offered, so the name stays terminated even if
    // it is cut.
    if (gethostname(local, sizeof local - 1) < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "getLocalHostOfficialName", "gethostname");
        vyqerrno = 54;
        return nullptr;
    }
    char official[1025];
    if (ns_getHostNameByName_(local, official, sizeof official) == nullptr) {
        return nullptr;
    }
    // A name that does not fit the buffer is not cut into another host's.
    if (strlen(official) >= sizeof g_officialName) {
        vyqerrno = 54;
        return nullptr;
    }
    memcpy(g_officialName, official, strlen(official) + 1);
    // Set last, so a failure above leaves it null and the next call starts over.
    g_official = g_officialName;
    return g_official;
}

// VYQ_NTRIES does not apply here: the loop goes on for as long as the daemon merely fails to
// answer. The result points to one shared static that the next successful call overwrites.
float* cpuFactorRetry_(const char* name, int mode) {
    for (;;) {
        float* factor = mode == 1 ? vy_hostcpufactor(name) : vy_modelcpufactor(name);
        if (factor != nullptr) {
            g_factor = *factor;
            return &g_factor;
        }
        if (!pauseBeforeRetry(true)) {
            return nullptr;
        }
    }
}

void resetMasterName_(void) {
    clearCachedMasterName();
    g_caching = false;
    free(subCachedMasterName);
    subCachedMasterName = nullptr;
    free(subCachedClusterName);
    subCachedClusterName = nullptr;
    g_pluginAllowed = true;
    g_pluginTried = false;
    if (g_plugin != nullptr) {
        // g_pluginEntry points into this library, so it must be dropped together with the handle.
        unloadLib_(g_plugin);
    }
    g_plugin = nullptr;
    g_pluginEntry = nullptr;
    g_vqmPort = 0;
    g_queryPort = 0;
    g_gpdPort = 0;
    g_official = nullptr;
    g_ntries = -1;
}
