#include "JobTable.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "SimLog.h"

namespace vysim {

std::string JobEntry::baseName() const {
    size_t bracket = name.find('[');
    return bracket == std::string::npos ? name : name.substr(0, bracket);
}

std::string JobEntry::key() const {
    return idx == 0 ? std::to_string(id) : std::to_string(id) + "." + std::to_string(idx);
}

const char* stateWord(int state) {
    switch (state) {
        case kPend:
            return "PEND";
        case kPsusp:
            return "PSUSP";
        case kRun:
            return "RUN";
        case kUsusp:
            return "USUSP";
        case kExit:
            return "EXIT";
        case kDone:
            return "DONE";
        default:
            return "UNKWN";
    }
}

namespace {

// One field a line: line ends and backslashes inside a text are escaped.
std::string oneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[i + 1] == 'n' ? '\n' : text[i + 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The submission's texts, by the names they are kept under.
template <typename Info, typename Each>
void submitFields(Info& s, Each each) {
    each("command", s.command);
    each("cwd", s.cwd);
    each("in", s.inFile);
    each("out", s.outFile);
    each("err", s.errFile);
    each("resReq", s.resReq);
    each("project", s.projectName);
    each("flowId", s.flowId);
    each("mailUser", s.mailUser);
    each("loginShell", s.loginShell);
    each("userGroup", s.userGroup);
    each("app", s.app);
    each("sla", s.sla);
    each("preExec", s.preExec);
    each("askedHost", s.askedHost);
    each("fromHost", s.fromHost);
    each("chkpntDir", s.chkpntDir);
}

}  // namespace

bool saveEntry(const SimConf& conf, const JobEntry& e) {
    std::ostringstream out;
    out << "id=" << e.id << "\nidx=" << e.idx << "\nname=" << oneLine(e.name) << "\nuid=" << e.uid
        << "\nuser=" << oneLine(e.user) << "\nqueue=" << oneLine(e.queue) << "\nstate=" << e.state
        << "\nkill=" << (e.killRequested ? 1 : 0) << "\nsubmit=" << e.submitTime
        << "\nbegin=" << e.beginTime << "\nstart=" << e.startTime
        << "\nend=" << (e.endTime == 0 && e.ended() ? static_cast<long>(time(nullptr)) : e.endTime)
        << "\ndepend=" << oneLine(e.depend) << "\nrunner=" << e.runnerPid
        << "\nrunnerStart=" << e.runnerStart << "\npgid=" << e.pgid << "\npgidStart=" << e.pgidStart
        << "\nexit=" << e.exitStatus << "\nterm=" << e.submit.termTime
        << "\nhold=" << (e.submit.hold ? 1 : 0) << "\nnamed=" << (e.submit.named ? 1 : 0)
        << "\nchkpntPeriod=" << e.submit.chkpntPeriod << "\n";
    submitFields(e.submit, [&](const char* name, const std::string& value) {
        out << "s." << name << "=" << oneLine(value) << "\n";
    });
    return replaceBySpare(conf, conf.jobsDir() + "/" + e.key(), "job." + e.key(), out.str());
}

bool loadEntry(const SimConf& conf, const std::string& key, JobEntry& e) {
    std::ifstream in(conf.jobsDir() + "/" + key);
    if (!in) {
        return false;
    }
    e = JobEntry();
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string k = line.substr(0, eq);
        std::string v = line.substr(eq + 1);
        long n = strtol(v.c_str(), nullptr, 10);
        any = true;
        if (k == "id") {
            e.id = static_cast<int>(n);
        } else if (k == "idx") {
            e.idx = static_cast<int>(n);
        } else if (k == "name") {
            e.name = unescape(v);
        } else if (k == "uid") {
            e.uid = static_cast<uid_t>(n);
        } else if (k == "user") {
            e.user = unescape(v);
        } else if (k == "queue") {
            e.queue = unescape(v);
        } else if (k == "state") {
            e.state = static_cast<int>(n);
        } else if (k == "kill") {
            e.killRequested = n != 0;
        } else if (k == "submit") {
            e.submitTime = n;
        } else if (k == "begin") {
            e.beginTime = n;
        } else if (k == "start") {
            e.startTime = n;
        } else if (k == "end") {
            e.endTime = n;
        } else if (k == "depend") {
            e.depend = unescape(v);
            e.submit.depend = e.depend;
        } else if (k == "term") {
            e.submit.termTime = n;
        } else if (k == "hold") {
            e.submit.hold = n != 0;
        } else if (k == "named") {
            e.submit.named = n != 0;
        } else if (k == "chkpntPeriod") {
            e.submit.chkpntPeriod = n;
        } else if (k.compare(0, 2, "s.") == 0) {
            submitFields(e.submit, [&](const char* name, std::string& value) {
                if (k.compare(2, std::string::npos, name) == 0) {
                    value = unescape(v);
                }
            });
        } else if (k == "runner") {
            e.runnerPid = static_cast<pid_t>(n);
        } else if (k == "runnerStart") {
            e.runnerStart = n;
        } else if (k == "pgid") {
            e.pgid = static_cast<pid_t>(n);
        } else if (k == "pgidStart") {
            e.pgidStart = n;
        } else if (k == "exit") {
            e.exitStatus = static_cast<int>(n);
        }
    }
    return any && e.id > 0;
}

std::vector<JobEntry> allEntries(const SimConf& conf, int onlyId) {
    std::vector<JobEntry> out;
    DIR* dir = opendir(conf.jobsDir().c_str());
    if (dir == nullptr) {
        return out;
    }
    const std::string own = std::to_string(onlyId);
    while (dirent* d = readdir(dir)) {
        const char* name = d->d_name;
        // Entries are named by digits and one dot; temporary files are not.
        if (name[0] < '0' || name[0] > '9' || strstr(name, ".new.") != nullptr) {
            continue;
        }
        // The entries of one job: its id, or its id, a dot and an index.
        if (onlyId > 0 && (strncmp(name, own.c_str(), own.size()) != 0 ||
                           (name[own.size()] != '\0' && name[own.size()] != '.'))) {
            continue;
        }
        JobEntry e;
        if (loadEntry(conf, name, e)) {
            out.push_back(e);
        }
    }
    closedir(dir);
    std::sort(out.begin(), out.end(), [](const JobEntry& a, const JobEntry& b) {
        return a.id != b.id ? a.id < b.id : a.idx < b.idx;
    });
    return out;
}

long processStart(pid_t pid, bool zombieCounts) {
    if (pid <= 0) {
        return -1;
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) {
        return -1;
    }
    // The command name may hold blanks and parentheses: fields count from
    // the last ")".
    size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Field 3 (state) is the first here; the start time is field 22.
    char state = 0;
    fields >> state;
    if (state == 'X' || (state == 'Z' && !zombieCounts)) {
        return -1;
    }
    for (int i = 4; i < 22 && fields >> field; ++i) {
    }
    long start = -1;
    fields >> start;
    return start;
}

bool sameProcess(pid_t pid, long start, bool zombieCounts) {
    return pid > 0 && start >= 0 && processStart(pid, zombieCounts) == start;
}

}  // namespace vysim
