#include "common/WKFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/WKException.h"
#include "common/WKSystemSyncMgr.h"
#include "common/logMessage.h"

WKFile::~WKFile() {
    flush();
    close();
}

bool WKFile::open(const std::string& path, int mode) {
    close();
    m_path = path;
    m_mode = mode;
    const char* how = nullptr;
    switch (mode) {
        case READ:
            how = "r";
            break;
        case WRITE:
            how = "w";
            break;
        case APPEND:
            how = "a+";
            break;
        default:
            return false;
    }
    // Every descriptor the daemon keeps carries close-on-exec ("e"), so child
    // processes never inherit state files or the log.
    std::string flags = std::string(how) + "e";
    m_stream = fopen(path.c_str(), flags.c_str());
    return m_stream != nullptr;
}

bool WKFile::close() {
    if (m_stream == nullptr) {
        return true;
    }
    int rc = fclose(m_stream);
    m_stream = nullptr;
    return rc == 0;
}

bool WKFile::eof() {
    if (m_stream == nullptr) {
        return false;
    }
    return feof(m_stream) != 0 || peek() == -1;
}

int WKFile::peek() {
    int c = fgetc(m_stream);
    if (c == EOF) {
        return -1;
    }
    ungetc(c, m_stream);
    return c;
}

bool WKFile::flush() {
    return m_stream == nullptr || fflush(m_stream) == 0;
}

long WKFile::tell() {
    return m_stream == nullptr ? -1 : ftell(m_stream);
}

bool WKFile::seek(long offset, int whence) {
    return m_stream != nullptr && fseek(m_stream, offset, whence) == 0;
}

bool WKFile::readLine(std::string& line) {
    line.clear();
    char buffer[1024];
    for (;;) {
        memset(buffer, 0, sizeof buffer);
        if (fgets(buffer, sizeof buffer, m_stream) == nullptr) {
            return !line.empty();
        }
        // A piece may hold NUL bytes; take what fgets stored up to the newline.
        size_t n = strnlen(buffer, sizeof buffer - 1);
        const char* nl = static_cast<const char*>(memchr(buffer, '\n', sizeof buffer - 1));
        if (nl != nullptr && static_cast<size_t>(nl - buffer) >= n) {
            n = static_cast<size_t>(nl - buffer) + 1;
        }
        line.append(buffer, n);
        if (nl != nullptr) {
            return true;
        }
    }
}

int WKFile::read(void* buffer, int length) {
    if (buffer == nullptr || length <= 0) {
        return 0;
    }
    return static_cast<int>(fread(buffer, 1, static_cast<size_t>(length), m_stream));
}

int WKFile::write(const void* bytes, int length) {
    if (bytes == nullptr || length <= 0) {
        return 0;
    }
    return static_cast<int>(fwrite(bytes, 1, static_cast<size_t>(length), m_stream));
}

bool WKFile::writeString(const char* text) {
    if (text == nullptr) {
        return false;
    }
    std::string line(text);
    line += '\n';
    return write(line.data(), static_cast<int>(line.size())) == static_cast<int>(line.size());
}

int WKFile::renameFile(const std::string& source, const std::string& target, bool backup) {
    if (source == target) {
        return 0;
    }
    if (backup && access(target.c_str(), F_OK) == 0) {
        time_t now = time(nullptr);
        struct tm tm {};
        WKSystemSyncMgr::localtime(&now, &tm);
        char stamp[64];
        snprintf(stamp, sizeof stamp, "%d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                 tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        std::string backupPath = target + ".old." + stamp;
        int rc = renameFile(target, backupPath, false);
        WKI18NMsg msg(rc == 0 ? 26368 : 26369, 4);
        msg << source << target << backupPath;
        logMessage(__FILE__, 4, "%s: %s", "WKFile::renameFile()", msg.getText().c_str());
    }
    return rename(source.c_str(), target.c_str());
}

long WKFile::fileSize(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        WKI18NMsg msg(26252, 3);
        msg << path;
        logMessage(__FILE__, 3, "%s: %s: %m", "WKFile::fileSize()", msg.getText().c_str());
        return -1;
    }
    return static_cast<long>(st.st_size);
}

long WKFile::appendStart(const std::string& path) {
    // One look-up: a file that is there has its size from it.
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        return static_cast<long>(st.st_size);
    }
    if (errno == ENOENT) {
        return 0;
    }
    WKI18NMsg msg(26252, 3);
    msg << path;
    logMessage(__FILE__, 3, "%s: %s: %m", "WKFile::fileSize()", msg.getText().c_str());
    return -1;
}

bool WKFile::cutBack(const std::string& path, long size) {
    return truncate(path.c_str(), size) == 0 || errno == ENOENT;
}

bool WKFile::isRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool WKFile::findfiles(const std::string& pattern, std::list<std::string>& found) {
    static const char* const kFn = "WKFile::findfiles";
    logMessage(__FILE__, 8, "%s: entered", kFn);
    std::string dir;
    std::string name;
    size_t slash = pattern.rfind('/');
    if (slash == std::string::npos) {
        name = pattern;
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            return false;
        }
        dir = cwd;
    } else {
        dir = pattern.substr(0, slash + 1);
        name = pattern.substr(slash + 1);
    }
    std::string sep = (!dir.empty() && dir.back() != '/') ? "/" : "";
    logMessage(__FILE__, 8, "%s: pattern <%s> dir_path <%s>", kFn, name.c_str(), dir.c_str());
    bool wildcard = name.find_first_of("*?") != std::string::npos;

    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        int err = errno;
        logMessage(__FILE__, 8, "%s: opendir <%s> error: %m", kFn, dir.c_str());
        return err == ENOENT || err == ENOTDIR;
    }
    found.clear();
    if (wildcard) {
        // readdir is reentrant per directory stream on this C library, and each
        // call opens its own stream, which is what the reentrant read was for.
        errno = 0;
        while (struct dirent* entry = readdir(d)) {
            logMessage(__FILE__, 10, "%s: matching file <%s>", kFn, entry->d_name);
            if (fnmatch(name.c_str(), entry->d_name, 0) == 0) {
                std::string path = dir + sep + entry->d_name;
                if (isRegularFile(path)) {
                    logMessage(__FILE__, 9, "%s: foundFile %s", kFn, path.c_str());
                    found.push_back(path);
                }
            }
        }
    } else {
        std::string path = dir + sep + name;
        if (isRegularFile(path)) {
            logMessage(__FILE__, 9, "%s: foundFile %s", kFn, path.c_str());
            found.push_back(path);
        }
    }
    closedir(d);
    logMessage(__FILE__, 8, "%s: finished", kFn);
    return true;
}
