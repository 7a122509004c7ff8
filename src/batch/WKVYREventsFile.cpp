#include "batch/WKVYREventsFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

#include "batch/WKVYRClusterInfoMgr.h"
#include "batchlib/events/eventRec.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "instance/WKInstanceDirectory.h"

namespace {

const char* const kSource = "WKVYREventsFile";
const char* const kLive = "vyq.events";
// What the batch system writes at the top of a rolled file ahead of the
// records it moved there: a record at offset O of the live file, whose first
// line named P, lies at O - P + 35 of rolled file 1.
const int64_t kRolledHeader = 35;

// The one record buffer of the reader: the library's parse of a line is
// copied here, and what it points to stays the library's until the next line.
eventRec* recordBuffer() {
    static eventRec buffer{};
    return &buffer;
}

std::string messageText(int number, int severity) {
    WKI18NMsg msg(number, severity);
    return msg.getText();
}

// Logs the catalogue message with the path and the system's error text (the
// errno of the failed call, kept across the catalogue's own work).
void logSystemError(int level, const char* operation, int number, const std::string& path,
                    const char* format = "%s: %s: %m") {
    int saved = errno;
    WKI18NMsg msg(number, level);
    if (!path.empty()) {
        msg << path;
    }
    std::string text = msg.getText();
    errno = saved;
    logMessage(kSource, level, format, operation, text.c_str());
}

double secondsSince(const struct timespec& start) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) +
           static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

WKVYREventsFile::WKVYREventsFile() {
    static const char* const kFn = "WKVYREventsFile::WKVYREventsFile()";
    (void)WKSettings::QN_REOPEN_VYQ_EVENTS_FILE.read(m_reopen);
    m_rollOverPoll = WKSettings::QN_VYR_ROLLOVER_POLL.value();
    m_rollOverMinWait = WKSettings::QN_VYR_ROLLOVER_MIN_WAIT.value();
    m_rollOverSettle = WKSettings::QN_VYR_ROLLOVER_SETTLE.value();
    std::string workDir;
    if (!WKSettings::QN_WORK_DIR.read(workDir) || workDir.empty()) {
        logMessage(kSource, 3, "%s: %s", kFn, messageText(26242, 3).c_str());
        return;
    }
    std::string systemDir = workDir + "/system";
    mode_t old = umask(022);
    if (mkdir(systemDir.c_str(), 0755) != 0 && errno != EEXIST) {
        logSystemError(3, kFn, 26259, systemDir);
    }
    umask(old);
    m_positionFile = systemDir + "/vyr.events";
    _getEventsDir(m_eventsDir);
}

WKVYREventsFile::~WKVYREventsFile() = default;

void WKVYREventsFile::_getEventsDir(std::string& dir) {
    static const char* const kFn = "WKVYREventsFile::_getEventsDir()";
    std::string shareDir;
    if (!WKSettings::VYQ_SHAREDIR.read(shareDir) || shareDir.empty()) {
        // Without the batch system's share folder there is no event log to
        // follow; the daemon's own working folder is never taken for it.
        logMessage(kSource, 4, "%s: %s", kFn, messageText(26255, 4).c_str());
        dir.clear();
        return;
    }
    dir = shareDir + "/" + WKVYRClusterInfoMgr::getClusterInfoMgr()->getClusterName() + "/logdir/";
    logMessage(kSource, 7, "%s: events dir %s", kFn, dir.c_str());
}

std::string WKVYREventsFile::_getFileName(int n) const {
    if (n == -1) {
        return m_eventsDir + kLive;
    }
    return m_eventsDir + kLive + "." + std::to_string(n);
}

