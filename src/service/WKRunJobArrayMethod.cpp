#include "service/WKRunJobArrayMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKRunJobArrayMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const char* label = "WKRunJobArrayMethod::invoke";
    const std::string name = enterControl(in, label, *caller, "Name");
    bool runExitedElements = false;
    try {
        // Optional: an absent flag, or one that is no boolean word, runs all.
        in.getParam("RunExitedElements", runExitedElements);
    } catch (...) {
        runExitedElements = false;
    }
    control(out, label, Control::RunJobArray, name,
            [&] { return WKJobManager::runJobArrayInstance(*caller, name, runExitedElements); });
}
