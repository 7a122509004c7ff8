#include "support/DaemonRunner.h"

#include "support/Descriptors.h"
#include "support/Poll.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

bool canConnect(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

}  // namespace

std::string DaemonRunner::binary() {
    return WKSRV_BIN;
}

std::string DaemonRunner::testBinary() {
    return WKSRV_TEST_BIN;
}

std::string DaemonRunner::simDir() {
    return WK_SIM_BIN_DIR;
}

namespace {

// The port a loopback socket is given when bound to `port` (0: any free one),
// or -1 when that port is taken.
int probePort(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    int found = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        socklen_t len = sizeof addr;
        if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            found = ntohs(addr.sin_port);
        }
    }
    close(s);
    return found;
}

// Tests run side by side in processes of their own, each picking ports at
// random: a lock on a file named after the pair keeps it this process's
// until the process ends, so two tests never take one pair. Where the lock
// cannot be had at all the pair is taken as before.
bool reservePair(int port) {
    static const std::string folder = "/tmp/wktest-ports";
    if (mkdir(folder.c_str(), 01777) == 0) {
        chmod(folder.c_str(), 01777);
    }
    const std::string path = folder + "/" + std::to_string(port);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // Left open on purpose: the lock goes with the process.
    return true;
}

}  // namespace

int DaemonRunner::freePort() {
    // The daemon listens on the port after its own too (the execution
    // monitors report there), once it is up. An even port, with the odd one
    // after it free, keeps each daemon's pair apart from every other daemon
    // that tests start side by side: one given another's second port failed
    // to listen when that daemon took it first.
    // The pair lies below the kernel's range of ports for outgoing
    // connections: the daemon binds its second port a moment after its first,
    // seconds later on a loaded machine, and any client socket of a test
    // beside it could be given that port meanwhile (the daemon then does not
    // start).
    constexpr int kFirst = 20000;
    constexpr int kPairs = (32768 - kFirst) / 2;
    static std::atomic<unsigned> calls{0};
    std::minstd_rand pick(static_cast<unsigned>(getpid()) * 7919u +
                          static_cast<unsigned>(time(nullptr)) + calls++);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = kFirst + 2 * static_cast<int>(pick() % kPairs);
        if (probePort(port) == port && probePort(port + 1) == port + 1 && reservePair(port)) {
            return port;
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        int port = probePort(0);
        if (port > 0 && port % 2 == 0 && port < 65535 && probePort(port + 1) == port + 1) {
            return port;
        }
    }
    return probePort(0);
}

void DaemonRunner::makeConfiguration(const std::string& runDir,
                                     const std::map<std::string, std::string>& conf,
                                     const std::string& simDir, int limPort, int vqmPort) {
    std::string command = (limPort > 0 ? "WK_LIM_PORT=" + std::to_string(limPort) + " " : "") +
                          (vqmPort > 0 ? "WK_VQM_PORT=" + std::to_string(vqmPort) + " " : "") +
                          std::string(WK_SOURCE_DIR) + "/scripts/mkconf.sh '" + runDir + "' '" +
                          simDir + "' >/dev/null";
    if (system(command.c_str()) != 0) {
        throw std::runtime_error("mkconf.sh failed");
    }
    std::string qnconf = runDir + "/etc/qn.conf";
    std::string head;
    for (const auto& entry : conf) {
        head += entry.first + "=" + entry.second + "\n";
    }
    writeFile(qnconf, head + readFile(qnconf));
}

DaemonRunner::DaemonRunner() : DaemonRunner(Options()) {}

DaemonRunner::DaemonRunner(Options options)
    : m_options(std::move(options)), m_dir(std::make_unique<TempDir>()) {}

