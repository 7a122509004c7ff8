// The shell script a job runs in: the job user's environment, the batch
// profile, the working directory, the command with its error output captured
// in a second file and its exit value appended there. Everything that comes
// from outside the flow author's command is quoted for the shell, so that a
// value can never become a command of its own.
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "execution/WKChildProcess.h"
#include "execution/WKJobExecutionAgent.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstance.h"
#include "security/WKKrbrenewdManager.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKJobExecutionAgent";

bool isVariableName(const std::string& name) {
    if (name.empty() || !(isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) {
        return false;
    }
    for (char c : name) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_')) {
            return false;
        }
    }
    return true;
}

bool ticketForwardingOn() {
    if (getuid() != 0) {
        return false;
    }
    try {
        return WKKrbrenewdManager::getKrbrenewdManager()->isTGTForwardingOn();
    } catch (const WKException&) {
        return false;
    }
}

// A file in memory for a script run and its path: the daemon's own
// descriptor, seen through /proc, which a child running as root opens as it
// would a file. Making and removing files on disk for each job cost the
// daemon more than the rest of the submission.
int openMemoryFile(const char* name, std::string& path) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd >= 0) {
        path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    }
    return fd;
}

std::string directoryPart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Whether a folder is the job's account's alone: its owner, which no other
// account may write. Nobody else can make a name there before the job does.
bool folderOfTheAccountAlone(const std::string& folder, const std::string& user) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return false;
    }
    const uid_t self = geteuid();
    if (self != 0 || user == "root") {
        // The job runs as the daemon's own account: root's job runs without
        // su, as the daemon itself, so no look-up of an account tells more.
        return st.st_uid == self;
    }
    const WKUser account(user, true, false);
    return account.isValid() && account.getUid() >= 0 &&
           st.st_uid == static_cast<uid_t>(account.getUid());
}

