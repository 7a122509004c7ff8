/*
 * Keeps the learnt name in one static buffer whose empty first byte means "not known", so a failed
 * call and a reset both make the next call ask again.
 */
#include "batchlib/comm/clusterName.h"

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/limCalls.h"

namespace {

char g_clusterName[41];

}  // namespace

const char* vy_getclustername(void) {
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", "vy_getclustername");
    }
    if (g_clusterName[0] == '\0' && getname_(4, g_clusterName, sizeof g_clusterName) < 0) {
        g_clusterName[0] = '\0';
        return nullptr;
    }
    return g_clusterName;
}

void resetClusterName_(void) {
    g_clusterName[0] = '\0';
}