DaemonRunner::~DaemonRunner() {
    if (m_pid > 0) {
        stop(SIGKILL);
    }
    for (pid_t pid : {m_limPid, m_vqmPid}) {
        if (pid > 0) {
            // A test may have left it stopped.
            kill(pid, SIGCONT);
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
}

bool DaemonRunner::startBatchDaemon(const std::string& program, int port, pid_t& pid,
                                    const std::vector<std::string>& args) {
    std::string logPath = m_dir->file(program + ".log");
    std::string path = simDir() + "/" + program;
    std::string etc = etcDir();
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0) {
        FILE* out = freopen(logPath.c_str(), "w", stderr);
        if (out == nullptr) {
            _exit(120);
        }
        dup2(fileno(stderr), STDOUT_FILENO);
        setenv("VYR_ENVDIR", etc.c_str(), 1);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) {
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * deadlineScale());
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        if (canConnect(port)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool DaemonRunner::start() {
    std::map<std::string, std::string> conf = m_options.conf;
    // Tests read the daemon's debug lines; a test may ask for another mask.
    conf.emplace("QN_LOG_MASK", "LOG_DEBUG");
    // ... and read them as they come, not a second later.
    conf.emplace("QN_LOG_FLUSH_INTERVAL", "0");
    // Scheduled snapshots would follow the wall clock (the default time is
    // every night at midnight): a test that wants them names its time.
    conf.emplace("QN_DATACAPTURE_TIME", "none");
    std::string daemonBinary = m_options.binary.empty() ? binary() : m_options.binary;
    std::string sim = simDir();
    if (m_options.copyProgramsToRunDir) {
        copyProgramsToRunDir(daemonBinary, sim);
    }
    const bool daemons = m_options.batchDaemons;
    // A daemon started again keeps the batch daemons of its first start.
    if (daemons && m_limPort == 0) {
        m_limPort = freePort();
        do {
            m_vqmPort = freePort();
        } while (m_vqmPort == m_limPort || m_vqmPort == m_limPort + 1);
    }
    makeConfiguration(m_dir->path(), conf, sim, m_limPort, m_vqmPort);
    if (m_options.prepare) {
        m_options.prepare(m_dir->path());
    }
    const std::vector<std::string> masterArgs = {"--run-jobs"};
    if (daemons &&
        ((m_limPid <= 0 && !startBatchDaemon("lim", m_limPort, m_limPid)) ||
         (m_vqmPid <= 0 && !startBatchDaemon("vqmaster", m_vqmPort, m_vqmPid, masterArgs)))) {
        return false;
    }
    if (m_options.copyProgramsToRunDir) {
        // The catalogue link of the run folder points into the tree; a copy
        // takes its place.
        namespace fs = std::filesystem;
        for (const fs::directory_entry& version : fs::directory_iterator(m_dir->file("home"))) {
            fs::path link = version.path() / "resources";
            if (fs::is_symlink(link)) {
                fs::path target = fs::read_symlink(link);
                fs::remove(link);
                fs::copy(target, link, fs::copy_options::recursive);
            }
        }
    }
    if (!m_options.runDirOwner.empty()) {
        std::string command =
            "chown -R '" + m_options.runDirOwner + "' '" + m_dir->path() + "' >/dev/null 2>&1";
        if (system(command.c_str()) != 0) {
            throw std::runtime_error("chown of the run folder failed");
        }
    }
    m_port = m_options.port != 0 ? m_options.port : freePort();
    std::vector<std::string> args = m_options.commandPrefix;
    std::vector<std::string> own = {daemonBinary,
                                    "-d",
                                    etcDir(),
                                    "-p",
                                    std::to_string(m_port),
                                    "-" + std::to_string(m_options.debugLevel)};
    args.insert(args.end(), own.begin(), own.end());
    for (const std::string& a : m_options.extraArgs) {
        args.push_back(a);
    }
    std::string errPath = m_dir->file("stderr.log");
    // This process's environment with the run's own settings.
    m_environment.clear();
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos) {
            m_environment.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    m_environment["VYR_ENVDIR"] = etcDir();
    m_environment["VYR_BINDIR"] = sim;
    m_environment["LANG"] = "C";
    m_environment.erase("QN_ENVDIR");
    for (const auto& entry : m_options.env) {
        m_environment[entry.first] = entry.second;
    }
    std::vector<std::string> envText;
    for (const auto& entry : m_environment) {
        envText.push_back(entry.first + "=" + entry.second);
    }
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        FILE* err = freopen(errPath.c_str(), "w", stderr);
        if (err == nullptr) {
            _exit(120);
        }
        dup2(fileno(stderr), STDOUT_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (!m_options.waitUntilListening) {
        return m_pid > 0;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * deadlineScale());
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) {
            return false;
        }
        if (canConnect(m_port)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

namespace {

namespace fs = std::filesystem;

// A program a run folder needs, and its place there ("bin/wksrv").
struct Program {
    fs::path source;
    fs::path place;
};

// A folder of this account's that no other account may change: one another
// account made, or a link, is never used.
bool ownFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 022) == 0;
}

// Under the lock of the account's shared copies: the copy made under a new
// name and put in place whole, so that a folder of the name is complete.
std::string makeSharedPrograms(const std::vector<Program>& programs, const std::string& family,
                               const std::string& folder) {
    std::string made = family + "new.XXXXXX";
    if (mkdtemp(made.data()) == nullptr) {
        return "";
    }
    std::error_code error;
    bool ok = chmod(made.c_str(), 0755) == 0;
    for (const Program& program : programs) {
        if (!ok) {
            break;
        }
        const fs::path place = fs::path(made) / program.place;
        if (!fs::exists(place.parent_path())) {
            ok = fs::create_directory(place.parent_path(), error) &&
                 chmod(place.parent_path().c_str(), 0755) == 0;
        }
        ok = ok && fs::copy_file(program.source, place, error);
    }
    if (!ok || rename(made.c_str(), folder.c_str()) != 0) {
        fs::remove_all(made, error);
        return "";
    }
    // The copies of this tree's earlier builds are not used again.
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(folder).parent_path(), error)) {
        const std::string path = entry.path().string();
        if (path.rfind(family, 0) == 0 && path != folder && ownFolder(path)) {
            fs::remove_all(path, error);
        }
    }
    return folder;
}

// The programs, copied once for this build into a folder beside the run
// folders that every account may enter. Its name tells the build tree and
// the programs' state, so a rebuilt program makes a new copy, and the copy
// of an earlier state of the same tree goes. Empty when it cannot be made.
// A copy in each run folder was over half a gigabyte in the Debug build, and
// the tests that ran side by side filled the disk.
std::string sharedPrograms(const std::vector<Program>& programs) {
    // Beside the run folders, so that theirs link to it.
    const char* base = getenv("TMPDIR");
    const std::string temp = base != nullptr ? base : "/tmp";
    const std::string prefix = temp + "/wk-programs." + std::to_string(geteuid()) + ".";
    // The daemon binary a test runs, and its tree's stand-in programs.
    size_t tree = std::hash<std::string>{}(programs.front().source.string() + " " +
                                           programs.back().source.parent_path().string());
    size_t state = 0;
    for (const Program& program : programs) {
        struct stat info {};
        if (stat(program.source.c_str(), &info) != 0) {
            return "";
        }
        const std::string key = program.source.string() + " " + std::to_string(info.st_ino) + " " +
                                std::to_string(info.st_size) + " " +
                                std::to_string(info.st_mtim.tv_sec) + "." +
                                std::to_string(info.st_mtim.tv_nsec);
        state = state * 1000003u ^ std::hash<std::string>{}(key);
    }
    char names[64];
    snprintf(names, sizeof names, "%016zx.", tree);
    const std::string family = prefix + names;
    snprintf(names, sizeof names, "%016zx", state);
    const std::string folder = family + names;
    if (ownFolder(folder)) {
        return folder;
    }
    // One test makes it while the others wait, rather than each its own.
    const std::string lockPath = prefix + "lock";
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat lockInfo {};
    if (lock < 0 || fstat(lock, &lockInfo) != 0 || lockInfo.st_uid != geteuid() ||
        flock(lock, LOCK_EX) != 0) {
        if (lock >= 0) {
            close(lock);
        }
        return "";
    }
    const std::string made =
        ownFolder(folder) ? folder : makeSharedPrograms(programs, family, folder);
    close(lock);
    return made;
}

}  // namespace

void DaemonRunner::copyProgramsToRunDir(std::string& binary, std::string& simDir) const {
    fs::path bin = m_dir->file("bin");
    fs::path sim = m_dir->file("sim");
    // A daemon started again runs the copies of its first start, the batch
    // daemons among them still running.
    if (fs::exists(bin / "wksrv")) {
        binary = (bin / "wksrv").string();
        simDir = sim.string();
        return;
    }
    std::vector<Program> programs = {{binary, "bin/wksrv"}};
    // The launcher ships beside the daemon, which looks for it there.
    const fs::path launcher = fs::path(binary).parent_path() / "wklaunch";
    if (fs::exists(launcher)) {
        programs.push_back({launcher, "bin/wklaunch"});
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(simDir)) {
        // The programs only, not the build system's files beside them.
        if (entry.is_regular_file() &&
            (entry.status().permissions() & fs::perms::owner_exec) != fs::perms::none) {
            programs.push_back({entry.path(), fs::path("sim") / entry.path().filename()});
        }
    }
    // Each run folder links to the build's one copy. A run folder given to
    // another account has copies of its own: its owner's change would reach
    // every link.
    const std::string shared = m_options.runDirOwner.empty() ? sharedPrograms(programs) : "";
    fs::create_directories(bin);
    fs::create_directories(sim);
    for (const Program& program : programs) {
        const fs::path place = fs::path(m_dir->path()) / program.place;
        if (shared.empty() ||
            link((fs::path(shared) / program.place).c_str(), place.c_str()) != 0) {
            fs::copy_file(program.source, place);
        }
    }
    binary = (bin / "wksrv").string();
    simDir = sim.string();
}

bool DaemonRunner::running() {
    if (m_pid <= 0) {
        return false;
    }
    int status = 0;
    pid_t rc = waitpid(m_pid, &status, WNOHANG);
    if (rc == m_pid) {
        m_pid = -1;
        return false;
    }
    return true;
}

int DaemonRunner::waitForExit(int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        pid_t rc = waitpid(m_pid, &status, WNOHANG);
        if (rc == m_pid) {
            m_pid = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

int DaemonRunner::stop(int signal) {
    if (m_pid <= 0) {
        return -1;
    }
    kill(m_pid, signal);
    int status = waitForExit(60 * deadlineScale());
    if (status == -1 && m_pid > 0) {
        kill(m_pid, SIGKILL);
        int s = 0;
        waitpid(m_pid, &s, 0);
        m_pid = -1;
        status = s;
    }
    return status;
}

std::string DaemonRunner::log() const {
    return readFile(m_dir->file("stderr.log"));
}

bool DaemonRunner::waitForLog(const std::string& text, int seconds) const {
    return eventually([&] { return log().find(text) != std::string::npos; }, seconds);
}

namespace {

long statusKb(pid_t pid, const std::string& key) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find(key + ":");
    return at == std::string::npos ? -1 : atol(status.c_str() + at + key.size() + 1);
}

}  // namespace

long DaemonRunner::residentKb() const {
    return statusKb(m_pid, "VmRSS");
}

long DaemonRunner::peakResidentKb() const {
    return statusKb(m_pid, "VmHWM");
}

double DaemonRunner::cpuSeconds() const {
    const std::string text = readFile("/proc/" + std::to_string(m_pid) + "/stat");
    const size_t close = text.rfind(')');
    unsigned long user = 0;
    unsigned long system = 0;
    // Fields after the command: state (3) ... utime (14), stime (15).
    if (close == std::string::npos ||
        std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                    &user, &system) != 2) {
        return 0;
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int DaemonRunner::openDescriptors() const {
    return countEntries("/proc/" + std::to_string(m_pid) + "/fd");
}

int DaemonRunner::openSockets() const {
    int sockets = 0;
    for (const auto& entry : openDescriptorTargets(m_pid)) {
        sockets += entry.second.rfind("socket:", 0) == 0 ? 1 : 0;
    }
    return sockets;
}