// Whether anything lies under the name, whatever it is.
bool nameTaken(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace

std::string WKJobExecutionAgent::quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string WKJobExecutionAgent::doubleQuote(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"' || c == '$' || c == '`') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

bool WKJobExecutionAgent::isSafeUserName(const std::string& name) {
    if (name.empty() || name.size() > 32 || name[0] == '-') {
        return false;
    }
    for (char c : name) {
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) {
            return false;
        }
    }
    return true;
}

void WKJobExecutionAgent::_getVariableFilesCommands(std::string& text,
                                                    const Ref<WKJobInstance>& job) {
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    const std::string name = job->getName();
    const std::string user = WKFlowUtils::getJobUserName(name, job->getOwner());
    // In the folder of the job's account: no other account writes there.
    const std::string dir = variables->getVarCommDir(user);
    const char* const keys[] = {"QN_FLOW_VARIABLE_FILE", "QN_GLOBAL_VARIABLE_FILE",
                                "QN_PARENT_FLOW_VARIABLE_FILE"};
    std::string folder;
    bool accountsAlone = false;
    for (int kind = 0; kind < 3; ++kind) {
        std::string path = WKUtils::getVariableFilePath(name, dir, kind);
        if (directoryPart(path) != folder) {
            folder = directoryPart(path);
            accountsAlone = folderOfTheAccountAlone(folder, user);
        }
        // Where another account may write, the job finds its file made, its
        // account's alone: a job that made it itself would write into
        // whatever another account put there first. In a folder of its
        // account alone the job makes the file when it writes a variable:
        // a job that writes none costs no file. What still lies under the
        // name there (left by a version whose folder every account could
        // write, or a crash) is dealt with as where the file is made ahead.
        if ((!accountsAlone || nameTaken(path)) && !variables->makeVarFile(path, user)) {
            logJobHistory(job, user, "Exception",
                          "No variable file could be made: the job's variables are not kept");
            path = "/dev/null";
        }
        text += std::string(keys[kind]) + "=" + quote(path) + "\nexport " + keys[kind] + "\n";
    }
}

std::string WKJobExecutionAgent::_getEnvVarsCommands(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKJobExecutionAgent::_getEnvVarsCommands";
    std::string text;
    if (job == nullptr) {
        return text;
    }
    logMessage(kSource, 10, "%s Started.", kFn);
    for (const auto& entry : job->getMetadataVariables()) {
        logMessage(kSource, 10, "WKJobExecutionAgent::_executeCommand: adding envVar <%s=%s>.",
                   entry.first.c_str(), entry.second.c_str());
        // A name the shell would read as something else is no variable.
        if (!isVariableName(entry.first)) {
            logMessage(kSource, 7, "%s: skipping variable <%s>: not a variable name", kFn,
                       entry.first.c_str());
            continue;
        }
        text += entry.first + "=" + quote(entry.second) + "\nexport " + entry.first + "\n";
    }
    _getVariableFilesCommands(text, job);
    logMessage(kSource, 10, "%s: Finished ...", kFn);
    return text;
}

std::string WKJobExecutionAgent::makeFolderLine(const std::string& quotedDir) {
    return "[ -d " + quotedDir + " ] || mkdir -p " + quotedDir + "\n";
}

bool WKJobExecutionAgent::createSubDir(const Ref<WKJobInstance>& job, const std::string& path) {
    static const char* const kFn = "WKJobExecutionAgent::createSubDir";
    if (!m_createWorkingDir) {
        return false;
    }
    logMessage(kSource, 8, "%s -- Path:%s ", kFn, path.c_str());
    if (path.empty() || path.find('/') == std::string::npos || job == nullptr) {
        return false;
    }
    // The top-level directory is taken to exist: the walk starts before the
    // third "/".
    std::vector<std::string> levels;
    int slashes = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/' && ++slashes >= 3) {
            levels.push_back(path.substr(0, i));
        }
    }
    levels.push_back(path);
    std::vector<bool> missing;
    for (const std::string& level : levels) {
        struct stat st {};
        missing.push_back(stat(level.c_str(), &st) != 0);
    }
    const std::string user = WKFlowUtils::getJobUserName(job->getName(), job->getOwner());
    int error = 0;
    const bool asUser = getuid() == 0 && user != "root";
    if (asUser) {
        // A directory for a job is made with the job user's rights and
        // belongs to that user. (Only then is the account looked up: a
        // lookup reads the account files.)
        WKUser account(user, true, false);
        std::vector<std::string> toMake;
        for (size_t i = 0; i < levels.size(); ++i) {
            if (missing[i]) {
                toMake.push_back(levels[i]);
            }
        }
        if (!isSafeUserName(user) || !account.isValid() || account.getUid() < 0) {
            error = EPERM;
        } else if (!toMake.empty()) {
            // A child as the user only when there is something to make: a
            // job's folder is there already for all its runs but the first.
            error = WKChildProcess::makeDirectoriesAs(static_cast<uid_t>(account.getUid()),
                                                      static_cast<gid_t>(account.getGid()), toMake);
        }
    } else {
        // Only the missing ones, as the look above found them: a folder that
        // is there is neither looked up again nor made.
        for (size_t i = 0; i < levels.size(); ++i) {
            if (missing[i] && mkdir(levels[i].c_str(), 0755) != 0 && errno != EEXIST) {
                error = errno;
                break;
            }
        }
    }
    for (size_t i = 0; i < levels.size(); ++i) {
        struct stat st {};
        if (missing[i] && stat(levels[i].c_str(), &st) == 0) {
            logMessage(kSource, 8, "%s: Success in creating: %s", kFn, levels[i].c_str());
        }
    }
    if (error != 0) {
        logJobHistory(job, user, "Directory creation for",
                      "Failed to create directory: " + path + ": " + strerror(error));
        logMessage(kSource, 3, "%s: Failed to create dir: %s", kFn, path.c_str());
        return false;
    }
    logJobHistory(job, user, "Directory creation for", "Created directory: " + path);
    return true;
}

