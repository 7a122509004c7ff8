// Stand-in for the site's mesub: the one program the submission client
// starts, which runs the site's submission programs of its own folder.
//   VYQ_SWITCH=Y        an eswitch run: "eswitch"
//   VYQ_SUB_POST=Y      an epsub run: "epsub"
//   otherwise           an esub run: "esub", then "esub.<method>" for each
//                       method of VYQ_ESUB_METHOD and VYQ_SUB_ADDITIONAL, its
//                       comma-separated arguments as the program's arguments
// A missing program is passed over. The programs share mesub's standard
// output and environment; the first that exits with VYQ_SUB_ABORT_VALUE (or
// dies) ends mesub with that value.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "StandInIO.h"

namespace {

struct Program {
    std::string name;
    std::vector<std::string> args;
};

// "a b(x,y)" as programs; a method's list of arguments runs to its ")".
void addMethods(const std::string& text, const char* prefix, std::vector<Program>* out) {
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = text.find_first_of(" \t(", at);
        Program program{prefix + text.substr(at, end == std::string::npos ? end : end - at), {}};
        at = end == std::string::npos ? text.size() : end;
        size_t open = text.find_first_not_of(" \t", at);
        if (open != std::string::npos && text[open] == '(') {
            size_t close = text.find(')', open);
            std::string list = text.substr(
                open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
            size_t from = 0;
            for (;;) {
                size_t comma = list.find(',', from);
                program.args.push_back(list.substr(
                    from, comma == std::string::npos ? std::string::npos : comma - from));
                if (comma == std::string::npos) {
                    break;
                }
                from = comma + 1;
            }
            at = close == std::string::npos ? text.size() : close + 1;
        }
        out->push_back(program);
    }
}

// The program's exit value; -1 when it died.
int run(const std::string& path, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int, char** argv) {
    std::string dir = argv[0];
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    std::vector<Program> programs;
    if (standin::env("VYQ_SWITCH") == "Y") {
        programs.push_back({"eswitch", {}});
    } else if (standin::env("VYQ_SUB_POST") == "Y") {
        programs.push_back({"epsub", {}});
    } else {
        programs.push_back({"esub", {}});
        addMethods(standin::env("VYQ_ESUB_METHOD"), "esub.", &programs);
        addMethods(standin::env("VYQ_SUB_ADDITIONAL"), "esub.", &programs);
    }
    int abortValue = atoi(standin::env("VYQ_SUB_ABORT_VALUE", "97").c_str());
    for (const Program& program : programs) {
        std::string path = dir + "/" + program.name;
        if (access(path.c_str(), X_OK) != 0) {
            continue;
        }
        int rc = run(path, program.args);
        if (rc == abortValue || rc < 0) {
            return abortValue;
        }
    }
    return 0;
}
