#include "common/WKExternalCommandRunner.h"

#include "common/logMessage.h"

namespace {
WKExternalCommandRunner::Runner& runner() {
    static WKExternalCommandRunner::Runner instance;
    return instance;
}
}  // namespace

void WKExternalCommandRunner::install(Runner r) { runner() = std::move(r); }

int WKExternalCommandRunner::run(const std::string& commandLine, std::string& output,
                                 int timeoutSeconds, int maxLength, const std::string& user) {
    if (!runner()) {
        logMessage("WKUtils", 3, "%s: no external execution program to run <%s>",
                   "getCommandOutput", commandLine.c_str());
        return 101;
    }
    return runner()(commandLine, output, timeoutSeconds, maxLength, user);
}
