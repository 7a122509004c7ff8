#include "SimLog.h"

#include "batchlib/events/recordLine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace vysim {

StateLock::StateLock(const SimConf& conf) {
    // Only the cluster's own account (the master's, root for every user's
    // jobs) writes its state, and so only it locks.
    m_fd = open(conf.lockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        fprintf(stderr, "cannot open %s: %s\n", conf.lockFile().c_str(), strerror(errno));
        return;
    }
    while (flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            fprintf(stderr, "cannot lock %s: %s\n", conf.lockFile().c_str(), strerror(errno));
            close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

StateLock::~StateLock() {
    if (m_fd >= 0) {
        // Explicitly: a child forked under the lock shares the descriptor.
        flock(m_fd, LOCK_UN);
        close(m_fd);
    }
}

namespace {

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

}  // namespace

std::string recordLine(const eventRec& rec) {
    char* line = eventRecordLine_(&rec);
    std::string text = line != nullptr ? line : "";
    free(line);
    return text;
}

std::string liveHeader() {
    // The number counts its own line: "#" and ten digits and the line end.
    char line[16];
    snprintf(line, sizeof line, "#%010d\n", 12);
    return line;
}

std::string rolledHeader(long when) {
    // "#" and the time of the roll, padded to the length readers expect.
    char line[40];
    snprintf(line, sizeof line, "#%-33.33s\n", std::to_string(when).c_str());
    return line;
}

bool replaceFile(const std::string& path, const std::string& content) {
    std::string temp = path + ".new." + std::to_string(getpid());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = writeAll(fd, content);
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

bool replaceBySpare(const SimConf& conf, const std::string& path, const std::string& spareName,
                    const std::string& content) {
    // The spare is the copy the last write put aside: written over and
    // traded with the file in place in one step, a write makes no inode and
    // frees none once a name has been written twice. In a table of
    // thousands of entries, making and freeing an inode at every write had
    // the file system's allocator step past every one freed in the last
    // minutes, under the lock every submission, start and end waits for.
    const std::string spare = conf.sparesDir() + "/" + spareName;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    int fd = open(spare.c_str(), flags, 0644);
    if (fd < 0 && errno == ENOENT && mkdir(conf.sparesDir().c_str(), 0755) == 0) {
        fd = open(spare.c_str(), flags, 0644);
    }
    if (fd < 0) {
        return replaceFile(path, content);
    }
    bool ok = writeAll(fd, content) && ftruncate(fd, static_cast<off_t>(content.size())) == 0;
    ok = close(fd) == 0 && ok;
    if (ok && renameat2(AT_FDCWD, spare.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    // The first write of a name, or a file system that cannot trade two
    // names: the spare takes the name, and the next write makes a new one.
    if (!ok || rename(spare.c_str(), path.c_str()) != 0) {
        unlink(spare.c_str());
        return false;
    }
    return true;
}

bool appendRecord(const SimConf& conf, const eventRec& rec) {
    std::string line = recordLine(rec);
    if (line.empty()) {
        fprintf(stderr, "cannot write a %s record\n", eventTypeName_(rec.type));
        return false;
    }
    const std::string path = conf.eventsFile();
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // A new live file starts with its header, put in place whole.
        if (!replaceFile(path, liveHeader())) {
            fprintf(stderr, "cannot create %s: %s\n", path.c_str(), strerror(errno));
            return false;
        }
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    if (fd < 0) {
        fprintf(stderr, "cannot open %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, line);
    if (!ok) {
        fprintf(stderr, "cannot write %s: %s\n", path.c_str(), strerror(errno));
    }
    close(fd);
    return ok;
}

int nextJobId(const SimConf& conf) {
    long last = 0;
    std::ifstream in(conf.counterFile());
    if (in && !(in >> last)) {
        fprintf(stderr, "the job id counter %s is damaged\n", conf.counterFile().c_str());
        return -1;
    }
    // Ids stay positive and fit the records' int; past the top they start over.
    long next = last >= 0 && last < 0x7ffffff0 ? last + 1 : 1;
    in.close();
    if (!replaceBySpare(conf, conf.counterFile(), "jobid", std::to_string(next) + "\n")) {
        fprintf(stderr, "cannot write %s: %s\n", conf.counterFile().c_str(), strerror(errno));
        return -1;
    }
    return static_cast<int>(next);
}

}  // namespace vysim
