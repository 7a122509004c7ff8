#include "batchlib/submit/spoolFiles.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/calls/batchErrors.h"
#include "batchlib/comm/hostName.h"

namespace {

void traceSpool(const char* format, const char* routine) {
    if (logclass & (LC_EXEC | LC_TRACE)) {
        vy_syslog(7, format, routine);
    }
}

char* refuseSpoolPath() {
    vyqerrno = 35;
    traceSpool("%s: completed with failure", "getSpoolHostBySpoolFile");
    return nullptr;
}

}  // namespace

char* getSpoolHostBySpoolFile(const char* spoolPath) {
    static const char* const kRoutine = "getSpoolHostBySpoolFile";
    static char spoolHost[4096];
    traceSpool("%s: Entering this routine...", kRoutine);
    if (spoolPath == nullptr) {
        return refuseSpoolPath();
    }
    const char* thisHost = vy_getmyhostname2();
    if (thisHost == nullptr) {
        traceSpool("%s: completed with failure", kRoutine);
        return nullptr;
    }
    // The copy folder: the last component before the base name, without its
    // time and process id.
    std::string folder(spoolPath);
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos) {
        return refuseSpoolPath();
    }
    folder.erase(slash);
    for (int part = 0; part < 2; ++part) {
        size_t dot = folder.rfind('.');
        if (dot == std::string::npos) {
            return refuseSpoolPath();
        }
        folder.erase(dot);
    }
    slash = folder.rfind('/');
    if (slash == std::string::npos) {
        return refuseSpoolPath();
    }
    std::string component = folder.substr(slash + 1);
    // The folder names this host first: the spool host is what follows its
    // name and a dot, however many dots either name holds.
    size_t ownLength = strlen(thisHost);
    if (component.size() <= ownLength + 1 ||
        strncasecmp(component.c_str(), thisHost, ownLength) != 0 || component[ownLength] != '.' ||
        component.size() - ownLength - 1 >= sizeof spoolHost) {
        return refuseSpoolPath();
    }
    strcpy(spoolHost, component.c_str() + ownLength + 1);
    traceSpool("%s: completed successfuly", kRoutine);
    return spoolHost;
}
