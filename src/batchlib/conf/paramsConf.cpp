// The parameters result as the other readers see it.
#include "batchlib/conf/paramsConf.h"

#include <cstdlib>
#include <cstring>

#include "batchlib/conf/hostDefaults.h"

// Serves the other readers from the current parameter record: the sample period with a floor of
// 60, and, while estRuntimeHostRequested is set, a single pick of the fastest host as runtime
// reference.
parameterInfo* paramConf = nullptr;
int estRuntimeHostRequested = 0;

int getSchedMetricSamplePeriod(void) {
    return paramConf != nullptr && paramConf->schedMetricSamplePeriod >= 60
               ? paramConf->schedMetricSamplePeriod
               : 60;
}

int fillEstRuntimeHostSpec(void) {
    if (!estRuntimeHostRequested || paramConf == nullptr) {
        return 0;
    }
    const hostConfEnt* fastest = nullptr;
    for (int i = 0; i < numofhosts; ++i) {
        const hostConfEnt* host = hostEntries[i];
        // The unset factor of a host no model speaks for is no speed.
        if (host == nullptr || host->host == nullptr || host->cpuFactor <= 0 ||
            host->cpuFactor >= 2147483648.0f) {
            continue;
        }
        // Strictly greater, so among equal factors the earlier host stays: 2, 5, 5 picks the
        // second.
        if (fastest == nullptr || host->cpuFactor > fastest->cpuFactor) {
            fastest = host;
        }
    }
    char* name = strdup(fastest != nullptr ? fastest->host : "");
    if (name == nullptr) {
        return 0;
    }
    // The copy is made before the old text goes, so a failed strdup leaves record and request as
    // they were.
    free(paramConf->hostspecEstimatedRuntime);
    paramConf->hostspecEstimatedRuntime = name;
    estRuntimeHostRequested = 0;
    return 1;
}

int pickEstimatedRuntimeHost(void) {
    return fillEstRuntimeHostSpec();
}
