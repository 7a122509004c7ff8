#include "history/WKHistoryLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/logMessage.h"
#include "history/WKHistoryRecord.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKHistoryLog";
const char* const kPrefix = "history.log.";

// Writes the whole text to a new descriptor; false with errno set when it failed.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void logCatalogueErrno(const char* operation, int number, const std::string& a,
                       const std::string* b = nullptr) {
    int saved = errno;
    WKI18NMsg msg(number, 3);
    msg << a;
    if (b != nullptr) {
        msg << *b;
    }
    std::string text = msg.getText();
    errno = saved;
    logMessage(kSource, 3, "%s: %s: %m", operation, text.c_str());
}

}  // namespace

void WKHistoryLog::init() {
    logMessage(kSource, 8, "%s: entered", "WKHistoryLog::init");
    registerHistoryLog(new WKHistoryLog());
    logMessage(kSource, 8, "%s: finished", "WKHistoryLog::init");
}

WKHistoryLog::WKHistoryLog() {
    logMessage(kSource, 8, "WKHistoryLog::WKHistoryLog(): entered");
    umask(022);
    m_historyDir = _getHistoryDir();
    m_currentIndex = _getHighestIndex(m_historyDir);
    m_currentFile = m_historyDir + "/" + kPrefix + std::to_string(m_currentIndex);
    logMessage(kSource, 8, "WKHistoryLog::WKHistoryLog(): current log %s", m_currentFile.c_str());
}

std::string WKHistoryLog::_getHistoryDir() {
    std::string work;
    if (!WKCfgMgr::getCfgMgr()->getParam("QN_WORK_DIR", work) || work.empty()) {
        logMessage(kSource, 9,
                   "WKHistoryLog::_getHistoryDir(): Unable to obtain mandatory history directory");
        throw WKHistoryException(12104, 3);
    }
    _createDir(work);
    std::string directory = work + "/history";
    _createDir(directory);
    return directory;
}

void WKHistoryLog::_createDir(const std::string& directory) {
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0) {
        (void)mkdir(directory.c_str(), 0755);
    }
    if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        logMessage(kSource, 9,
                   "WKHistoryLog::_createDir(): Unable to obtain the mandatory history directory "
                   "%s",
                   directory.c_str());
        throw WKHistoryException(12104, 3);
    }
}

int WKHistoryLog::_getHighestIndex(const std::string& directory) {
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) {
        logMessage(kSource, 9, "%s: Unable to scan history directory %s: %m, exited",
                   "WKHistoryLog::_getFileIndex()", directory.c_str());
        throw WKHistoryException(12103, 3) << directory;
    }
    int highest = 0;
    const size_t prefixLength = strlen(kPrefix);
    while (const struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // Files moved aside (".old", ".err") are no history files any more.
        if (name.compare(0, prefixLength, kPrefix) != 0 || name.find(".old") != std::string::npos ||
            name.find(".err") != std::string::npos) {
            continue;
        }
        long number = strtol(name.c_str() + prefixLength, nullptr, 10);
        if (number > highest && number <= 0x7fffffff) {
            highest = static_cast<int>(number);
        }
    }
    closedir(dir);
    return highest > 0 ? highest : 1;
}

void WKHistoryLog::logHistory(const WKHistoryRecord& record) {
    static const char* const kFn = "WKHistoryLog::logHistory()";
    logMessage(kSource, 8, "%s: entered", kFn);
    MutexGuard guard(m_mutex);
    try {
        int fd = open(m_currentFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            logMessage(kSource, 7, "%s: Cannot open %s for appending: %m", kFn,
                       m_currentFile.c_str());
            WKHistoryException failure(12102, 3);
            failure.log();
            throw failure;
        }
        // One write of the whole line: appends of other processes reading the
        // file never see half a record.
        bool written = writeAll(fd, record.toLogString() + "\n");
        int error = errno;
        if (!written) {
            close(fd);
            errno = error;
            logMessage(kSource, 7, "%s: Cannot write to history log %s: %m", kFn,
                       m_currentFile.c_str());
            WKHistoryException failure(12101, 3);
            failure << strerror(error);
            failure.log();
            throw failure;
        }
        if (close(fd) != 0) {
            error = errno;
            WKI18NMsg msg(26015, 4);
            msg << __LINE__ << "fclose()";
            std::string text = msg.getText();
            errno = error;
            logMessage(kSource, 4, "%s: %s: %m", kFn, text.c_str());
            WKHistoryException failure(12101, 3);
            failure << strerror(error);
            failure.log();
            return;
        }
    } catch (const WKHistoryException&) {
        logMessage(kSource, 9, "%s: caught WKHistoryException, exited", kFn);
    }
    logMessage(kSource, 8, "%s: Finished", kFn);
}

void WKHistoryLog::getHistory(const WKUser&, const std::string& query, WKHistoryCursorBase&, bool) {
    // The query language and the reading of the history files are not part of
    // this build: a query is answered as not available rather than as one
    // that found nothing.
    logMessage(kSource, 7, "%s: history queries are not available; query <%s> is not run",
               "WKHistoryLog::getHistory()", query.c_str());
    throw WKCommonException(2, 3);
}

void WKHistoryLog::initServerAddress() {
    static const char* const kFn = "WKHistoryLog::initServerAddress";
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    std::string work;
    if (!cfg->getParam("QN_WORK_DIR", work) || work.empty()) {
        WKI18NMsg msg(26112, 3);
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        throw WKCommonException(3, 3);
    }
    std::string port;
    if (!cfg->getParam("QN_PORT", port)) {
        logMessage(kSource, 3, "%s: QN_PORT not set", kFn);
        return;
    }
    umask(022);
    std::string directory = work + "/system";
    (void)mkdir(directory.c_str(), 0755);
    std::string address = WKUser::getLocalHostShortName() + ":" + port;
    logMessage(kSource, 7, "%s: QN Address %s", kFn, address.c_str());

    // Clients read the file while the daemon may be rewriting it: it is
    // written whole under another name and then moved into place.
    std::string path = directory + "/server.address";
    std::string temporary = path + ".update";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        logCatalogueErrno(kFn, 26021, path);
        return;
    }
    bool written = writeAll(fd, address);
    int error = errno;
    bool closed = close(fd) == 0;
    if (!closed && written) {
        error = errno;
    }
    if (!written || !closed) {
        std::string reason = strerror(error);
        errno = error;
        logCatalogueErrno(kFn, 26176, path, &reason);
        (void)unlink(temporary.c_str());
        return;
    }
    if (WKFile::renameFile(temporary, path, false) != 0) {
        std::string reason = strerror(errno);
        logCatalogueErrno(kFn, 26176, path, &reason);
        (void)unlink(temporary.c_str());
    }
}
