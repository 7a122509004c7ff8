#include "batchlib/liveconf/persistState.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "batchlib/base/vyLog.h"
#include "batchlib/liveconf/confModel.h"

int LiC_Psis_enablePersist = 1;
int LiC_Psis_persistCheckMode = 0;
int LiC_Psis_daemonType = 0;
int LiC_histFailFlag = 0;
char* LiC_Psis_confWorkingDir = nullptr;
hTable* LiC_ConfCheckSum = nullptr;
LiC_getName4LimitVFn LiC_Psis_getName4LimitV = nullptr;
LiC_userSwitchFn LiC_Psis_chToManagerUser = nullptr;
LiC_userSwitchFn LiC_Psis_chToBatchUser = nullptr;
LiC_whichFileReadingFn LiC_Psis_whichFileReading = nullptr;

namespace {

const int kCheckSumBuckets = 23;

// The worker thread and the main thread both report failures: the code and
// its message change together under this lock, so neither thread sees the
// code of one failure with the message of another.
std::mutex g_failMutex;
int LiC_Psis_persistFailFlag = 0;
char LiC_Psis_persistFailMsg[LIC_FAIL_MSG_SIZE];

const char* const kStatus[] = {
    "",
    "Live reconfiguration disabled because of internal persistence failure.",
    "Live reconfiguration disabled because VYR_LIVE_CONFDIR parameter is not defined in vyr.conf.",
    "Live reconfiguration disabled because VYR_LIVE_CONFDIR directory does not exist.",
    "Live reconfiguration cannot access",
    "Live reconfiguration disabled due to error writing configuration file",
    "",
    "Live reconfiguration cannot create",
    "Live reconfiguration disabled due to manual change in configuration file",
    "Live reconfiguration disabled by incomplete operation.",
    "Live reconfiguration disabled by primary VYR administrator",
    "Live reconfiguration disabled because request was made to reorder user group, but vyq.users "
    "contains time-based configuration.",
    "Live reconfiguration disabled because request was made to reorder host group, but vyq.hosts "
    "contains time-based configuration.",
};

const char kAdviceA[] = "You must run vyadmin limrestart or vyadmin reconfig to use vqconf.";
const char kAdviceB[] = "You must run vqadmin vqmrestart or vqadmin reconfig to use vqconf.";
const char kAdviceC[] =
    "You must make VYR_LIVE_CONFDIR accessible and run vyadmin limrestart or vyadmin reconfig to "
    "use vqconf.";
const char kAdviceD[] =
    "You must make VYR_LIVE_CONFDIR accessible and run vqadmin vqmrestart or vqadmin reconfig to "
    "use vqconf.";

const char* advice(int code, int daemonType) {
    bool lim = daemonType == 1;
    if (daemonType != 1 && daemonType != 2) {
        return "";
    }
    switch (code) {
        case 1:
        case 8:
        case 9:
        case 10:
            return lim ? kAdviceA : kAdviceB;
        case 2:
            return lim ? "You must configure VYR_LIVE_CONFDIR and run vyadmin limrestart or "
                         "vyadmin reconfig to use vqconf."
                       : "You must configure VYR_LIVE_CONFDIR, run vyadmin reconfig and vqadmin "
                         "vqmrestart to use vqconf.";
        case 3:
        case 4:
        case 5:
        case 7:
            return lim ? kAdviceC : kAdviceD;
        case 11:
            return lim ? ""
                       : "To complete this request, remove time-based configuration from "
                         "vyq.users and run vqadmin vqmrestart or vqadmin reconfig. After removing "
                         "time-based configuration, run vqconf again.";
        case 12:
            return lim ? ""
                       : "To complete this request, remove time-based configuration from "
                         "vyq.hosts and run vqadmin vqmrestart or vqadmin reconfig. After removing "
                         "time-based configuration, run vqconf again.";
        default:
            return "";
    }
}

bool offLocked() {
    switch (LiC_Psis_persistFailFlag) {
        case 1:
        case 2:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
            return true;
        default:
            return LiC_Psis_enablePersist == 0;
    }
}

}  // namespace

void LiC_enablePersist(void) {
    LiC_Psis_enablePersist = 1;
    if (LiC_logOn_()) {
        vy_syslog(LOG_DEBUG, "%s: persistence is enabled...", "LiC_enablePersist");
    }
}

void LiC_disablePersist(void) {
    LiC_Psis_enablePersist = 0;
    if (LiC_logOn_()) {
        vy_syslog(LOG_DEBUG, "%s: persistence is disabled.", "LiC_disablePersist");
    }
}

int LiC_isPersistOff(void) {
    std::lock_guard<std::mutex> lock(g_failMutex);
    return offLocked() ? 1 : 0;
}

void LiC_setPersistFailFlag(int code, const char* path) {
    std::lock_guard<std::mutex> lock(g_failMutex);
    if (offLocked() && code != 0) {
        return;
    }
    if (LiC_logOn_()) {
        vy_syslog(LOG_DEBUG, "Set persist fail flag %d->%d", LiC_Psis_persistFailFlag, code);
    }
    LiC_Psis_persistFailFlag = code;
    const char* status = code >= 0 && code <= 12 ? kStatus[code] : "";
    const char* adv = advice(code, LiC_Psis_daemonType);
    if (path != nullptr) {
        snprintf(LiC_Psis_persistFailMsg, sizeof LiC_Psis_persistFailMsg, "%s <%s>.\n%s", status,
                 path, adv);
    } else {
        snprintf(LiC_Psis_persistFailMsg, sizeof LiC_Psis_persistFailMsg, "%s\n%s", status, adv);
    }
}

