/*
 * Counts failed starts per name and answers whether another try is allowed, reporting through the
 * caller's two callbacks.
 */
#include "exception/WKStartRetries.h"

#include <cstdlib>

#include "common/WKSettings.h"

int WKStartRetries::limit() {
    int value = 20;
    std::string text;
    if (WKSettings::QN_START_RETRY.readText(text)) {
        value = atoi(text.c_str());
    }
    return value < 0 ? 20 : value;
}

bool WKStartRetries::countFailure(const std::string& name, const std::function<void()>& cannotRun,
                                  const std::function<void()>& startFailed) {
    MutexGuard guard(m_lock);
    const int allowed = limit();
    const int count = ++m_counts[name];
    // With a limit of 3, failures 1 and 2 answer true, failure 3 gives up and failure 4 is silent.
    if (count == allowed) {
        cannotRun();
        startFailed();
        return false;
    }
    if (count > allowed) {
        return false;
    }
    startFailed();
    return true;
}
