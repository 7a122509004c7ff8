#include "execution/WKExternalExecutionBase.h"

#include "common/WKException.h"
#include "common/logMessage.h"

namespace {
const char* const kSource = "WKExternalExecutionBase";
}  // namespace

int WKExternalExecutionBase::debugCtrlToEem(const std::map<std::string, std::string>& settings) {
    static const char* const kFn = "WKExternalExecutionBase::debugCtrlToEem";
    MutexGuard guard(m_runnerLock);
    logMessage(kSource, 8, "%s: invoked", kFn);
    // This build has no execution-monitor program to start, so the program is
    // never connected and the settings cannot be delivered.
    logMessage(kSource, 7, "%s: %s cannot be started", kFn, m_programName.c_str());
    WKI18NMsg msg(26197, 3);
    msg << __LINE__;
    logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
    logMessage(kSource, 7, "%s: debugSettings count=%d not delivered", kFn,
               static_cast<int>(settings.size()));
    return 120;
}
