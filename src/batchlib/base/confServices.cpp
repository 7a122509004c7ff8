#include "batchlib/base/confServices.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/select.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/addrRange.h"
#include "batchlib/base/commHooks.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordLists.h"

int VYRHPCExtensions = 0;
int vyadminCalled = 0;

namespace {

int g_forcePrivPort = 0;
int g_envAuxFlag = 0;
unsigned short g_limPort = 0;
int g_nonPrivileged = -1;

char** g_masters = nullptr;
int g_masterCount = 0;
int g_localCandidate = 0;

paramRow* rowOf(const char* name) {
    for (paramRow* row = genParams_; name != nullptr && row->paramName != nullptr; ++row) {
        if (strcmp(row->paramName, name) == 0) {
            return row;
        }
    }
    return nullptr;
}

// The master list's words are cut at blanks and quotes alike.
constexpr const char* kQuotedBlanks = " \t\"";

const char* masterListValue() {
    return genParams_[uxtEnabled ? GP_UXT_MASTER_LIST : GP_VYR_MASTER_LIST].paramValue;
}

}  // namespace

int setGenParam_(const char* name, const char* value) {
    paramRow* row = rowOf(name);
    if (row == nullptr) {
        return -1;
    }
    char* copy = value != nullptr ? strdup(value) : nullptr;
    if (value != nullptr && copy == nullptr) {
        vyerrno = 23;
        return -1;
    }
    free(row->paramValue);
    row->paramValue = copy;
    return 0;
}

