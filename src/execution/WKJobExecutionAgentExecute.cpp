// Running a job's script as the job's user and judging its outcome. When the
// daemon is root the script runs through su; the su line is run as an
// argument vector, never through a shell of root's, and only for an existing
// account whose name a shell reads as a plain word.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <list>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "execution/WKChildProcess.h"
#include "execution/WKExternalExecutionBase.h"
#include "execution/WKJobEnvironment.h"
#include "execution/WKJobExecutionAgent.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKInstanceDirectory.h"
#include "instance/WKJobInstance.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKJobExecutionAgent";

// What the batch commands print when the batch system cannot be reached.
const char* const kDownMarkers[] = {"Connection refused by server", "LIM is down",
                                    "Cannot locate master LIM", "Connection reset by peer",
                                    "Communication time out"};

// A file in memory (see writeScript) goes with its descriptor.
bool inMemory(const std::string& path) {
    return path.compare(0, 6, "/proc/") == 0;
}

// The daemon's own descriptor of a file in memory, -1 for a file on disk:
// used as it is, it spares a lookup of its path.
int memoryDescriptor(const std::string& path) {
    return inMemory(path) ? atoi(path.c_str() + path.rfind('/') + 1) : -1;
}

void removeFile(const std::string& path) {
    if (!path.empty() && !inMemory(path)) {
        (void)unlink(path.c_str());
    }
}

std::string executionTypeOf(const Ref<WKJobInstance>& job) {
    if (job == nullptr) {
        return std::string();
    }
    Ref<WKJob> definition = job->getJob();
    return definition != nullptr ? definition->getExecutionType() : std::string();
}

// The su line's words: QN_SU_COMMAND (or su, with a new login when
// QN_SU_NEW_LOGIN is on) without double quotes, split at blanks, "%u"
// replaced by the user in every word, then "-c" and the script.
std::vector<std::string> suWords(const std::string& user, const std::string& script) {
    std::string line;
    if (!WKSettings::QN_SU_COMMAND.read(line)) {
        logMessage(kSource, 7, "%s: Unable to get QN_SU_COMMAND\n",
                   "WKJobExecutionAgent::_executeCommand");
        bool newLogin = true;
        (void)WKSettings::QN_SU_NEW_LOGIN.read(newLogin);
        line = newLogin ? "/bin/su - %u" : "/bin/su %u";
    }
    std::string unquoted;
    for (char c : line) {
        if (c != '"') {
            unquoted += c;
        }
    }
    std::list<std::string> pieces;
    WKUtils::split(pieces, unquoted, " \t");
    std::vector<std::string> words;
    for (std::string word : pieces) {
        if (word.empty()) {
            continue;
        }
        WKUtils::replaceAll(word, "%u", user);
        words.push_back(word);
    }
    words.push_back("-c");
    words.push_back(script);
    return words;
}

// Why a submission failed that wrote no output at all, as whom it ran and
// how it ended: its record, its job's detail and the log would otherwise say
// nothing (su ends so for an account whose shell refuses logins). Empty for
// a submission that succeeded or was killed (which records nothing).
std::string silentFailureText(const std::string& account, int status, int value) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == WKChildProcess::kNoRootIdentity) {
        return WKI18NMsg(26410, 3).getText();
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        return std::string();
    }
    const bool ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ran && value == 0) {
        return std::string();
    }
    // A script that wrote its exit value ran to its end, its command failing
    // without a word (26461); one that wrote nothing did not start as the
    // account or did not run to its end (26460), and its own status tells.
    const bool wroteValue = value >= 0;
    WKI18NMsg text(wroteValue ? 26461 : 26460, 3);
    text << account
         << (ran && wroteValue   ? value
             : WIFEXITED(status) ? WEXITSTATUS(status)
                                 : status);
    return text.getText();
}

// The line the script's echo of the exit value writes: digits alone.
bool isNumberLine(const std::string& line) {
    const size_t end = !line.empty() && line.back() == '\n' ? line.size() - 1 : line.size();
    return end > 0 && line.find_first_not_of("0123456789") >= end;
}

