#include "execution/WKEemCommon.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "execution/WKChildProcess.h"
#include "execution/WKEemJobInfo.h"

namespace {

const char* const kSource = "WKEemCommon";

bool isSignalName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

int WKEemCommon::killJob(pid_t pid, const std::vector<std::string>& signalNames, int pause) {
    static const char* const kFn = "WKEemCommon::killJob";
    if (pid <= 0 || signalNames.empty() || pause < 0) {
        return -1;
    }
    std::string command;
    for (size_t i = 0; i < signalNames.size(); ++i) {
        if (!isSignalName(signalNames[i])) {
            return -1;
        }
        // The minus sign addresses the whole process group.
        command += "kill -" + signalNames[i] + " -" + std::to_string(pid) + ";";
        if (i + 1 < signalNames.size() && pause > 0) {
            command += "sleep " + std::to_string(pause) + ";";
        }
    }
    logMessage(kSource, 7, "%s: killJob command string %s", kFn, command.c_str());
    // A job of another user is reached only as root; a monitor that is not
    // root keeps its own identity and reaches its own jobs.
    pid_t child =
        WKChildProcess::spawn({"/bin/sh", "-c", command}, WKChildProcess::Root::kTry, false, 127);
    if (child < 0) {
        logMessage(kSource, 7, "%s: fork failed: %m", kFn);
        return -1;
    }
    return 0;
}

bool WKEemCommon::setEemUid(const std::string& user, int mode) {
    // The switch for good keeps the user's groups only: root's own
    // supplementary groups would otherwise stay with the job.
    if (mode != 1 && geteuid() == 0 && setgroups(0, nullptr) != 0) {
        return false;
    }
    try {
        setUids(user, mode, true);
        return true;
    } catch (const WKException&) {
        return false;
    }
}

void WKEemCommon::createJobfile(const WKEemJobInfo& info, const std::string& directory,
                                const std::string& name) {
    static const char* const kFn = "WKEemCommon::createJobfile";
    struct stat st {};
    const bool found = stat(directory.c_str(), &st) == 0;
    if (!found || !S_ISDIR(st.st_mode)) {
        if (found) {
            errno = ENOTDIR;
        }
        WKI18NMsg msg(26253, 3);
        msg << directory;
        logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
        exit(-1);
    }
    (void)updateJobfile(info, directory + "/" + name);
}

int WKEemCommon::splitString(const std::string& text, char*** pieces, const std::string& separator,
                             bool keepEmpty) {
    std::vector<std::string> found;
    if (separator.empty()) {
        found.push_back(text);
    } else {
        size_t from = 0;
        for (;;) {
            const size_t at = text.find(separator, from);
            found.push_back(
                text.substr(from, at == std::string::npos ? std::string::npos : at - from));
            if (at == std::string::npos) {
                break;
            }
            from = at + separator.size();
        }
    }
    std::vector<std::string> kept;
    for (const std::string& piece : found) {
        if (keepEmpty || !piece.empty()) {
            kept.push_back(piece);
        }
    }
    char** array = new char*[kept.size() + 1];
    for (size_t i = 0; i < kept.size(); ++i) {
        array[i] = new char[kept[i].size() + 1];
        memcpy(array[i], kept[i].c_str(), kept[i].size() + 1);
    }
    array[kept.size()] = nullptr;
    *pieces = array;
    return static_cast<int>(kept.size()) + 1;
}

void WKEemCommon::freeSplit(char** pieces) {
    if (pieces == nullptr) {
        return;
    }
    for (char** piece = pieces; *piece != nullptr; ++piece) {
        delete[] * piece;
    }
    delete[] pieces;
}

int WKEemCommon::makeDir(const std::string& path, int mode) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return -1;
        }
        return 0;
    }
    if (mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
        return -1;
    }
    return 0;
}

bool WKEemCommon::updateJobfile(const WKEemJobInfo& info, const std::string& path) {
    const std::string temporary = path + ".tmp" + std::to_string(getpid());
    try {
        WKArchive ar(temporary, WKArchive::WRITE);
        ar << static_cast<int>(info.jobid) << static_cast<int>(info.containerPid)
           << static_cast<int>(info.jobPid) << static_cast<int>(info.state)
           << static_cast<int>(info.exitStatus) << info.cputime << info.usertime
           << static_cast<int>(info.timeout) << info.jobName << info.user << info.command
           << static_cast<int>(info.properties.size());
        for (const auto& entry : info.properties) {
            ar << entry.first << entry.second;
        }
        ar.close();
    } catch (const WKException&) {
        (void)unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        (void)unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool WKEemCommon::readJobfile(WKEemJobInfo& info, const std::string& path) {
    try {
        WKArchive ar(path, WKArchive::READ);
        int jobid = 0;
        int containerPid = 0;
        int jobPid = 0;
        int state = 0;
        int exitStatus = 0;
        int timeout = 0;
        int count = 0;
        ar >> jobid >> containerPid >> jobPid >> state >> exitStatus >> info.cputime >>
            info.usertime >> timeout >> info.jobName >> info.user >> info.command >> count;
        info.jobid = jobid;
        info.containerPid = containerPid;
        info.jobPid = jobPid;
        info.state = WKEemJobInfo::checkedState(state);
        info.exitStatus = exitStatus;
        info.timeout = timeout;
        info.properties.clear();
        for (int i = 0; i < count; ++i) {
            std::string key;
            std::string value;
            ar >> key >> value;
            info.properties[key] = value;
        }
        return true;
    } catch (const WKException&) {
    } catch (const std::exception&) {
    }
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::string line;
    int reads = 0;
    while (reads < 7 && std::getline(in, line)) {
        switch (reads++) {
            case 0:
                info.jobName = line;
                break;
            case 1:
                info.containerPid = atoi(line.c_str());
                break;
            case 2:
                info.jobPid = atoi(line.c_str());
                break;
            case 3:
                info.state = WKEemJobInfo::checkedState(atoi(line.c_str()));
                break;
            case 4:
                info.exitStatus = atoi(line.c_str());
                break;
            case 5:
                info.cputime = atof(line.c_str());
                break;
            default:
                info.usertime = atof(line.c_str());
                break;
        }
    }
    return reads == 7;
}

int WKEemCommon::makeDirs(const std::string& path, int mode) {
    auto makeOne = [mode](const std::string& dir) { return makeDir(dir, mode); };
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        if (makeOne(path.substr(0, at)) != 0) {
            return -1;
        }
    }
    return makeOne(path);
}
