/*
 * Builds a run folder through a shell script and runs the simulated batch commands against it as
 * child processes. The constructor settles the ports and configures the folder; run and start then
 * prepare arguments and environment, fork, and exec a program from simDir(). Test and commands
 * share their state through files below the run folder: fault switches are written there, event
 * lines and job entries are read back. The destructor kills the jobs it finds in the table before
 * the daemons are stopped.
 */
#include "support/SimCluster.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

#include "support/DaemonRunner.h"

namespace {

// A command's environment is made before the fork: the child of a threaded
// test may only make async-signal-safe calls until it execs, and an
// allocation there can wait for ever on a lock another thread held at the
// fork.
struct ChildEnv {
    // The pointers aim into these strings, so entries must stay unchanged and alive until the
    // exec.
    std::vector<std::string> entries;
    std::vector<char*> pointers;
};

// Later sources win: the inherited environment, then this cluster's settings, then the caller's
// env. A PATH in env therefore replaces the whole value, the sim folder included.
ChildEnv childEnv(const std::string& etc, const std::string& sim,
                  const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const size_t equals = entry.find('=');
        // Splits at the first '=', so "A=b=c" gives A the value "b=c"; an entry without '=' is
        // dropped.
        if (equals != std::string::npos) {
            vars[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
    }
    vars["VYR_ENVDIR"] = etc;
    const auto path = vars.find("PATH");
    // The sim folder comes first so that its commands are found before installed ones of the same
    // name.
    vars["PATH"] = sim + ":" + (path != vars.end() ? path->second : "/usr/bin:/bin");
    vars.erase("VYQ_SUCCESS_EXIT_VALUES");
    for (const auto& entry : env) {
        vars[entry.first] = entry.second;
    }
    ChildEnv result;
    for (const auto& var : vars) {
        result.entries.push_back(var.first + "=" + var.second);
    }
    // A second pass, because push_back above can move the strings, and a short string keeps its
    // characters inside the moved object.
    for (std::string& entry : result.entries) {
        result.pointers.push_back(entry.data());
    }
    result.pointers.push_back(nullptr);
    return result;
}

// The result borrows the characters of program and args; both must outlive the exec. execve needs
// the closing null.
std::vector<char*> argvOf(const std::string& program, std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    return argv;
}

}  // namespace

std::string SimCluster::simDir() {
    return WK_SIM_BIN_DIR;
}

SimCluster::SimCluster(int limPort, int vqmPort) {
    // One given port is enough to leave the daemons to the test.
    m_daemons = limPort == 0 && vqmPort == 0;
    if (m_daemons) {
        limPort = DaemonRunner::freePort();
        // The second port must differ from the first and from the one after it: with limPort 7000,
        // both 7000 and 7001 are drawn again.
        do {
            vqmPort = DaemonRunner::freePort();
        } while (vqmPort == limPort || vqmPort == limPort + 1);
    }
    configure(limPort, vqmPort);
}

// A port of 0 is left out of the command's environment, so the script sees only the ports that
// were chosen.
void SimCluster::configure(int limPort, int vqmPort) {
    std::string command = (limPort > 0 ? "WK_LIM_PORT=" + std::to_string(limPort) + " " : "") +
                          (vqmPort > 0 ? "WK_VQM_PORT=" + std::to_string(vqmPort) + " " : "") +
                          std::string(WK_SOURCE_DIR) + "/scripts/mkconf.sh '" + m_dir.path() +
                          "' '" + simDir() + "' >/dev/null";
    if (system(command.c_str()) != 0) {
        throw std::runtime_error("mkconf.sh failed");
    }
    if (m_daemons) {
        command = "env WK_SIM_DIR='" + simDir() + "' '" + WK_SOURCE_DIR +
                  "/scripts/simctl.sh' start '" + m_dir.path() + "'";
        if (system(command.c_str()) != 0) {
            m_daemons = false;
            // The log goes into the message now, since unwinding the constructor destroys m_dir
            // and the folder with it.
            throw std::runtime_error("simctl.sh start failed: " + m_dir.read("log/vqmaster.log"));
        }
    }
}

SimCluster::~SimCluster() {
    // The daemons go last: a job's end may still be on its way to the log.
    struct StopDaemons {
        const SimCluster& cluster;
        // Runs on each way out of the destructor, the early return included, and still before
        // m_dir removes the folder that the stop command is given.
        ~StopDaemons() {
            if (cluster.m_daemons) {
                const std::string command = "'" + std::string(WK_SOURCE_DIR) +
                                            "/scripts/simctl.sh' stop '" + cluster.m_dir.path() +
                                            "' >/dev/null 2>&1";
                (void)system(command.c_str());
            }
        }
    } stopDaemons{*this};
    // The stand-in's own kill ends what is left, each job by its recorded
    // process, never by a pid alone.
    std::set<std::string> ids;
    DIR* dir = opendir(jobsDir().c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent* d = readdir(dir)) {
        std::string key = d->d_name;
        // "12.1" and "12.2" both become "12", which the set keeps once. Names such as "." and ".."
        // give an empty id and are skipped, as are names holding ".new.".
        std::string id = key.substr(0, key.find('.'));
        if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos &&
            key.find(".new.") == std::string::npos) {
            ids.insert(id);
        }
    }
    closedir(dir);
    if (!ids.empty()) {
        (void)run("vqkill", std::vector<std::string>(ids.begin(), ids.end()));
    }
}

