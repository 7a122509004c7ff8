#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

// A stand-in batch cluster for one test: a run folder made by
// scripts/mkconf.sh (vyr.conf, vyr.shared, the cluster file, profile.vyr, the
// event-log folder, the job-id counter and the job table), its load and
// master daemons, and the batch commands of sim/ run against it. Jobs still
// there at the end are stopped.
class SimCluster {
  public:
    // The cluster starts its load and master daemons (sim/lim and
    // sim/vqmaster, which runs the jobs vqsub hands it) on free ports with
    // scripts/simctl.sh, and stops them at its end. Given ports, vyr.conf
    // names them instead (VYR_LIM_PORT, VYQ_VQM_PORT) and the cluster starts
    // no daemon: the test serves them itself.
    explicit SimCluster(int limPort = 0, int vqmPort = 0);
    ~SimCluster();
    SimCluster(const SimCluster&) = delete;
    SimCluster& operator=(const SimCluster&) = delete;

    struct Result {
        int exitCode = -1;  // -1 when the command did not end normally
        std::string out;
        std::string err;
    };
    // Runs a command of the stand-in (vqsub, vqkill, ...) with VYR_ENVDIR
    // set to this cluster, in the folder given (the run folder by default),
    // with more environment variables. Returns once it has ended and closed
    // its output.
    Result run(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {},
               const std::string& folder = "") const;
    // Starts a command without waiting; reap it with waitFor.
    pid_t start(const std::string& program, const std::vector<std::string>& args) const;

    const TempDir& dir() const { return m_dir; }
    std::string etcDir() const { return m_dir.file("etc"); }
    std::string logDir() const { return m_dir.file("work/vyq/wkcluster/logdir"); }
    std::string eventsFile() const { return logDir() + "/vyq.events"; }
    std::string jobsDir() const { return m_dir.file("work/vyq/wkcluster/sim/jobs"); }
    // The lines of the live event log that are records (not its "#" line).
    std::vector<std::string> recordLines() const;
    // Sets the fault switches (the lines of etc/sim.faults; empty clears).
    void setFaults(const std::string& lines) const;
    // A value of a job's table entry ("state", "pgid", "runner", ...), or
    // empty; key is the job id, or "id.index" for an array element.
    std::string entryValue(const std::string& key, const std::string& field) const;

    static std::string simDir();

  private:
    void configure(int limPort, int vqmPort);

    TempDir m_dir;
    bool m_daemons = false;
};