bool WKVYREventsFile::sleepFor(int seconds) {
    if (m_sleep) {
        return m_sleep(seconds);
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return true;
}

int WKVYREventsFile::_getMaxFileNum() {
    static const char* const kFn = "WKVYREventsFile::_getMaxFileNum()";
    if (m_eventsDir.empty()) {
        return -2;
    }
    DIR* dir = opendir(m_eventsDir.c_str());
    if (dir == nullptr) {
        // Said once while it lasts: the follower looks again at every poll.
        if (!m_folderMissing) {
            logSystemError(4, kFn, 26253, m_eventsDir);
        }
        m_folderMissing = true;
        return -3;
    }
    m_folderMissing = false;
    int result = -2;
    const size_t liveLength = strlen(kLive);
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (strncmp(name, kLive, liveLength) != 0) {
            continue;
        }
        if (name[liveLength] == '\0') {
            if (result < -1) {
                result = -1;
            }
            continue;
        }
        int n = 0;
        if (name[liveLength] == '.' && sscanf(name + liveLength + 1, "%d", &n) == 1 && n > result) {
            result = n;
        }
    }
    closedir(dir);
    if (result >= -1) {
        m_noLogFile = false;
    }
    return result;
}

void WKVYREventsFile::noLogFile(const char* operation, int level) {
    // Until the batch system writes its first record the follower finds no
    // file at every poll: said once, and again only after a file was seen.
    if (!m_noLogFile) {
        logMessage(kSource, level, "%s: %s", operation, messageText(26243, level).c_str());
    }
    m_noLogFile = true;
}

int WKVYREventsFile::_getINode(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        return static_cast<int>(info.st_ino);
    }
    if (errno != ENOENT) {
        logSystemError(3, "WKVYREventsFile::_getINode()", 26252, path, "%s: %s :%m");
    }
    return -1;
}

bool WKVYREventsFile::_isRollOver() {
    if (m_eventsDir.empty()) {
        return false;
    }
    int zero = _getINode(_getFileName(0));
    int one = _getINode(_getFileName(1));
    if (zero != -1 && !_compareINode(zero, m_inodeZero)) {
        return true;
    }
    return one != -1 && !_compareINode(one, m_inodeOne);
}

int WKVYREventsFile::_waitRollOverFinish() {
    static const char* const kFn = "WKVYREventsFile::_waitRollOverFinish()";
    logMessage(kSource, 9, "%s: Entered", kFn);
    close();
    struct timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    long size = WKFile::fileSize(_getFileName(-1));
    long limit = size * 300 / 1000000;
    if (limit < m_rollOverMinWait) {
        limit = m_rollOverMinWait;
    }
    bool waiting = true;
    while (waiting && WKFile::isRegularFile(_getFileName(0))) {
        if (secondsSince(start) > static_cast<double>(limit)) {
            logMessage(kSource, 4, "%s: %s", kFn, messageText(26254, 4).c_str());
            break;
        }
        waiting = sleepFor(m_rollOverPoll);
    }
    if (waiting && m_rollOverSettle > 0) {
        (void)sleepFor(m_rollOverSettle);
    }
    logMessage(kSource, 10, "%s: rollover took %f secs", kFn, secondsSince(start));
    m_inodeZero = _getINode(_getFileName(0));
    m_inodeTmp = _getINode(m_eventsDir + kLive + ".tmp");
    m_inode = _getINode(_getFileName(-1));
    int status = 0;
    if (WKFile::isRegularFile(m_eventsDir + kLive + ".tmp")) {
        status = 1;
    } else if (WKFile::isRegularFile(_getFileName(0))) {
        status = 2;
    }
    logMessage(kSource, 9, "%s: Finished, status %d", kFn, status);
    return status;
}

