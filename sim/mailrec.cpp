// Stand-in for the local mail program (QN_MAILPROG in the tests): every run
// leaves one file in the folder $WK_SIM_MAILBOX with what it was given, so a
// test reads exactly what a real mail program would have been handed:
//
//   argc: N
//   argv[0]: ...            one line per argument
//   uid: U
//   euid: E
//   VYQ_MAILSERVER: value   or "VYQ_MAILSERVER unset"
//   stdin:
//   ...                     everything read from standard input, as it came
//
// The file is written under a temporary name and renamed, so it appears
// whole; names sort by the time each run started (runs started close together
// may sort either way). Without WK_SIM_MAILBOX
// the input is read and dropped.
//   WK_SIM_MAIL_EXIT=<n>    exit with that status (0 otherwise)
//   WK_SIM_MAIL_GATE=<file> after recording, wait until the file exists
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "StandInIO.h"

namespace {

std::string readAll(int fd) {
    std::string all;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return all;
        }
        all.append(buffer, static_cast<size_t>(n));
    }
}

bool writeFile(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const long long started = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
    std::string record = "argc: " + std::to_string(argc) + "\n";
    for (int i = 0; i < argc; ++i) {
        record += "argv[" + std::to_string(i) + "]: " + argv[i] + "\n";
    }
    record += "uid: " + std::to_string(getuid()) + "\neuid: " + std::to_string(geteuid()) + "\n";
    const char* server = getenv("VYQ_MAILSERVER");
    record += server != nullptr ? std::string("VYQ_MAILSERVER: ") + server + "\n"
                                : std::string("VYQ_MAILSERVER unset\n");
    record += "stdin:\n" + readAll(STDIN_FILENO);

    const std::string mailbox = standin::env("WK_SIM_MAILBOX");
    if (!mailbox.empty()) {
        char name[96];
        snprintf(name, sizeof name, "mail-%020lld-%d", started, static_cast<int>(getpid()));
        const std::string temporary = mailbox + "/." + name;
        if (!writeFile(temporary, record) ||
            rename(temporary.c_str(), (mailbox + "/" + name).c_str()) != 0) {
            perror("mailrec");
            return 75;
        }
    }
    const std::string gate = standin::env("WK_SIM_MAIL_GATE");
    if (!gate.empty()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (access(gate.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return atoi(standin::env("WK_SIM_MAIL_EXIT", "0").c_str());
}
