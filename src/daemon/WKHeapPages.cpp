#include "daemon/WKHeapPages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "common/WKSettings.h"

namespace WKHeapPages {

namespace {

// Both are constant data, usable before any initialiser of the program ran.
const WKTextSetting& kTunables = WKEnvironment::GLIBC_TUNABLES;
const WKTextSetting& kCarried = WKEnvironment::WK_OWN_GLIBC_TUNABLES;
const char* const kRequest = "glibc.malloc.hugetlb=1";
// The carried value: "-" for no GLIBC_TUNABLES at all, else "=" and the value.
const char kUnset = '-';
const char kSet = '=';

// Puts the operator's GLIBC_TUNABLES back from what was carried.
void restore(const char* carried) {
    if (carried[0] == kSet) {
        (void)setenv(kTunables.key(), carried + 1, 1);
    } else {
        (void)unsetenv(kTunables.key());
    }
    (void)unsetenv(kCarried.key());
}

bool kernelOffers() {
    int fd = open("/sys/kernel/mm/transparent_hugepage/enabled", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[128] = {};
    ssize_t got = read(fd, text, sizeof text - 1);
    (void)close(fd);
    return got > 0 && offeredOnRequest(std::string(text, static_cast<size_t>(got)));
}

}  // namespace

std::optional<std::string> tunablesAsking(const char* current) {
    // Settings of the operator's own are left exactly as they are: the C
    // library of this system took none of two settings joined by a colon.
    if (current == nullptr || current[0] == '\0') {
        return std::string(kRequest);
    }
    return std::nullopt;
}

bool offeredOnRequest(const std::string& enabledSetting) {
    // "always [madvise] never": the chosen word is in brackets.
    return enabledSetting.find("[always]") != std::string::npos ||
           enabledSetting.find("[madvise]") != std::string::npos;
}

void askAtStart(char** argv) {
#if defined(__GLIBC__)
    if (const char* carried = kCarried.environmentValue(); carried != nullptr) {
        restore(carried);
        return;
    }
    const char* current = kTunables.environmentValue();
    std::optional<std::string> asking = tunablesAsking(current);
    if (!asking || argv == nullptr || argv[0] == nullptr || !kernelOffers()) {
        return;
    }
    // The program's own file by its path, so that its process keeps its name.
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        return;
    }
    self[length] = '\0';
    std::string carried =
        current != nullptr ? std::string(1, kSet) + current : std::string(1, kUnset);
    if (setenv(kCarried.key(), carried.c_str(), 1) != 0 ||
        setenv(kTunables.key(), asking->c_str(), 1) != 0) {
        restore(carried.c_str());
        return;
    }
    (void)execv(self, argv);
    // The program could not begin again (its file replaced or gone): it goes
    // on as it is, with the environment it was given.
    restore(carried.c_str());
#else
    (void)argv;
#endif
}

}  // namespace WKHeapPages
