#include "support/engine/CommandRunner.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "common/WKExternalCommandRunner.h"
#include "common/WKUtils.h"

namespace wktest {

namespace {

std::mutex g_lock;
std::vector<CommandRunner::Call> g_calls;

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

void CommandRunner::install() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_calls.clear();
    }
    WKExternalCommandRunner::install([](const std::string& commandLine, std::string& output,
                                        int timeoutSeconds, int maxLength,
                                        const std::string& user) {
        Call call;
        call.commandLine = commandLine;
        call.user = user;
        call.script = contentOf(commandLine);
        call.timeoutSeconds = timeoutSeconds;
        call.result =
            getCommandOutputArgs(commandLine, output, timeoutSeconds, maxLength, false, false, {});
        call.output = output;
        std::lock_guard<std::mutex> guard(g_lock);
        g_calls.push_back(call);
        return call.result;
    });
}

bool CommandRunner::installFromEnvironment() {
    if (getenv("WK_TEST_RUN_COMMANDS") == nullptr) {
        return false;
    }
    install();
    return true;
}

std::vector<CommandRunner::Call> CommandRunner::calls() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_calls;
}

}  // namespace wktest