SimCluster::Result SimCluster::run(const std::string& program, const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env,
                                   const std::string& folder) const {
    int out[2];
    int err[2];
    // Close-on-exec keeps these ends out of commands started by other threads; a write end held
    // there would delay the end of output. The copies dup2 makes in the child do not carry the
    // flag.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::string path = simDir() + "/" + program;
    std::vector<std::string> argsCopy = args;
    std::vector<char*> argv = argvOf(program, argsCopy);
    std::string where = folder.empty() ? m_dir.path() : folder;
    ChildEnv childEnvironment = childEnv(etcDir(), simDir(), env);
    pid_t pid = fork();
    // A failed chdir shows up as exit code 126 and a failed exec as 127. _exit leaves the parent's
    // exit handlers and buffered output alone.
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        if (chdir(where.c_str()) != 0) {
            _exit(126);
        }
        execve(path.c_str(), argv.data(), childEnvironment.pointers.data());
        _exit(127);
    }
    // The parent must drop its own write ends, or the reads below would never see the end of the
    // output.
    close(out[1]);
    close(err[1]);
    Result result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    int open = 2;
    // Both pipes are drained together: a command blocked on a full stderr pipe would never finish
    // if stdout were read to its end first.
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up can arrive without data; the read then returns 0 and the stream is closed.
            // poll ignores an entry whose fd is -1.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[4096];
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    texts[i]->append(buffer, static_cast<size_t>(n));
                } else {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    int status = 0;
    // Waits only after the output has ended, and again when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Unlike run, this discards the output and stays in the test's current folder. A failed fork is
// returned as -1.
pid_t SimCluster::start(const std::string& program, const std::vector<std::string>& args) const {
    std::string path = simDir() + "/" + program;
    std::vector<std::string> argsCopy = args;
    std::vector<char*> argv = argvOf(program, argsCopy);
    ChildEnv childEnvironment = childEnv(etcDir(), simDir(), {});
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execve(path.c_str(), argv.data(), childEnvironment.pointers.data());
        _exit(127);
    }
    return pid;
}

std::vector<std::string> SimCluster::recordLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : readLines(eventsFile())) {
        if (!line.empty() && line[0] != '#') {
            lines.push_back(line);
        }
    }
    return lines;
}

// Replaces the whole file, so switches set earlier and absent from lines are gone.
void SimCluster::setFaults(const std::string& lines) const {
    writeFile(etcDir() + "/sim.faults", lines);
}

std::string SimCluster::entryValue(const std::string& key, const std::string& field) const {
    for (const std::string& line : readLines(jobsDir() + "/" + key)) {
        // Comparing the '=' too keeps a longer field name from matching. For "pgid" and the line
        // "pgid=412", five characters are compared and "412" is returned; the first match wins.
        if (line.compare(0, field.size() + 1, field + "=") == 0) {
            return line.substr(field.size() + 1);
        }
    }
    return "";
}