int WKVYREventsFile::_numberRollOvers() {
    static const char* const kFn = "WKVYREventsFile::_numberRollOvers()";
    m_maxIndex = _getMaxFileNum();
    if (m_maxIndex == -2 || m_maxIndex == -3) {
        noLogFile(kFn, 4);
        m_maxIndex = -1;
        close();
        return 0;
    }
    if (m_maxIndex == -1) {
        logMessage(kSource, 4, "%s: %s", kFn, messageText(26248, 4).c_str());
        return 0;
    }
    if (m_inodeOne == -1) {
        logMessage(kSource, 9, "%s: vyq.events.1 did not exist, n = m_maxIndex %d", kFn,
                   m_maxIndex);
        m_inodeOne = _getINode(_getFileName(1));
        return m_maxIndex;
    }
    int found = 0;
    for (int i = 1; i <= m_maxIndex; ++i) {
        if (_compareINode(_getINode(_getFileName(i)), m_inodeOne)) {
            found = i;
            break;
        }
    }
    m_inodeOne = _getINode(_getFileName(1));
    if (found == 0) {
        WKI18NMsg msg(26249, 5);
        msg << m_maxIndex;
        logMessage(kSource, 5, "%s: %s", kFn, msg.getText().c_str());
        return m_maxIndex;
    }
    if (found == 1) {
        logMessage(kSource, 4, "%s: %s", kFn, messageText(26250, 4).c_str());
        return 1;
    }
    logMessage(kSource, 9, "%s: found match for m_inodeOne: #%d, n = %d", kFn, found, found - 1);
    return found - 1;
}

void WKVYREventsFile::_bumpUp(int n) {
    static const char* const kFn = "WKVYREventsFile::_bumpUp";
    if (n < 1) {
        return;
    }
    logMessage(kSource, 9, "%s: m_index before bumpup <%d>", kFn, m_index);
    if (m_index == -1) {
        m_index = n;
        m_offset = m_offset - m_pos + kRolledHeader;
        if (m_offset < 0) {
            m_offset = 0;
        }
    } else if (m_index == 0) {
        m_index = n;
        m_offset = 0;
    } else {
        m_index += n;
    }
    logMessage(kSource, 9, "%s: m_index after bumpup <%d>", kFn, m_index);
}

void WKVYREventsFile::_followRollOver() {
    static const char* const kFn = "WKVYREventsFile::_followRollOver()";
    if (!_isRollOver()) {
        return;
    }
    logMessage(kSource, 7, "%s: rollover detected", kFn);
    int status = _waitRollOverFinish();
    int n = _numberRollOvers();
    auto logState = [&]() {
        WKI18NMsg msg(26246, 5);
        msg << m_index << m_inodeOne << m_inode << m_inodeZero;
        logMessage(kSource, 5, "%s: %s", kFn, msg.getText().c_str());
    };
    if (status == 2) {
        ++n;
        logMessage(kSource, 4, "%s: %s", kFn, messageText(26245, 4).c_str());
        logState();
    }
    if (n <= 0) {
        logMessage(kSource, 4, "%s: %s", kFn, messageText(26247, 4).c_str());
        logState();
    } else {
        _bumpUp(n);
        logMessage(kSource, 9, "%s: bump up <%d>, open file #%d, set m_offset %" PRId64, kFn, n,
                   m_index, m_offset);
        logMessage(kSource, 9, "%s: m_index <%d> m_inodeOne <%d> m_inode <%d> m_inodeZero <%d>",
                   kFn, m_index, m_inodeOne, m_inode, m_inodeZero);
    }
    _openFileSeek();
}

