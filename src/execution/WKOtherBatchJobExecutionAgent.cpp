/*
 * Submits jobs to one other batch system and controls them there by handing script paths to that
 * system's monitor through an external execution runner. A submission passes from submitToAgent
 * through execute and createSubmitScript, which writes a temporary script with the job's values
 * set as shell variables; the runner's code then decides between success, requeue and refusal.
 * Control requests enter at controlJobList and use the installed control script, whose path
 * initialize must have set. A submission mark is written before a request goes out, so that a
 * later attempt can ask about the job first. Jobs taken before a restart are passed by start to
 * one background thread, which shares its list and stop flag with start and stopFollowing under
 * m_followLock.
 */
#include "execution/WKOtherBatchJobExecutionAgent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <vector>

#include "batch/WKVYRSubmissionMarks.h"
#include "common/ThreadPool.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "execution/WKOtherBatchConf.h"
#include "execution/WKOtherBatchExternalExecution.h"
#include "execution/WKOtherBatchJobEventGenerator.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKInstanceDirectory.h"
#include "instance/WKJobInstance.h"
#include "security/WKSecurityDescriptor.h"
#include "security/WKSecurityManager.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKOtherBatchJobExecutionAgent";
// The access request code of running a job as the descriptor's owner.
constexpr int kRunAsOwner = 2;

std::string envDir() {
    std::string dir;
    (void)WKSettings::QN_ENVDIR.read(dir);
    return dir;
}

// The text as one single-quoted shell word: whatever a job's name, command
// or attribute holds, the submit script reads it as data.
std::string singleQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            // A single quote cannot be escaped inside single quotes, so the word is closed, an
            // escaped quote added and the word reopened: it's becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Whether the text may stand before "=" in a shell assignment.
bool isShellName(const std::string& name) {
    // An empty name or a leading digit is refused, since the shell would not read the line as an
    // assignment. The casts matter: these character tests are undefined for negative char values.
    if (name.empty() || isdigit(static_cast<unsigned char>(name[0])) != 0) {
        return false;
    }
    for (char c : name) {
        if (isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') {
            return false;
        }
    }
    return true;
}

// The number before the first colon: "12:main:a" gives 12. Without a colon the whole text is read,
// and a text that does not start with a number gives 0.
long flowInstanceId(const std::string& jobName) {
    return atol(jobName.substr(0, jobName.find(':')).c_str());
}

void logCatalogueMessage(int level, const char* function, WKI18NMsg& msg) {
    logMessage(kSource, level, "%s: %s", function, msg.getText().c_str());
}

}  // namespace

WKOtherBatchJobExecutionAgent::WKOtherBatchJobExecutionAgent(const std::string& agentName,
                                                             const std::string& batchName)
    : WKJobExecutionAgent(1), m_batchName(batchName) {
    // This name is also the key with which getExternalExecution looks up the runner, so it must
    // equal the name the runner was registered under.
    m_name = agentName;
    WKVYRSubmissionMarks::installHooks();
    // The monitor program is this agent's only way out, whatever
    // QN_EXTERNAL_EXECUTION says.
    m_externalExecution = true;
}

// This shared agent has an empty batch name, for which getExternalExecution gives an empty Ref. It
// therefore has no runner of its own, and submitToAgent throws when called without one.
WKOtherBatchJobExecutionAgent* WKOtherBatchJobExecutionAgent::getAgent() {
    // Kept until the process ends: runners may still read it while it does.
    static WKOtherBatchJobExecutionAgent* agent =
        new WKOtherBatchJobExecutionAgent("otherbatch", "");
    return agent;
}

// A template that cannot be read does not stop the start-up: createSubmitScript loads it again for
// each submission and refuses the job if it is still missing.
void WKOtherBatchJobExecutionAgent::initialize() {
    (void)loadSubmitScriptTemplate();
    // The path is fixed here, but whether the file exists is checked at each control request in
    // execute.
    m_controlScript = envDir() + "/other_batch/" + m_batchName + "/control.sh";
    m_threadPool = std::make_unique<ThreadPool>(m_numThreads);
}