int getGenParam_(const char* name, char* buffer, int size) {
    paramRow* row = rowOf(name);
    if (row == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    snprintf(buffer, static_cast<size_t>(size), "%s",
             row->paramValue != nullptr ? row->paramValue : "");
    return 1;
}

unsigned short getLimPort_(void) {
    if (uxtEnabled) {
        copyParamValue_(&genParams_[GP_VYR_LIM_PORT].paramValue,
                        &genParams_[GP_UXT_LIM_PORT].paramValue);
    } else {
        copyParamValue_(&genParams_[GP_UXT_LIM_PORT].paramValue,
                        &genParams_[GP_VYR_LIM_PORT].paramValue);
    }
    if (g_limPort != 0) {
        return g_limPort;
    }
    const char* port = genParams_[GP_UXT_LIM_PORT].paramValue;
    if (port == nullptr) {
        return 0;
    }
    g_limPort = htons(static_cast<unsigned short>(atoi(port)));
    return g_limPort;
}

const char* setUxtLimPort_(const char* port) {
    setGenParam_("UXT_LIM_PORT", port);
    return genParams_[GP_UXT_LIM_PORT].paramValue;
}

void setStrictChecking_(const char* value) {
    if (value != nullptr) {
        setGenParam_("VYR_STRICT_CHECKING", value);
    }
}

const char* getMgConfDir_(void) {
    return genParams_[GP_VYR_MG_CONFDIR].paramValue;
}

const char* getKorvaneInstallDir_(void) {
    return genParams_[GP_VYR_KORVANE_INSTALL_DIR].paramValue;
}

int isMgConfigured_(void) {
    return getMgConfDir_() != nullptr || getKorvaneInstallDir_() != nullptr ? 1 : 0;
}

int getMgTimeout_(void) {
    const char* value = genParams_[GP_VYR_MG_TIMEOUT].paramValue;
    if (value != nullptr && isIntStr_(value) && atoi(value) >= 0) {
        return atoi(value);
    }
    return 5;
}

int readConfKeys(struct paramRow* table, const char* dir) {
    if (dir == nullptr) {
        dir = getenv("VYR_ENVDIR");
    }
    return readVyrConfParams_(table, dir != nullptr ? dir : "/etc");
}

int isPlatformCompat_(void) {
    paramRow table[] = {{"VYR_PLATFORM_COMPATIBILITY", nullptr}, {nullptr, nullptr}};
    int result = 0;
    if (readConfKeys(table, nullptr) == 0 && table[0].paramValue != nullptr &&
        strcasecmp(table[0].paramValue, "y") == 0) {
        result = 1;
    }
    free(table[0].paramValue);
    return result;
}

int nonPrivilegedPorts(void) {
    if (g_nonPrivileged >= 0) {
        return g_nonPrivileged;
    }
    const char* wem = genParams_[GP_UXT_SIMPLIFIED_WEM].paramValue;
    const char* value = genParams_[GP_VYR_NON_PRIVILEGED_PORTS].paramValue;
    const char* fn = "nonPrivilegedPorts()";
    if (wem != nullptr && strcasecmp(wem, "Y") == 0) {
        if (logclass & LC_TRACE) {
            vy_syslog(LOG_DEBUG, "%s: VYR will use non-privileged ports to communicate", fn);
        }
        g_nonPrivileged = 1;
    } else if (value != nullptr && strcasecmp(value, "Y") == 0) {
        if (logclass & LC_COMM) {
            vy_syslog(LOG_DEBUG, "%s: VYR will use non-privileged ports to communicate", fn);
        }
        g_nonPrivileged = 1;
    } else if (value != nullptr && strcasecmp(value, "N") == 0) {
        if (logclass & LC_COMM) {
            vy_syslog(LOG_DEBUG, "%s: VYR will use privileged ports to communicate", fn);
        }
        g_nonPrivileged = 0;
    } else {
        if (value != nullptr) {
            vy_syslog(LOG_WARNING, "%s: VYR_NON_PRIVILEGED_PORTS has invalid value.", fn);
        }
        g_nonPrivileged = 1;
    }
    return g_nonPrivileged;
}

int initMasterList_(void) {
    if (g_masters != nullptr) {
        return 0;
    }
    const char* value = masterListValue();
    if (value == nullptr) {
        g_localCandidate = 1;
        return 0;
    }
    std::vector<std::string> words = wordsOf_(value, kQuotedBlanks);
    if (words.empty()) {
        vyerrno = 10;
        return -1;
    }
    g_masters = static_cast<char**>(calloc(words.size(), sizeof(char*)));
    if (g_masters == nullptr) {
        vyerrno = 23;
        return -1;
    }
    g_masterCount = 0;
    for (const std::string& word : words) {
        char official[1025];
        if (hostNamePrefixEq_(word.c_str(), "localhost") ||
            officialHostName_(word.c_str(), official, sizeof official) == nullptr ||
            masterListIndex_(official) >= 0) {
            vyerrno = 15;
            continue;
        }
        g_masters[g_masterCount] = strdup(official);
        if (g_masters[g_masterCount] == nullptr) {
            vyerrno = 23;
            return -1;
        }
        ++g_masterCount;
    }
    const char* local = localHostName_();
    if (g_masterCount > 0 && local != nullptr) {
        g_localCandidate = 0;
        for (int i = 0; i < g_masterCount; ++i) {
            if (hostNamePrefixEq_(g_masters[i], local)) {
                g_localCandidate = 1;
            }
        }
        return 0;
    }
    vyerrno = 10;
    return -1;
}

int masterListIndex_(const char* name) {
    for (int i = 0; name != nullptr && i < g_masterCount; ++i) {
        if (g_masters[i] != nullptr && hostNamePrefixEq_(g_masters[i], name)) {
            return i;
        }
    }
    return -1;
}

int isInMasterList_(const char* name) {
    return masterListIndex_(name) >= 0 ? 1 : 0;
}

const char* getMasterListEntry_(int index) {
    return index >= 0 && index < g_masterCount ? g_masters[index] : nullptr;
}

int getMasterListCount_(void) {
    return g_masterCount;
}

char** getMasterList_(int* count) {
    if (count != nullptr) {
        *count = g_masterCount;
    }
    return g_masterCount > 0 ? g_masters : nullptr;
}

void freeMasterListEntry_(int index) {
    if (index >= 0 && index < g_masterCount) {
        free(g_masters[index]);
        g_masters[index] = nullptr;
    }
}

int isLocalMasterCandidate_(void) {
    return g_localCandidate;
}

int isFirstMasterCandidate_(const char* name) {
    std::vector<std::string> words = wordsOf_(masterListValue(), kQuotedBlanks);
    return !words.empty() && hostNamePrefixEq_(words[0].c_str(), name) ? 1 : 0;
}

void resetConfServices_(void) {
    for (int i = 0; i < g_masterCount; ++i) {
        free(g_masters[i]);
    }
    free(g_masters);
    g_masters = nullptr;
    g_masterCount = 0;
    g_localCandidate = 0;
    g_limPort = 0;
    g_nonPrivileged = -1;
}

int readBatchConfKeys_(const char* value) {
    static const struct {
        const char* word;
        int bit;
    } kWords[] = {
        {"SHORT_PIDLIST", 0x1},
        {"SHORT_EVENTFILE", 0x2},
        {"TV_SGIPAM", 0x4},
        {"CUMULATIVE_RUSAGE", 0x8},
        {"DISP_RES_USAGE_LIMITS", 0x10},
        {"RESERVE_BY_STARTTIME", 0x20},
        {"VQRUN_WITH_TOPOLOGY", 0x40},
        {"VYQ_POE_AUTHENTICATION", 0x80},
        {"VYQ_POE_ALLOCATION", 0x100},
        {"TASK_SWAPLIMIT", 0x200},
        {"TASK_MEMLIMIT", 0x400},
        {"SCH_SERIAL_JOB_SAME", 0x800},
        {"VYQ_HCLOSE_BY_RES", 0x1000},
        {"PAM_REQUEUE_SELECT_TIMEOUT", 0x2000},
        {"PAM_RES_PING_ENH", 0x4000},
    };
    int bits = 0;
    bool hostUsage = true;
    bool cumulativeUsage = true;
    for (const std::string& word : wordsOf_(value, kQuotedBlanks)) {
        if (strcasecmp(word.c_str(), "NO_HOST_RUSAGE") == 0) {
            hostUsage = false;
        } else if (strcasecmp(word.c_str(), "NO_CUMULATIVE_RUSAGE") == 0) {
            cumulativeUsage = false;
        }
        for (const auto& entry : kWords) {
            if (strcasecmp(word.c_str(), entry.word) == 0) {
                bits |= entry.bit;
            }
        }
    }
    if (hostUsage) {
        bits |= 0x8000;
    }
    if (cumulativeUsage) {
        bits |= 0x8;
    }
    return bits;
}

void logBadVyrHostNetFIlters(const char* caller, const char* header) {
    if (vyrHostNetFilter.rejectedCount <= 0) {
        return;
    }
    const char* name = caller != nullptr ? caller : "logBadVyrHostNetFIlters";
    if (header != nullptr) {
        vy_syslog(LOG_WARNING, "%s: %s", name, header);
    }
    for (int i = 0; i < vyrHostNetFilter.rejectedCount; ++i) {
        const char* component = vyrHostNetFilter.rejected[i];
        vy_syslog(LOG_WARNING,
                  "%s: a component of VYR_HOST_NET_FILTER has an incorrect format, <%s>", name,
                  component != nullptr ? component : "NULL");
    }
}

int isIPv6Supported_(void) {
    const char* value = genParams_[GP_UXT_ENABLE_SUPPORT_IPV6].paramValue;
    return value != nullptr && (value[0] == 'y' || value[0] == 'Y') ? 1 : 0;
}

void setVyadminCalled_(void) {
    vyadminCalled = 1;
}

int isVyadminRoot_(void) {
    return vyadminCalled && getuid() == 0 ? 1 : 0;
}

void setForcePrivPort_(void) {
    g_forcePrivPort = 1;
}

int isForcePrivPortRoot_(void) {
    return g_forcePrivPort && getuid() == 0 ? 1 : 0;
}

void setEnvAuxFlag_(int value) {
    g_envAuxFlag = value;
}

int getEnvAuxFlag_(void) {
    return g_envAuxFlag;
}

void freeAfsTokens_(afsTokenList_* list) {
    if (list == nullptr) {
        return;
    }
    for (int i = 0; list->tokens != nullptr && i < list->count; ++i) {
        free(list->tokens[i].first);
        free(list->tokens[i].second);
    }
    free(list->tokens);
    list->tokens = nullptr;
    list->count = 0;
}

void sleepMs_(int milliseconds) {
    if (milliseconds <= 0) {
        return;
    }
    struct timeval tv {};
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    select(0, nullptr, nullptr, nullptr, &tv);
}
