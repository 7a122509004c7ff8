#include "execution/WKEemCommon.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fstream>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "execution/WKEemJobInfo.h"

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
    auto makeOne = [mode](const std::string& dir) {
        struct stat st;
        if (stat(dir.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return -1;
            }
            return 0;
        }
        if (mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            return -1;
        }
        return 0;
    };
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        if (makeOne(path.substr(0, at)) != 0) {
            return -1;
        }
    }
    return makeOne(path);
}