bool WKOtherBatchJobExecutionAgent::loadSubmitScriptTemplate() {
    // Cleared before the file is opened, so that a failed load leaves an empty template, which
    // createSubmitScript takes as "cannot run", and not the text of an earlier load.
    m_submitTemplate.clear();
    std::ifstream in(envDir() + "/other_batch/" + m_batchName + "/submit.sh", std::ios::binary);
    if (!in) {
        WKI18NMsg msg(26006, 3);
        msg << m_batchName;
        logMessage(kSource, 3, "%s: %s.", "WKOtherBatchJobExecutionAgent::loadSubmitScriptTemplate",
                   msg.getText().c_str());
        return false;
    }
    m_submitTemplate.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Adds the job's values to the script as shell assignments, placed ahead of the template's own
// commands so that these can use them. It fails only when the job has no submit options of its own
// and its batch system has no configuration; the script may then be partly filled and must be
// dropped.
bool WKOtherBatchJobExecutionAgent::setSubmissionOption(const Ref<WKJobInstance>& job,
                                                        const std::string& command,
                                                        std::string& script) {
    static const char* const kFn = "WKOtherBatchJobExecutionAgent::setSubmissionOption";
    // The insertion point is the start of the line after the shebang: for "#!/bin/sh" followed by
    // a newline at the very start it is 10. With no such line it stays 0.
    size_t at = 0;
    const size_t shebang = script.find("#!/bin/sh");
    if (shebang != std::string::npos) {
        const size_t newline = script.find('\n', shebang);
        if (newline != std::string::npos) {
            at = newline + 1;
        }
    }
    auto insert = [&script, &at](const std::string& line) {
        script.insert(at, line);
        // Moving on by the inserted length keeps the assignments in the order of the calls;
        // otherwise each new line would land above the one before.
        at += line.size();
    };
    const std::string name = job->getName();
    insert("QN_EE_SUBMISSION_JOB_NAME=" + singleQuoted(name) + "\n");
    insert("QN_EE_SUBMISSION_JOB_COMMAND=" + singleQuoted(command) + "\n");

    Ref<WKJob> definition = job->getJob();
    auto attribute = [&definition](const std::string& key) {
        return definition != nullptr ? definition->getAttribute(key) : std::string();
    };
    const std::string input = attribute("ParentEnvVars") + attribute("JobEnvVars");
    if (!input.empty()) {
        std::string environment;
        WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
        // With an empty default value, names and values are substituted piece by piece, because
        // the two are passed with different flags; otherwise the whole text is substituted in one
        // go.
        if (variables->isDefaultValueEmpty()) {
            std::list<std::string> pieces;
            WKStringTokenizer::split(input, pieces, ";");
            for (const std::string& piece : pieces) {
                std::list<std::string> missing;
                const size_t equals = piece.find('=');
                if (equals == std::string::npos) {
                    std::string out;
                    (void)variables->substituteVariables(name, piece, out, missing, piece, false,
                                                         false, true);
                    // Each piece is closed with a semicolon, so the pieces A=1 and B=2 are joined
                    // as "A=1;B=2;".
                    environment += out + ";";
                    continue;
                }
                // Only the first equals sign divides a piece: "B=x=y" gives the name "B" and the
                // value "x=y".
                const std::string key = piece.substr(0, equals);
                const std::string value = piece.substr(equals + 1);
                std::string keyOut;
                std::string valueOut;
                (void)variables->substituteVariables(name, key, keyOut, missing, key, false, false,
                                                     true);
                (void)variables->substituteVariables(name, value, valueOut, missing, value, false,
                                                     false, false);
                environment += keyOut + "=" + valueOut + ";";
            }
        } else {
            (void)substituteVariables(job, input, environment, " in environment variables.");
        }
        if (!environment.empty()) {
            insert("QN_EE_SUBMISSION_JOB_ENV_VARS=" + singleQuoted(environment) + "\n");
        }
    }

    std::list<WKOtherBatchSubmitOption> options;
    // Options given with the job replace the configured ones altogether; the two lists are not
    // merged. The configuration is found by the job's BatchName attribute, not by this agent's own
    // batch name.
    const std::string own = attribute("SubmitOptions");
    if (!own.empty()) {
        (void)WKOtherBatchConf::parseSubmitOptions(own, options);
    } else {
        const std::string batchName = attribute("BatchName");
        Ref<WKOtherBatchConf> conf = WKOtherBatchConf::getConf(batchName);
        if (conf == nullptr) {
            WKI18NMsg msg(26352, 3);
            msg << batchName;
            logMessage(kSource, 3, "%s: %s.", kFn, msg.getText().c_str());
            return false;
        }
        options = conf->getSubmitOptions();
    }
    // Each option names a job attribute, and that name becomes the shell variable. With an option
    // attribute QUEUE and the job's value night, the line is QUEUE='night'. An attribute the job
    // leaves empty gets no line at all.
    for (const WKOtherBatchSubmitOption& option : options) {
        const std::string given = attribute(option.attribute);
        if (given.empty()) {
            continue;
        }
        // The attribute becomes a shell variable's name: a job's own options
        // must not smuggle a command in through it.
        if (!isShellName(option.attribute)) {
            logMessage(kSource, 3, "%s: option attribute <%s> of job %s is no shell name; left out",
                       kFn, option.attribute.c_str(), name.c_str());
            continue;
        }
        std::string value;
        (void)substituteVariables(job, given, value, " in " + option.attribute + ".");
        // Quoting comes after the substitution, so that quotes or shell characters brought in by a
        // variable's value stay data too.
        insert(option.attribute + "=" + singleQuoted(value) + "\n");
    }
    return true;
}

// On kSuccess the caller owns the file named by scriptPath and has to remove it, as execute does
// after the reply. On every other result no file is left behind and scriptPath is unchanged.
int WKOtherBatchJobExecutionAgent::createSubmitScript(const Ref<WKJobInstance>& job,
                                                      const std::string& command,
                                                      std::string& scriptPath) {
    (void)loadSubmitScriptTemplate();
    // Covers a submit.sh that is empty as well as one that could not be read. It is tested before
    // the temporary file is made, so there is nothing to remove.
    if (m_submitTemplate.empty()) {
        return kCannotRun;
    }
    std::string script = m_submitTemplate;
    std::string path;
    // Made new and private, never through a name someone else prepared.
    const int fd = openTempFile(nullptr, "QN_", path);
    if (fd < 0) {
        WKI18NMsg msg(26272, 3);
        logMessage(kSource, 3, "%s: %s", " WKOtherBatchJobExecutionAgent::createSubmitScript",
                   msg.getText().c_str());
        return kNoTempFile;
    }
    if (!setSubmissionOption(job, command, script)) {
        (void)close(fd);
        (void)unlink(path.c_str());
        return kCannotRun;
    }
    // Ends the last line even when the template has no newline at its end.
    script += "\n";
    const ssize_t written = write(fd, script.data(), script.size());
    // A short write counts as a failure just like an error, since a script cut off in the middle
    // could still run in part.
    if (written != static_cast<ssize_t>(script.size())) {
        // Kept before close and unlink, either of which may change errno.
        const int saved = errno;
        (void)close(fd);
        (void)unlink(path.c_str());
        WKI18NMsg msg(26224, 3);
        msg << path << strerror(saved);
        logMessage(kSource, 3, "%s: %s", "WKOtherBatchJobExecutionAgent::createSubmitScript",
                   msg.getText().c_str());
        return kScriptNotWritten;
    }
    // Some file systems report a failed write only at close, so the script is handed on only after
    // close has succeeded.
    if (close(fd) != 0) {
        (void)unlink(path.c_str());
        WKI18NMsg msg(26225, 3);
        msg << path;
        logMessage(kSource, 3, "%s: %s", "WKOtherBatchJobExecutionAgent::createSubmitScript",
                   msg.getText().c_str());
        return kScriptNotWritten;
    }
    scriptPath = path;
    return kSuccess;
}

int WKOtherBatchJobExecutionAgent::_executeCommand(const std::string& user,
                                                   const std::string& command,
                                                   const std::map<std::string, std::string>&,
                                                   const std::string&,
                                                   const Ref<WKJobInstance>& job, int operation,
                                                   const Ref<WKExternalExecutionBase>& runner) {
    // This entry always passes 0 as the mark's time, so a submission made through it is never
    // looked up first. Whether the request went out is of no use here and is dropped.
    bool sent = false;
    return execute(user, command, job, operation, runner, 0, sent);
}

// Sends one request, where operation 0 is a submission and any other value a control operation.
// The sent flag tells submitToAgent whether the runner was called at all: it stays false on each
// return before that point, where the batch system cannot have seen this attempt.
int WKOtherBatchJobExecutionAgent::execute(const std::string& user, const std::string& command,
                                           const Ref<WKJobInstance>& job, int operation,
                                           const Ref<WKExternalExecutionBase>& runner,
                                           time_t markedSince, bool& sent) {
    static const char* const kFn = "WKOtherBatchJobExecutionAgent::_executeCommand";
    sent = false;
    if (job == nullptr || job->getJob() == nullptr || runner == nullptr) {
        WKI18NMsg msg(26195, 3);
        msg << 483 << "WKOtherBatchJobExecutionAgent";
        logCatalogueMessage(3, kFn, msg);
        throw WKCommonException(2, 3);
    }
    const std::string name = job->getName();
    std::string script;
    std::string localCommand;
    if (operation != 0) {
        struct stat info;
        // Checked at each request, so a control script put in place later is found without a
        // restart. stat follows symbolic links, so a link to a regular file passes.
        if (stat(m_controlScript.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            logMessage(kSource, 3, "%s: Can not find file %s", kFn, m_controlScript.c_str());
            return kCannotRun;
        }
        script = m_controlScript;
    } else {
        std::string written = command;
        if (job->getJob()->getAttribute("CopyCmdBeforeSubmit") == "yes") {
            // The monitor copies the job's own command file over; the script
            // names the copy, which is called after the job and this host.
            const size_t blank = command.find(' ');
            std::string arguments;
            // The command is split at its first blank. For job "12:main:a" on host "h1",
            // "/u/run.sh -v 2" gives the local file "/u/run.sh" and the script's command
            // "12:main:a.h1.cmd -v 2". Without a blank, or with one at the very start, the whole
            // command is taken as the file and there are no arguments.
            if (blank != std::string::npos && blank >= 1) {
                localCommand = command.substr(0, blank);
                arguments = command.substr(blank + 1);
            } else {
                localCommand = command;
            }
            std::string host;
            (void)WKSettings::QN_HOST.read(host);
            written = name + "." + host + ".cmd " + arguments;
        }
        const int code = createSubmitScript(job, written, script);
        if (code != kSuccess) {
            return code;
        }
    }
    std::string line = script;
    // The runner expects the script path first and then, after one blank, the file to copy.
    if (!localCommand.empty()) {
        line += " " + localCommand;
    }
    std::string output;
    // Set before the call and not after it: once the runner is called, the system may have taken
    // the job even if the reply is lost or the call throws.
    sent = true;
    // The script here is the installed control script, shared by all control requests, so this
    // path must not reach the unlink that follows a submission.
    if (operation != 0) {
        return runner->runCommandAsync(line, output, 0, 0, name, user, operation);
    }
    // Looking up a marked job is possible only with this runner class. With another class, or with
    // a mark time of 0, the job is submitted directly. The temporary script is removed after
    // either call returns, whatever its code.
    auto* monitor = dynamic_cast<WKOtherBatchExternalExecution*>(runner.get());
    const int code = markedSince != 0 && monitor != nullptr
                         ? monitor->runMarkedSubmission(line, name, user, markedSince)
                         : runner->runCommand(line, output, 0, 0, name, user, 0);
    (void)unlink(script.c_str());
    return code;
}

bool WKOtherBatchJobExecutionAgent::checkJobAccess(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKOtherBatchJobExecutionAgent::checkJobAccess()";
    // The general check comes first and its refusal is final. A job that names no user for the
    // other system needs nothing more.
    if (!WKJobExecutionAgent::checkJobAccess(job)) {
        return false;
    }
    Ref<WKJob> definition = job->getJob();
    const std::string runAs =
        definition != nullptr ? definition->getAttribute(WKJob::kRunOnOtherBatchAs) : std::string();
    if (runAs.empty()) {
        return true;
    }
    // The user the job runs as on the other system is checked as a batch
    // job's user is: the flow's user must be allowed to run jobs as that user.
    const std::string name = job->getName();
    const std::string user = WKFlowUtils::getJobUserName(name, runAs);
    Ref<WKFlowInstance> instance = WKInstanceDirectory::get().getInstance(flowInstanceId(name));
    // Without the instance there is no flow user to check against, so the job is refused.
    if (instance == nullptr) {
        WKI18NMsg msg(26155, 3);
        msg << flowInstanceId(name);
        logCatalogueMessage(3, kFn, msg);
        return false;
    }
    const WKUser flowUser = instance->getEffectiveUser();
    // The descriptor exists only for this question: its owner is the user the job would run as,
    // and the check asks whether the flow's user may act as that owner.
    WKSecurityDescriptor descriptor;
    descriptor.setOwner(WKUser(user, false, false));
    // A name that is empty or still holds "#{", an unresolved variable, is refused without asking
    // the security manager.
    if (user.empty() || user.find("#{") != std::string::npos ||
        WKSecurityManager::accessCheck(descriptor, flowUser, kRunAsOwner) != 0) {
        WKI18NMsg msg(26362, 3);
        msg << flowUser.getName() << name << user;
        logCatalogueMessage(3, kFn, msg);
        refuseRunAs(job, flowUser.getName(), user);
        return false;
    }
    return true;
}

// Returns true only when the runner accepted the job. False with requeue set means that the job is
// to be tried again; false without it means that this attempt is over. A missing runner or flow
// instance throws instead.
bool WKOtherBatchJobExecutionAgent::submitToAgent(const Ref<WKJobInstance>& job, bool& requeue,
                                                  bool& killed,
                                                  const Ref<WKExternalExecutionBase>& runner) {
    static const char* const kFn = "WKOtherBatchJobExecutionAgent::submitToAgent";
    if (runner == nullptr) {
        WKI18NMsg msg(26195, 3);
        msg << 122 << "WKOtherBatchJobExecutionAgent";
        logCatalogueMessage(3, kFn, msg);
        throw WKCommonException(2, 3);
    }
    const std::string name = job->getName();
    const long id = flowInstanceId(name);
    Ref<WKFlowInstance> instance = WKInstanceDirectory::get().getInstance(id);
    if (instance == nullptr) {
        WKI18NMsg msg(26155, 3);
        msg << id;
        logCatalogueMessage(3, kFn, msg);
        throw WKCommonException(2, 3);
    }
    Ref<WKJob> definition = job->getJob();
    const std::string runAs =
        definition != nullptr ? definition->getAttribute(WKJob::kRunOnOtherBatchAs) : std::string();
    const std::string flowOwner = instance->getOwner();
    // Kept with the job because controlJobList and followTakenJobs later take the user for their
    // requests from this owner.
    job->setOwner(!runAs.empty() ? runAs : flowOwner);
    const std::string user = WKFlowUtils::getJobUserName(name, job->getOwner());
    requeue = false;
    killed = false;
    job->setLimitRequeued(false);

    std::string command;
    std::map<std::string, std::string> environment;
    // A command that cannot be built ends the attempt before a mark is written, so nothing has to
    // be undone.
    if (!_buildCommand(user, command, job, environment)) {
        return false;
    }
    logMessage(kSource, 7,
               "WKOtherBatchJobExecutionAgent::submitToAgent: user: <%s>, command: <%s>.\n",
               user.c_str(), command.c_str());
    // The flow's owner is added only when it differs: user "batch1" in a flow of "flowadm" gives
    // "batch1:flowadm", while "flowadm" in its own flow stays "flowadm".
    const std::string userText = user == flowOwner ? user : user + ":" + flowOwner;
    // A mark of this run found is kept as it is: its time is that of the
    // attempt that may have reached the system. One an earlier run left (its
    // submission lost its answer, and the job was rerun since) is that run's,
    // and is written over with this run's.
    const int run = job->getRun();
    WKVYRSubmissionMarks::Mark mark;
    // The mark has to exist before the request goes out, so that a crash between request and reply
    // still leaves a trace of the job. If it cannot be written, nothing is sent and the job is
    // requeued.
    const bool marked = WKVYRSubmissionMarks::readOfRun(name, run, mark);
    if (marked) {
        logMessage(kSource, 5,
                   "%s: job <%s> may have been taken by the batch system %s before; it is "
                   "looked up by its name before it is submitted",
                   kFn, name.c_str(), m_batchName.c_str());
    } else if (!WKVYRSubmissionMarks::write(name, name, command, std::string(), {}, run)) {
        requeue = true;
        return false;
    }
    bool sent = false;
    const int code = execute(userText, command, job, 0, runner, marked ? mark.since : 0, sent);
    // The mark is not removed here on success; the removal below is for failed attempts only.
    if (code == kSuccess) {
        return true;
    }
    // The mark stays where the system may have the job: the answer was lost
    // (the pipe), the system could not be asked or the job is retried, or a
    // mark found was never asked about.
    if ((sent && code != kPipeFailed && code != kRetrySubmission) || (!sent && !marked)) {
        WKVYRSubmissionMarks::remove(name);
    }
    // Only a lack of resources leads to a requeue. A job that cannot run is reported through
    // raiseCannotRun and not retried from here, and any other failure just returns false.
    switch (classifyRunnerFailure(code)) {
        case RunnerFailure::Resource: {
            WKI18NMsg msg(26201, 3);
            msg << 203 << "_executeCommand()";
            logCatalogueMessage(3, kFn, msg);
            requeue = true;
            return false;
        }
        case RunnerFailure::CannotRun:
            raiseCannotRun(job);
            return false;
        case RunnerFailure::None:
            break;
    }
    return false;
}

void WKOtherBatchJobExecutionAgent::controlJobList(const std::list<Ref<WKJobInstance>>& jobs,
                                                   int operation) {
    static const char* const kFn = "WKOtherBatchJobExecutionAgent::controlJobList()";
    if (jobs.empty()) {
        return;
    }
    // Fetched once for the whole list. When there is none, execute throws for each job and each
    // exception is logged in the loop.
    Ref<WKExternalExecutionBase> runner = getExternalExecution();
    for (const Ref<WKJobInstance>& job : jobs) {
        const std::string name = job->getName();
        const std::string user = WKFlowUtils::getJobUserName(name, job->getOwner());
        logMessage(kSource, 7, "%s: Job control operation on other batch job %s.", kFn,
                   name.c_str());
        // The caller holds the job's flow controller, so the flow manager
        // (whose lock ranks above it) is not asked for the flow's owner: the
        // request names the user the job runs as, which is all the monitor
        // acts on, as a batch job's control does.
        try {
            (void)_executeCommand(user, "", {}, "", job, operation, runner);
        } catch (const WKException& e) {
            // Caught per job, so that one failing request does not keep the remaining jobs from
            // being controlled. Result codes are dropped, as the method returns nothing.
            e.log();
        }
    }
}

// Gathers the taken jobs before the base class starts, so that jobs submitted after that are not
// among them and are not handed over a second time. The requests themselves run on the follow
// thread, so a slow monitor does not hold up the start.
int WKOtherBatchJobExecutionAgent::start() {
    static const char* const kFn = "WKOtherBatchJobExecutionAgent::start";
    std::list<Ref<WKJobInstance>> taken;
    Ref<WKEventGeneratorBase> generator;
    // Without a registered generator of this kind the list stays empty and only the base start
    // happens.
    if (WKEventGeneratorBase::hasEventGenerator("otherbatch")) {
        generator = WKEventGeneratorBase::getEventGenerator("otherbatch");
    }
    if (auto* events = dynamic_cast<WKOtherBatchJobEventGenerator*>(generator.get())) {
        std::list<Ref<WKJobInstance>> all;
        events->getTakenJobs(all);
        for (const Ref<WKJobInstance>& job : all) {
            Ref<WKJob> definition = job->getJob();
            // The generator returns the jobs of all other batch systems, so each agent picks out
            // those of its own.
            if (definition != nullptr && definition->getAttribute("BatchName") == m_batchName) {
                taken.push_back(job);
            }
        }
    }
    const int started = WKJobExecutionAgent::start();
    if (taken.empty()) {
        return started;
    }
    logMessage(kSource, 5,
               "%s: %d jobs that the batch system %s took before the daemon started are handed to "
               "its monitor to follow",
               kFn, static_cast<int>(taken.size()), m_batchName.c_str());
    MutexGuard guard(m_followLock);
    // Reset because an earlier cleanup leaves the flag set, and the new thread would return at
    // once.
    m_followStop = false;
    m_takenJobs.splice(m_takenJobs.end(), taken);
    // stopFollowing takes the pool away, so a start after a cleanup makes a new one. With a single
    // thread, hand-overs run one after the other.
    if (m_followPool == nullptr) {
        m_followPool = std::make_unique<ThreadPool>(1);
    }
    // The task is added while the lock is held, so the thread cannot take the list until this
    // method returns.
    m_followPool->addTask(makeThreadInfo(this, &WKOtherBatchJobExecutionAgent::followTakenJobs));
    return started;
}

WKOtherBatchJobExecutionAgent::~WKOtherBatchJobExecutionAgent() {
    // The thread uses this object's members and has to be gone before they are destroyed.
    stopFollowing();
}

void WKOtherBatchJobExecutionAgent::stopFollowing() {
    std::unique_ptr<ThreadPool> pool;
    {
        MutexGuard guard(m_followLock);
        // Set under the lock and before the wake-up, so that the thread either sees the flag when
        // it next checks or is woken from its wait.
        m_followStop = true;
        m_followChanged.notify_all();
        // Moving the pool out leaves the member null, so a second call, such as the destructor's
        // after cleanup, has nothing to wait for.
        pool = std::move(m_followPool);
    }
    // The pool's end waits for the thread, which needs the lock.
    pool.reset();
}

void WKOtherBatchJobExecutionAgent::cleanup() {
    // Ended first, so that no hand-over is running while the base class cleans up.
    stopFollowing();
    WKJobExecutionAgent::cleanup();
}

// Hands the taken jobs to the monitor round by round and keeps only those answered kLater for the
// next round. It ends when none are left, when a stop is requested or when there is no runner of
// the expected class.
void WKOtherBatchJobExecutionAgent::followTakenJobs() {
    Ref<WKExternalExecutionBase> base = getExternalExecution();
    auto* runner = dynamic_cast<WKOtherBatchExternalExecution*>(base.get());
    Ref<WKOtherBatchConf> conf = WKOtherBatchConf::getConf(m_batchName);
    // Seconds between two rounds; 30 when the batch system has no configuration.
    const int interval = conf != nullptr ? conf->getQueryInterval() : 30;
    std::list<Ref<WKJobInstance>> jobs;
    {
        MutexGuard guard(m_followLock);
        // From here the list belongs to this thread alone, so the lock need not be held during the
        // requests, which may take long.
        jobs.swap(m_takenJobs);
    }
    while (runner != nullptr && !jobs.empty()) {
        {
            MutexGuard guard(m_followLock);
            // Looked at between rounds only: a round already sent to the monitor runs to its end
            // before a stop takes effect.
            if (m_followStop) {
                return;
            }
        }
        // One ended meanwhile (killed, completed by hand) is left alone.
        jobs.remove_if([](const Ref<WKJobInstance>& job) {
            const int state = job->getState();
            return state != WKJobState::Running && state != WKJobState::RunSuspended;
        });
        // All of them at once: the monitor looks them up side by side, and
        // their ends reach their instances together however many there are.
        std::vector<WKOtherBatchExternalExecution::Taken> taken;
        for (const Ref<WKJobInstance>& job : jobs) {
            const std::string name = job->getName();
            const int state = job->getState();
            // A job is in state Running from the time it is taken, so the execution host tells
            // whether it has really started: Running without a host is handed over as "PEND", with
            // one as "RUNNING".
            const std::string known = state == WKJobState::RunSuspended ? "SUSPENDED"
                                      : job->getExecHost().empty()      ? "PEND"
                                                                        : "RUNNING";
            taken.push_back(WKOtherBatchExternalExecution::Taken{
                name, WKFlowUtils::getJobUserName(name, job->getOwner()), job->getJobId(), known});
        }
        const std::vector<WKOtherBatchExternalExecution::Follow> followed =
            runner->followJobs(taken);
        // The answers come in the order of the jobs, so n advances for erased entries too. With
        // the answers kFollowed, kLater and kRefused for three jobs, only the second stays.
        size_t n = 0;
        for (auto it = jobs.begin(); it != jobs.end(); ++n) {
            if (followed[n] == WKOtherBatchExternalExecution::Follow::kLater) {
                ++it;
            } else {
                it = jobs.erase(it);
            }
        }
        if (jobs.empty()) {
            break;
        }
        MutexGuard guard(m_followLock);
        // The end of the wait is fixed once, so an early wake-up does not lengthen it. The lock is
        // released while waiting, which lets stopFollowing set the flag, and again at the end of
        // the loop body, before the next round takes it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(interval);
        while (!m_followStop &&
               m_followChanged.wait_until(m_followLock, deadline) != std::cv_status::timeout) {
        }
        if (m_followStop) {
            return;
        }
    }
}

Ref<WKExternalExecutionBase> WKOtherBatchJobExecutionAgent::getExternalExecution() {
    // An agent without a batch name has no monitor. The others are looked up by agent name, not by
    // batch name.
    if (m_batchName.empty()) {
        return Ref<WKExternalExecutionBase>();
    }
    return WKOtherBatchExternalExecution::getExternalExecution(m_name);
}

// Runs nothing and reports success, leaving its output parameter untouched: this agent's requests
// go through the runner in execute.
int WKOtherBatchJobExecutionAgent::_internalExecute(const std::vector<std::string>&,
                                                    const std::vector<std::string>&,
                                                    const Ref<WKJobInstance>&, int,
                                                    const std::string&, const std::string&, int&,
                                                    bool, bool) {
    return kSuccess;
}
