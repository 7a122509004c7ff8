// Stand-in for the Kerberos ticket renewal program. Started by the daemon
// without arguments, it reads requests "user count" followed by exactly "count"
// bytes (a ticket, or the password of a ticket request) from standard input and
// answers one byte on standard output, "1" for success.
//
// Driven by the environment it inherits from the daemon:
//   WK_SIM_KRB_DIR        where each user's stand-in ticket is kept, as
//                         "<user>.tgt": the byte count and a digest of the bytes
//                         received (never the bytes, which may be a password),
//                         written to a temporary name, then renamed
//   WK_SIM_KRB_RECORD     a file that gets one line per start and per request,
//                         with the user and the byte count, never the bytes
//   WK_SIM_KRB_FAIL_USER  the user whose requests always fail ("krbfail" when unset)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "StandInIO.h"

namespace {

void record(const std::string& line) {
    standin::record("WK_SIM_KRB_RECORD", line);
}

// FNV-1a: enough for a test to recognise what it sent.
unsigned long long digest(const std::string& bytes) {
    unsigned long long h = 1469598103934665603ULL;
    for (unsigned char c : bytes) {
        h = (h ^ c) * 1099511628211ULL;
    }
    return h;
}

bool store(const std::string& dir, const std::string& user, const std::string& bytes) {
    const std::string path = dir + "/" + user + ".tgt";
    char ticket[96];
    snprintf(ticket, sizeof ticket, "count=%zu digest=%016llx\n", bytes.size(), digest(bytes));
    const size_t length = strlen(ticket);
    const std::string temporary = path + ".tmp";
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, ticket, length) == static_cast<ssize_t>(length);
    ok = close(fd) == 0 && ok;
    return ok && rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main() {
    const std::string dir = standin::env("WK_SIM_KRB_DIR");
    const std::string failUser = standin::env("WK_SIM_KRB_FAIL_USER", "krbfail");
    record("krbrenewd start pid=" + std::to_string(getpid()));
    std::string line;
    while (standin::readLine(line)) {
        std::istringstream fields(line);
        std::string user;
        long count = -1;
        fields >> user >> count;
        std::string bytes;
        if (user.empty() || count < 0 || !standin::readBytes(bytes, count)) {
            record("krbrenewd bad request");
            return 2;
        }
        bool ok = user != failUser;
        // A forwarded ticket and a ticket request by password look alike; the
        // stand-in keeps a ticket of its own for either.
        if (ok && !dir.empty() && count > 0) {
            ok = store(dir, user, bytes);
        }
        record("krbrenewd request user=" + user + " count=" + std::to_string(count) +
               " answer=" + (ok ? "1" : "0"));
        const char answer = ok ? '1' : '0';
        if (write(STDOUT_FILENO, &answer, 1) != 1) {
            return 3;
        }
    }
    return 0;
}
