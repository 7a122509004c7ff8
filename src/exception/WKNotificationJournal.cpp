/*
 * Keeps undelivered notifications as text lines: "T n" with tab-separated fields when one is
 * taken, "S n" when its delivery begins, "D n" when it is over. The constructor replays these
 * lines into m_pending, the text a rewrite must keep, and m_leftOver, the parsed entries to hand
 * back. After that, add, started and done change m_pending together with the file under m_lock,
 * through append and rewrite. m_size has to follow the file's length, because append cuts back to
 * it after a failed write.
 */
#include "exception/WKNotificationJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/WKSettings.h"
#include "common/WKStorageFiles.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"

namespace {

// A file this large around far fewer pending lines is written anew.
constexpr long kRewriteAbove = 1024 * 1024;
// With 100000 pending bytes the ratio asks for more than 800000, so the size limit decides; with
// 200000 the file must pass 1600000 bytes.
constexpr long kRewriteRatio = 8;

bool writeWhole(int fd, const std::string& text) {
    return WKUtils::b_write_fix(fd, text.data(), static_cast<int>(text.size())) >= 0;
}

bool readWhole(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // close may change errno, which the caller tests and logs.
            const int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return true;
}

// The number at the start of the text, after the line's kind and a blank;
// 0 when there is none.
uint64_t numberOf(const std::string& line, size_t& end) {
    if (line.size() < 3 || line[1] != ' ') {
        return 0;
    }
    char* stop = nullptr;
    const unsigned long long number = std::strtoull(line.c_str() + 2, &stop, 10);
    // For "T 12" followed by a tab, the number is 12 and end is 4, the index of the tab where the
    // fields begin.
    end = static_cast<size_t>(stop - line.c_str());
    return stop == line.c_str() + 2 ? 0 : static_cast<uint64_t>(number);
}

}  // namespace

WKNotificationJournal::WKNotificationJournal(const char* owner, const std::string& fileName)
    : m_owner(owner) {
    std::string workDir;
    // Either early return leaves m_path empty; add then returns 0 without touching the disk, and
    // started and done find nothing pending.
    if (!WKSettings::QN_WORK_DIR.read(workDir) || workDir.empty()) {
        return;
    }
    const std::string system = workDir + "/system";
    if (!makeStorageDirectory(system)) {
        logMessage(m_owner, 3,
                   "%s: cannot make %s: %m; what it queues is lost when the daemon stops", m_owner,
                   system.c_str());
        return;
    }
    m_path = system + "/" + fileName;
    readLeftOver();
}

WKNotificationJournal::~WKNotificationJournal() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

// A raw newline would end the line and a raw tab the field, so both are escaped. The backslash is
// doubled so that decode can tell a real one from an escape.
std::string WKNotificationJournal::encode(const std::string& field) {
    std::string coded;
    coded.reserve(field.size());
    for (char c : field) {
        switch (c) {
            case '\\':
                coded += "\\\\";
                break;
            case '\n':
                coded += "\\n";
                break;
            case '\t':
                coded += "\\t";
                break;
            case '\r':
                coded += "\\r";
                break;
            default:
                coded += c;
        }
    }
    return coded;
}

std::string WKNotificationJournal::decode(const std::string& field) {
    std::string text;
    text.reserve(field.size());
    for (size_t n = 0; n < field.size(); ++n) {
        if (field[n] != '\\' || n + 1 == field.size()) {
            text += field[n];
            continue;
        }
        const char next = field[++n];
        // A character other than n, t or r stands for itself, which is how a doubled backslash
        // becomes one again.
        text += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    }
    return text;
}

void WKNotificationJournal::readLeftOver() {
    std::string text;
    if (!readWhole(m_path, text) && errno != ENOENT) {
        logMessage(m_owner, 3, "%s: cannot read %s: %m; what it held is not taken up", m_owner,
                   m_path.c_str());
    }
    // A line is whole only with its end: a write cut short by a kill leaves
    // a part, which nothing took.
    size_t whole = 0;
    std::map<uint64_t, std::vector<std::string>> taken;
    std::map<uint64_t, bool> begun;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        const std::string line = text.substr(start, end - start);
        start = whole = end + 1;
        size_t after = 0;
        const uint64_t number = numberOf(line, after);
        if (number == 0) {
            continue;
        }
        // Delivered notifications count too, so that a new number does not meet an old S or D
        // line: after "T 7" and "D 7" m_next is 8.
        if (number >= m_next) {
            m_next = number + 1;
        }
        if (line[0] == 'D') {
            taken.erase(number);
            continue;
        }
        if (line[0] == 'S') {
            begun[number] = true;
            continue;
        }
        if (line[0] != 'T') {
            continue;
        }
        std::vector<std::string> fields;
        // For "T 3", tab, "a", tab, "b", after is 3, and each round reads from one tab to the
        // next, giving "a" and "b". A tab at the end of the line yields an empty last field, so
        // empty fields survive.
        for (size_t field = after; field < line.size() && line[field] == '\t';) {
            const size_t next = line.find('\t', field + 1);
            fields.push_back(decode(line.substr(
                field + 1, next == std::string::npos ? std::string::npos : next - field - 1)));
            field = next == std::string::npos ? line.size() : next;
        }
        taken[number] = std::move(fields);
    }
    // The map is ordered by number and so by age. Each line must be rebuilt before its fields are
    // moved into m_leftOver.
    for (auto& [number, fields] : taken) {
        std::string line = "T " + std::to_string(number);
        for (const std::string& field : fields) {
            line += "\t" + encode(field);
        }
        line += "\n";
        const bool started = begun.count(number) != 0;
        if (started) {
            line += "S " + std::to_string(number) + "\n";
        }
        m_pendingBytes += line.size();
        m_pending.emplace(number, std::move(line));
        m_leftOver.push_back({number, std::move(fields), started});
    }
    if (!m_leftOver.empty()) {
        logMessage(m_owner, 6, "%s: %zu notifications taken before the stop are delivered now",
                   m_owner, m_leftOver.size());
    }
    MutexGuard guard(m_lock);
    if (rewrite()) {
        return;
    }
    // The file as it was, without a part of a line that the next line would
    // run into.
    if (!text.empty() && truncate(m_path.c_str(), static_cast<off_t>(whole)) != 0) {
        logMessage(m_owner, 3, "%s: cannot cut %s back to its whole lines: %m", m_owner,
                   m_path.c_str());
    }
    // A later failed write is cut back to m_size, so it has to start at the end of the last whole
    // line.
    m_size = static_cast<long>(whole);
    openForAppend();
}

