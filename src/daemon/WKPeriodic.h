#pragma once

#include <sys/types.h>

// The daemon's periodic house-keeping: a daemon running in the foreground
// under a parent (debug level 2) ends its process group once that parent has
// gone.
class WKPeriodic final {
  public:
    WKPeriodic();
    ~WKPeriodic() = default;
    WKPeriodic(const WKPeriodic&) = delete;
    WKPeriodic& operator=(const WKPeriodic&) = delete;

    // Called by the periodic-task manager every 30 seconds; does its work at
    // most once in 30 seconds.
    void houseKeeping();

  private:
    long m_lastRun = -1;
    pid_t m_parent;
};
