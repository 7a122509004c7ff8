#include "security/WKEauthManager.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batchlib/comm/sockAddr.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "security/WKEauthCredentials.h"
#include "security/WKKrbrenewdManager.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKEauthManager";
const char* const kDefaultProgram = "eauth";
const char* const kExternalLoginProgram = "eauth_userpass";

// The request line is made in a buffer of this size; a longer one is cut.
constexpr size_t kLineBuffer = 4095;

std::atomic<WKEauthManager*> g_default{nullptr};
std::atomic<WKEauthManager*> g_externalLogin{nullptr};

// Installed at start-up before any request and only read afterwards.
WKEauthManager::ClusterAccountSource g_clusterAccount;

const WKCompanionProcess::Reports kReports{kSource, 26202, 26203, 26204, 26205};

void logCatalogue(int number, const char* operation, const std::string& parameter) {
    WKI18NMsg msg(number, 3);
    if (!parameter.empty()) {
        msg << parameter;
    }
    logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
}

}  // namespace

void WKEauthManager::setClusterAccountSource(ClusterAccountSource source) {
    g_clusterAccount = std::move(source);
}

WKEauthManager::WKEauthManager(const std::string& programName)
    : m_programName(programName), m_process(kReports) {
    static const char* const kFn = "WKEauthManager::WKEauthManager";
    std::string domain;
    if (!WKSettings::VYR_USER_DOMAIN.read(domain) || domain.empty()) {
        logMessage(kSource, 7, "%s: VYR_USER_DOMAIN not set", kFn);
    } else {
        logMessage(kSource, 7, "%s: VYR_USER_DOMAIN <%s>", kFn, domain.c_str());
    }
}

void WKEauthManager::setProgramEnvironment() {
    static const char* const kFn = "WKEauthManager::init";
    std::string domain;
    if (WKSettings::VYR_USER_DOMAIN.read(domain) && !domain.empty()) {
        setenv("VYR_USER_DOMAIN", domain.c_str(), 1);
    }
    if (!WKEnvironment::QN_HOST.isSet()) {
        std::string host;
        WKSettings::QN_HOST.read(host);
        setenv("QN_HOST", host.c_str(), 1);
    }
    int timeout = 300;
    if (!WKSettings::QN_EAUTH_TIMEOUT.read(timeout) || timeout < 10 || timeout > 3600) {
        timeout = 300;
    }
    setenv("QN_EAUTH_TIMEOUT", std::to_string(timeout).c_str(), 1);
    logMessage(kSource, 7, "%s: QN_EAUTH_TIMEOUT <%d>", kFn, timeout);
}

void WKEauthManager::init() {
    // Service threads fork the programs; the environment they inherit is set
    // here, while start-up is still the only thing running.
    setProgramEnvironment();
    if (g_default.load() == nullptr) {
        g_default.store(new WKEauthManager(kDefaultProgram));
    }
    if (g_externalLogin.load() == nullptr) {
        g_externalLogin.store(new WKEauthManager(kExternalLoginProgram));
    }
}