// The exit value the script appended right after a last line of the
// command's that had no line end: the script exits with that value, so the
// message ends with it and the echo's line end. The value, taken off the
// message; -1 when the message does not end so.
int valueGluedToMessage(std::string& message, int status) {
    if (!WIFEXITED(status)) {
        return -1;
    }
    const std::string value = std::to_string(WEXITSTATUS(status)) + "\n";
    if (message.size() <= value.size() ||
        message.compare(message.size() - value.size(), value.size(), value) != 0) {
        return -1;
    }
    message.resize(message.size() - value.size());
    return WEXITSTATUS(status);
}

std::string joinWords(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

}  // namespace

int WKJobExecutionAgent::_executeCommand(const std::string& user, const std::string& command,
                                         const std::map<std::string, std::string>& environment,
                                         const std::string& workingDir,
                                         const Ref<WKJobInstance>& job, int operation,
                                         const Ref<WKExternalExecutionBase>& runner) {
    static const char* const kFn = "WKJobExecutionAgent::_executeCommand";
    if (user.find('#') != std::string::npos) {
        logMessage(kSource, 7, "%s : username %s is not known", kFn, user.c_str());
        return 1386;
    }
    WKUser account;
    const bool daemonIsRoot = getuid() == 0;
    try {
        // The account's ids matter only where root runs the script as
        // another user: only then is the account looked up.
        account.setName(user, false, false);
        if (daemonIsRoot && account.getName() != "root") {
            account.setName(user, true, false);
        }
    } catch (const WKException&) {
        logCatalogue(3, kFn, 37, 3, {user});
        return 1385;
    }
    const std::string name = account.getName();
    const bool userIsRoot = name == "root";
    // The name reaches the script and su; as root the account must exist.
    if (!isSafeUserName(name) ||
        (daemonIsRoot && !userIsRoot && (!account.isValid() || account.getUid() < 0))) {
        logCatalogue(3, kFn, 37, 3, {user});
        return 1385;
    }
    logMessage(kSource, 10, "%s : Started. Executing command for user %s", kFn, user.c_str());
    std::string script;
    std::string output;
    // A script that runs here as root, and whose files nobody keeps, is made
    // in memory; the files go when this call returns, after the child ended.
    const std::string type = executionTypeOf(job);
    const bool memory = daemonIsRoot && userIsRoot && !(runner != nullptr && job != nullptr) &&
                        !WKKinds::has(type, WKKinds::kMonitored);
    struct MemoryFiles {
        int fds[2] = {-1, -1};
        ~MemoryFiles() {
            for (int fd : fds) {
                if (fd >= 0) {
                    close(fd);
                }
            }
        }
    } memoryFiles;
    int made = memory ? writeScript(user, command, environment, workingDir, job, script, output,
                                    memoryFiles.fds)
                      : createScript(user, command, environment, workingDir, job, script, output);
    if (made != 0) {
        return made;
    }
    const std::vector<std::string> su = suWords(name, script);
    logMessage(kSource, 7, "WKJobExecutionAgent::_executeCommand: su command to execute <%s>.",
               (joinWords(su) + "\n").c_str());

    // The files belong to the user the script runs as, for nobody else.
    if (daemonIsRoot && !userIsRoot) {
        const uid_t uid = static_cast<uid_t>(account.getUid());
        const gid_t gid = static_cast<gid_t>(account.getGid());
        const struct {
            const std::string& path;
            mode_t mode;
            int message;
        } files[] = {{script, 0700, 26226}, {output, 0600, 26227}};
        for (const auto& file : files) {
            if (chown(file.path.c_str(), uid, gid) != 0 ||
                chmod(file.path.c_str(), file.mode) != 0) {
                WKI18NMsg msg(file.message, 4);
                msg << file.path;
                logMessage(kSource, 4, "%s: %s: %m. Retrying", kFn, msg.getText().c_str());
                removeFile(script);
                removeFile(output);
                return 121;
            }
        }
    } else {
        logMessage(kSource, 9, "%s: not running as root; executing as user uid <%d>", kFn,
                   static_cast<int>(getuid()));
        const int memory = memoryDescriptor(script);
        if ((memory >= 0 ? fchmod(memory, 0700) : chmod(script.c_str(), 0700)) != 0) {
            WKI18NMsg msg(26229, 4);
            msg << script;
            logMessage(kSource, 4, "%s: %s: %m", kFn, msg.getText().c_str());
        }
    }

    int status = -1;
    int executed = 0;
    const bool external = runner != nullptr && job != nullptr;
    if (external) {
        executed = _externalExecute(name, script + ":" + output, job, operation, script, output,
                                    status, runner);
    } else {
        const bool asRoot = daemonIsRoot && !userIsRoot;
        // Nothing of the daemon's own environment goes to another account's
        // job: the su line starts in that account's.
        std::vector<std::string> login;
        if (asRoot && !WKJobEnvironment::ofAccount(name, login)) {
            logCatalogue(3, kFn, 37, 3, {user});
            removeFile(script);
            removeFile(output);
            return 1385;
        }
        executed =
            _internalExecute(su, login, job, operation, script, output, status, asRoot, userIsRoot);
    }
    // The command goes on with its files; nothing of it is judged here.
    if (executed == kLeftToRestart) {
        return executed;
    }
    if (executed != 124) {
        struct stat st {};
        if (stat(output.c_str(), &st) == 0) {
            (void)appendHistory(user, command, job, output, status);
        }
        if (external) {
            removeFile(output);
        }
        return executed;
    }
    logMessage(kSource, 9, "%s:exitval: <%d>", kFn, (status >> 8) & 0xff);
    std::string message;
    int value = readMessage(output, message);
    if (value < 0) {
        value = valueGluedToMessage(message, status);
    }
    if (message.empty()) {
        message = silentFailureText(name, status, value);
    }
    int code = checkWaitStatus(user, command, job, message, status);
    if (code == 124) {
        code = checkReturnStatus(user, command, job, message, value);
        logMessage(kSource, 7, "%s: returncode: <%d>", kFn, code);
        if (!WKKinds::has(type, WKKinds::kMonitored)) {
            removeFile(script);
            removeFile(output);
        }
    } else {
        logMessage(kSource, 7, "%s: returning returncode: <%d>", kFn, code);
        removeFile(script);
        removeFile(output);
    }
    return code;
}

