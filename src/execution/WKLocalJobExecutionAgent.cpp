#include "execution/WKLocalJobExecutionAgent.h"

#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <mutex>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "execution/WKEemCommon.h"
#include "execution/WKLocalArrayElement.h"
#include "execution/WKLocalExternalExecution.h"
#include "execution/WKLocalJobEventGenerator.h"
#include "execution/WKLocalRunningJobs.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKJob.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKInstanceDirectory.h"
#include "instance/WKJobInstance.h"
#include "security/WKAdminMgr.h"

namespace {

const char* const kSource = "WKLocalJobExecutionAgent";
const char* const kSubmit = "WKLocalJobExecutionAgent::submitToAgent";
const char* const kControl = "WKJobExecutionAgent::controlJobList()";

std::atomic<int> g_timeout{0};
std::mutex g_instanceLock;
WKLocalJobExecutionAgent* g_instance = nullptr;

// The limit when QN_LOCAL_JOBS_LIMIT gives none: from the host's processors,
// as the configuration computes it for a value that is not a number.
int limitFromConfiguration() {
    int limit = 0;
    if (WKSettings::QN_LOCAL_JOBS_LIMIT.read(limit) && limit >= 0) {
        return limit;
    }
    std::string computed;
    WKCfgMgr::getCfgMgr()->validateParameterValue(WKSettings::QN_LOCAL_JOBS_LIMIT.key(), computed);
    int parsed = 1;
    if (!WKUtils::parseInt(computed, parsed) || parsed < 0) {
        return 1;
    }
    return parsed;
}

}  // namespace

void WKLocalJobExecutionAgent::readTimeoutValueFromConfig() {
    static const char* const kFn = "WKLocalJobExecutionAgent::readTimeoutValueFromConfig";
    std::string text;
    if (WKSettings::QN_LOCAL_EXECUTION_TIMEOUT.readText(text)) {
        const int value = atoi(text.c_str());
        if (value > 0) {
            g_timeout = value;
        } else {
            WKI18NMsg msg(26290, 4);
            msg << "QN_LOCAL_EXECUTION_TIMEOUT" << static_cast<int>(g_timeout);
            logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
        }
    }
    logMessage(kSource, 7, "%s: %u", kFn, static_cast<unsigned>(g_timeout.load()));
}

int WKLocalJobExecutionAgent::getLocalExecutionTimeout() {
    return g_timeout;
}

void WKLocalJobExecutionAgent::init() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (g_instance != nullptr) {
        return;
    }
    readTimeoutValueFromConfig();
    // The monitor writes its status files there; the recovery reads them.
    const std::string directory = WKLocalJobEventGenerator::statusDirectory();
    if (WKEemCommon::makeDirs(directory, 0755) != 0) {
        logMessage(kSource, 3, "WKLocalJobExecutionAgent::init: cannot make %s: %m",
                   directory.c_str());
    }
    g_instance = new WKLocalJobExecutionAgent(g_timeout);
}

WKLocalJobExecutionAgent* WKLocalJobExecutionAgent::getInstance() {
    init();
    std::lock_guard<std::mutex> guard(g_instanceLock);
    return g_instance;
}

WKLocalJobExecutionAgent::WKLocalJobExecutionAgent(int timeout) : WKJobExecutionAgent(1) {
    m_name = "local";
    g_timeout = timeout;
    m_localJobsLimit = limitFromConfiguration();
    logMessage(kSource, 7, "WKLocalJobExecutionAgent: local jobs limit %d", m_localJobsLimit);
}

WKLocalJobExecutionAgent::~WKLocalJobExecutionAgent() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

int WKLocalJobExecutionAgent::getRunningJobCount() const {
    return WKLocalRunningJobs::count();
}

void WKLocalJobExecutionAgent::addRunningJob(const std::string& name) {
    WKLocalRunningJobs::add(name);
}

void WKLocalJobExecutionAgent::removeRunningJob(const std::string& name) {
    WKLocalRunningJobs::remove(name);
}

