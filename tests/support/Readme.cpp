#include "support/Readme.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <utility>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

ToolRun runTool(const std::vector<std::string>& command, const std::string& input,
                const std::string& cwd) {
    TempDir dir;
    const std::string in = dir.write("in", input);
    const std::string out = dir.file("out");
    const std::string err = dir.file("err");
    pid_t pid = fork();
    if (pid == 0) {
        int fdIn = open(in.c_str(), O_RDONLY);
        int fdOut = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int fdErr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0 || (!cwd.empty() && chdir(cwd.c_str()) != 0)) {
            _exit(120);
        }
        dup2(fdIn, 0);
        dup2(fdOut, 1);
        dup2(fdErr, 2);
        std::vector<std::string> args = command;
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
}

std::vector<std::vector<std::string>> readmeCommands(const std::string& title) {
    return pageCommands("README.md", "### " + title);
}

std::vector<std::vector<std::string>> pageCommands(const std::string& page,
                                                   const std::string& heading) {
    std::ifstream text(std::string(WK_SOURCE_DIR) + "/" + page);
    std::vector<std::vector<std::string>> commands;
    std::string line;
    bool inSection = false;
    bool inCode = false;
    while (std::getline(text, line)) {
        if (line.rfind("```", 0) == 0) {
            inCode = !inCode;
            continue;
        }
        // Comments in the shell blocks start with "#" too.
        if (!inCode && line.rfind("#", 0) == 0) {
            inSection = line == heading;
            continue;
        }
        if (!inSection || line.rfind("build/release/wkrequest ", 0) != 0) {
            continue;
        }
        std::vector<std::string> words;
        std::string word;
        bool quoted = false;
        bool inWord = false;
        for (char c : line) {
            if (c == '\'') {
                quoted = !quoted;
                inWord = true;
            } else if (c == ' ' && !quoted) {
                if (inWord) {
                    words.push_back(word);
                }
                word.clear();
                inWord = false;
            } else {
                word += c;
                inWord = true;
            }
        }
        if (inWord) {
            words.push_back(word);
        }
        commands.push_back(words);
    }
    return commands;
}

std::vector<std::string> asRun(std::vector<std::string> words, const std::string& port,
                               const std::string& id) {
    words[0] = WKREQUEST_BIN;
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i - 1] == "-p") {
            words[i] = port;
        }
        words[i] = std::regex_replace(words[i], std::regex("<id>ID</id>"), "<id>" + id + "</id>");
    }
    return words;
}

std::map<std::string, std::string> jobStates(const std::string& answer) {
    std::map<std::string, std::string> states;
    const std::string jobs = elementText(answer, "jobInstances");
    static const std::regex item(
        R"(<item><id>-?\d+</id><name>([^<]+)</name>.*?<state>(\d+)</state>)");
    for (std::sregex_iterator it(jobs.begin(), jobs.end(), item), end; it != end; ++it) {
        states[(*it)[1]] = (*it)[2];
    }
    return states;
}

void copyReadmeTree(const std::string& to) {
    namespace fs = std::filesystem;
    const fs::path from = WK_SOURCE_DIR;
    fs::copy_file(from / "README.md", fs::path(to) / "README.md");
    for (const char* folder : {"examples", "scripts", "conf", "resources", "sim/metascripts"}) {
        fs::create_directories(fs::path(to) / folder);
        fs::copy(from / folder, fs::path(to) / folder, fs::copy_options::recursive);
    }
}

namespace {

// Puts the program at the place, linked when it can be (the same file
// system), else copied.
void placeProgram(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code linked;
    std::filesystem::create_hard_link(from, to, linked);
    if (linked) {
        std::filesystem::copy_file(from, to);
    }
}

}  // namespace

ReadmeRun::ReadmeRun(std::vector<std::string> environment, std::string account,
                     const std::string& programsFolder)
    : m_environment(std::move(environment)),
      m_account(std::move(account)),
      m_programs(WK_BINARY_DIR),
      m_port(DaemonRunner::freePort()),
      m_limPort(DaemonRunner::freePort()),
      m_vqmPort(DaemonRunner::freePort()) {
    namespace fs = std::filesystem;
    copyReadmeTree(m_tree.path());
    if (m_account.empty() && programsFolder.empty()) {
        return;
    }
    if (!m_account.empty()) {
        const passwd* entry = getpwnam(m_account.c_str());
        if (entry == nullptr) {
            throw std::runtime_error("no account " + m_account);
        }
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(m_tree.path())) {
            (void)lchown(e.path().c_str(), entry->pw_uid, entry->pw_gid);
        }
        (void)chown(m_tree.path().c_str(), entry->pw_uid, entry->pw_gid);
    }
    // The programs run.sh asks for, and the stand-ins beside them.
    m_programs =
        programsFolder.empty() ? m_files.file("programs") : m_tree.path() + "/" + programsFolder;
    fs::create_directories(fs::path(m_programs) / "sim");
    for (const char* program : {"wksrv", "wkrequest", "wklaunch"}) {
        placeProgram(fs::path(WK_BINARY_DIR) / program, fs::path(m_programs) / program);
    }
    for (const fs::directory_entry& e : fs::directory_iterator(WK_SIM_BIN_DIR)) {
        if (e.is_regular_file() &&
            (e.status().permissions() & fs::perms::owner_exec) != fs::perms::none) {
            placeProgram(e.path(), fs::path(m_programs) / "sim" / e.path().filename());
        }
    }
}

