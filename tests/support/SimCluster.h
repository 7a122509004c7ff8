#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

// A stand-in batch cluster for one test: a run folder made by
// scripts/mkconf.sh (vyr.conf, vyr.shared, the cluster file, profile.vyr, the
// event-log folder, the job-id counter and the job table), and the commands
// of sim/vyr run against it. Jobs still there at the end are stopped.
class SimCluster {
  public:
    // How jobs are submitted: with the stand-in's own vqsub, or with vqsub
    // on the batch library's client to the stand-in master, which runs them
    // (the cluster then starts the load and master daemons on free ports
    // with scripts/simctl.sh, and stops them at its end). kDefault follows
    // WK_SIM_SUBMIT ("client" or "standin", the default).
    enum class Submit { kDefault, kStandIn, kClient };
    // With a port, vyr.conf names it as the load daemon's (VYR_LIM_PORT), so
    // a stand-in load daemon on that port serves the cluster; the same for
    // the master daemon (VYQ_VQM_PORT). A cluster given ports starts no
    // daemon and submits with the stand-in's vqsub.
    explicit SimCluster(int limPort = 0, int vqmPort = 0);
    explicit SimCluster(Submit how);
    ~SimCluster();
    // Whether WK_SIM_SUBMIT asks for the client.
    static bool clientByDefault();
    bool onClient() const { return m_client; }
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
    // The folder the batch commands are taken from: simDir(), or its
    // client folder.
    std::string binDir() const { return m_client ? simDir() + "/real" : simDir(); }

  private:
    void configure(int limPort, int vqmPort);
    // A command's program: from binDir() when it is there, else simDir().
    std::string commandPath(const std::string& program) const;
    // The folders put ahead of PATH.
    std::string searchPath() const;

    TempDir m_dir;
    bool m_client = false;
    bool m_daemons = false;
};