std::string WKJobExecutionAgent::defaultFolderOf(const Ref<WKJobInstance>& job,
                                                 const std::string& folder) {
    static const char* const kFn = "WKJobExecutionAgent::defaultFolderOf";
    if (geteuid() != 0 || job == nullptr || folder.empty() || folder[0] != '/') {
        return folder;
    }
    const std::string user = WKFlowUtils::getJobUserName(job->getName(), job->getOwner());
    struct stat st {};
    if (user.empty() || user == "root" || lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        // A folder the job's account may write, or shares with all, stays
        // the one the configuration names.
        return folder;
    }
    WKUser account(user, true, false);
    if (!isSafeUserName(user) || !account.isValid() || account.getUid() < 0) {
        return folder;
    }
    const uid_t uid = static_cast<uid_t>(account.getUid());
    const gid_t gid = static_cast<gid_t>(account.getGid());
    const std::string own = folder + (folder.back() == '/' ? "" : "/") + user;
    // Only root makes anything in the folder: what is there is the daemon's.
    if (mkdir(own.c_str(), 0755) != 0 && errno != EEXIST) {
        logMessage(kSource, 3, "%s: cannot make %s: %m", kFn, own.c_str());
        return folder;
    }
    const int fd = open(own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0 || (st.st_uid != uid && fchown(fd, uid, gid) != 0)) {
        logMessage(kSource, 3, "%s: %s cannot be %s's folder: %m", kFn, own.c_str(), user.c_str());
        if (fd >= 0) {
            close(fd);
        }
        return folder;
    }
    close(fd);
    return own;
}

int WKJobExecutionAgent::createScript(const std::string& user, const std::string& command,
                                      const std::map<std::string, std::string>& environment,
                                      const std::string& workingDir, const Ref<WKJobInstance>& job,
                                      std::string& scriptPath, std::string& outputPath) {
    return writeScript(user, command, environment, workingDir, job, scriptPath, outputPath,
                       nullptr);
}

