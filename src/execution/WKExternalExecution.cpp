#include "execution/WKExternalExecution.h"

#include <mutex>

#include "common/logMessage.h"

Ref<WKExternalExecutionBase> WKExternalExecution::getExternalExecution() {
    // Never destroyed: a thread may still run a command while the process ends.
    static std::once_flag made;
    static Ref<WKExternalExecutionBase>* runner = nullptr;
    std::call_once(made,
                   [] { runner = new Ref<WKExternalExecutionBase>(new WKExternalExecution()); });
    return *runner;
}

WKExternalExecution::~WKExternalExecution() {
    stopQueueThread();
}

int WKExternalExecution::runCommand(const std::string& command, std::string& output, int timeOut,
                                    int maxOutput, const std::string& user) {
    static const char* const kFn = "WKExternalExecution::runCommand";
    MutexGuard guard(m_runnerLock);
    logMessage("WKExternalExecution", 8, "%s: invoked", kFn);
    int status = 0;
    int result = exchangeCommand(kFn, command, user, timeOut, maxOutput, output, status, 8);
    if (result != 0) {
        return result;
    }
    // A command that exited gives its exit code; one ended by a signal its
    // whole wait status.
    int value = (status & 0x7f) == 0 ? (status >> 8) & 0xff : status;
    logMessage("WKExternalExecution", 7, "%s: Exit value of the command is %d", kFn, value);
    return value;
}
