#pragma once

#include <string>

// The local jobs that run on this host, by job name: what counts against
// QN_LOCAL_JOBS_LIMIT. The local agent adds a job it started, the local
// generator removes one whose end (or loss) it handled, and recovery adds
// those whose status files say they still run. Locked: the agent's workers,
// the sensing listener and recovery use it at once.
class WKLocalRunningJobs {
  public:
    static void add(const std::string& name);
    static void remove(const std::string& name);
    static bool contains(const std::string& name);
    static int count();
    // Forgets every job (a daemon that starts again in the same process).
    static void clear();
};
