// vqsub of the stand-in batch system: its options, then the job taken and
// its runners started (Runner.h) with the command run by /bin/sh -c as the
// caller.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Depend.h"
#include "JobTable.h"
#include "Records.h"
#include "Runner.h"
#include "SimLog.h"

namespace vysim {

namespace {

const char* const kProgram = "vqsub";

struct Submission {
    SubmitInfo info;
    std::string jobName;
    std::string queue = kDefaultQueue;
    long beginTime = 0;
    std::vector<int> elements;  // empty for a job that is no array
    std::set<int> successCodes;
};

// The options a submission takes; those with a value take it glued to the
// option or as the next argument. Longer names are tried first.
struct OptionRule {
    const char* name;
    bool value;
};
const OptionRule kOptions[] = {
    {"app", true}, {"sla", true}, {"cwd", true}, {"fid", true}, {"sp", true}, {"J", true},
    {"R", true},   {"f", true},   {"q", true},   {"i", true},   {"o", true},  {"e", true},
    {"m", true},   {"n", true},   {"b", true},   {"t", true},   {"u", true},  {"E", true},
    {"c", true},   {"W", true},   {"F", true},   {"M", true},   {"D", true},  {"S", true},
    {"C", true},   {"L", true},   {"P", true},   {"G", true},   {"w", true},  {"H", false},
    {"x", false},  {"r", false},  {"B", false},  {"N", false},  {"k", true},
};

int usage(const char* why) {
    fprintf(stderr, "%s: %s\nUsage: vqsub [options] command [arguments]\n", kProgram, why);
    return 255;
}

// A time of the form [[[YY:]MM:]DD:]hh:mm, the next one from now.
bool parseTime(const std::string& text, long& out) {
    std::vector<int> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ':')) {
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
            part.size() > 4) {
            return false;
        }
        parts.push_back(atoi(part.c_str()));
    }
    if (parts.size() < 2 || parts.size() > 5) {
        return false;
    }
    time_t now = time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    size_t n = parts.size();
    int minute = parts[n - 1];
    int hour = parts[n - 2];
    if (minute > 59 || hour > 23) {
        return false;
    }
    t.tm_sec = 0;
    t.tm_min = minute;
    t.tm_hour = hour;
    if (n >= 3) {
        if (parts[n - 3] < 1 || parts[n - 3] > 31) {
            return false;
        }
        t.tm_mday = parts[n - 3];
    }
    if (n >= 4) {
        if (parts[n - 4] < 1 || parts[n - 4] > 12) {
            return false;
        }
        t.tm_mon = parts[n - 4] - 1;
    }
    if (n == 5) {
        t.tm_year = (parts[0] < 100 ? 2000 + parts[0] : parts[0]) - 1900;
    }
    t.tm_isdst = -1;
    time_t when = mktime(&t);
    // A time without the field above it that has passed means the next one.
    for (int tries = 0; when < now && n < 5 && tries < 2; ++tries) {
        if (n == 2) {
            t.tm_mday += 1;
        } else if (n == 3) {
            t.tm_mon += 1;
        } else {
            t.tm_year += 1;
        }
        t.tm_isdst = -1;
        when = mktime(&t);
    }
    if (when == static_cast<time_t>(-1)) {
        return false;
    }
    out = static_cast<long>(when);
    return true;
}

std::string userName(uid_t uid) {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name[0] != '\0') {
        return found->pw_name;
    }
    return std::to_string(uid);
}

std::string currentDir() {
    std::vector<char> buffer(PATH_MAX);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) {
        return "/";
    }
    return buffer.data();
}