void WKVYREventsFile::_openNextFile(int n) {
    static const char* const kFn = "WKVYREventsFile::_openNextFile()";
    logMessage(kSource, 8, "%s: Entered", kFn);
    close();
    int i = n;
    for (; i >= -1; --i) {
        std::string name = _getFileName(i);
        logMessage(kSource, 7, "%s: open %s", kFn, name.c_str());
        if (m_file.open(name, WKFile::READ)) {
            break;
        }
    }
    if (i < -1) {
        logSystemError(4, kFn, 26251, std::string());
        return;
    }
    logMessage(kSource, 10, "%s: opened #%d", kFn, i);
    m_index = i;
    m_offset = 0;
    m_pos = 0;
    if (i == -1) {
        std::string first;
        char mark = 0;
        long number = 0;
        if (m_file.readLine(first) && sscanf(first.c_str(), "%c%ld ", &mark, &number) == 2 &&
            mark == '#') {
            m_pos = number;
        }
        m_offset = m_pos;
        logMessage(kSource, 10, "%s: got m_pos=%" PRId64 " for vyq.events", kFn, m_pos);
        if (!m_file.seek(static_cast<long>(m_offset), SEEK_SET)) {
            logMessage(kSource, 7, "%s: fseek %" PRId64 " for vyq.events failed, reset", kFn,
                       m_offset);
            m_pos = 0;
            m_offset = 0;
            if (!m_file.seek(0, SEEK_SET)) {
                logMessage(kSource, 7, "%s: fseek %" PRId64 " for vyq.events failed, exited", kFn,
                           m_offset);
                close();
                return;
            }
        }
    }
    logMessage(kSource, 8, "%s: Finished", kFn);
}

void WKVYREventsFile::_openFileSeek() {
    static const char* const kFn = "WKVYREventsFile::_openFileSeek()";
    close();
    if (!m_file.open(_getFileName(m_index), WKFile::READ)) {
        logMessage(kSource, 7, "%s: NULL file pointer, exited to open next file", kFn);
        _openNextFile(m_index - 1);
        return;
    }

    if (!m_file.seek(static_cast<long>(m_offset), SEEK_SET)) {
        logMessage(kSource, 7, "%s: fseek failed, exited to open next file", kFn);
        _openNextFile(m_index);
    }
}

void WKVYREventsFile::_seekToEnd() {
    _openNextFile(-1);
    if (!m_file.isClosed() && m_file.seek(0, SEEK_END)) {
        m_offset = m_file.tell();
    }
}

bool WKVYREventsFile::liveFileReplaced() const {
    struct stat open {};
    struct stat named {};
    if (fstat(m_file.getDescriptor(), &open) != 0 || stat(_getFileName(-1).c_str(), &named) != 0) {
        return false;
    }
    return open.st_nlink == 0 || open.st_ino != named.st_ino || open.st_dev != named.st_dev;
}

void WKVYREventsFile::refresh() {
    static const char* const kFn = "WKVYREventsFile::refresh()";
    logMessage(kSource, 8, "%s: Entered", kFn);
    m_maxIndex = _getMaxFileNum();
    if (m_maxIndex == -2 || m_maxIndex == -3) {
        noLogFile(kFn, 6);
        m_maxIndex = -1;
        close();
        return;
    }
    logMessage(kSource, 9, "%s: max index %d", kFn, m_maxIndex);
    m_inodeTmp = -1;
    m_inodeZero = -1;
    m_inodeOne = _getINode(_getFileName(1));
    m_inode = _getINode(_getFileName(-1));
    if (m_inode == -1) {
        logMessage(kSource, 4, "%s: %s", kFn, messageText(26244, 4).c_str());
        close();
        return;
    }
    logMessage(kSource, 10, "%s: inode(vyq.events)=%d, inode(vyq.events.1)=%d", kFn, m_inode,
               m_inodeOne);
    if (WKInstanceDirectory::get().hasNoActiveInstances()) {
        logMessage(kSource, 7, "%s: no active flows, skip all events", kFn);
        _seekToEnd();
        update();
        return;
    }
    if (_isRollOver()) {
        (void)_waitRollOverFinish();
        (void)_numberRollOvers();
        logMessage(kSource, 7, "%s: rollover detected, max index %d", kFn, m_maxIndex);
    }
    logMessage(kSource, 9,
               "%s: m_index <%d> m_inodeOne <%d> m_inode <%d> m_inodeTmp <%d> m_inodeZero <%d>",
               kFn, m_index, m_inodeOne, m_inode, m_inodeTmp, m_inodeZero);
    _openNextFile(m_maxIndex);
    logMessage(kSource, 8, "%s: Finished", kFn);
}

