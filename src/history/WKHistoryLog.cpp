#include "history/WKHistoryLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKHistoryCursorBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "history/WKHistoryFilter.h"
#include "security/WKAdminMgr.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKHistoryLog";
const char* const kPrefix = "history.log.";
// Queries read the files in pieces of this size; a longer line grows it.
constexpr size_t kReadChunk = 1 << 20;

// A descriptor closed with its scope.
class Descriptor final {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            (void)::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes now; false with errno when the close failed.
    bool close() {
        int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int m_fd;
};

// Writes the whole text; false with errno set when it failed.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

ssize_t readSome(int fd, char* buffer, size_t length) {
    for (;;) {
        ssize_t n = read(fd, buffer, length);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

void logCatalogue(const char* fn, int level, int number, const std::string& a,
                  const std::string* b = nullptr, bool withErrno = true) {
    int saved = errno;
    WKI18NMsg msg(number, level);
    msg << a;
    if (b != nullptr) {
        msg << *b;
    }
    std::string text = msg.getText();
    errno = saved;
    if (withErrno) {
        logMessage(kSource, level, "%s: %s: %m", fn, text.c_str());
    } else {
        logMessage(kSource, level, "%s: %s", fn, text.c_str());
    }
}

// The number of a history file's name, 0 for a name that is no history file:
// files moved aside (".old", ".err") are none any more.
int fileNumber(const char* name) {
    const size_t prefixLength = strlen(kPrefix);
    if (strncmp(name, kPrefix, prefixLength) != 0 || strstr(name, ".old") != nullptr ||
        strstr(name, ".err") != nullptr) {
        return 0;
    }
    long number = strtol(name + prefixLength, nullptr, 10);
    return number >= 1 && number <= INT_MAX ? static_cast<int>(number) : 0;
}

int64_t now() {
    return static_cast<int64_t>(time(nullptr));
}

// Closes a history file; a failure is logged, and false with errno.
bool closeHistoryFile(int fd) {
    if (::close(fd) == 0) {
        return true;
    }
    int error = errno;
    WKI18NMsg msg(26015, 4);
    msg << __LINE__ << "fclose()";
    std::string text = msg.getText();
    errno = error;
    logMessage(kSource, 4, "%s: %s: %m", "WKHistoryLog::logHistory()", text.c_str());
    errno = error;
    return false;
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
    _getConFigParams();
    _getArchiveDir();
    m_currentIndex = _getFileIndex(false).highest;
    m_currentFile = _getHistoryFileName(m_currentIndex);
    _endUnfinishedLine();
    m_currentStartTime = _getLogTime();
    logMessage(kSource, 8, "WKHistoryLog::WKHistoryLog(): finished");
}

std::string WKHistoryLog::_getHistoryDir() {
    std::string work;
    if (!WKSettings::QN_WORK_DIR.read(work) || work.empty()) {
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
    (void)mkdir(directory.c_str(), 0755);
    struct stat st {};
    if (stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        logMessage(kSource, 9,
                   "WKHistoryLog::_createDir(): Unable to obtain the mandatory history directory "
                   "%s",
                   directory.c_str());
        throw WKHistoryException(12104, 3);
    }
}

void WKHistoryLog::_getConFigParams() {
    // A value below 1, or a text that is not a number, keeps the default.
    auto positive = [](const WKIntSetting& setting, int& value) {
        int configured = 0;
        if (setting.read(configured) && configured >= 1) {
            value = configured;
        }
    };
    positive(WKSettings::QN_HISTORY_LIFETIME, m_lifeTime);
    positive(WKSettings::QN_HISTORY_SIZE, m_size);
    positive(WKSettings::QN_HISTORY_CLEAN_PERIOD, m_cleanPeriod);
    bool limitView = false;
    m_bLimitView = WKSettings::QN_LIMIT_USER_VIEW.read(limitView) && limitView;
    logMessage(kSource, 7,
               "WKHistoryLog::_getConFigParams(): finished. LifeTime %d, Size %d, m_bLimitView "
               "%s, CleanPeriod %d",
               m_lifeTime, m_size, m_bLimitView ? "true" : "false", m_cleanPeriod);
}

void WKHistoryLog::_getArchiveDir() {
    static const char* const kFn = "WKHistoryLog::_getArchiveDir()";
    if (WKSettings::QN_HISTORY_ARCHIVE_DIR.read(m_archiveDir)) {
        if (m_archiveDir.empty()) {
            logCatalogue(kFn, 3, 26365, m_archiveDir);
        } else if (WKUtils::makeDirectories(m_archiveDir.c_str()) == 0) {
            m_archiveEnabled = true;
            logCatalogue(kFn, 5, 26366, m_archiveDir, nullptr, false);
        } else {
            logCatalogue(kFn, 3, 26364, m_archiveDir);
        }
    }
    logMessage(kSource, 8, "%s: finished <%s>", kFn,
               m_archiveDir.empty() ? "Not Specified" : m_archiveDir.c_str());
}

WKHistoryLog::FileIndex WKHistoryLog::_getFileIndex(bool includeArchive) const {
    static const char* const kFn = "WKHistoryLog::_getFileIndex()";
    FileIndex index;
    std::set<int> numbers;
    int lowest = 0;
    int highest = 1;
    for (int pass = 0; pass < 2; ++pass) {
        const bool history = pass == 0;
        if (!history && !includeArchive) {
            break;
        }
        const std::string& directory = history ? m_historyDir : m_archiveDir;
        if (!directory.empty()) {
            DIR* dir = opendir(directory.c_str());
            if (dir == nullptr && history) {
                logMessage(kSource, 9, "%s: Unable to scan history directory %s: %m, exited", kFn,
                           directory.c_str());
                throw WKHistoryException(12103, 3) << directory;
            }
            if (dir != nullptr) {
                while (const struct dirent* entry = readdir(dir)) {
                    int number = fileNumber(entry->d_name);
                    if (number == 0) {
                        continue;
                    }
                    numbers.insert(number);
                    highest = std::max(highest, number);
                    if (lowest == 0 || lowest > number) {
                        lowest = number;
                    }
                }
                closedir(dir);
            }
        }
        if (lowest == 0) {
            lowest = 1;
        }
        if (history) {
            index.lowestInHistory = lowest;
        }
    }
    index.lowest = lowest;
    index.highest = highest;
    index.numbers.assign(numbers.begin(), numbers.end());
    logMessage(kSource, 8, "WKHistoryLog::_getFileIndex(): <%d - %d>, finished", lowest, highest);
    return index;
}

std::string WKHistoryLog::_getHistoryFileName(int number) const {
    return m_historyDir + "/" + kPrefix + std::to_string(number);
}

std::string WKHistoryLog::_getArchiveFileName(int number) const {
    return m_archiveDir.empty() ? std::string()
                                : m_archiveDir + "/" + kPrefix + std::to_string(number);
}

std::string WKHistoryLog::_getFileName(int lowestInHistory, int number) const {
    return number < lowestInHistory ? _getArchiveFileName(number) : _getHistoryFileName(number);
}

bool WKHistoryLog::_readFirstLine(const std::string& path, std::string& line) {
    line.clear();
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = readSome(fd.get(), buffer, sizeof buffer);
        if (n <= 0) {
            // A line still without its newline is an append under way, or
            // one a crash cut short: no record either way.
            return false;
        }
        const char* end = static_cast<const char*>(memchr(buffer, '\n', static_cast<size_t>(n)));
        if (end != nullptr) {
            line.append(buffer, static_cast<size_t>(end - buffer) + 1);
            return true;
        }
        line.append(buffer, static_cast<size_t>(n));
    }
}

void WKHistoryLog::_endUnfinishedLine() const {
    // A crash during an append can leave a last line without its newline;
    // the next record would join it and both would be unreadable.
    Descriptor fd(open(m_currentFile.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    if (!fd.valid()) {
        return;
    }
    struct stat st {};
    char last = '\n';
    if (fstat(fd.get(), &st) != 0 || st.st_size == 0 ||
        pread(fd.get(), &last, 1, st.st_size - 1) != 1 || last == '\n') {
        return;
    }
    if (!writeAll(fd.get(), "\n")) {
        logMessage(kSource, 4, "%s: Cannot end the last line of %s: %m",
                   "WKHistoryLog::WKHistoryLog()", m_currentFile.c_str());
    }
}

int64_t WKHistoryLog::_getLogTime() const {
    static const char* const kFn = "WKHistoryLog::_getLogTime()";
    if (!WKFile::isRegularFile(m_currentFile)) {
        return now();
    }
    std::string line;
    if (!_readFirstLine(m_currentFile, line)) {
        logMessage(kSource, 6, "%s: error read file: %m", kFn);
        return now();
    }
    WKHistoryRecord::LineFields fields;
    return WKHistoryRecord::scanLine(line, fields) == 0 ? fields.time : now();
}

int64_t WKHistoryLog::_getLogFileTime(int lowestInHistory, int number, bool setAside) const {
    static const char* const kFn = "WKHistoryLog::_getLogFileTime()";
    const std::string path = _getFileName(lowestInHistory, number);
    std::string line;
    WKHistoryRecord::LineFields fields;
    if (_readFirstLine(path, line) && WKHistoryRecord::scanLine(line, fields) == 0) {
        return fields.time;
    }
    if (setAside && number != m_currentIndex && number >= lowestInHistory) {
        // Only the change of file, under the log's lock, moves a file aside:
        // a query that did so could move a file another reader is opening.
        std::string aside = path + ".err";
        logCatalogue(kFn, 4, 26370, path, &aside);
        (void)WKFile::renameFile(path, aside, false);
    } else {
        logMessage(kSource, 6, "%s: the first record of %s cannot be read; the file is skipped",
                   kFn, path.c_str());
    }
    WKHistoryException failure(12102, 3);
    failure.log();
    throw failure;
}

WKHistoryLog::ValidRange WKHistoryLog::_getValidRange(int64_t fromTime, bool includeArchive,
                                                      bool setAside) const {
    static const char* const kFn = "WKHistoryLog::_getValidRange()";
    ValidRange range;
    range.index = _getFileIndex(includeArchive);
    range.first = range.index.lowest;
    std::vector<int>& numbers = range.index.numbers;
    const int lowestInHistory = range.index.lowestInHistory;
    for (;;) {
        if (numbers.size() < 2) {
            range.first = numbers.empty() ? 1 : numbers.front();
            return range;
        }
        size_t failed = 0;
        try {
            auto startOf = [&](size_t position) {
                failed = position;
                return _getLogFileTime(lowestInHistory, numbers[position], setAside);
            };
            long lo = 0;
            long hi = static_cast<long>(numbers.size()) - 1;
            if (startOf(0) >= fromTime) {
                range.first = numbers.front();
                return range;
            }
            if (startOf(static_cast<size_t>(hi)) <= fromTime) {
                range.first = numbers.back();
                return range;
            }
            // The first file, position 0, starts before the time and the
            // last one after it: the answer lies in between.
            while (lo <= hi) {
                long mid = lo + (hi - lo) / 2;
                if (startOf(static_cast<size_t>(mid)) >= fromTime) {
                    hi = mid - 1;
                } else {
                    lo = mid + 1;
                }
            }
            range.first = numbers[static_cast<size_t>(hi)];
            logMessage(kSource, 8, "%s: finished, iLow %d", kFn, range.first);
            return range;
        } catch (const WKException&) {
            // The unreadable file leaves the search, which starts again over
            // all the others: the file before the time may lie on either side.
            numbers.erase(numbers.begin() + static_cast<long>(failed));
        }
    }
}

WKHistoryLog::~WKHistoryLog() {
    _closeCurrent();
}

int WKHistoryLog::_currentDescriptor(int64_t& size, bool& sized) {
    struct stat st {};
    if (m_fd >= 0) {
        // A file moved or removed keeps its inode number while it is open,
        // so the same number under the name is the same file.
        if (stat(m_currentFile.c_str(), &st) == 0 && st.st_dev == m_fdDevice &&
            st.st_ino == m_fdInode) {
            size = static_cast<int64_t>(st.st_size);
            sized = true;
            return m_fd;
        }
        _closeCurrent();
    }
    int fd = open(m_currentFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return -1;
    }
    sized = fstat(fd, &st) == 0;
    if (!sized) {
        // Without its identity the file cannot be told apart from a later
        // one of the name: it serves this record only.
        return fd;
    }
    size = static_cast<int64_t>(st.st_size);
    m_fd = fd;
    m_fdDevice = st.st_dev;
    m_fdInode = st.st_ino;
    return fd;
}

void WKHistoryLog::_closeCurrent() {
    if (m_fd >= 0) {
        (void)closeHistoryFile(m_fd);
        m_fd = -1;
    }
}

void WKHistoryLog::logHistory(const WKHistoryRecord& record) {
    logMessage(kSource, 8, "WKHistoryLog::logHistory(): entered");
    MutexGuard guard(m_mutex);
    if (_writtenBefore(record)) {
        return;
    }
    _append(record);
}

void WKHistoryLog::logHistoryRecords(const std::vector<WKHistoryRecord>& records) {
    logMessage(kSource, 8, "WKHistoryLog::logHistory(): entered");
    MutexGuard guard(m_mutex);
    bool queued = false;
    for (const WKHistoryRecord& record : records) {
        if (_writtenBefore(record)) {
            continue;
        }
        _queue(record);
        queued = true;
        // The record that ends a file is the last one it takes, as when
        // each is written alone; a file whose size is not known yet learns
        // it from its first record.
        if (m_knownSize < 0 || _changeDue()) {
            _flush();
            queued = false;
        }
    }
    if (queued) {
        _flush();
    }
}

void WKHistoryLog::logHistoryOnce(const WKHistoryRecord& record, int copies) {
    static const char* const kFn = "WKHistoryLog::logHistoryOnce()";
    const std::string line = record.toLogString();
    const int64_t time = record.getTime();
    int present = 0;
    try {
        // The record may stand after later ones: its file is any from the
        // one its time falls in, and every line to the end is looked at.
        ValidRange range = _getValidRange(time, false, false);
        for (int number : range.index.numbers) {
            if (number < range.first || present >= copies) {
                continue;
            }
            (void)_readLogFile(
                _getFileName(range.index.lowestInHistory, number), time, INT64_MAX,
                [&](const WKHistoryRecord::LineFields& fields) {
                    if (fields.time == time && WKHistoryRecord(fields).toLogString() == line) {
                        ++present;
                    }
                    return present >= copies;
                });
        }
    } catch (const WKException& e) {
        // Not knowing, the record is written: better twice than lost.
        e.log();
    }
    MutexGuard guard(m_mutex);
    const std::string waiting = line + "\n";
    for (size_t at = m_waiting.find(waiting); at != std::string::npos && present < copies;
         at = m_waiting.find(waiting, at + waiting.size())) {
        if (at == 0 || m_waiting[at - 1] == '\n') {
            ++present;
        }
    }
    if (present >= copies) {
        logMessage(kSource, 7, "%s: <%s> <%s> was written before", kFn, record.getKey().c_str(),
                   record.getAction().c_str());
        return;
    }
    for (; present < copies; ++present) {
        _append(record);
    }
}

void WKHistoryLog::_append(const WKHistoryRecord& record) {
    _queue(record);
    _flush();
}

void WKHistoryLog::_queue(const WKHistoryRecord& record) {
    if (record.getStepTime() > record.getTime()) {
        // The batch host's clock runs ahead of this one: the line stands at
        // its step, so that a restart finds it written after it.
        WKHistoryRecord stamped(record.getCategory(), record.getUser(), record.getKey(),
                                record.getAction(), record.getActionData(), record.getStepTime());
        stamped.setStepTime(record.getStepTime());
        m_waiting += stamped.toLogString() + "\n";
        return;
    }
    // Records that waited for room go first, in the same write.
    m_waiting += record.toLogString() + "\n";
}

bool WKHistoryLog::_changeDue() const {
    const int64_t age = now() - m_currentStartTime;
    return age > static_cast<int64_t>(m_lifeTime) * 3600 ||
           (m_knownSize >= 0 &&
            m_knownSize + static_cast<int64_t>(m_waiting.size()) > static_cast<int64_t>(m_size));
}

void WKHistoryLog::_flush() {
    static const char* const kFn = "WKHistoryLog::logHistory()";
    try {
        int64_t before = 0;
        bool sized = false;
        const int fd = _currentDescriptor(before, sized);
        if (fd < 0) {
            logMessage(kSource, 7, "%s: Cannot open %s for appending: %m", kFn,
                       m_currentFile.c_str());
            _keepWaiting();
            m_knownSize = -1;
            WKHistoryException failure(12102, 3);
            if (m_writeFailure.failed()) {
                failure.log();
            }
            throw failure;
        }
        const bool kept = fd == m_fd;
        // One write of the whole line: readers never see half a record
        // followed by more.
        if (!writeAll(fd, m_waiting)) {
            int error = errno;
            _keepWaiting();
            m_knownSize = -1;
            // What part of the line reached the file goes again, so the next
            // record is not joined to a broken one.
            if (sized && ftruncate(fd, static_cast<off_t>(before)) != 0) {
                logMessage(kSource, 4, "%s: Cannot cut the broken line from %s: %m", kFn,
                           m_currentFile.c_str());
            }
            // The next record opens the file again.
            if (kept) {
                m_fd = -1;
            }
            (void)::close(fd);
            errno = error;
            logMessage(kSource, 7, "%s: Cannot write to history log %s: %m", kFn,
                       m_currentFile.c_str());
            WKHistoryException failure(12101, 3);
            failure << strerror(error);
            // While the disk stays full, once a minute.
            if (m_writeFailure.failed()) {
                failure.log();
            }
            throw failure;
        }
        const int64_t written = static_cast<int64_t>(m_waiting.size());
        m_waiting.clear();
        m_writeFailure.succeeded();
        long size = -1;
        if (kept) {
            // Its size before, as the name's look-up found it, and this
            // write's lines.
            struct stat after {};
            size = sized                    ? static_cast<long>(before + written)
                   : fstat(fd, &after) == 0 ? static_cast<long>(after.st_size)
                                            : -1;
        } else {
            if (!closeHistoryFile(fd)) {
                m_knownSize = -1;
                WKHistoryException failure(12101, 3);
                failure << strerror(errno);
                failure.log();
                return;
            }
            size = WKFile::fileSize(m_currentFile);
        }
        m_knownSize = kept ? size : -1;
        if (size < 0) {
            logMessage(kSource, 7, "%s: Cannot get size of history log %s: %m", kFn,
                       m_currentFile.c_str());
            WKHistoryException failure(12105, 3);
            failure.log();
            throw failure;
        }
        const int64_t age = now() - m_currentStartTime;
        if (age > static_cast<int64_t>(m_lifeTime) * 3600 || size > static_cast<long>(m_size)) {
            _changeFile();
        }
    } catch (const WKHistoryException&) {
        logMessage(kSource, 9, "%s: caught WKHistoryException, exited", kFn);
    }
    logMessage(kSource, 8, "%s: Finished", kFn);
}

void WKHistoryLog::_keepWaiting() {
    if (m_waiting.size() <= kMostWaiting) {
        return;
    }
    // The oldest whole records go: memory is not given up to a disk that
    // stays full.
    const size_t cut = m_waiting.find('\n', m_waiting.size() - kMostWaiting);
    logMessage(kSource, 4, "WKHistoryLog: %zu bytes of history records waited too long for room",
               cut == std::string::npos ? m_waiting.size() : cut + 1);
    m_waiting.erase(0, cut == std::string::npos ? m_waiting.size() : cut + 1);
}

void WKHistoryLog::_changeFile() {
    static const char* const kFn = "WKHistoryLog::logHistory()";
    // The file that ends is let go before any file is moved: later records
    // go to the next one.
    _closeCurrent();
    m_knownSize = -1;
    ++m_currentIndex;
    logMessage(kSource, 7, "%s: start a new log %d", kFn, m_currentIndex);
    m_currentFile = _getHistoryFileName(m_currentIndex);
    m_currentStartTime = now();
    if (m_archiveDir.empty()) {
        cleanupHistoryLogs();
    } else if (m_archiveEnabled) {
        archiveHistoryLogs();
    } else {
        logCatalogue(kFn, 4, 26367, m_archiveDir, nullptr, false);
    }
}

std::vector<int> WKHistoryLog::_expiredFiles() {
    const int64_t cutoff = now() - static_cast<int64_t>(m_cleanPeriod) * 86400;
    ValidRange range = _getValidRange(cutoff, false, true);
    std::vector<int> expired;
    for (int number : range.index.numbers) {
        if (number >= range.first) {
            break;
        }
        if (number >= range.index.lowestInHistory) {
            expired.push_back(number);
        }
    }
    return expired;
}

void WKHistoryLog::archiveHistoryLogs() {
    static const char* const kFn = "WKHistoryLog::archiveHistoryLogs()";
    logMessage(kSource, 8, "%s: entered", kFn);
    if (m_archiveDir.empty()) {
        logCatalogue(kFn, 4, 26363, "QN_HISTORY_ARCHIVE_DIR");
        return;
    }
    for (int number : _expiredFiles()) {
        std::string source = _getHistoryFileName(number);
        std::string target = _getArchiveFileName(number);
        if (WKFile::renameFile(source, target, true) != 0) {
            logCatalogue(kFn, 4, 26017, source, &target);
        } else {
            logMessage(kSource, 7, "%s: History log %s archieved", kFn, source.c_str());
        }
    }
    logMessage(kSource, 8, "%s: finished", kFn);
}

void WKHistoryLog::cleanupHistoryLogs() {
    static const char* const kFn = "WKHistoryLog::cleanupHistoryLogs()";
    logMessage(kSource, 8, "%s: entered", kFn);
    for (int number : _expiredFiles()) {
        std::string path = _getHistoryFileName(number);
        if (unlink(path.c_str()) != 0) {
            int error = errno;
            WKI18NMsg msg(26015, 4);
            msg << __LINE__ << "unlink()";
            std::string text = msg.getText();
            errno = error;
            logMessage(kSource, 4, "%s - %s: %s: %m", kFn, path.c_str(), text.c_str());
        } else {
            logMessage(kSource, 7, "%s: cleaned up %s", kFn, path.c_str());
        }
    }
    logMessage(kSource, 8, "%s: finished", kFn);
}

void WKHistoryLog::getHistory(const WKUser& user, const std::string& query,
                              WKHistoryCursorBase& cursor, bool includeArchive) {
    static const char* const kFn = "WKHistoryLog::getHistory()";
    logMessage(kSource, 8, "%s: entered", kFn);
    WKHistoryFilter filter(query);
    const std::string invokingUser = user.toString();
    const std::string targetUser = filter.getAttribute("USERNAME");
    logMessage(kSource, 9, "%s: invokingUser <%s>, targetUser <%s>", kFn, invokingUser.c_str(),
               targetUser.c_str());
    if (m_bLimitView) {
        WKAdminMgr* admins = WKAdminMgr::getAdminMgr();
        const bool privileged = admins->isAdmin(user) || admins->isCntrlAdmin(user);
        if (!privileged && !targetUser.empty() && targetUser != invokingUser) {
            WKI18NMsg msg(26216, 3);
            msg << "invokingUser"
                << "targetUser";
            logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
            throw WKCommonException(7, 3);
        }
        // Where users may see only their own records, a query that names
        // nobody is a query for the caller's.
        if (!privileged && targetUser.empty()) {
            filter.limitToOwner(invokingUser);
        }
    }
    const int64_t fromTime = filter.getStartTime();
    const int64_t toTime = filter.getEndTime();
    ValidRange range = _getValidRange(fromTime, includeArchive, false);
    for (int number : range.index.numbers) {
        if (number < range.first) {
            continue;
        }
        if (_queryLogFile(_getFileName(range.index.lowestInHistory, number), fromTime, toTime,
                          filter, cursor)) {
            break;
        }
    }
    logMessage(kSource, 8, "%s: finished", kFn);
}

bool WKHistoryLog::_queryLogFile(const std::string& path, int64_t fromTime, int64_t toTime,
                                 WKHistoryFilter& filter, WKHistoryCursorBase& cursor) const {
    return _readLogFile(path, fromTime, toTime, [&](const WKHistoryRecord::LineFields& fields) {
        return filter.apply(fields) && !cursor.addRecord(WKHistoryRecord(fields));
    });
}

bool WKHistoryLog::_readLogFile(
    const std::string& path, int64_t fromTime, int64_t toTime,
    const std::function<bool(const WKHistoryRecord::LineFields&)>& take) const {
    static const char* const kFn = "WKHistoryLog::_queryLogFile()";
    logMessage(kSource, 8, "%s: entered", kFn);
    Descriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        logMessage(kSource, 9, "%s: Cannot open %s for rt: %m", kFn, path.c_str());
        return false;
    }
    // Lines are taken from the buffer where they stand; a record is built
    // only of a line the reader keeps.
    std::vector<char> buffer(kReadChunk);
    size_t filled = 0;
    bool complete = false;
    while (!complete) {
        if (filled == buffer.size()) {
            buffer.resize(buffer.size() * 2);
        }
        ssize_t n = readSome(fd.get(), buffer.data() + filled, buffer.size() - filled);
        if (n < 0) {
            logMessage(kSource, 6, "%s: Cannot read %s: %m", kFn, path.c_str());
        }
        if (n <= 0) {
            // What is left has no newline yet: an append under way.
            break;
        }
        filled += static_cast<size_t>(n);
        const char* data = buffer.data();
        size_t start = 0;
        while (!complete) {
            const char* end = static_cast<const char*>(memchr(data + start, '\n', filled - start));
            if (end == nullptr) {
                break;
            }
            std::string_view line(data + start, static_cast<size_t>(end - data) - start);
            start = static_cast<size_t>(end - data) + 1;
            WKHistoryRecord::LineFields fields;
            if (int error = WKHistoryRecord::scanLine(line, fields); error != 0) {
                logMessage("WKHistoryRecord", 7, "%s", WKHistoryRecord::errorText(error));
                logMessage(kSource, 9, "%s: caught exception %d", "WKHistoryLog::_readRecord()",
                           error);
                continue;
            }
            if (fields.time < fromTime) {
                continue;
            }
            complete = fields.time > toTime || take(fields);
        }
        filled -= start;
        memmove(buffer.data(), buffer.data() + start, filled);
    }
    if (!fd.close()) {
        logMessage(kSource, 6, "%s: Cannot close %s: %m", kFn, path.c_str());
    }
    logMessage(kSource, 8, "%s: finished", kFn);
    return complete;
}

std::string WKHistoryLog::_replayIdentity(int category, std::string_view key,
                                          std::string_view action, std::string_view data) {
    if (category != WKHistoryRecord::FLOW && category != WKHistoryRecord::JOB) {
        return std::string();
    }
    // The run: the batch job the record names, when it names one.
    std::string_view run;
    for (size_t at = 0; at < data.size();) {
        size_t end = data.find('|', at);
        if (end == std::string_view::npos) {
            end = data.size();
        }
        const std::string_view item = data.substr(at, end - at);
        if (item.substr(0, 6) == "JobId=") {
            run = item.substr(6);
            break;
        }
        at = end + 1;
    }
    std::string identity;
    identity.reserve(key.size() + action.size() + run.size() + 4);
    identity.append(1, static_cast<char>('0' + category))
        .append(key)
        .append(1, '\n')
        .append(action)
        .append(1, '\n')
        .append(run);
    return identity;
}

namespace {

// The action of the records that begin an instance's run again (by the
// definition it has, or by a new one).
constexpr std::string_view kRerunAction = "Rerun flow instance";

// Takes back what the records of the instance of the key, and of its
// sub-flows and jobs, added to the counts so far.
void forgetRunsOf(std::string_view key, std::unordered_map<std::string, int>& written,
                  std::map<std::string, std::vector<std::string>, std::less<>>& counted) {
    const auto forget = [&](auto it) {
        for (const std::string& identity : it->second) {
            auto found = written.find(identity);
            if (found != written.end() && --found->second <= 0) {
                written.erase(found);
            }
        }
        return counted.erase(it);
    };
    auto own = counted.find(key);
    if (own != counted.end()) {
        (void)forget(own);
    }
    const std::string inside = std::string(key) + ":";
    for (auto it = counted.lower_bound(inside);
         it != counted.end() && it->first.compare(0, inside.size(), inside) == 0;) {
        it = forget(it);
    }
}

}  // namespace

void WKHistoryLog::beginReplay(int64_t since) {
    static const char* const kFn = "WKHistoryLog::beginReplay()";
    std::unordered_map<std::string, int> written;
    // The identities counted in written, by the key of their records.
    std::map<std::string, std::vector<std::string>, std::less<>> counted;
    std::vector<std::pair<std::string, int64_t>> runs;
    size_t count = 0;
    bool read = false;
    // The flow and job records of the whole current file: the follower may
    // read the steps of a run again from before the event log began.
    // The start time changes with the file, on the appending thread under the
    // lock; the files themselves are read without it.
    int64_t from = since;
    {
        MutexGuard guard(m_mutex);
        from = std::min<int64_t>(since, m_currentStartTime);
    }
    try {
        ValidRange range = _getValidRange(from, false, false);
        for (int number : range.index.numbers) {
            if (number < range.first) {
                continue;
            }
            (void)_readLogFile(
                _getFileName(range.index.lowestInHistory, number), from, INT64_MAX,
                [&](const WKHistoryRecord::LineFields& fields) {
                    std::string identity = _replayIdentity(fields.category, fields.key,
                                                           fields.action, fields.actionData);
                    if (identity.empty()) {
                        return false;
                    }
                    ++count;
                    if (fields.category == WKHistoryRecord::FLOW &&
                        fields.action.substr(0, kRerunAction.size()) == kRerunAction) {
                        // What the instance wrote before its rerun
                        // is of a run the replay does not make
                        // again: the rerun's own records, which
                        // share its identities, are news.
                        forgetRunsOf(fields.key, written, counted);
                    }
                    if (!_namesRun(identity) && fields.time >= since) {
                        ++written[identity];
                        counted[std::string(fields.key)].push_back(identity);
                    }
                    // Any job record may be a step's that is read
                    // again; flow records are of no step.
                    if (fields.category == WKHistoryRecord::JOB) {
                        runs.emplace_back(std::move(identity), fields.time);
                    }
                    return false;
                });
        }
        read = true;
    } catch (const WKException& e) {
        // Without them a restart may write a record twice; it loses none.
        e.log();
        logMessage(kSource, 4, "%s: the records written before the restart cannot be read", kFn);
    }
    logMessage(kSource, 7, "%s: %zu records written since %lld", kFn, count,
               static_cast<long long>(since));
    MutexGuard guard(m_mutex);
    m_written.swap(written);
    // The lines stand for steps not known yet: the steps read again claim
    // them.
    m_runLines.clear();
    m_runOrder.clear();
    m_replaying = true;
    for (const auto& [identity, time] : runs) {
        _rememberRun(identity, RunLine{time, 0});
    }
    // Files that could not be read are not read again for every step.
    m_runsFrom = read ? from : INT64_MIN;
}

bool WKHistoryLog::_namesRun(std::string_view identity) {
    const std::string_view run = identity.substr(identity.rfind('\n') + 1);
    return !run.empty() && run != "0";
}

void WKHistoryLog::endReplay() {
    MutexGuard guard(m_mutex);
    m_replaying = false;
    m_written.clear();
    m_runsFrom = INT64_MIN;
    // What is read again from here on is read again soon after it came:
    // the latest lines serve.
    while (m_runOrder.size() > kMostRuns) {
        _forgetOldestRun();
    }
    logMessage(kSource, 7, "WKHistoryLog::endReplay(): the records of the restart are written");
}

bool WKHistoryLog::_writtenBefore(const WKHistoryRecord& record) {
    if (record.getCategory() != WKHistoryRecord::FLOW &&
        record.getCategory() != WKHistoryRecord::JOB) {
        return false;
    }
    const std::string identity = _replayIdentity(record.getCategory(), record.getKey(),
                                                 record.getAction(), record.getActionData());
    const int64_t step = record.getStepTime();
    if (step > 0) {
        // A record of a step of a job's run is written once, however often
        // the step's events are read: replayed from the event log, and read
        // again by the follower from where its saved position lagged, during
        // the restart and after it.
        if (!_runWrittenBefore(identity, step, std::max(step, record.getTime()))) {
            return false;
        }
    } else if (_namesRun(identity)) {
        // Of a batch job's run but of no known step: nothing tells it from
        // another of the run.
        return false;
    } else {
        if (!m_replaying) {
            return false;
        }
        auto found = m_written.find(identity);
        if (found == m_written.end()) {
            return false;
        }
        if (--found->second == 0) {
            m_written.erase(found);
        }
    }
    logMessage(kSource, 7, "WKHistoryLog::logHistory(): <%s> <%s> was written before",
               record.getKey().c_str(), record.getAction().c_str());
    return true;
}

bool WKHistoryLog::_runWrittenBefore(const std::string& identity, int64_t step, int64_t written) {
    _readRunsBack(step);
    auto found = m_runLines.find(identity);
    if (found != m_runLines.end()) {
        std::vector<RunLine>& lines = found->second;
        for (const RunLine& line : lines) {
            if (line.step == step) {
                return true;
            }
        }
        for (RunLine& line : lines) {
            if (line.step == 0 && line.written >= step) {
                line.step = step;
                return true;
            }
        }
    }
    _rememberRun(identity, RunLine{written, step});
    return false;
}

void WKHistoryLog::_rememberRun(const std::string& identity, RunLine line) {
    m_runLines[identity].push_back(line);
    m_runOrder.push_back(identity);
    // While a restart replays, a step of any time since the lines read back
    // may come again: none is let go before the replay ends.
    if (!m_replaying && m_runOrder.size() > kMostRuns) {
        _forgetOldestRun();
    }
}

void WKHistoryLog::_forgetOldestRun() {
    // Lines come in order: the oldest of all is the oldest of its identity.
    auto oldest = m_runLines.find(m_runOrder.front());
    if (oldest != m_runLines.end()) {
        oldest->second.erase(oldest->second.begin());
        if (oldest->second.empty()) {
            m_runLines.erase(oldest);
        }
    }
    m_runOrder.pop_front();
}

void WKHistoryLog::_readRunsBack(int64_t step) {
    static const char* const kFn = "WKHistoryLog::_readRunsBack()";
    if (!m_replaying || step >= m_runsFrom) {
        return;
    }
    // A step older than every line read back: its record, if it was written,
    // stands at or after the step, in the file the step falls in or a later
    // one. The lines from that file's start up to those already held are
    // read once, so an older step after it reads no file again.
    std::vector<std::pair<std::string, int64_t>> older;
    int64_t from = step;
    try {
        ValidRange range = _getValidRange(step, false, false);
        bool first = true;
        for (int number : range.index.numbers) {
            if (number < range.first) {
                continue;
            }
            const std::string path = _getFileName(range.index.lowestInHistory, number);
            if (first) {
                first = false;
                from = std::min(from, _getLogFileTime(range.index.lowestInHistory, number, false));
            }
            // Lines stand in time order but for a few stamped at a step
            // ahead of this host's clock: a minute past those held ends it.
            const bool passed =
                _readLogFile(path, from, INT64_MAX, [&](const WKHistoryRecord::LineFields& fields) {
                    if (fields.time >= m_runsFrom) {
                        return fields.time > m_runsFrom + 60;
                    }
                    if (fields.category == WKHistoryRecord::JOB) {
                        older.emplace_back(_replayIdentity(fields.category, fields.key,
                                                           fields.action, fields.actionData),
                                           fields.time);
                    }
                    return false;
                });
            if (passed) {
                break;
            }
        }
    } catch (const WKException& e) {
        e.log();
        logMessage(kSource, 4, "%s: the records before %lld cannot be read", kFn,
                   static_cast<long long>(m_runsFrom));
        m_runsFrom = INT64_MIN;
        return;
    }
    logMessage(kSource, 7, "%s: %zu job records written from %lld to %lld", kFn, older.size(),
               static_cast<long long>(from), static_cast<long long>(m_runsFrom));
    // Older than every line held: each goes before those of its identity.
    for (auto it = older.rbegin(); it != older.rend(); ++it) {
        std::vector<RunLine>& lines = m_runLines[it->first];
        lines.insert(lines.begin(), RunLine{it->second, 0});
        m_runOrder.push_front(it->first);
    }
    m_runsFrom = from;
}

void WKHistoryLog::initServerAddress() {
    static const char* const kFn = "WKHistoryLog::initServerAddress";
    std::string work;
    if (!WKSettings::QN_WORK_DIR.read(work) || work.empty()) {
        WKI18NMsg msg(26112, 3);
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        throw WKCommonException(3, 3);
    }
    std::string port;
    if (!WKSettings::QN_PORT.readText(port)) {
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
    Descriptor fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        logCatalogue(kFn, 3, 26021, path);
        return;
    }
    bool written = writeAll(fd.get(), address);
    int error = errno;
    bool closed = fd.close();
    if (!closed && written) {
        error = errno;
    }
    if (!written || !closed) {
        std::string reason = strerror(error);
        errno = error;
        logCatalogue(kFn, 3, 26176, path, &reason);
        (void)unlink(temporary.c_str());
        return;
    }
    if (WKFile::renameFile(temporary, path, false) != 0) {
        std::string reason = strerror(errno);
        logCatalogue(kFn, 3, 26176, path, &reason);
        (void)unlink(temporary.c_str());
    }
}
