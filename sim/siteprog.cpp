// Stand-in for the site's own programs of the server directory (esub, mesub,
// eexec, egroup): tests link those names to it. It records how it was run,
// copies its standard input when asked, prints what it is told and exits with
// the code it is told.
//   WK_SIM_SITE_RECORD  a file that gets one line per run: the program's name,
//                       its arguments, its user and group ids, its
//                       supplementary groups and the descriptors above 2 it
//                       found open.
//   WK_SIM_SITE_STDIN   a file that receives everything read from standard input.
//   WK_SIM_SITE_PRINT   a text to print on standard output.
//   WK_SIM_SITE_BYTES   a number of "x" bytes to print after that text.
//   WK_SIM_SITE_EXIT    the exit code (0 by default).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "StandInIO.h"

int main(int argc, char** argv) {
    std::string name = argv[0];
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    std::string line = name + " args=";
    for (int i = 1; i < argc; ++i) {
        line += (i > 1 ? "," : "") + std::string(argv[i]);
    }
    line += " uid=" + std::to_string(getuid()) + " gid=" + std::to_string(getgid()) + " groups=";
    gid_t groups[256];
    int count = getgroups(256, groups);
    for (int i = 0; i < count; ++i) {
        line += (i > 0 ? "," : "") + std::to_string(groups[i]);
    }
    line += " fds=";
    for (int fd = 3; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0) {
            line += std::to_string(fd) + ",";
        }
    }
    const std::string stdinCopy = standin::env("WK_SIM_SITE_STDIN");
    if (!stdinCopy.empty()) {
        int fd = open(stdinCopy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        char buffer[4096];
        ssize_t got;
        while ((got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
            if (fd >= 0 && write(fd, buffer, static_cast<size_t>(got)) != got) {
                break;
            }
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    standin::record("WK_SIM_SITE_RECORD", line);
    std::string out = standin::env("WK_SIM_SITE_PRINT");
    out.append(static_cast<size_t>(atol(standin::env("WK_SIM_SITE_BYTES", "0").c_str())), 'x');
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return atoi(standin::env("WK_SIM_SITE_EXIT", "0").c_str());
}