void WKVYREventsFile::recover() {
    static const char* const kFn = "WKVYREventsFile::recover";
    logMessage(kSource, 8, "%s: Entering...", kFn);
    auto startOver = [&]() {
        logMessage(kSource, 8, "%s: Failure To Read Last Saved VYR Event Configuration...", kFn);
        logMessage(kSource, 8, "%s: Leaving...", kFn);
        refresh();
    };
    std::ifstream in(m_positionFile);
    if (m_positionFile.empty() || !in || in.peek() == std::ifstream::traits_type::eof()) {
        startOver();
        return;
    }
    try {
        // A number that cannot be read leaves its field as it was.
        long long values[7] = {m_offset,   m_index,     m_pos,     m_inode,
                               m_inodeTmp, m_inodeZero, m_inodeOne};
        for (long long& value : values) {
            long long read = 0;
            if (in >> read) {
                value = read;
            } else {
                break;
            }
        }
        in.close();
        m_offset = values[0];
        m_index = static_cast<int>(values[1]);
        m_pos = values[2];
        m_inode = static_cast<int>(values[3]);
        m_inodeTmp = static_cast<int>(values[4]);
        m_inodeZero = static_cast<int>(values[5]);
        m_inodeOne = static_cast<int>(values[6]);
        logMessage(kSource, 10,
                   "%s: m_offset<%" PRId64 ">; m_index<%d>; m_pos<%" PRId64
                   ">; m_inode<%d>; m_inodeTmp<%d>; m_inodeZero<%d>; m_inodeOne<%d>",
                   kFn, m_offset, m_index, m_pos, m_inode, m_inodeTmp, m_inodeZero, m_inodeOne);
        _followRollOver();
        long size = WKFile::fileSize(_getFileName(m_index));
        if (size < 0 || size < m_offset) {
            logMessage(kSource, 5, "%s: %s", kFn, messageText(26256, 5).c_str());
            refresh();
        }
        _openFileSeek();
        logMessage(kSource, 8, "%s: Last Saved VYR Event Configuration Read...", kFn);
        logMessage(kSource, 8, "%s: Leaving...", kFn);
    } catch (...) {
        refresh();
        logMessage(kSource, 8, "%s: Failure To Read Last Saved VYR Event Configuration...", kFn);
        logMessage(kSource, 8, "%s: Leaving...", kFn);
    }
}

