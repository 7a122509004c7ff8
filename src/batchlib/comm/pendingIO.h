#pragma once
// MERGE-PENDING: stands for the comm layer's timed I/O until it is merged.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

inline int b_write_fix(int fd, const char* data, int length) {
    int done = 0;
    while (done < length) {
        ssize_t n = write(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return done > 0 ? done : -1;
        }
        done += static_cast<int>(n);
    }
    return done;
}
inline int b_read_fix(int fd, char* data, int length) {
    int done = 0;
    while (done < length) {
        ssize_t n = read(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return -1;
        }
        done += static_cast<int>(n);
    }
    return done;
}