Ref<WKExternalExecutionBase> WKLocalJobExecutionAgent::getExternalExecution() {
    return WKLocalExternalExecution::getLocalExternalExecution();
}

int WKLocalJobExecutionAgent::readMessage(const std::string&, std::string& message) {
    message.clear();
    return 124;
}

int WKLocalJobExecutionAgent::_internalExecute(const std::vector<std::string>&,
                                               const std::vector<std::string>&,
                                               const Ref<WKJobInstance>&, int, const std::string&,
                                               const std::string&, int&, bool, bool) {
    return 124;
}

int WKLocalJobExecutionAgent::_executeCommand(const std::string& user, const std::string& command,
                                              const std::map<std::string, std::string>& environment,
                                              const std::string& workingDir,
                                              const Ref<WKJobInstance>& job, int operation,
                                              const Ref<WKExternalExecutionBase>& runner) {
    return WKJobExecutionAgent::_executeCommand(user, command, environment, workingDir, job,
                                                operation, runner);
}

int WKLocalJobExecutionAgent::checkReturnStatus(const std::string&, const std::string& command,
                                                const Ref<WKJobInstance>&,
                                                const std::string& message, int status) {
    static const char* const kFn = "WKLocalJobExecutionAgent::checkReturnStatus";
    logMessage(kSource, 7, "%s: exit value: %d", kFn, status);
    if (status == 0 || status == 124) {
        return 124;
    }
    logCatalogue(3, kFn, 26222, 3, {command, std::to_string(status), message});
    return 105;
}

int WKLocalJobExecutionAgent::checkWaitStatus(const std::string& user, const std::string& command,
                                              const Ref<WKJobInstance>& job,
                                              const std::string& message, int status) {
    return checkReturnStatus(user, command, job, message, status);
}

void WKLocalJobExecutionAgent::endDisabledJob(const Ref<WKJobInstance>& job,
                                              const std::string& user) {
    Ref<WKEventGeneratorBase> generator = WKEventGeneratorBase::getEventGenerator("local");
    auto* local = dynamic_cast<WKLocalJobEventGenerator*>(generator.get());
    if (local != nullptr) {
        local->publishNotRun(job);
    }
    logJobHistory(job, user, "Warning",
                  "Local job exited because local jobs are disabled on the server");
}

std::string WKLocalJobExecutionAgent::prepareWorkingDir(const Ref<WKJobInstance>& job) {
    Ref<WKJob> definition = job->getJob();
    std::string given =
        definition != nullptr ? definition->getAttribute("WorkingDirectory") : std::string();
    if (given.empty() && definition != nullptr) {
        given = definition->getAttribute("FlowWorkingDir");
    }
    const bool fallback = given.empty();
    if (fallback) {
        given = "#{QN_FLOW_WORKING_DIR}";
    }
    std::string directory;
    const int substituted = substituteVariables(job, given, directory, " in working directory.");
    if (fallback && substituted < 0) {
        directory.clear();
    }
    if (!directory.empty()) {
        const time_t started = job->getStartTime().getTime();
        resolveDir(&started, job->getOwner(), directory);
        if (fallback) {
            directory = defaultFolderOf(job, directory);
        }
        (void)createSubDir(job, directory);
    }
    return directory;
}