eventRec* WKVYREventsFile::nextRecord() {
    static const char* const kFn = "WKVYREventsFile::nextRecord()";
    if (m_eventsDir.empty()) {
        return nullptr;
    }
    if (m_file.isClosed()) {
        refresh();
        if (m_file.isClosed()) {
            return nullptr;
        }
    }
    eventRec* record = recordBuffer();
    std::string line;
    // A rollover renames the files but leaves the one open whole and
    // readable to its end, and a position in it still converts to the
    // rolled file that took its records. So a rollover is looked for only
    // where reading leaves a file: at the end of a rolled file, and at the
    // end of the live file, where a pass of the follower ends; not before
    // every record. Reopening by name before every read needs the current
    // names each time, and looks before every read.
    bool followed = false;
    for (;;) {
        if (m_reopen) {
            _followRollOver();
            followed = true;
            if (m_file.isClosed()) {
                return nullptr;
            }
        }
        if (m_index >= 0 && m_file.eof()) {
            if (!followed) {
                _followRollOver();
                followed = true;
                if (m_file.isClosed()) {
                    return nullptr;
                }
                continue;
            }
            logMessage(kSource, 9, "%s: eof of #%d reached, open next file", kFn, m_index);
            _openNextFile(m_index - 1);
            followed = false;
            if (m_file.isClosed()) {
                return nullptr;
            }
        }
        if (m_reopen) {
            _openFileSeek();
            if (m_file.isClosed()) {
                return nullptr;
            }
        }
        memset(record, 0, sizeof *record);
        line.clear();
        bool read = m_file.readLine(line);
        // At the end of the live file a line without its line end is still
        // being written: it is taken only once it is whole, so it never reads
        // as a shorter record.
        bool whole = read && !line.empty() && line.back() == '\n';
        if (read && (whole || m_index != -1) && vyq_geteventrecbyline(line.c_str(), record) == 0) {
            logMessage(kSource, 10, "%s: got a record", kFn);
            m_offset = m_file.tell();
            return record;
        }
        if (m_index == -1 && (!whole || m_file.eof())) {
            if (!followed) {
                // The end of this file: a rollover moves the position into
                // the rolled files before the live file is judged replaced.
                // A line read in part is read again whole.
                if (read) {
                    (void)m_file.seek(static_cast<long>(m_offset), SEEK_SET);
                }
                _followRollOver();
                followed = true;
                if (m_file.isClosed()) {
                    return nullptr;
                }
                continue;
            }
            // A live file replaced without a rollover (its folder made anew,
            // say) is read from its start: the one open was removed, or the
            // name stands for another file now. The inode number alone would
            // not tell, as a new file may reuse the removed one's.
            if (liveFileReplaced()) {
                logMessage(kSource, 7, "%s: vyq.events was replaced, open it again", kFn);
                m_inode = _getINode(_getFileName(-1));
                _openNextFile(-1);
                followed = false;
                if (m_file.isClosed()) {
                    return nullptr;
                }
                continue;
            }
            logMessage(kSource, 10, "%s: end of vyq.events %" PRId64, kFn, m_offset);
            // Where the end came right after the last record the stream
            // stands at the position already. A seek to it by its number
            // reads the block before it again, at every pass of the
            // follower; one from where the stream stands reads nothing, and
            // lets the next pass read past the end found now, as both do.
            if (read || !m_file.seek(0, SEEK_CUR) ||
                static_cast<int64_t>(m_file.tell()) != m_offset) {
                (void)m_file.seek(static_cast<long>(m_offset), SEEK_SET);
            }
            return nullptr;
        }
        m_offset = m_file.tell();
        followed = false;
        if (!m_file.eof()) {
            logMessage(kSource, 9, "%s: corrupted record. m_offset %" PRId64, kFn, m_offset);
        }
    }
}

void WKVYREventsFile::update() {
    static const char* const kFn = "WKVYREventsFile::update";
    logMessage(kSource, 8, "%s: Entering...", kFn);
    std::string updateFile = m_positionFile + ".update";
    WKFile out;
    if (m_positionFile.empty() || !out.open(updateFile, WKFile::WRITE)) {
        logMessage(kSource, 3, "%s: %s", kFn, messageText(26257, 3).c_str());
        throw WKStorageException(6003, 3) << updateFile;
    }
    char text[4096];
    snprintf(text, sizeof text, "%" PRId64 "\n%d\n%" PRId64 "\n%d\n%d\n%d\n%d\n", m_offset, m_index,
             m_pos, m_inode, m_inodeTmp, m_inodeZero, m_inodeOne);
    logMessage(kSource, 10, "%s: uData = %s", kFn, text);
    if (!out.writeString(text) || !out.flush()) {
        logMessage(kSource, 7, "%s: Failure To Save VYR Event Configuration, Leaving...", kFn);
        (void)out.close();
        throw WKStorageException(6003, 3) << updateFile;
    }
    if (!out.close()) {
        logMessage(kSource, 7, "%s: Failure To Close VYR Event Configuration file, Leaving...",
                   kFn);
        throw WKStorageException(6085, 3) << updateFile;
    }
    if (WKFile::renameFile(updateFile, m_positionFile, false) != 0) {
        logSystemError(3, kFn, 26258, updateFile);
        throw WKStorageException(6003, 3) << updateFile;
    }
    logMessage(kSource, 8, "%s: Saved VYR Event Configuration, Leaving...", kFn);
}
