#include "security/WKKrbrenewdManager.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/ThreadInfoImplBase.h"
#include "common/WKException.h"
#include "common/WKPeriodicManager.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "security/WKEauthCredentials.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKKrbrenewdManager";
const char* const kProgram = "krbrenewd";

// The request line is made in a buffer of this size.
constexpr size_t kLineBuffer = 4095;

std::atomic<WKKrbrenewdManager*> g_manager{nullptr};
// Installed at start-up before any request and only read afterwards.
std::atomic<WKKrbrenewdManager::ChannelDecipher> g_decipher{nullptr};

const WKCompanionProcess::Reports kReports{kSource, 26372, 26373, 26374, 26375};

bool isRoot() {
    return getuid() == 0;
}

// The catalogue look-up may touch errno; "%m" must name the failed call's error.
void logWithErrno(int number, int level, const char* operation, const std::string& parameter,
                  bool hasParameter) {
    int saved = errno;
    WKI18NMsg msg(number, level == 4 ? 4 : 3);
    if (hasParameter) {
        msg << parameter;
    }
    std::string text = msg.getText();
    errno = saved;
    logMessage(kSource, level, "%s: %s: %m", operation, text.c_str());
}

void logCatalogue(int number, const char* operation) {
    WKI18NMsg msg(number, 3);
    logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
}

bool loginRequired() {
    bool required = false;
    WKSettings::QN_LOGIN_REQUIRED.read(required);
    return required;
}

std::string requestLine(const std::string& userPart, int count) {
    char line[kLineBuffer];
    snprintf(line, sizeof line, "%s %d\n", userPart.c_str(), count);
    return line;
}

}  // namespace

WKKrbrenewdManager::WKKrbrenewdManager() : m_process(kReports) {
    static const char* const kFn = "WKKrbrenewdManager::WKKrbrenewdManager";
    std::string work;
    if (!WKSettings::QN_WORK_DIR.read(work)) {
        logWithErrno(26363, 3, kFn, "QN_WORK_DIR", true);
        throw WKCommonException(3, 3);
    }
    m_ticketDirectory = work + "/user_tgt/";
    createDir(m_ticketDirectory);

    int interval = 0;
    if (!WKSettings::VYQ_KRB_CHECK_INTERVAL.read(interval) || interval <= 0) {
        logMessage(kSource, 7, "%s VYQ_KRB_CHECK_INTERVAL is invalid; default (%d) used", kFn, 15);
        m_checkInterval = 15;
    } else {
        m_checkInterval = interval;
        logMessage(kSource, 7, "%s VYQ_KRB_CHECK_INTERVAL is %d", kFn, interval);
    }
    bool forwarding = false;
    if (!WKSettings::VYQ_KRB_TGT_FWD.read(forwarding)) {
        logMessage(kSource, 7, "%s VYQ_KRB_TGT_FWD is not defined; default (%d) used", kFn, 0);
        m_forwarding = false;
    } else {
        m_forwarding = forwarding;
        logMessage(kSource, 7, "%s VYQ_KRB_TGT_FWD is %d", kFn, forwarding ? 1 : 0);
    }
    int kinitInterval = 0;
    if (!WKSettings::QN_KRB_KINIT_INTERVAL.read(kinitInterval) || kinitInterval <= 0) {
        logMessage(kSource, 7, "%s QN_KRB_KINIT_INTERVAL is not defined; default (%d) used", kFn,
                   21600);
        m_kinitInterval = 21600;
    } else {
        m_kinitInterval = kinitInterval;
    }
}

void WKKrbrenewdManager::setChannelDecipher(ChannelDecipher decipher) {
    g_decipher.store(decipher);
}

void WKKrbrenewdManager::init() {
    if (isRoot() && g_manager.load() == nullptr) {
        g_manager.store(new WKKrbrenewdManager());
    }
}

