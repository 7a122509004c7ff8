// Stand-in for the remote shell that data staging runs (ssh by default):
// drops the options and the host name and runs the command on this host, the
// words after the host joined by blanks as a remote shell joins them, through
// /bin/sh from an argument vector. Exit status 255 when no command is given
// or the shell cannot start.
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Options of the remote shell that take the next word as their value.
bool takesValue(const char* option) {
    return option[1] != '\0' && option[2] == '\0' && strchr("bcDEeFIiJLlmOopQRSWw", option[1]);
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        i += takesValue(argv[i]) ? 2 : 1;
    }
    ++i;  // the host
    if (i >= argc) {
        return 255;
    }
    std::string command = argv[i];
    for (++i; i < argc; ++i) {
        command += std::string(" ") + argv[i];
    }
    char* const args[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), &command[0], nullptr};
    execv("/bin/sh", args);
    return 255;
}
