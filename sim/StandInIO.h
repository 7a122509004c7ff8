// What the stand-in companion programs share: their settings from the
// environment, a record file of what they were asked, and the reading of a
// request line and its counted block of bytes from standard input.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Standard input read a block at a time: a request line and its counted block
// usually come in one read, and byte-wise reads would make the stand-in, not
// the daemon, the slow end of every exchange. What a read brings beyond the
// line stays here for the block or the next request.
struct InputBuffer {
    char data[4096];
    size_t begin = 0;
    size_t end = 0;

    // False at the end of the input (or on an error).
    bool fill() {
        begin = 0;
        end = 0;
        ssize_t n;
        do {
            n = read(STDIN_FILENO, data, sizeof data);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            return false;
        }
        end = static_cast<size_t>(n);
        return true;
    }
};

inline InputBuffer& input() {
    static InputBuffer buffer;
    return buffer;
}

// Reads one line, without its line feed. False at the end of the input.
inline bool readLine(std::string& line) {
    line.clear();
    InputBuffer& in = input();
    for (;;) {
        if (in.begin == in.end && !in.fill()) {
            return false;
        }
        const char* from = in.data + in.begin;
        const void* feed = memchr(from, '\n', in.end - in.begin);
        if (feed != nullptr) {
            const size_t length = static_cast<size_t>(static_cast<const char*>(feed) - from);
            line.append(from, length);
            in.begin += length + 1;
            return true;
        }
        line.append(from, in.end - in.begin);
        in.begin = in.end;
    }
}

// Reads exactly count bytes. False when the input ends before.
inline bool readBytes(std::string& bytes, long count) {
    bytes.clear();
    InputBuffer& in = input();
    while (static_cast<long>(bytes.size()) < count) {
        if (in.begin == in.end && !in.fill()) {
            return false;
        }
        const size_t want = static_cast<size_t>(count) - bytes.size();
        const size_t take = std::min(want, in.end - in.begin);
        bytes.append(in.data + in.begin, take);
        in.begin += take;
    }
    return true;
}

}  // namespace standin