std::vector<std::string> ReadmeRun::asAccount() const {
    if (m_account.empty()) {
        return {};
    }
    const passwd* entry = getpwnam(m_account.c_str());
    return {"/usr/bin/setpriv",
            "--reuid=" + std::to_string(entry->pw_uid),
            "--regid=" + std::to_string(entry->pw_gid),
            "--init-groups",
            "/usr/bin/env",
            "USER=" + m_account,
            "LOGNAME=" + m_account,
            std::string("HOME=") + entry->pw_dir};
}

std::string ReadmeRun::credential() const {
    const std::string text = readFile(credentialFile());
    return text.substr(0, text.find('\n'));
}

ReadmeRun::~ReadmeRun() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    // Jobs still held by the stand-in end with the run, through its own kill,
    // which knows each job's processes.
    std::vector<std::string> command = {"/usr/bin/env", "VYR_ENVDIR=" + runDir() + "/etc",
                                        std::string(WK_SIM_BIN_DIR) + "/vqkill"};
    for (const std::string& key : entryNames(runDir() + "/work/vyq/wkcluster/sim/jobs")) {
        if (key.find_first_not_of("0123456789") == std::string::npos) {
            command.push_back(key);
        }
    }
    if (command.size() > 3) {
        (void)runTool(command);
    }
}

bool ReadmeRun::start() {
    const std::string output = m_files.file("run.out");
    const std::string tree = m_tree.path();
    const std::string port = std::to_string(m_port);
    const std::string limPort = std::to_string(m_limPort);
    const std::string vqmPort = std::to_string(m_vqmPort);
    // Emptied here, not by the child: a look before the child has opened it
    // would find an earlier run's line that the daemon accepts requests.
    writeFile(output, "");
    m_pid = fork();
    if (m_pid == 0) {
        FILE* out = freopen(output.c_str(), "w", stdout);
        if (out == nullptr || chdir(tree.c_str()) != 0) {
            _exit(120);
        }
        dup2(fileno(stdout), STDERR_FILENO);
        setenv("WK_PORT", port.c_str(), 1);
        setenv("WK_LIM_PORT", limPort.c_str(), 1);
        setenv("WK_VQM_PORT", vqmPort.c_str(), 1);
        setenv("WK_PROGRAMS", m_programs.c_str(), 1);
        setenv("LANG", "C", 1);
        unsetenv("WK_RUN_DIR");
        unsetenv("WK_QN_CONF");
        unsetenv("QN_ENVDIR");
        unsetenv("VYR_ENVDIR");
        for (const std::string& entry : m_environment) {
            const size_t equals = entry.find('=');
            setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        std::vector<std::string> command = asAccount();
        command.insert(command.end(), {"/bin/bash", "scripts/run.sh"});
        std::vector<char*> argv;
        for (std::string& word : command) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // A run that ends first (run.sh refused the start) is waited for no
    // longer; its status stays for waitForExit.
    bool ended = false;
    return m_pid > 0 &&
           eventually(
               [&] {
                   siginfo_t info{};
                   ended = waitid(P_PID, static_cast<id_t>(m_pid), &info,
                                  WEXITED | WNOHANG | WNOWAIT) == 0 &&
                           info.si_pid == m_pid;
                   return ended ||
                          this->output().find("The daemon is accepting client requests.") !=
                              std::string::npos;
               },
               120) &&
           !ended;
}

std::string ReadmeRun::output() const {
    return readFile(m_files.file("run.out"));
}

ToolRun ReadmeRun::step(const std::vector<std::string>& words, const std::string& id) const {
    std::vector<std::string> command = asRun(words, std::to_string(m_port), id);
    if (!m_account.empty()) {
        command[0] = m_programs + "/wkrequest";
    }
    const std::vector<std::string> prefix = asAccount();
    command.insert(command.begin(), prefix.begin(), prefix.end());
    return runTool(command, "", m_tree.path());
}

int ReadmeRun::interrupt() {
    if (m_pid <= 0 || kill(m_pid, SIGINT) != 0) {
        return -1;
    }
    int status = 0;
    const pid_t ended = waitpid(m_pid, &status, 0);
    m_pid = -1;
    // The watcher's stop removes the pid files last, once each daemon has
    // ended (a daemon closes its ports before it ends): once they are gone,
    // a start that follows finds the ports free.
    (void)eventually(
        [&] {
            return !std::filesystem::exists(runDir() + "/log/lim.pid") &&
                   !std::filesystem::exists(runDir() + "/log/vqmaster.pid");
        },
        60);
    return ended > 0 ? status : -1;
}

bool ReadmeRun::restart(int& ended) {
    const pid_t stopped = m_pid;
    if (stopped > 0) {
        kill(stopped, SIGTERM);
    }
    m_pid = -1;
    // The stopping daemon goes on writing to the file it has: the next run's
    // output is a file of its own.
    std::error_code moved;
    std::filesystem::rename(m_files.file("run.out"), m_files.file("run.out.stopped"), moved);
    const bool up = start();
    ended = -1;
    if (stopped > 0) {
        int status = 0;
        if (eventually([&] { return waitpid(stopped, &status, WNOHANG) == stopped; }, 120)) {
            ended = status;
        } else {
            kill(stopped, SIGKILL);
            waitpid(stopped, nullptr, 0);
        }
    }
    return up;
}

int ReadmeRun::waitForExit(int seconds) {
    int status = -1;
    if (m_pid <= 0) {
        return -1;
    }
    const bool ended = eventually(
        [&] {
            int got = 0;
            if (waitpid(m_pid, &got, WNOHANG) == m_pid) {
                status = got;
                return true;
            }
            return false;
        },
        seconds);
    if (ended) {
        m_pid = -1;
    }
    return ended ? status : -1;
}
