// What the stand-in companion programs share: their settings from the
// environment, a record file of what they were asked, and the reading of a
// request line and its counted block of bytes from standard input.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace standin {

inline std::string env(const char* name, const char* fallback = "") {
    const char* value = getenv(name);
    return value != nullptr ? value : fallback;
}

// Appends a line to the file named by the variable, if set. One write per
// line with O_APPEND: several programs may record at once.
inline void record(const char* variable, const std::string& line) {
    const std::string path = env(variable);
    if (path.empty()) {
        return;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) < 0) {
        perror("record");
    }
    close(fd);
}

// Reads one line byte by byte, so that nothing of the block that follows is
// taken with it. False at the end of the input.
inline bool readLine(std::string& line) {
    line.clear();
    char c = 0;
    for (;;) {
        if (read(STDIN_FILENO, &c, 1) <= 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        line += c;
    }
}

inline bool readBytes(std::string& bytes, long count) {
    bytes.assign(static_cast<size_t>(count), '\0');
    long done = 0;
    while (done < count) {
        ssize_t n = read(STDIN_FILENO, &bytes[static_cast<size_t>(done)],
                         static_cast<size_t>(count - done));
        if (n <= 0) {
            return false;
        }
        done += n;
    }
    return true;
}

}  // namespace standin
