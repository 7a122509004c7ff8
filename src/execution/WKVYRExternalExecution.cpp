#include "execution/WKVYRExternalExecution.h"

#include "common/logMessage.h"

Ref<WKExternalExecutionBase> WKVYRExternalExecution::createExternalExecution() {
    return Ref<WKExternalExecutionBase>(new WKVYRExternalExecution());
}

WKVYRExternalExecution::~WKVYRExternalExecution() {
    stopQueueThread();
}

int WKVYRExternalExecution::runCommand(const std::string& command, std::string& output, int timeOut,
                                       int maxOutput, const std::string&, const std::string& user,
                                       int) {
    static const char* const kFn = "WKVYRExternalExecution::runCommand";
    logMessage("WKVYRExternalExecution", 9, "%s: invoked", kFn);
    const std::string script = command.substr(0, command.find(':'));
    int status = 0;
    int result = exchangeCommand(kFn, script, user, timeOut, maxOutput, output, status, 9);
    if (result != 0) {
        return result;
    }
    logMessage("WKVYRExternalExecution", 7, "%s: Exit value of the command is %d", kFn, status);
    return status;
}
