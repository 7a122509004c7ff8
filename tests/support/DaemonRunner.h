#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

// Starts the real wksrv on a free loopback port in the foreground (debug level 3)
// with a configuration of its own in a temporary folder, waits until it listens,
// and stops it by signal. Its log goes to standard error, which is kept in a file.
class DaemonRunner {
  public:
    struct Options {
        // qn.conf lines that win over the embedded default configuration.
        std::map<std::string, std::string> conf;
        std::map<std::string, std::string> env;
        std::vector<std::string> extraArgs;
        int debugLevel = 3;
        // The daemon to run: empty for wksrv, or testBinary() for the daemon
        // with the test back-ends.
        std::string binary;
        // Run the daemon through this command (for example setpriv to drop root).
        std::vector<std::string> commandPrefix;
        // Run copies of the binary, the stand-in programs and the message
        // catalogue kept in the run folder, so a user who cannot enter the build
        // tree (a checkout under /root, say) still reaches everything the daemon
        // runs and reads.
        bool copyProgramsToRunDir = false;
        // The account that owns the run folder, for a daemon whose first
        // administrator (the identity it runs as) is not root.
        std::string runDirOwner;
        // A fixed port instead of a free one (0).
        int port = 0;
        // Runs on the run folder once the configuration is in it, before the
        // daemon starts (to take away or change what mkconf.sh made).
        std::function<void(const std::string& runDir)> prepare;
        bool waitUntilListening = true;
        // Serves the run with the stand-in load and master daemons (sim/lim,
        // sim/vqmaster, which runs the jobs vqsub hands it) on ports of their
        // own, started before the daemon and ended with the runner; the
        // master answers the groups of etc/vqmaster.groups (write it in
        // prepare). Without them vyr.conf names no port and no job can be
        // submitted.
        bool batchDaemons = true;
    };

    DaemonRunner();
    explicit DaemonRunner(Options options);
    ~DaemonRunner();
    DaemonRunner(const DaemonRunner&) = delete;
    DaemonRunner& operator=(const DaemonRunner&) = delete;

    // Starts the daemon; false when it ended or did not listen in time.
    bool start();
    // An environment variable of the daemon's, for a value known only once the
    // runner's folder exists.
    void setEnv(const std::string& name, const std::string& value) { m_options.env[name] = value; }
    // Sends the signal and waits for the end; the raw wait status.
    int stop(int signal = 15);
    // Waits for the daemon to end by itself; the raw wait status, or -1 on time-out.
    int waitForExit(int seconds);
    bool running();

    int port() const { return m_port; }
    // The environment the daemon was last started with: this process's, with
    // the run's folders, LANG=C, no QN_ENVDIR, and the options' variables.
    const std::map<std::string, std::string>& environment() const { return m_environment; }
    // The stand-in master daemon of batchDaemons (-1 without), for a test
    // that stops, silences (SIGSTOP) or resumes it.
    pid_t vqmasterPid() const { return m_vqmPid; }
    pid_t pid() const { return m_pid; }
    const TempDir& dir() const { return *m_dir; }
    std::string etcDir() const { return m_dir->file("etc"); }
    std::string workDir() const { return m_dir->file("work"); }
    // Everything the daemon has written to standard error (its log at level 3).
    std::string log() const;
    // Polls the log until it holds the text; false after the deadline.
    bool waitForLog(const std::string& text, int seconds = 30) const;
    // The daemon's resident memory in KiB, and the descriptors it holds open
    // (-1 when they cannot be read).
    long residentKb() const;
    // The most resident memory it has had, in KiB (-1 when it cannot be read).
    long peakResidentKb() const;
    // The user and system CPU it has used so far, in seconds.
    double cpuSeconds() const;
    int openDescriptors() const;
    // Of them, the sockets: connections and listeners, where the daemon's
    // files come and go with its work.
    int openSockets() const;

    static int freePort();
    // Prepares a run folder with the default configuration (scripts/mkconf.sh)
    // for the stand-in programs in simDir.
    static void makeConfiguration(const std::string& runDir,
                                  const std::map<std::string, std::string>& conf,
                                  const std::string& simDir = DaemonRunner::simDir(),
                                  int limPort = 0, int vqmPort = 0);
    static std::string binary();
    // The daemon built with the test back-ends of tests/testdaemon.
    static std::string testBinary();
    static std::string simDir();

  private:
    // Copies the binary, the stand-in programs and the catalogue into the run
    // folder; the paths of the copies replace the tree's.
    void copyProgramsToRunDir(std::string& binary, std::string& simDir) const;

    // Starts one stand-in daemon of the run folder and waits until its port
    // takes connections; false when it ended or did not listen in time.
    bool startBatchDaemon(const std::string& program, int port, pid_t& pid,
                          const std::vector<std::string>& args = {});

    Options m_options;
    pid_t m_limPid = -1;
    pid_t m_vqmPid = -1;
    // The daemons' ports, kept when the daemon starts again.
    int m_limPort = 0;
    int m_vqmPort = 0;
    std::unique_ptr<TempDir> m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
    std::map<std::string, std::string> m_environment;
};
