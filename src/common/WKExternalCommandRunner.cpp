#include "common/WKExternalCommandRunner.h"

#include "common/Mutex.h"
#include "common/logMessage.h"

namespace {
struct RunnerSlot {
    Mutex lock;
    WKExternalCommandRunner::Runner runner;
};

RunnerSlot& slot() {
    static RunnerSlot instance;
    return instance;
}
}  // namespace

void WKExternalCommandRunner::install(Runner r) {
    RunnerSlot& s = slot();
    MutexGuard guard(s.lock);
    s.runner = std::move(r);
}

int WKExternalCommandRunner::run(const std::string& commandLine, std::string& output,
                                 int timeoutSeconds, int maxLength, const std::string& user) {
    // Commands run on many threads while job execution may install its runner:
    // a copy taken under the lock is called without it.
    Runner runner;
    {
        RunnerSlot& s = slot();
        MutexGuard guard(s.lock);
        runner = s.runner;
    }
    if (!runner) {
        logMessage("WKUtils", 3, "%s: no external execution program to run <%s>",
                   "getCommandOutput", commandLine.c_str());
        return 101;
    }
    return runner(commandLine, output, timeoutSeconds, maxLength, user);
}