int WKJobExecutionAgent::_externalExecute(const std::string& user, const std::string& command,
                                          const Ref<WKJobInstance>& job, int operation,
                                          const std::string& scriptPath, const std::string&,
                                          int& status, const Ref<WKExternalExecutionBase>& runner) {
    std::string ignored;
    int result = runner->runCommand(command, ignored, 0, 0, job != nullptr ? job->getName() : "",
                                    user, operation);
    if (result == WKExternalExecutionBase::kForkFailed || result == 102 ||
        result == WKExternalExecutionBase::kExchangeFailed) {
        removeFile(scriptPath);
        return result;
    }
    status = result;
    return 124;
}

int WKJobExecutionAgent::readMessage(const std::string& path, std::string& message) {
    // Read with plain calls: a stream costs more to set up than the few
    // bytes a submission leaves here. A file in memory is read through the
    // daemon's own descriptor, from its start.
    const int memory = memoryDescriptor(path);
    const int fd = memory >= 0 ? memory : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        logMessage(kSource, 9, "WKJobExecutionAgent::readMessage: cannot open the file:%s",
                   path.c_str());
        return -1;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
        if (got > 0) {
            text.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    if (memory < 0) {
        close(fd);
    }
    // Each line keeps its newline; the last one is the exit value.
    size_t lastStart = text.size();
    if (!text.empty()) {
        const size_t end = text.back() == '\n' ? text.size() - 1 : text.size();
        const size_t newline = text.rfind('\n', end == 0 ? 0 : end - 1);
        lastStart = newline == std::string::npos || end == 0 ? 0 : newline + 1;
    }
    const std::string last = text.substr(lastStart);
    logMessage(kSource, 9, "WKJobExecutionAgent::readMessage: ret code= %s", last.c_str());
    // A last line that is no number is the command's own, written without a
    // line end (the submit command's option errors have none), with the exit
    // value, if any, glued to it: it stays in the message, and no value was
    // written on a line of its own.
    if (!isNumberLine(last)) {
        message.append(text);
        return -1;
    }
    message.append(text, 0, lastStart);
    return atoi(last.c_str());
}

bool WKJobExecutionAgent::keepErrorForMail(const Ref<WKJobInstance>& job,
                                           const std::string& message) {
    static const char* const kFn = "WKJobExecutionAgent::checkReturnStatus";
    const std::string name = job->getName();
    const size_t percent = name.find('%');
    if (percent == std::string::npos) {
        job->setVqsubErrorToEmail(message);
        return true;
    }
    const long id = atol(name.substr(0, name.find(':')).c_str());
    Ref<WKFlowInstance> instance = WKInstanceDirectory::get().getInstance(id);
    if (instance == nullptr) {
        logCatalogue(3, kFn, 26155, 3, {std::to_string(id)});
        return false;
    }
    const std::string arrayName = name.substr(0, percent);
    Ref<WKJobInstance> array;
    try {
        array = instance->findJob(arrayName);
    } catch (const WKException& e) {
        e.log();
    }
    if (array != nullptr) {
        logMessage(kSource, 10, "fname: %s jobArrayName: %s ", kFn, arrayName.c_str());
        array->setVqsubErrorToEmail(message);
    } else {
        logMessage(kSource, 10, "fname: %s Failed to find jobInstance by jobArrayName: <%s>", kFn,
                   arrayName.c_str());
    }
    return true;
}

void WKJobExecutionAgent::noteSubmissionFailure(const std::string& user, const std::string& command,
                                                const Ref<WKJobInstance>& job,
                                                const std::string& logText, int value,
                                                bool withMessage) {
    static const char* const kFn = "WKJobExecutionAgent::checkReturnStatus";
    if (job != nullptr) {
        logJobHistory(job, user, "Submission failed", logText);
        // The job's detail says why, in the record's words without the
        // output's last line end.
        std::string detail = logText;
        while (!detail.empty() && detail.back() == '|') {
            detail.pop_back();
        }
        job->setDetail(detail);
    }
    if (!withMessage) {
        return;
    }
    std::string su;
    if (WKSettings::QN_SU_COMMAND.read(su)) {
        logMessage(kSource, 6,
                   "%s: Job submission failed using %s as configured with QN_SU_COMMAND in "
                   "qn.conf.",
                   kFn, su.c_str());
    }
    logCatalogue(3, kFn, 26222, 3, {command, std::to_string(value), logText});
}

namespace {

std::string barred(const std::string& message) {
    std::string text = message;
    WKUtils::replaceAll(text, "\r\n", "|");
    WKUtils::replaceAll(text, "\n", "|");
    logMessage(kSource, 10, "%s: logString <%s> converted from errString <%s>",
               "WKJobExecutionAgent::checkReturnStatus", text.c_str(), message.c_str());
    return text;
}

}  // namespace

int WKJobExecutionAgent::checkReturnStatus(const std::string& user, const std::string& command,
                                           const Ref<WKJobInstance>& job,
                                           const std::string& message, int value) {
    static const char* const kFn = "WKJobExecutionAgent::checkReturnStatus";
    logMessage(kSource, 7, "%s: exit value: %d", kFn, value);
    const std::string logText = barred(message);
    if (job != nullptr && !keepErrorForMail(job, message)) {
        return 0;
    }
    if (value == 0) {
        logMessage(kSource, 7, "%s: system command succeeded; exited with <%d>.", kFn, value);
        // The reason of an earlier submission's failure is no longer the
        // job's.
        if (job != nullptr) {
            job->setDetail(std::string());
        }
        return 124;
    }
    // 124 would read as success further up: it is never retried.
    const bool retry = value != 124 && std::find(m_retryExitValues.begin(), m_retryExitValues.end(),
                                                 value) != m_retryExitValues.end();
    noteSubmissionFailure(user, command, job, logText, value, !retry);
    return retry ? 115 : 105;
}

int WKJobExecutionAgent::checkWaitStatus(const std::string& user, const std::string& command,
                                         const Ref<WKJobInstance>& job, const std::string& message,
                                         int status) {
    static const char* const kFn = "WKJobExecutionAgent::checkReturnStatus";
    logMessage(kSource, 7, "%s: exit value: %d", kFn, status);
    const std::string logText = barred(message);
    if (job != nullptr && !keepErrorForMail(job, message)) {
        return 0;
    }
    auto retried = [&](int value) {
        return std::find(m_retryExitValues.begin(), m_retryExitValues.end(), value) !=
               m_retryExitValues.end();
    };
    if (WIFSIGNALED(status)) {
        if (WTERMSIG(status) == SIGKILL) {
            return 119;
        }
        noteSubmissionFailure(user, command, job, logText, status, true);
        return 105;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : status;
    if (code == 0) {
        logMessage(kSource, 7, "%s: system command succeeded; exited with <%d>.", kFn, code);
        return 124;
    }
    noteSubmissionFailure(user, command, job, logText, code, true);
    if (code == 255) {
        for (const char* marker : kDownMarkers) {
            if (message.find(marker) != std::string::npos) {
                return 114;
            }
        }
        return retried(255) ? 115 : 107;
    }
    return retried(code) ? 115 : 105;
}

int WKJobExecutionAgent::appendHistory(const std::string& user, const std::string& command,
                                       const Ref<WKJobInstance>& job, const std::string& outputPath,
                                       int status) {
    static const char* const kFn = "WKJobExecutionAgent::appendHistory";
    logMessage(kSource, 9, "%s:exitval: <%d>", kFn, (status >> 8) & 0xff);
    std::string message;
    int value = readMessage(outputPath, message);
    if (value < 0) {
        value = valueGluedToMessage(message, status);
    }
    int code = checkWaitStatus(user, command, job, message, status);
    if (code == 124) {
        code = checkReturnStatus(user, command, job, message, value);
        logMessage(kSource, 7, "%s: returncode: <%d>", kFn, code);
    }
    logMessage(kSource, 7, "%s: returning returncode: <%d>", kFn, code);
    return code;
}

int WKJobExecutionAgent::system_r(const std::string& command, bool asRoot) {
    if (command.empty()) {
        return 1;
    }
    pid_t child = WKChildProcess::spawn({"/bin/sh", "-c", command}, asRoot, false, 127);
    if (child < 0) {
        WKI18NMsg msg(26015, 3);
        msg << __LINE__ << "fork()";
        logMessage(kSource, 3, "%s: %s: %m", "system_r", msg.getText().c_str());
        return -1;
    }
    int status = 0;
    return WKChildProcess::wait(child, -1, status) == WKChildProcess::kEnded ? status : -1;
}

int WKJobExecutionAgent::system_r_timeout(const std::string& command, bool asRoot,
                                          const Ref<WKJobInstance>& job, int seconds) {
    if (command.empty()) {
        return 1;
    }
    return system_r_timeout(std::vector<std::string>{"/bin/sh", "-c", command}, asRoot, job,
                            seconds);
}

int WKJobExecutionAgent::system_r_timeout(const std::vector<std::string>& argv, bool asRoot,
                                          const Ref<WKJobInstance>& job, int seconds) {
    if (argv.empty()) {
        return 1;
    }
    pid_t child = WKChildProcess::spawn(argv, asRoot, true, 127);
    if (child < 0) {
        WKI18NMsg msg(26015, 3);
        msg << __LINE__ << "fork()";
        logMessage(kSource, 3, "%s: %s: %m", "system_r_timeout", msg.getText().c_str());
        return -1;
    }
    if (job != nullptr) {
        job->setSubmissionPid(static_cast<int>(child));
    }
    int status = 0;
    const int waited = WKChildProcess::wait(child, seconds > 0 ? seconds : 0, status);
    if (waited == WKChildProcess::kEnded) {
        return status;
    }
    if (waited == WKChildProcess::kFailed) {
        return -1;
    }
    if (kill_r(child) != 0) {
        WKI18NMsg msg(26015, 3);
        msg << __LINE__ << "kill_r()";
        logMessage(kSource, 3, "WKVYRExecutionAgent::_executeCommand: %s", msg.getText().c_str());
    }
    WKChildProcess::reap(child);
    return -2;
}
