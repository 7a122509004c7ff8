// Stand-in command for script alarms: does what its arguments say, in order.
//   print=<text>     prints the text and a newline
//   mark=<file>      creates the file, holding the arguments one per line
//   line=<text>      the line the append= that follow write (empty otherwise)
//   append=<file>    appends that line and a newline to the file, made when
//                    missing: a test counts the runs of an alarm by it
//   child=<file>     starts a child that sleeps as long as the sleep= that
//                    follows, and writes the child's process id to the file
//   sleep=<seconds>  sleeps (beside the child, when there is one)
//   wait=<file>      waits until the file exists (five minutes at most): a
//                    test holds a command running for as long as it needs
//   exit=<n>         the exit status (0 otherwise), taken at the end
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Under a temporary name first: a probe killed while it writes leaves no
// half-written file for its test to read.
bool writeText(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    FILE* out = fopen(part.c_str(), "w");
    if (out == nullptr) {
        return false;
    }
    fputs(text.c_str(), out);
    return fclose(out) == 0 && rename(part.c_str(), path.c_str()) == 0;
}

// One write of the whole line: runs side by side never mix their lines.
bool appendLine(const std::string& path, const std::string& line) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const std::string text = line + "\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

int sleepSecondsAfter(int from, int argc, char** argv) {
    for (int i = from; i < argc; ++i) {
        if (strncmp(argv[i], "sleep=", 6) == 0) {
            return atoi(argv[i] + 6);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    std::string line;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value = arg.substr(arg.find('=') + 1);
        if (arg.rfind("print=", 0) == 0) {
            printf("%s\n", value.c_str());
            fflush(stdout);
        } else if (arg.rfind("mark=", 0) == 0) {
            std::string lines;
            for (int j = 0; j < argc; ++j) {
                lines += std::string(argv[j]) + "\n";
            }
            if (!writeText(value, lines)) {
                perror("alarm-probe");
                return 70;
            }
        } else if (arg.rfind("line=", 0) == 0) {
            line = value;
        } else if (arg.rfind("append=", 0) == 0) {
            if (!appendLine(value, line)) {
                perror("alarm-probe");
                return 72;
            }
        } else if (arg.rfind("child=", 0) == 0) {
            int seconds = sleepSecondsAfter(i + 1, argc, argv);
            pid_t child = fork();
            if (child == 0) {
                sleep(static_cast<unsigned>(seconds));
                _exit(0);
            }
            if (child < 0 || !writeText(value, std::to_string(child) + "\n")) {
                perror("alarm-probe");
                return 71;
            }
        } else if (arg.rfind("sleep=", 0) == 0) {
            sleep(static_cast<unsigned>(atoi(value.c_str())));
        } else if (arg.rfind("wait=", 0) == 0) {
            for (int tenths = 0; tenths < 3000 && access(value.c_str(), F_OK) != 0; ++tenths) {
                usleep(100000);
            }
        } else if (arg.rfind("exit=", 0) == 0) {
            status = atoi(value.c_str());
        }
    }
    return status;
}