WKEauthManager* WKEauthManager::getEauthManager(bool externalLogin) {
    WKEauthManager* manager = externalLogin ? g_externalLogin.load() : g_default.load();
    if (manager == nullptr) {
        WKI18NMsg msg(26001, 3);
        msg << __LINE__;
        logMessage(
            kSource, 3,
            externalLogin ? "%s: %s: s_eLogin_eauthManager" : "%s: %s: s_default_eauthManager",
            "WKEauthManager::getEauthManager", msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    return manager;
}

void WKEauthManager::cleanup() {
    // Deleting a manager ends its program without reports.
    delete g_default.exchange(nullptr);
    delete g_externalLogin.exchange(nullptr);
}

std::string WKEauthManager::qualifiedUserName(const WKUser& user) {
    if (user.getDomainPart().empty()) {
        return user.getUserPart();
    }
    const std::string domain = user.getDomain() == "." ? "." : user.getDomainPart();
    return domain + "\\" + user.getUserPart();
}

std::string WKEauthManager::buildRequestLine(const WKUser& user,
                                             const struct sockaddr_storage& peer,
                                             int credentialLength) {
    const auto* address = reinterpret_cast<const struct sockaddr*>(&peer);
    char addressText[46];
    if (addrToStr_(address, addressText, sizeof addressText, 0) == nullptr) {
        strcpy(addressText, "1");
    }
    int port = addrGetPort_(address);
    if (port >= 0) {
        port = ntohs(static_cast<uint16_t>(port));
    }
    const std::string client = WKEnvironment::VYR_EAUTH_CLIENT.value();
    const std::string server = WKEnvironment::VYR_EAUTH_SERVER.value();
    const std::string auxData = WKEnvironment::VYR_EAUTH_AUX_DATA.value();
    const std::string auxStatus = WKEnvironment::VYR_EAUTH_AUX_STATUS.value();
    char line[kLineBuffer];
    snprintf(line, sizeof line, "%ld %ld %s %s %d %d %s %s %s %s\n",
             static_cast<long>(user.getUid()), static_cast<long>(user.getGid()),
             qualifiedUserName(user).c_str(), addressText, port, credentialLength, client.c_str(),
             server.c_str(), auxData.c_str(), auxStatus.c_str());
    return line;
}

bool WKEauthManager::verifyEauth(const WKUser& user, const struct sockaddr_storage& peer,
                                 const WKEauthCredentials& credentials) {
    static const char* const kFn = "WKEauthManager::verifyEauth";
    logMessage(kSource, 8, "%s: invoked, user [%s]", kFn, user.getName().c_str());
    if (user.isGuest()) {
        logMessage(kSource, 8, "%s: %s is a guest account - bypass authentication", kFn,
                   user.getName().c_str());
        return true;
    }
    MutexGuard guard(m_lock);
    const int length = static_cast<int>(credentials.getLength());
    const std::string line = buildRequestLine(user, peer, length);
    // The line carries the caller's name, address and the credential length,
    // never the credential bytes.
    logMessage(kSource, 10, "%s: uData = %s", kFn, line.c_str());
    checkConnection();
    if (!m_process.isConnected() && !startEauth()) {
        logCatalogue(26196, kFn, std::string());
        return false;
    }
    if (!m_process.isConnected()) {
        WKI18NMsg msg(26197, 3);
        msg << __LINE__;
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    const int lineLength = static_cast<int>(strlen(line.c_str()));
    // The line and its credential bytes go in one write: the program reads
    // them as one stream, and a second write would wake it a second time for
    // every request.
    std::string request(line.c_str(), static_cast<size_t>(lineLength));
    if (length > 0) {
        request.append(credentials.getData().data(), static_cast<size_t>(length));
    }
    const int requestLength = static_cast<int>(request.size());
    if (!m_process.writeAll(kFn, request.data(), requestLength,
                            static_cast<unsigned long>(requestLength))) {
        return false;
    }
    logMessage(kSource, 9, "%s: b_write_fix ok, cc=%d, i=%d", kFn, lineLength, lineLength);
    logMessage(kSource, 9, "%s: b_write_fix ok, eauth.len=%d, cc=%d:", kFn, length, length);
    char answer = 0;
    if (!m_process.readAnswer(kFn, answer)) {
        return false;
    }
    if (answer != '1') {
        WKI18NMsg msg(26200, 3);
        msg << static_cast<unsigned int>(length) << answer;
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        return false;
    }
    logMessage(kSource, 8, "%s: finished, user [%s]", kFn, user.getName().c_str());
    bool loginRequired = false;
    bool useKinit = false;
    WKSettings::QN_LOGIN_REQUIRED.read(loginRequired);
    WKSettings::QN_KRB_USE_KINIT.read(useKinit);
    if (useKinit) {
        if (loginRequired) {
            logMessage(kSource, 7, "%s: QN_KRB_USE_KINIT is set, calling kinit for  [%s]", kFn,
                       user.getName().c_str());
            // The ticket is a convenience for the caller's jobs; without one the
            // caller is still who the program said.
            (void)WKKrbrenewdManager::getKrbrenewdManager()->kinit(user, credentials);
        } else {
            logMessage(kSource, 6,
                       "%s: QN_KRB_USE_KINIT=Y but will not be used when QN_LOGIN_REQUIRED=false.",
                       kFn);
        }
    }
    return true;
}

void WKEauthManager::checkConnection() {
    m_process.checkConnection("WKEauthManager::checkConnection");
}

bool WKEauthManager::startEauth() {
    static const char* const kFn = "WKEauthManager::startEauth";
    std::string dir;
    if (!m_process.serverDirectory(kFn, dir)) {
        return false;
    }
    std::string user;
    if (!WKSettings::VYR_EAUTH_USER.read(user) && g_clusterAccount) {
        user = g_clusterAccount();
    }
    collectEauthProcess(true);
    return createEauthProcess(dir + "/" + m_programName, user);
}

bool WKEauthManager::createEauthProcess(const std::string& path, const std::string& user) {
    static const char* const kFn = "WKEauthManager::createEauthProcess";
    // The account is only checked for existence: the program runs as root.
    // The look-up is made here rather than in the child, which may not call
    // the password database between fork and exec.
    WKUser account(user, true, false);
    if (!account.isValid()) {
        logCatalogue(26208, kFn, user);
        return false;
    }
    const unsigned int childUid = getuid() == 0 ? 0U : static_cast<unsigned int>(getuid());
    if (!m_process.create(kFn, path, {path, "-s"}, {"VYR_EAUTH_UID=" + std::to_string(childUid)})) {
        return false;
    }
    logMessage(kSource, 7, "%s: creating eauth PID <%d>", kFn,
               static_cast<int>(m_process.getPid()));
    return true;
}

void WKEauthManager::collectEauthProcess(bool report) {
    m_process.collect("WKEauthManager::collectEauthProcess", report);
}