int LiC_getPersistFailFlag(void) {
    std::lock_guard<std::mutex> lock(g_failMutex);
    return LiC_Psis_persistFailFlag;
}

const char* LiC_getPersistFailMsg(void) {
    return LiC_Psis_persistFailMsg;
}

int LiC_copyPersistFailState(char* message, size_t size) {
    std::lock_guard<std::mutex> lock(g_failMutex);
    if (message != nullptr && size > 0) {
        snprintf(message, size, "%s", LiC_Psis_persistFailMsg);
    }
    return LiC_Psis_persistFailFlag;
}

void LiC_setPersistFailMsg(const char* text) {
    std::lock_guard<std::mutex> lock(g_failMutex);
    snprintf(LiC_Psis_persistFailMsg, sizeof LiC_Psis_persistFailMsg, "%s",
             text != nullptr ? text : "");
}

void LiC_setPersistCheckMode(int mode) {
    if (LiC_logOn_()) {
        vy_syslog(LOG_DEBUG, "Set persist check mode %d->%d", LiC_Psis_persistCheckMode, mode);
    }
    LiC_Psis_persistCheckMode = mode;
}

void LiC_setHistFailFlag(int flag) {
    if (LiC_logOn_()) {
        vy_syslog(LOG_DEBUG, "Set history fail flag %d->%d", LiC_histFailFlag, flag);
    }
    LiC_histFailFlag = flag;
}

int LiC_registerGetName4LimitV(LiC_getName4LimitVFn function) {
    if (function == nullptr) {
        return -1;
    }
    LiC_Psis_getName4LimitV = function;
    return 0;
}

int LiC_registerUserSwitch(LiC_userSwitchFn toManager, LiC_userSwitchFn toDaemon) {
    if (toManager == nullptr || toDaemon == nullptr) {
        return -1;
    }
    LiC_Psis_chToManagerUser = toManager;
    LiC_Psis_chToBatchUser = toDaemon;
    return 0;
}

int LiC_registerWhichFileReading(LiC_whichFileReadingFn function) {
    if (function == nullptr) {
        return -1;
    }
    LiC_Psis_whichFileReading = function;
    return 0;
}

int LiC_createConfCheckSumTable(void) {
    if (LiC_ConfCheckSum != nullptr) {
        return 0;
    }
    LiC_ConfCheckSum = static_cast<hTable*>(calloc(1, sizeof(hTable)));
    if (LiC_ConfCheckSum == nullptr) {
        return -1;
    }
    h_initTab(LiC_ConfCheckSum, kCheckSumBuckets);
    return 0;
}

void LiC_freeConfCheckSumTable(void) {
    if (LiC_ConfCheckSum == nullptr) {
        return;
    }
    h_freeTabWith_(LiC_ConfCheckSum, LiC_freeConfControlSum);
    free(LiC_ConfCheckSum);
    LiC_ConfCheckSum = nullptr;
}

LiC_confControlSum* LiC_CreateAConfControlSum(const char* path, const char* fileName, int copied) {
    static const char fn[] = "LiC_CreateAConfControlSum()";
    if (path == nullptr || LiC_ConfCheckSum == nullptr) {
        return nullptr;
    }
    if (h_getEnt_(LiC_ConfCheckSum, path) != nullptr) {
        return nullptr;
    }
    int isNew = 0;
    hEnt* ent = h_addEnt_(LiC_ConfCheckSum, path, &isNew);
    if (ent == nullptr || !isNew) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed.", fn, "h_addEnt_", path);
        return nullptr;
    }
    auto* sum = static_cast<LiC_confControlSum*>(calloc(1, sizeof(LiC_confControlSum)));
    if (sum != nullptr && fileName != nullptr && (sum->fileName = strdup(fileName)) == nullptr) {
        free(sum);
        sum = nullptr;
    }
    if (sum == nullptr) {
        h_removeEnt_(LiC_ConfCheckSum, ent);
        if (logclass & 0x37) {
            vy_syslog(LOG_ERR, "%s: can not create a check sum for <%s>", fn, path);
        }
        return nullptr;
    }
    if (stat(path, &sum->statSnapshot) != 0) {
        vy_syslog(LOG_ERR, "%s: %s(%s) failed.", fn, "stat", path);
        memset(&sum->statSnapshot, 0, sizeof sum->statSnapshot);
    }
    sum->copied = copied;
    sum->inWorkingDir = copied != 0 || (LiC_Psis_confWorkingDir != nullptr &&
                                        strstr(path, LiC_Psis_confWorkingDir) != nullptr)
                            ? 1
                            : 0;
    ent->hData = sum;
    return sum;
}

void LiC_freeConfControlSum(void* record) {
    auto* sum = static_cast<LiC_confControlSum*>(record);
    if (sum == nullptr) {
        return;
    }
    free(sum->fileName);
    free(sum);
}
