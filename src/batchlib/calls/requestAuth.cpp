#include "batchlib/calls/requestAuth.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "batchlib/base/strUtil.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/comm/clusterName.h"
#include "batchlib/comm/eauthClient.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/siteProgs.h"

namespace {

char* g_tokenData = nullptr;

void forgetSubmissionNames() {
    free(subCachedMasterName);
    subCachedMasterName = nullptr;
    free(subCachedClusterName);
    subCachedClusterName = nullptr;
}

}  // namespace

void setAuthTokenData_(const char* text) {
    if (text == nullptr) {
        return;
    }
    free(g_tokenData);
    g_tokenData = putstr_(text);
}

int authWithoutEauth_(struct vyrAuth* auth) {
    static const char kFn[] = "authWithoutEauth_";
    if (auth == nullptr) {
        vy_syslog(LOG_ERR, "%s: auth is NULL.", kFn);
        return -1;
    }
    memset(auth, 0, sizeof *auth);
    auth->uid = static_cast<int>(getuid());
    if (getVYRUser_(auth->vyrUserName, sizeof auth->vyrUserName) < 0) {
        if ((logclass & (LC_TRACE | LC_AUTH)) != 0) {
            vy_syslog(LOG_DEBUG, vyFmtM_("%s: %s() failed. %M."), kFn, "getVYRUser_");
        }
        vyqerrno = 53;
        return -1;
    }
    auth->gid = static_cast<int>(getgid());
    auth->kind = 0;
    return 0;
}

int authTicketTokens_(struct vyrAuth* auth, struct authTokenList* tokens, const char* host,
                      struct eauthEnv* env) {
    static const char kFn[] = "authTicketTokens_";
    eauthEnv own{};
    eauthEnv* params = env != nullptr ? env : &own;
    std::string target = host != nullptr ? host : "";
    bool named = host != nullptr;
    for (int pass = 1;; ++pass) {
        if (tokens != nullptr) {
            tokens->count = 0;
            tokens->entries = nullptr;
        }
        std::string cluster;
        if (isUsedBySubmission != 0 && subCachedClusterName != nullptr) {
            cluster = subCachedClusterName;
        } else {
            const char* name = vy_getclustername();
            if (name == nullptr) {
                vyqerrno = 53;
                return -1;
            }
            cluster = name;
            if (isUsedBySubmission != 0) {
                free(subCachedClusterName);
                subCachedClusterName = putstr_(name);
            }
        }
        // The texts the parameter record points at while the program runs.
        static char server[1024];
        static char clusterField[1024];
        static char client[] = "user";
        if (!named) {
            const char* master = getMasterName();
            if (master == nullptr) {
                return -1;
            }
            target = master;
            snprintf(server, sizeof server, "vqmaster@%s", cluster.c_str());
        } else {
            snprintf(server, sizeof server, "vqhost");
            snprintf(clusterField, sizeof clusterField, "%s", cluster.c_str());
            params->clusterName = clusterField;
        }
        params->server = server;
        params->client = client;
        bool userFailed = false;
        if (g_tokenData != nullptr) {
            if (getVYRUser_(auth->vyrUserName, sizeof auth->vyrUserName) == 0) {
                size_t length = strlen(g_tokenData) + 1;
                auth->data = static_cast<char*>(malloc(length));
                if (auth->data == nullptr) {
                    vyqerrno = 55;
                    return -1;
                }
                memcpy(auth->data, g_tokenData, length);
                auth->kind = 4;
                auth->len = static_cast<int>(length);
                return 0;
            }
            userFailed = true;
        } else if (runEAuth(auth, target.c_str(), params) != -1) {
            return 0;
        }
        // A stale master or cluster name of a submission gets one more pass.
        if (isUsedBySubmission != 0 && subCachedMasterName != nullptr && pass == 1) {
            if (!named || target == subCachedMasterName) {
                named = false;
            }
            forgetSubmissionNames();
            continue;
        }
        if (userFailed) {
            if ((logclass & (LC_EXEC | LC_TRACE)) != 0) {
                vy_syslog(LOG_DEBUG, vyFmtM_("%s: %s() failed. %M."), kFn, "getVYRUser_");
            }
            vyerrno = 29;
            vyqerrno = 52;
            return -1;
        }
        vyqerrno = 53;
        free(auth->data);
        auth->data = nullptr;
        return -1;
    }
}
