/*
 * Drives a local Slurm cluster through a shell script and Slurm's own command-line tools. start
 * and stop run the script on the object's folder and keep m_running in step; the queries and
 * cancelAll go through command(), which points each tool at this cluster, and read its text
 * output.
 */
#include "support/SlurmCluster.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

SlurmCluster::~SlurmCluster() {
    stop();
}

std::string SlurmCluster::start() {
    if (m_running) {
        return "";
    }
    // The cluster ends with this process even when it is killed.
    const ToolRun run =
        runTool({"/usr/bin/env", "SLURM_LOCAL_OWNER=" + std::to_string(getpid()), "/bin/bash",
                 std::string(WK_SOURCE_DIR) + "/scripts/slurm-local.sh", "start", folder()});
    if (run.status != 0) {
        // 3: not installed, or not root; anything else: it did not start.
        return (run.status == 3 ? "no Slurm cluster here: " : "the Slurm cluster did not start: ") +
               run.err;
    }
    // Set only after success, so a failed start may be tried again and stop() does nothing after
    // it.
    m_running = true;
    return "";
}

void SlurmCluster::stop() {
    if (!m_running) {
        return;
    }
    (void)runTool(
        {"/bin/bash", std::string(WK_SOURCE_DIR) + "/scripts/slurm-local.sh", "stop", folder()});
    m_running = false;
}

ToolRun SlurmCluster::command(const std::string& program,
                              const std::vector<std::string>& args) const {
    // env sets the variable for this one process, leaving the test's own environment unchanged.
    std::vector<std::string> words = {"/usr/bin/env", "SLURM_CONF=" + conf(), program};
    words.insert(words.end(), args.begin(), args.end());
    return runTool(words);
}

namespace {

// Splits at any white space, so blank output gives an empty list.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        found.push_back(word);
    }
    return found;
}

}  // namespace

std::string SlurmCluster::job(const std::string& id) const {
    const ToolRun run = command("squeue", {"--noheader", "--states=all", "--jobs=" + id,
                                           "--Format=Name:|,State:|,exit_code:"});
    // Cuts trailing padding and the line end: "demo|RUNNING|0  \n" becomes "demo|RUNNING|0".
    // Output with nothing else in it counts as an unknown job.
    const size_t end = run.out.find_last_not_of(" \n");
    return end == std::string::npos ? "" : run.out.substr(0, end + 1);
}

std::vector<std::string> SlurmCluster::jobsNamed(const std::string& name) const {
    return words(command("squeue", {"--noheader", "--states=all", "--name=" + name, "--sort=i",
                                    "--format=%i"})
                     .out);
}

void SlurmCluster::cancelAll() const {
    const std::vector<std::string> ids =
        words(command("squeue", {"--noheader", "--format=%i"}).out);
    // With an empty queue there is no id to pass, so scancel is not run.
    if (!ids.empty()) {
        (void)command("scancel", ids);
    }
}

void SlurmCluster::installTemplateSet(const std::string& runDir, int queryInterval) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(runDir) / "etc/other_batch/slurm";
    fs::create_directories(dir);
    // The copy comes before the append below, as overwriting afterwards could lose the interval
    // line.
    fs::copy(std::string(WK_SOURCE_DIR) + "/resources/other_batch/slurm", dir,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // A later line of a key wins.
    std::ofstream(dir / "settings.conf", std::ios::app)
        << "QN_EE_QUERY_INTERVAL=" << queryInterval << "\n";
}

SlurmCluster& slurmCluster() {
    // Built at the first call, without starting the cluster; its destructor stops a running one at
    // normal process exit.
    static SlurmCluster cluster;
    return cluster;
}