std::map<uint64_t, std::string>::iterator WKNotificationJournal::pendingOf(uint64_t number) {
    return number == 0 ? m_pending.end() : m_pending.find(number);
}

std::vector<WKNotificationJournal::Entry> WKNotificationJournal::takeLeftOver() {
    std::vector<Entry> leftOver;
    // The entries handed out stay in m_pending until done is called with their numbers; without
    // that the next start hands them back again.
    leftOver.swap(m_leftOver);
    return leftOver;
}

void WKNotificationJournal::openForAppend() {
    // O_APPEND puts each write at the current end, so after a cut by ftruncate the next line
    // starts there and not at the old offset.
    m_fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        logMessage(m_owner, 3, "%s: cannot open %s: %m; what it queues is lost when it stops",
                   m_owner, m_path.c_str());
    }
}

bool WKNotificationJournal::rewrite() {
    const std::string temporary = m_path + ".update";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        logMessage(m_owner, 3, "%s: cannot make %s: %m", m_owner, temporary.c_str());
        return false;
    }
    std::string text;
    text.reserve(m_pendingBytes);
    for (const auto& entry : m_pending) {
        text += entry.second;
    }
    // The bytes are forced to the disk before the rename, so that a crash does not leave the
    // file's name on incomplete content.
    bool written = writeWhole(fd, text) && fsync(fd) == 0;
    int error = errno;
    // close stands first so that it runs even when the write failed.
    written = close(fd) == 0 && written;
    if (written && renameRetrying(temporary, m_path) == 0) {
        // The old descriptor still refers to the replaced file; lines written through it would not
        // be seen by the next start.
        if (m_fd >= 0) {
            close(m_fd);
        }
        m_size = static_cast<long>(text.size());
        openForAppend();
        return m_fd >= 0;
    }
    error = written ? errno : error;
    (void)unlink(temporary.c_str());
    errno = error;
    logMessage(m_owner, 3, "%s: cannot write %s anew: %m", m_owner, m_path.c_str());
    return false;
}

bool WKNotificationJournal::append(const std::string& line) {
    // A failed open is tried again at the next append, so recording can resume while the agent
    // runs.
    if (m_fd < 0) {
        openForAppend();
        if (m_fd < 0) {
            return false;
        }
    }
    if (!writeWhole(m_fd, line)) {
        logMessage(m_owner, 3, "%s: cannot write to %s: %m", m_owner, m_path.c_str());
        // No part of the line stays in front of the next one.
        if (ftruncate(m_fd, static_cast<off_t>(m_size)) != 0) {
            logMessage(m_owner, 3, "%s: cannot cut %s back to %ld: %m", m_owner, m_path.c_str(),
                       m_size);
        }
        return false;
    }
    m_size += static_cast<long>(line.size());
    return true;
}

uint64_t WKNotificationJournal::add(const std::vector<std::string>& fields) {
    if (m_path.empty()) {
        return 0;
    }
    MutexGuard guard(m_lock);
    const uint64_t number = m_next++;
    std::string line = "T " + std::to_string(number);
    for (const std::string& field : fields) {
        line += "\t" + encode(field);
    }
    line += "\n";
    if (!append(line)) {
        logMessage(m_owner, 3, "%s: a notification is queued in memory only", m_owner);
        return 0;
    }
    m_pendingBytes += line.size();
    m_pending.emplace(number, std::move(line));
    return number;
}

void WKNotificationJournal::started(uint64_t number) {
    MutexGuard guard(m_lock);
    const auto found = pendingOf(number);
    if (found == m_pending.end()) {
        return;
    }
    const std::string line = "S " + std::to_string(number) + "\n";
    if (append(line)) {
        // Kept behind the T line in the pending text, so that a rewrite does not lose the mark.
        found->second += line;
        m_pendingBytes += line.size();
    }
}

void WKNotificationJournal::done(uint64_t number) {
    MutexGuard guard(m_lock);
    const auto found = pendingOf(number);
    if (found == m_pending.end()) {
        return;
    }
    m_pendingBytes -= found->second.size();
    // Erased before the file is touched, so that a rewrite below leaves the notification out and
    // no D line is needed.
    m_pending.erase(found);
    if (m_pending.empty()) {
        // Nothing waits: the file starts again from nothing, in place.
        if (m_fd >= 0 && ftruncate(m_fd, 0) == 0) {
            // m_next runs on; only a new start that finds the file empty counts from 1 again.
            m_size = 0;
            return;
        }
    } else if (m_size > kRewriteAbove &&
               m_size > kRewriteRatio * static_cast<long>(m_pendingBytes) && rewrite()) {
        return;
    }
    if (!append("D " + std::to_string(number) + "\n")) {
        // Left as taken: the next start delivers it once more.
        logMessage(m_owner, 4, "%s: the delivery of notification %llu is not recorded", m_owner,
                   static_cast<unsigned long long>(number));
    }
}