WKKrbrenewdManager* WKKrbrenewdManager::getKrbrenewdManager() {
    WKKrbrenewdManager* manager = g_manager.load();
    if (manager == nullptr) {
        WKI18NMsg msg(26001, 3);
        msg << __LINE__;
        logMessage(kSource, 3, "%s: %s: s_krbrenewdManager",
                   "WKKrbrenewdManager::getKrbrenewdManager", msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    return manager;
}

void WKKrbrenewdManager::start() {
    if (!isRoot()) {
        return;
    }
    WKKrbrenewdManager* manager = getKrbrenewdManager();
    if (!manager->m_forwarding) {
        return;
    }
    MutexGuard guard(manager->m_lock);
    if (!manager->startKrbrenewd()) {
        logCatalogue(26376, "WKKrbrenewdManager::start");
    }
}

void WKKrbrenewdManager::registerHealthCheck() {
    if (!isRoot()) {
        return;
    }
    WKKrbrenewdManager* manager = getKrbrenewdManager();
    if (!manager->m_forwarding) {
        return;
    }
    WKPeriodicManager::getPeriodicManager()->registerMethod(
        "WKKrbrenewdManager::healthCheck",
        makeThreadInfo(manager, &WKKrbrenewdManager::healthCheck),
        manager->getCheckIntervalSeconds());
}

void WKKrbrenewdManager::cleanup() {
    // A start-up that failed before the manager was made still cleans up, and
    // must end with its own status: a missing manager is nothing to do.
    // Deleting the manager ends a program started on demand as well.
    delete g_manager.exchange(nullptr);
}

void WKKrbrenewdManager::createDir(const std::string& directory) {
    static const char* const kFn = "WKKrbrenewdManager::createDir";
    const uid_t saved = geteuid();
    auto fail = [&](int number, int level, bool withDirectory) {
        logWithErrno(number, level, kFn, directory, withDirectory);
        // The daemon must not stay root by accident when the directory failed.
        if (geteuid() != saved && seteuid(saved) != 0) {
            logWithErrno(26029, 4, kFn, std::string(), false);
        }
        throw WKStorageException(6101, 3) << "QN_WORK_DIR";
    };
    if (seteuid(0) != 0) {
        fail(26028, 4, false);
    }
    DIR* dir = opendir(directory.c_str());
    if (dir != nullptr) {
        closedir(dir);
    } else if (mkdir(directory.c_str(), 0755) != 0) {
        fail(26259, 3, true);
    }
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        fail(26259, 3, true);
    }
    // Every user may leave tickets there; only their owners may remove them.
    if (chmod(directory.c_str(), 01777) != 0) {
        fail(26259, 3, true);
    }
    if (chown(directory.c_str(), saved, static_cast<gid_t>(-1)) != 0) {
        int errnoSaved = errno;
        WKI18NMsg msg(26228, 4);
        msg << directory << static_cast<unsigned int>(saved);
        std::string text = msg.getText();
        errno = errnoSaved;
        logMessage(kSource, 4, "%s: %s: %m", kFn, text.c_str());
    }
    if (seteuid(saved) != 0) {
        logWithErrno(26029, 4, kFn, std::string(), false);
        throw WKStorageException(6101, 3) << "QN_WORK_DIR";
    }
    logMessage(kSource, 8, "%s: Successfully created dir %s", kFn, directory.c_str());
}

void WKKrbrenewdManager::processUserTGT(const std::string& ticketText, const WKUser& user) {
    static const char* const kFn = "WKKrbrenewdManager::processUserTGT";
    if (!m_forwarding) {
        return;
    }
    const bool required = loginRequired();
    if (!required) {
        if (ticketText.empty()) {
            logMessage(kSource, 6, "%s: Failed to receive user TGT from the client.", kFn);
            return;
        }
        logMessage(kSource, 9, "%s, KRBTGT received from client. size: %d", kFn,
                   static_cast<int>(ticketText.size()));
    }
    const std::string& userPart = user.getUserPart();
    const time_t last = getLastTGTTime(userPart);
    const time_t now = time(nullptr);
    logMessage(kSource, 9, "%s: KRBTGT User:%s, Persist time:%ld, Current time:%ld", kFn,
               userPart.c_str(), static_cast<long>(last), static_cast<long>(now));
    const long windowMinutes = std::max(m_checkInterval - 3, 5);
    if (last > 0 && now - last <= windowMinutes * 60) {
        return;
    }
    if (required) {
        // The program renews what the login gave it; the client's copy is not needed.
        if (saveUserTGT(user, std::string())) {
            setLastTGTTime(userPart);
        }
        return;
    }
    std::string plain;
    ChannelDecipher decipher = g_decipher.load();
    if (decipher == nullptr || decipher(ticketText, plain) != 0) {
        logMessage(kSource, 7, "%s: Failed to decrypt user TGT", kFn);
        return;
    }
    if (plain.empty()) {
        logMessage(kSource, 7, "%s: Decrypt user TGT has zero length", kFn);
        return;
    }
    // The ticket is a secret: its bytes are counted, never written to the log.
    std::string ticket;
    size_t start = 0;
    while (start <= plain.size()) {
        size_t comma = plain.find(',', start);
        std::string item =
            plain.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty()) {
            ticket += static_cast<char>(static_cast<unsigned char>(atoi(item.c_str())));
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    logMessage(kSource, 7, "%s: Raw Kerberos Ticket length %d", kFn,
               static_cast<int>(ticket.size()));
    if (saveUserTGT(user, ticket)) {
        setLastTGTTime(userPart);
    }
}

bool WKKrbrenewdManager::saveUserTGT(const WKUser& user, const std::string& ticket) {
    static const char* const kFn = "WKKrbrenewdManager::saveUserTGT";
    const int count = static_cast<int>(ticket.size());
    const std::string line = requestLine(user.getUserPart(), count);
    logMessage(kSource, 7, "%s: uData = %s", kFn, line.c_str());
    MutexGuard guard(m_lock);
    if (!ensureConnected(kFn)) {
        return false;
    }
    return exchange(kFn, user, line, ticket.data(), count);
}

bool WKKrbrenewdManager::kinit(const WKUser& user, const WKEauthCredentials& credentials) {
    static const char* const kFn = "WKKrbrenewdManager::kinit";
    logMessage(kSource, 8, "%s: Entered .... ", kFn);
    if (!loginRequired()) {
        return false;
    }
    const time_t next = getNextKinitTime(user.getName());
    const time_t now = time(nullptr);
    if (next >= now) {
        logMessage(kSource, 9,
                   "%s: Not time to call kinit for user [%s] yet. Next kinit time in [%d] "
                   "seconds\n",
                   kFn, user.getName().c_str(), static_cast<int>(next - now));
        return false;
    }
    logMessage(kSource, 7, "%s: Calling kinit for user [%s]. Next kinit time [%d]\n", kFn,
               user.getName().c_str(), static_cast<int>(next));
    // The credential text up to its first NUL, as the password was typed.
    const char* text = credentials.getData().c_str();
    const int count = static_cast<int>(strlen(text));
    const std::string line = requestLine(user.getUserPart(), count);
    MutexGuard guard(m_lock);
    if (!ensureConnected(kFn)) {
        return false;
    }
    if (!exchange(kFn, user, line, text, count)) {
        return false;
    }
    setNextKinitTime(user.getName());
    return true;
}

bool WKKrbrenewdManager::ensureConnected(const char* operation) {
    checkConnection();
    if (!m_process.isConnected() && !startKrbrenewd()) {
        logCatalogue(26376, operation);
        return false;
    }
    if (!m_process.isConnected()) {
        WKI18NMsg msg(26197, 3);
        msg << __LINE__;
        logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    return true;
}

bool WKKrbrenewdManager::exchange(const char* operation, const WKUser& user,
                                  const std::string& line, const char* bytes, int count) {
    const int lineLength = static_cast<int>(strlen(line.c_str()));
    if (!m_process.writeAll(operation, line.c_str(), lineLength,
                            static_cast<unsigned long>(lineLength))) {
        return false;
    }
    logMessage(kSource, 7, "%s: b_write_fix ok, cc=%d, i=%d", operation, lineLength, lineLength);
    if (count > 0 &&
        !m_process.writeAll(operation, bytes, count, static_cast<unsigned long>(count))) {
        return false;
    }
    char answer = 0;
    if (!m_process.readAnswer(operation, answer)) {
        return false;
    }
    if (answer != '1') {
        WKI18NMsg msg(26384, 3);
        msg << user.getUserPart();
        logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
        return false;
    }
    logMessage(kSource, 8, "%s: finished, user [%s]", operation, user.getName().c_str());
    return true;
}

void WKKrbrenewdManager::healthCheck() {
    static const char* const kFn = "WKKrbrenewdManager::healthCheck";
    MutexGuard guard(m_lock);
    checkConnection();
    if (!m_process.isConnected()) {
        WKI18NMsg msg(26377, 4);
        logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
        if (!startKrbrenewd()) {
            logCatalogue(26376, kFn);
            return;
        }
    }
    if (m_process.isConnected()) {
        logMessage(kSource, 7, "%s: krbrenewd (pid:%d) is still alive", kFn,
                   static_cast<int>(m_process.getPid()));
    } else {
        WKI18NMsg msg(26197, 3);
        msg << __LINE__;
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
    }
}

void WKKrbrenewdManager::checkConnection() {
    m_process.checkConnection("WKKrbrenewdManager::checkConnection");
}

bool WKKrbrenewdManager::startKrbrenewd() {
    static const char* const kFn = "WKKrbrenewdManager::startKrbrenewd";
    std::string dir;
    if (!m_process.serverDirectory(kFn, dir)) {
        return false;
    }
    collectKrbrenewdProcess(true);
    return createKrbrenewdProcess(dir + "/" + kProgram);
}

bool WKKrbrenewdManager::createKrbrenewdProcess(const std::string& path) {
    static const char* const kFn = "WKKrbrenewdManager::createKrbrenewdProcess";
    if (!m_process.create(kFn, path, {path}, {})) {
        return false;
    }
    logMessage(kSource, 7, "%s: Created krbrenewd PID <%d>", kFn,
               static_cast<int>(m_process.getPid()));
    return true;
}

void WKKrbrenewdManager::collectKrbrenewdProcess(bool report) {
    m_process.collect("WKKrbrenewdManager::collectKrbrenewdProcess", report);
}

time_t WKKrbrenewdManager::TimeTable::get(const std::string& key) {
    MutexGuard guard(m_lock);
    auto it = m_times.find(key);
    return it == m_times.end() ? 0 : it->second;
}

void WKKrbrenewdManager::TimeTable::set(const std::string& key, time_t value) {
    MutexGuard guard(m_lock);
    m_times[key] = value;
}

time_t WKKrbrenewdManager::getNextKinitTime(const std::string& userName) {
    return m_nextKinitTimes.get(userName);
}

void WKKrbrenewdManager::setNextKinitTime(const std::string& userName) {
    m_nextKinitTimes.set(userName, time(nullptr) + m_kinitInterval);
}

time_t WKKrbrenewdManager::getLastTGTTime(const std::string& userPart) {
    return m_lastTicketTimes.get(userPart);
}

void WKKrbrenewdManager::setLastTGTTime(const std::string& userPart) {
    m_lastTicketTimes.set(userPart, time(nullptr));
}