int parseArgs(int argc, char** argv, Submission& s) {
    int i = 1;
    for (; i < argc; ++i) {
        const char* arg = argv[i];
        if (strcmp(arg, "--") == 0) {
            ++i;
            break;
        }
        if (arg[0] != '-' || arg[1] == '\0') {
            break;
        }
        const OptionRule* rule = nullptr;
        for (const OptionRule& candidate : kOptions) {
            size_t n = strlen(candidate.name);
            if (strncmp(arg + 1, candidate.name, n) == 0 &&
                (candidate.value || arg[1 + n] == '\0')) {
                rule = &candidate;
                break;
            }
        }
        if (rule == nullptr) {
            return usage((std::string("illegal option -- ") + (arg + 1)).c_str());
        }
        std::string value;
        if (rule->value) {
            const char* glued = arg + 1 + strlen(rule->name);
            if (*glued != '\0') {
                value = glued;
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return usage((std::string("option requires an argument -- ") + rule->name).c_str());
            }
        }
        std::string name = rule->name;
        SubmitInfo& info = s.info;
        if (name == "J") {
            s.jobName = value;
            info.named = true;
        } else if (name == "q") {
            s.queue = value;
        } else if (name == "cwd") {
            info.cwd = value;
        } else if (name == "i") {
            info.inFile = value;
        } else if (name == "o") {
            info.outFile = value;
        } else if (name == "e") {
            info.errFile = value;
        } else if (name == "b") {
            if (!parseTime(value, s.beginTime)) {
                return usage(("bad begin time: " + value).c_str());
            }
        } else if (name == "t") {
            if (!parseTime(value, info.termTime)) {
                return usage(("bad termination time: " + value).c_str());
            }
        } else if (name == "w") {
            std::string error;
            if (!checkCondition(value, error)) {
                fprintf(stderr, "%s: Dependency condition syntax error: %s\n", kProgram,
                        error.c_str());
                return 255;
            }
            info.depend = value;
        } else if (name == "fid") {
            info.flowId = value;
        } else if (name == "R") {
            info.resReq = value;
        } else if (name == "P") {
            info.projectName = value;
        } else if (name == "u") {
            info.mailUser = value;
        } else if (name == "L") {
            info.loginShell = value;
        } else if (name == "G") {
            info.userGroup = value;
        } else if (name == "app") {
            info.app = value;
        } else if (name == "sla") {
            info.sla = value;
        } else if (name == "E") {
            info.preExec = value;
        } else if (name == "m") {
            info.askedHost = value;
        } else if (name == "H") {
            info.hold = true;
        } else if (name == "k") {
            // "folder [period]": the folder, and the period in minutes.
            std::istringstream words(value);
            words >> info.chkpntDir >> info.chkpntPeriod;
            if (info.chkpntDir.empty()) {
                return usage("bad checkpoint folder");
            }
        }
        // The other options are taken and have no effect on this one host.
    }
    if (i >= argc) {
        return usage("no command is given");
    }
    std::string command;
    for (; i < argc; ++i) {
        command += (command.empty() ? "" : " ") + std::string(argv[i]);
    }
    s.info.command = command;
    return 0;
}

std::set<int> successCodes() {
    const char* text = getenv("VYQ_SUCCESS_EXIT_VALUES");
    return parseSuccessCodes(text != nullptr ? text : "");
}

}  // namespace

int vqsubMain(const SimConf& conf, int argc, char** argv) {
    Submission s;
    if (int rc = parseArgs(argc, argv, s); rc != 0) {
        return rc;
    }
    if (!isQueue(s.queue)) {
        fprintf(stderr, "%s: No such queue. Job not submitted.\n", s.queue.c_str());
        return 255;
    }
    std::string error;
    if (!parseElements(s.jobName, s.elements, error)) {
        fprintf(stderr, "%s. Job not submitted.\n", error.c_str());
        return 255;
    }
    if (s.info.cwd.empty()) {
        s.info.cwd = currentDir();
    }
    s.info.fromHost = localHost();
    s.successCodes = successCodes();
    JobEntry base;
    base.uid = getuid();
    base.user = userName(base.uid);
    base.name = s.jobName;
    base.queue = s.queue;
    base.submitTime = time(nullptr);
    base.beginTime = s.beginTime;
    base.depend = s.info.depend;
    base.state = s.info.hold ? kPsusp : kPend;
    std::vector<int> indexes = s.elements.empty() ? std::vector<int>{0} : s.elements;

    JobLaunch launch;
    launch.info = s.info;
    launch.successCodes = s.successCodes;
    base.id = submitJob(conf, base, indexes, launch, error);
    if (base.id < 0) {
        if (!error.empty()) {
            fprintf(stderr, "%s\n", error.c_str());
        }
        return 255;
    }
    printf("Job <%d> is submitted to queue <%s>.\n", base.id, base.queue.c_str());
    return 0;
}

}  // namespace vysim
