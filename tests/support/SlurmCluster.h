#pragma once

#include <string>
#include <vector>

#include "support/Readme.h"
#include "support/TempDir.h"

// A throw-away one-node Slurm cluster of scripts/slurm-local.sh in a folder
// of its own, for the other-batch back-end's tests and figures. Started once
// for a whole test executable (it takes the whole machine's attention for a
// moment and its ports are the machine's), stopped with everything it started
// at the end. Slurm's commands reach it through SLURM_CONF set to conf():
// command() sets it, a daemon is given it in its environment.
class SlurmCluster {
  public:
    SlurmCluster() = default;
    ~SlurmCluster();
    SlurmCluster(const SlurmCluster&) = delete;
    SlurmCluster& operator=(const SlurmCluster&) = delete;

    // Starts the cluster: empty once it runs, else why it cannot (Slurm is not
    // installed, this is not root, the cluster did not start), for a skip.
    [[nodiscard]] std::string start();
    void stop();
    bool running() const { return m_running; }
    // The cluster's folder (scripts/slurm-local.sh), and its configuration.
    std::string folder() const { return m_dir.file("cluster"); }
    std::string conf() const { return folder() + "/etc/slurm.conf"; }

    // Runs one of Slurm's commands (squeue, scancel, ...) with the arguments.
    ToolRun command(const std::string& program, const std::vector<std::string>& args) const;
    // What the cluster says of its job: "NAME|STATE|EXITSTATUS" (a wait
    // status), or empty when it does not know the job.
    std::string job(const std::string& id) const;
    // The ids of the cluster's jobs of that name, in submission order.
    std::vector<std::string> jobsNamed(const std::string& name) const;
    // Cancels every job left in the queue.
    void cancelAll() const;

    // Puts the Slurm template set of the tree (resources/other_batch/slurm)
    // under the run folder as the other batch system "slurm", looking at its
    // jobs every queryInterval seconds.
    static void installTemplateSet(const std::string& runDir, int queryInterval);

  private:
    TempDir m_dir;
    bool m_running = false;
};

// The one cluster of the test executable (or benchmark) that uses it.
SlurmCluster& slurmCluster();