int WKJobExecutionAgent::writeScript(const std::string& user, const std::string& command,
                                     const std::map<std::string, std::string>& environment,
                                     const std::string& workingDir, const Ref<WKJobInstance>& job,
                                     std::string& scriptPath, std::string& outputPath,
                                     int* memoryFiles) {
    static const char* const kFn = "WKJobExecutionAgent::createScript";
    // Both files are made here, new, with names nobody can guess: nothing
    // that lay in wait under such a name can be written through.
    std::string script;
    std::string output;
    int scriptFd = -1;
    int outputFd = -1;
    if (memoryFiles != nullptr) {
        memoryFiles[0] = memoryFiles[1] = -1;
        scriptFd = openMemoryFile("QN_script", script);
        outputFd = scriptFd >= 0 ? openMemoryFile("QN_output", output) : -1;
        if (outputFd < 0) {
            // No file in memory: the files on disk serve as ever.
            if (scriptFd >= 0) {
                close(scriptFd);
            }
            memoryFiles = nullptr;
        }
    }
    if (memoryFiles == nullptr) {
        scriptFd = openTempFile(nullptr, "QN_", script);
        outputFd = scriptFd >= 0 ? openTempFile(nullptr, "QN_", output) : -1;
        if (outputFd < 0) {
            if (scriptFd >= 0) {
                close(scriptFd);
                unlink(script.c_str());
            }
            logCatalogue(3, kFn, 26272, 3, {});
            return 117;
        }
        close(outputFd);
        outputFd = -1;
    }
    // Drops both files after a failure below.
    auto discard = [&]() {
        if (memoryFiles != nullptr) {
            close(outputFd);
        } else {
            unlink(script.c_str());
            unlink(output.c_str());
        }
    };
    if (job != nullptr) {
        job->recordVariables();
    }
    Ref<WKJob> definition = job != nullptr ? job->getJob() : Ref<WKJob>();

    std::string text = "#!/bin/sh\n\n";
    text += "HOME=~" + user + "\n" + "export HOME \n\n";
    text += "USER=" + user + "\n" + "export USER \n\n";
    text += _getEnvVarsCommands(job);
    if (definition != nullptr) {
        const std::string codes = definition->getAttribute("NonZeroSuccessExitCodes");
        if (!codes.empty()) {
            std::string substituted;
            (void)substituteVariables(job, codes, substituted, " in non-zero success exit code.");
            std::list<std::string> tokens;
            WKStringTokenizer::split(substituted, tokens, " ");
            std::string kept;
            for (const std::string& token : tokens) {
                int value = atoi(token.c_str());
                if (value >= 1 && value <= 255) {
                    kept += token + " ";
                }
            }
            logMessage(kSource, 10, "%s: nonZeroCodes is %s, codesToEnv is %s", kFn,
                       substituted.c_str(), kept.c_str());
            if (!kept.empty()) {
                text +=
                    "VYQ_SUCCESS_EXIT_VALUES=" + quote(kept) + "\nexport VYQ_SUCCESS_EXIT_VALUES\n";
            }
        }
    }
    std::string confDir;
    if (WKSettings::VYR_CONFDIR.read(confDir)) {
        text += ". " + quote(confDir + "/profile.vyr") + "\n";
        text += "VYQ_NTRIES=" + m_ntriesText + "\n" + "export VYQ_NTRIES\n";
    }
    if (!environment.empty()) {
        logMessage(kSource, 9, "%s: Setting additional variables", kFn);
        for (const auto& entry : environment) {
            if (!isVariableName(entry.first)) {
                continue;
            }
            text += entry.first + "=" + quote(entry.second) + "\nexport " + entry.first + "\n";
        }
    }
    if (job != nullptr) {
        const std::string correlator = job->getEncodedArmCorrelator();
        if (!correlator.empty()) {
            text += "VYR_ARM4_PARENT=" + quote(correlator) + "\nexport VYR_ARM4_PARENT\n";
        }
    }
    text += "cd $HOME\n";
    if (!workingDir.empty()) {
        const std::string dir = doubleQuote(workingDir);
        text += makeFolderLine(dir);
        text += "if [ -d " + dir + " ]; then\n";
        text += "    cd " + dir + "\n";
        text += "fi\n";
    }
    std::string ticketCache;
    if (ticketForwardingOn()) {
        std::string made;
        int fd = openTempFile(nullptr, "QN_KR", made);
        if (fd < 0) {
            WKI18NMsg msg(26272, 4);
            logMessage(kSource, 4, "%s: %s. Ignore user TGT for user %s.", kFn,
                       msg.getText().c_str(), user.c_str());
        } else {
            close(fd);
            ticketCache = made;
            std::string serverDir;
            (void)WKEnvironment::QN_SERVERDIR.read(serverDir);
            if (serverDir.empty() && !WKSettings::QN_SERVERDIR.read(serverDir)) {
                logCatalogue(3, kFn, 26206, 3, {"QN_SERVERDIR"});
            } else {
                const std::string program = serverDir + "/krbrenewd";
                logMessage(kSource, 7, "%s: krbrenewdPath=%s", kFn, program.c_str());
                int status = system_r_timeout(
                    std::vector<std::string>{program, "-c", "-u", user, "-f", ticketCache}, true,
                    Ref<WKJobInstance>(), m_submissionTimeout);
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                    logMessage(kSource, 8, "%s: Setting KRB5CCNAME(%s) for VYR.", kFn,
                               ticketCache.c_str());
                    text += "KRB5CCNAME=" + quote(ticketCache) + "\nexport KRB5CCNAME\n";
                } else {
                    if (status == -2) {
                        logCatalogue(4, kFn, 26402, 4,
                                     {user, program, std::to_string(m_submissionTimeout)});
                    } else {
                        logMessage(kSource, 7, "%s: Failed to execute %s, exit code = %d", kFn,
                                   program.c_str(), (status >> 8) & 0xff);
                    }
                    if (job != nullptr) {
                        logJobHistory(job, user, "Kerberos 5 environment setup",
                                      "Failed to obtain user TGT for the job.");
                    }
                }
            }
        }
    }
    const std::string capture = quote(output);
    if (definition != nullptr && WKKinds::has(definition->getExecutionType(), WKKinds::kLocalJob)) {
        text += localJobCommand(job, definition, command, workingDir, capture);
    } else {
        text += command + " 2>>" + capture + "\nexitvalue=$?";
    }
    text += "\necho $exitvalue>>" + capture;
    if (!ticketCache.empty()) {
        text += "\nrm -f " + quote(ticketCache);
    }
    text += "\nexit $exitvalue";
    text += "\n";

    logMessage(kSource, 8, "%s: commandScript=\n%s", kFn, text.c_str());
    if (text.size() > static_cast<size_t>(INT32_MAX) ||
        WKUtils::b_write_fix(scriptFd, text.data(), static_cast<int>(text.size())) < 0) {
        int saved = errno;
        close(scriptFd);
        discard();
        errno = saved;
        WKI18NMsg msg(26224, 3);
        msg << script << strerror(saved);
        logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
        return 113;
    }
    if (memoryFiles != nullptr) {
        // The file lives as long as the daemon holds it.
        memoryFiles[0] = scriptFd;
        memoryFiles[1] = outputFd;
    } else if (close(scriptFd) != 0) {
        discard();
        WKI18NMsg msg(26225, 3);
        msg << script;
        logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
        return 113;
    }
    scriptPath = script;
    outputPath = output;
    return 0;
}

