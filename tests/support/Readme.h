#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "support/TempDir.h"

// What the README tells a newcomer to type, run as typed: its commands, and
// a program run with its output kept.

struct ToolRun {
    int status = -1;  // exit status, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with its arguments (no shell), standard input from the text,
// in the given working directory (this one when empty).
ToolRun runTool(const std::vector<std::string>& command, const std::string& input = "",
                const std::string& cwd = "");

// The request tool's commands of one section of the README ("### TITLE"), in
// order: the words of each line that starts with build/release/wkrequest, a
// body in single quotes kept as one word.
std::vector<std::vector<std::string>> readmeCommands(const std::string& title);
// The same of any page of the tree ("docs/flows.md"), the section named by
// its whole heading line ("### Example: `examples/flows/items.xml`").
std::vector<std::vector<std::string>> pageCommands(const std::string& page,
                                                   const std::string& heading);

// A README command as a test runs it: the tool of this build, the daemon's
// port instead of 1966, the instance id where the README says ID.
std::vector<std::string> asRun(std::vector<std::string> words, const std::string& port,
                               const std::string& id);

// The state of each job of an instance's answer, by the job's full name.
std::map<std::string, std::string> jobStates(const std::string& answer);

// Copies the parts of the tree that scripts/run.sh and the README's steps use
// (the README, examples, scripts, conf, resources and the stand-in
// metascripts) into a folder: a fresh clone as far as they are concerned.
void copyReadmeTree(const std::string& to);

// scripts/run.sh as the README has a newcomer start it: in a fresh copy of the
// tree (no build, no run folder), from the top of that copy, this build's
// programs taken as they are, on free ports, its output kept. The daemon it
// starts takes run.sh's process. What is still running goes with the object:
// the daemon by SIGKILL, the stand-in's jobs through its own kill command.
class ReadmeRun {
  public:
    // Further variables of run.sh's environment, "KEY=VALUE" each
    // ("WK_QN_CONF=QN_LOG_MASK=LOG_DEBUG2"), and the account that runs it and
    // types the README's commands (empty: this process's). Another account's
    // copy of the tree is its own, and it runs copies of the programs, which
    // it reaches wherever the build tree lies. With a folder of the copy
    // named ("build"), the programs are placed there and run from there,
    // where every account reaches them.
    explicit ReadmeRun(std::vector<std::string> environment = {}, std::string account = "",
                       const std::string& programsFolder = "");
    ~ReadmeRun();
    ReadmeRun(const ReadmeRun&) = delete;
    ReadmeRun& operator=(const ReadmeRun&) = delete;

    // Starts run.sh (again, after an end) and waits, generously, until its
    // daemon accepts requests; false when it did not, its output says why.
    [[nodiscard]] bool start();
    // A further variable ("KEY=VALUE") for the starts that follow.
    void addEnvironment(const std::string& entry) { m_environment.push_back(entry); }
    // What run.sh and its daemon printed since the last start.
    std::string output() const;
    const std::string& tree() const { return m_tree.path(); }
    std::string runDir() const { return m_tree.path() + "/build/run"; }
    int port() const { return m_port; }
    // The folder of the programs run.sh runs (WK_PROGRAMS): the build tree's,
    // or the copies another account reaches.
    const std::string& programs() const { return m_programs; }
    int limPort() const { return m_limPort; }
    int vqmPort() const { return m_vqmPort; }
    pid_t pid() const { return m_pid; }
    // A README command as typed from the top of the copy by the account that
    // runs run.sh, ID replaced by the id.
    ToolRun step(const std::vector<std::string>& words, const std::string& id = "") const;
    // Where run.sh keeps the credential it made for that account, and the
    // credential itself ("" before the first start).
    std::string credentialFile() const { return runDir() + "/etc/credential"; }
    std::string credential() const;
    // Ctrl-C, and the run's end: its wait status, -1 when nothing ran. The
    // stand-in batch daemons stop once the daemon has ended; it returns when
    // their stop is done (or after a deadline), so that a start that follows
    // finds their ports free and no stop still to come.
    int interrupt();
    // Waits for the daemon to end by itself (a shutdown request): its wait
    // status, -1 when it did not end within the deadline.
    int waitForExit(int seconds);
    // SIGTERM, and run.sh started again at once, as a user types the start
    // right after a stop: the daemon may still be stopping, and its watcher
    // stopping the stand-ins, while the next run starts. True when the next
    // run's daemon accepts requests; the stopped run's wait status in ended
    // (-1 when it did not end within the deadline, and it is killed).
    [[nodiscard]] bool restart(int& ended);

  private:
    // What runs a program as the account: empty for this process's.
    std::vector<std::string> asAccount() const;

    std::vector<std::string> m_environment;
    std::string m_account;
    TempDir m_tree;
    TempDir m_files;
    // The folder of the programs run.sh is given (WK_PROGRAMS).
    std::string m_programs;
    int m_port = 0;
    int m_limPort = 0;
    int m_vqmPort = 0;
    pid_t m_pid = -1;
};