bool WKLocalJobExecutionAgent::submitToAgent(const Ref<WKJobInstance>& job, bool& requeue,
                                             bool& killed,
                                             const Ref<WKExternalExecutionBase>& runner) {
    if (runner == nullptr) {
        logCatalogue(3, kSubmit, 26195, 3, {"115", "WKLocalExternalExecution"});
        throw WKCommonException(2, 3);
    }
    const std::string name = job->getName();
    const std::string user = WKFlowUtils::getJobUserName(name, job->getOwner());
    if (!WKAdminMgr::getAdminMgr()->isLocalJobEnabled()) {
        endDisabledJob(job, user);
        return true;
    }
    if (waitsForPlace(job, user, requeue)) {
        return false;
    }
    job->setLimitRequeued(false);
    requeue = false;
    killed = false;
    const std::string workingDir = prepareWorkingDir(job);
    std::string command;
    std::map<std::string, std::string> environment;
    if (!_buildCommand(user, command, job, environment)) {
        return false;
    }
    logMessage(kSource, 7, "WKLocalJobExecutionAgent::submitToAgent: user: <%s>, command: <%s>.\n",
               user.c_str(), command.c_str());
    if (job->hasIndexList()) {
        return submitElements(job, user, command, environment, workingDir, requeue, killed, runner);
    }
    const int code = handToMonitor(name, user, command, environment, workingDir, job, runner);
    if (code == 124) {
        return true;
    }
    return failedToHand(job, code, requeue);
}

bool WKLocalJobExecutionAgent::waitsForPlace(const Ref<WKJobInstance>& job, const std::string& user,
                                             bool& requeue) {
    if (getRunningJobCount() < m_localJobsLimit) {
        return false;
    }
    requeue = true;
    // One record per job however often it waits for a place.
    if (!job->isLimitRequeued()) {
        job->setLimitRequeued(true);
        logJobHistory(job, user, "Exception", "Local job limit reached, requeue the job");
    }
    return true;
}

int WKLocalJobExecutionAgent::handToMonitor(const std::string& name, const std::string& user,
                                            const std::string& command,
                                            const std::map<std::string, std::string>& environment,
                                            const std::string& workingDir,
                                            const Ref<WKJobInstance>& job,
                                            const Ref<WKExternalExecutionBase>& runner) {
    // Counted before the monitor hears of it: a short job's end may come in
    // over the sensing port before the runner has answered here.
    addRunningJob(name);
    const int code = _executeCommand(user, command, environment, workingDir, job, 0, runner);
    if (code != 124) {
        removeRunningJob(name);
    }
    return code;
}

std::string WKLocalJobExecutionAgent::handedKey(const Ref<WKJobInstance>& job) {
    return job->getName() + "#" + std::to_string(job->getRun());
}

std::set<int>& WKLocalJobExecutionAgent::handedOf(const std::string& key) {
    std::lock_guard<std::mutex> guard(m_handedLock);
    // A map's element stays where it is while others come and go.
    return m_handed[key];
}

void WKLocalJobExecutionAgent::forgetHanded(const std::string& key) {
    std::lock_guard<std::mutex> guard(m_handedLock);
    m_handed.erase(key);
}

bool WKLocalJobExecutionAgent::submitElements(const Ref<WKJobInstance>& job,
                                              const std::string& user, const std::string& command,
                                              const std::map<std::string, std::string>& environment,
                                              const std::string& workingDir, bool& requeue,
                                              bool& killed,
                                              const Ref<WKExternalExecutionBase>& runner) {
    const std::string name = job->getName();
    std::vector<int> indexes;
    try {
        indexes = WKLocalArrayElement::indexesOf(job->getIndexList());
    } catch (const WKException& e) {
        e.log();
        raiseCannotRun(job);
        return false;
    }
    // A kill answered while the elements are handed on: those handed are
    // killed (again: the kill by name may have reached the monitor before
    // the element it names), the others are not handed.
    auto stopForKill = [&]() {
        logMessage(kSource, 7, "%s: %s was killed while its elements were handed on", kSubmit,
                   name.c_str());
        killedUnsubmitted(job);
        killed = true;
        return false;
    };
    const std::string key = handedKey(job);
    std::set<int>& handed = handedOf(key);
    if (handed.empty()) {
        // A submission handed again after a restart: what the elements did
        // before the stop stands, and those still running run on.
        try {
            for (int index : WKInstanceDirectory::get().startedElements(
                     static_cast<long>(WKUtils::instanceIdOf(name)), name)) {
                handed.insert(index);
            }
        } catch (const WKException& e) {
            e.log();
        }
    }
    for (int index : indexes) {
        const std::string element = WKLocalArrayElement::nameOf(name, index);
        if (handed.count(index) != 0 || WKLocalRunningJobs::contains(element)) {
            handed.insert(index);
            continue;
        }
        if (killAsked(name)) {
            return stopForKill();
        }
        if (waitsForPlace(job, user, requeue)) {
            return false;
        }
        // The element's own job: its name is the monitor's, and it sees its
        // index as a batch array's element does.
        Ref<WKJobInstance> run = new WKJobInstance(job->getJob(), element);
        run->setOwner(job->getOwner());
        run->setRun(job->getRun());
        run->setStartTime(job->getStartTime());
        std::map<std::string, std::string> own = environment;
        own["VYQ_JOBINDEX"] = std::to_string(index);
        const int code = handToMonitor(element, user, command, own, workingDir, run, runner);
        if (code != 124) {
            forgetHanded(key);
            return failedToHand(job, code, requeue);
        }
        handed.insert(index);
    }
    if (killAsked(name)) {
        return stopForKill();
    }
    forgetHanded(key);
    job->setLimitRequeued(false);
    Ref<WKEventGeneratorBase> generator = WKEventGeneratorBase::getEventGenerator("local");
    if (auto* local = dynamic_cast<WKLocalJobEventGenerator*>(generator.get())) {
        local->publishArrayStarted(job);
    }
    return true;
}