std::string WKJobExecutionAgent::localJobCommand(const Ref<WKJobInstance>& job,
                                                 const Ref<WKJob>& definition,
                                                 const std::string& command,
                                                 const std::string& workingDir,
                                                 const std::string& capture) {
    auto fileName = [&](const char* override, const char* create, const char* file,
                        const char* flowCreate, const char* flowFile) {
        if (definition->getAttribute(override) != "No") {
            return definition->getAttribute(create) != "No" ? definition->getAttribute(file)
                                                            : std::string();
        }
        return definition->getAttribute(flowCreate) == "Yes" ? definition->getAttribute(flowFile)
                                                             : std::string();
    };
    std::string errorName =
        fileName("StderrOverride", "CreateStderr", "Stderr", "FlowCreateStderr", "FlowStderr");
    std::string outputName =
        fileName("StdoutOverride", "CreateStdout", "Stdout", "FlowCreateStdout", "FlowStdout");
    const time_t started = job->getStartTime().getTime();
    const std::string owner = job->getOwner();
    auto resolve = [&](std::string& name, const char* context) {
        if (name.empty()) {
            return;
        }
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".%J") == 0) {
            name.resize(name.size() - 3);
        }
        std::string substituted;
        if (substituteVariables(job, name, substituted, context) == 0) {
            name = substituted;
        }
        size_t slash = name.rfind('/');
        if (slash == std::string::npos) {
            return;
        }
        std::string dir = name.substr(0, slash);
        resolveDir(&started, owner, dir);
        name = dir + name.substr(slash);
        // An absolute folder is made where it says by the script, below.
        const bool absolute = !dir.empty() && dir[0] == '/';
        if (!absolute && !workingDir.empty() && workingDir != "#{QN_FLOW_WORKING_DIR}") {
            const std::string joined = workingDir + (workingDir.back() == '/' ? "" : "/") + dir;
            (void)createSubDir(job, joined);
        }
    };
    resolve(errorName, " in error file.");
    resolve(outputName, " in output file.");
    std::string text;
    for (const std::string* name : {&outputName, &errorName}) {
        const std::string dir = directoryPart(*name);
        if (!dir.empty() && dir[0] == '/') {
            text += makeFolderLine(quote(dir));
        } else if (workingDir.empty() && name->find('/') != std::string::npos) {
            text += makeFolderLine("$HOME/" + quote(dir));
        }
    }
    text += command;
    if (!outputName.empty()) {
        text += " 1>" + quote(outputName);
    }
    if (!errorName.empty()) {
        text += " 2>" + quote(errorName) + "\nexitvalue=$?" + "\ncat " + quote(errorName) + " > " +
                capture;
    } else if (!outputName.empty()) {
        text +=
            " 2>" + capture + "\nexitvalue=$?" + "\ncat " + capture + " >> " + quote(outputName);
    } else {
        text += " 2>" + capture + "\nexitvalue=$?";
    }
    return text;
}
