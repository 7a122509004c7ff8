#include "batchlib/calls/afsPag.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "batchlib/base/vyLog.h"

namespace {

const char* const kDefaultDirs[] = {"/lib",       "/lib64",         "/usr/lib",
                                    "/usr/lib64", "/usr/local/lib", "/usr/local/lib64"};

int tryDefaults() {
    int result = -1;
    for (const char* dir : kDefaultDirs) {
        result = createPAG_real(dir);
        if (result == 0) {
            return 0;
        }
    }
    return result;
}

}  // namespace

int createPAG_real(const char* dir) {
    if (dir == nullptr) {
        return -1;
    }
    void* library = dlopen((std::string(dir) + "/libkopenafs.so").c_str(), RTLD_NOW);
    if (library == nullptr) {
        library = dlopen((std::string(dir) + "/libkopenafs.so.1").c_str(), RTLD_NOW);
    }
    if (library == nullptr) {
        return -1;
    }
    auto setpag = reinterpret_cast<int (*)(void)>(dlsym(library, "k_setpag"));
    if (setpag == nullptr) {
        dlclose(library);
        return -2;
    }
    int answer = setpag();
    dlclose(library);
    if (answer != 0) {
        vy_syslog(LOG_WARNING, "%s: %s() failed.", "createPAG_real", "k_setpag");
        return -3;
    }
    return 0;
}

int createPAGDefault_(void) {
    return tryDefaults();
}

int createPAG_2(const char* dirList) {
    if (dirList != nullptr) {
        std::string list(dirList);
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find_first_of(" ,;\t", start);
            if (end == std::string::npos) {
                end = list.size();
            }
            if (end > start && createPAG_real(list.substr(start, end - start).c_str()) == 0) {
                return 0;
            }
            start = end + 1;
        }
        vy_syslog(LOG_WARNING,
                  "%s:Can't load symbol: k_setpag from either libkopenafs.so or libkopenafs.so.1 "
                  "in configured locations: <%s>, will search in default locations",
                  "createPAG_2", dirList);
    }
    int result = tryDefaults();
    if (result != 0) {
        vy_syslog(LOG_WARNING,
                  "%s:Can't load symbol: k_setpag from either libkopenafs.so or libkopenafs.so.1 "
                  "in defalut locations: </lib /lib64 /usr/lib /usr/lib64 /usr/local/lib "
                  "/usr/local/lib64>, AFS support will not work",
                  "createPAG_2");
    }
    return result;
}
