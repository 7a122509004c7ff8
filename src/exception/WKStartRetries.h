#pragma once

#include <functional>
#include <map>
#include <string>

#include "common/Mutex.h"

// The failed starts of jobs and job arrays, counted per name against
// QN_START_RETRY for as long as the daemon runs. While the count stays below
// the limit a start may be tried again; the failure that reaches it gives the
// job up; later ones are not reported again.
class WKStartRetries final {
  public:
    // QN_START_RETRY read as atoi reads it: 20 when absent or negative, 0
    // (or a text without leading digits) when no start may be retried.
    static int limit();

    // Counts one more failure of the name. Below the limit startFailed
    // publishes and the answer is true; at the limit cannotRun publishes
    // first, then startFailed, and the answer is false; above it nothing is
    // published and the answer is false. Both publish under the counter's
    // lock, so the two events of one failure stay together.
    bool countFailure(const std::string& name, const std::function<void()>& cannotRun,
                      const std::function<void()>& startFailed);

  private:
    Mutex m_lock;
    std::map<std::string, int> m_counts;
};