bool WKLocalJobExecutionAgent::failedToHand(const Ref<WKJobInstance>& job, int code,
                                            bool& requeue) {
    switch (classifyRunnerFailure(code)) {
        case RunnerFailure::Resource:
            logCatalogue(3, kSubmit, 26201, 3, {"318", "_executeCommand()"});
            requeue = true;
            return false;
        case RunnerFailure::CannotRun:
            raiseCannotRun(job);
            return false;
        case RunnerFailure::None:
            break;
    }
    return false;
}

void WKLocalJobExecutionAgent::killedUnsubmitted(const Ref<WKJobInstance>& job) {
    if (job == nullptr || !job->hasIndexList()) {
        return;
    }
    forgetHanded(handedKey(job));
    // Its elements are killed by name: the monitor finds those it runs, the
    // others never started and never will.
    try {
        controlJobList({job}, KILL);
    } catch (const WKException& e) {
        e.log();
    }
}

void WKLocalJobExecutionAgent::controlJobList(const std::list<Ref<WKJobInstance>>& jobs,
                                              int operation) {
    if (jobs.empty()) {
        return;
    }
    Ref<WKExternalExecutionBase> runner = getExternalExecution();
    if (runner == nullptr) {
        logCatalogue(3, kControl, 26195, 3, {"479", "WKJobExecutionAgent"});
        throw WKCommonException(2, 3);
    }
    for (const Ref<WKJobInstance>& job : jobs) {
        // An instance that is gone does not keep the request from the others.
        if (job == nullptr) {
            continue;
        }
        std::string name;
        try {
            name = job->getName();
        } catch (const WKException& e) {
            e.log();
            continue;
        }
        if (name.empty()) {
            continue;
        }
        // A job array's submission runs as its elements.
        std::vector<std::string> names{name};
        if (job->hasIndexList()) {
            names.clear();
            try {
                for (int index : WKLocalArrayElement::indexesOf(job->getIndexList())) {
                    names.push_back(WKLocalArrayElement::nameOf(name, index));
                }
            } catch (const WKException& e) {
                e.log();
            }
        }
        for (const std::string& each : names) {
            logMessage(kSource, 7, "%s: Job control operation on local job %s.", kControl,
                       each.c_str());
            std::string output;
            if (runner->runCommandAsync("operation", output, 0, 0, each, "", operation) != 124) {
                logMessage(kSource, 7,
                           "%s: Failed to make eem control local job %s, the job may not be "
                           "submitted to eem, or pipe with eem may be closed",
                           kControl, each.c_str());
            }
        }
    }
}
