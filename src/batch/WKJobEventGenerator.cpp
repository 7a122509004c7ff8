#include "batch/WKJobEventGenerator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "batchlib/events/jobStatus.h"
#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "manager/WKFlowManager.h"
#include "trigger/WKVariableMgr.h"

namespace {

const char* const kSource = "WKJobEventGenerator";
const char* const kRegisterEvent = "WKJobEventGenerator::registerEvent";

// The condition types of WKJobDepConstants::checkCondition used here.
const int kExitCondition = WKJobDepConstants::EXIT;
const int kFailCondition = WKJobDepConstants::FAIL;

std::string definitionText(const Ref<WKEventDef>& eventDef) {
    std::string text;
    eventDef->getDefinition(text);
    return text;
}

int eventTypeOf(const WKEventDef* eventDef) {
    const auto* job = dynamic_cast<const WKJobEventDef*>(eventDef);
    return job == nullptr ? -1 : job->getEventType();
}

// A whole decimal number of seconds or minutes, as the latch attributes hold
// them; anything else reads as 0, which never latches.
long wholeNumber(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    errno = 0;
    long value = strtol(text.c_str(), nullptr, 10);
    return errno == ERANGE ? 0 : value;
}

// The generator types a generator of the given name also answers for.
std::string answeringGenerator(const std::string& generatorType) {
    if (generatorType == "oracle" || generatorType == "kymos") {
        return "vyr";
    }
    return generatorType;
}

// The text up to the last ":", the whole text when it has none.
std::string beforeLastColon(const std::string& text) {
    size_t colon = text.rfind(':');
    return colon == std::string::npos ? text : text.substr(0, colon);
}

}  // namespace

WKJobEventGenerator::WKJobEventGenerator(const std::string& generatorName)
    : m_generatorName(generatorName) {
    std::string workDir;
    if (!WKCfgMgr::getCfgMgr()->getParam("QN_WORK_DIR", workDir) || workDir.empty()) {
        WKI18NMsg msg(26112, 3);
        logMessage(kSource, 3, "%s: %s", "WKJobEventGenerator::WKJobEventGenerator",
                   msg.getText().c_str());
        throw WKCommonException(3, 3);
    }
    m_systemDir = workDir + "/system";
    m_proxyStorageDir = workDir + "/proxy_storage";
    umask(022);
    // An existing folder is fine; a missing one shows in the file operations.
    (void)mkdir(m_systemDir.c_str(), 0755);
    (void)mkdir(m_proxyStorageDir.c_str(), 0755);
    m_proxyStorageDir += "/job";
    (void)mkdir(m_proxyStorageDir.c_str(), 0755);
}

WKJobEventGenerator::~WKJobEventGenerator() = default;

Ref<WKEventDef> WKJobEventGenerator::parseEvent(const std::string& text) {
    return WKJobEventDef::parseDefinitionText(text, m_generatorName);
}

void WKJobEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    registerEvent(eventDef, true, 0);
}

void WKJobEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef, bool checkLatch,
                                        long since) {
    logMessage(kSource, 8, "%s: Entered...", kRegisterEvent);
    std::string generatorType = eventDef->getGeneratorType();
    if (answeringGenerator(generatorType) != m_generatorName) {
        logMessage(kSource, 8, "%s: Finished...,INVALID_EVENT", kRegisterEvent);
        throw WKCommonException(20, 3) << generatorType << m_generatorName;
    }
    {
        m_eventsMutex.lock();
        MutexGuard guard(m_eventsMutex);
        std::string key = eventDef->getItemName();
        std::string text = definitionText(eventDef);
        long instanceId = static_cast<long>(eventDef->getInstanceId());
        auto counted = m_eventCounts.find(key);
        if (counted != m_eventCounts.end()) {
            int count = ++counted->second;
            logMessage(kSource, 9, "%s: %s for flow %ld, count: %d", kRegisterEvent, text.c_str(),
                       instanceId, count);
        } else {
            m_eventCounts[key] = 1;
            logMessage(kSource, 9, "%s: %s for flow %ld count: 1", kRegisterEvent, text.c_str(),
                       instanceId);
        }
        m_eventDefs[key].push_back(eventDef);
        logMessage(kSource, 8, "%s: Finished...", kRegisterEvent);
        if (checkLatch && eventDef->isProxy()) {
            this->checkLatch(eventDef, since);
        }
    }
    logMessage(kSource, 8, "%s: Finished ...", kRegisterEvent);
}

void WKJobEventGenerator::unregisterEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKJobEventGenerator::unregisterEvent";
    logMessage(kSource, 8, "%s: Entered...", kFn);
    std::string generatorType = eventDef->getGeneratorType();
    if (answeringGenerator(generatorType) != m_generatorName) {
        logMessage(kSource, 8, "%s: Finished...,INVALID_EVENT", kFn);
        throw WKCommonException(20, 8) << generatorType << m_generatorName;
    }
    std::string text = definitionText(eventDef);
    int type = eventTypeOf(eventDef.get());
    if (type < 0) {
        WKI18NMsg msg(26235, 4);
        msg << text;
        logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
        return;
    }
    m_eventsMutex.lock();
    MutexGuard guard(m_eventsMutex);
    std::string key = eventDef->getItemName();
    auto counted = m_eventCounts.find(key);
    auto listed = m_eventDefs.find(key);
    if (counted == m_eventCounts.end() || listed == m_eventDefs.end()) {
        logMessage(kSource, 8, "%s: Finished...,NOT_FOUND", kFn);
        throw WKCommonException(21, 8) << text << "WKJobEventGenerator";
    }
    std::vector<Ref<WKEventDef>>& defs = listed->second;
    for (auto it = defs.begin(); it != defs.end(); ++it) {
        if (!(*it)->equals(eventDef.get()) || eventTypeOf(it->get()) != type) {
            continue;
        }
        defs.erase(it);
        int count = --counted->second;
        if (count > 0) {
            logMessage(kSource, 10, "%s: Name: <%s>. count: <%d>", kFn, text.c_str(), count);
        } else {
            m_eventCounts.erase(counted);
            m_eventDefs.erase(listed);
            logMessage(kSource, 10, "%s: Name: <%s>. ListSize: <0>", kFn, text.c_str());
            (void)removeJob(key);
        }
        break;
    }
    logMessage(kSource, 8, "%s: Finished...", kFn);
}

bool WKJobEventGenerator::isJobRegistered(const std::string& jobName) {
    m_eventsMutex.lock();
    MutexGuard guard(m_eventsMutex);
    return m_eventCounts.count(jobName) > 0 ||
           m_eventCounts.count(WKUtils::afterFirstColon(jobName)) > 0;
}

int WKJobEventGenerator::getRegistrationCount(const std::string& itemName) {
    m_eventsMutex.lock();
    MutexGuard guard(m_eventsMutex);
    auto counted = m_eventCounts.find(itemName);
    return counted == m_eventCounts.end() ? 0 : counted->second;
}

bool WKJobEventGenerator::checkExitCondition(const std::string& jobName, const jobStatusRec& record,
                                             std::list<Ref<WKEvent>>& events, int mode) {
    static const char* const kFn = "WKJobEventGenerator::checkExitCondition";
    logMessage(kSource, 9, "%s: Entered: checking for registered exit events from \"%s\"...", kFn,
               jobName.c_str());
    if (!isJobRegistered(jobName)) {
        return false;
    }
    m_eventsMutex.lock();
    MutexGuard guard(m_eventsMutex);
    std::vector<Ref<WKEventDef>> gathered;
    std::string shortName = WKUtils::afterFirstColon(jobName);
    // A name without instance prefix is its own short name: its definitions
    // are gathered once, so that each gives at most one event.
    for (const std::string& key : {jobName, shortName}) {
        auto listed = m_eventDefs.find(key);
        if (listed != m_eventDefs.end()) {
            gathered.insert(gathered.end(), listed->second.begin(), listed->second.end());
        }
        if (shortName == jobName) {
            break;
        }
    }
    std::list<Ref<WKEvent>> made;
    for (const Ref<WKEventDef>& eventDef : gathered) {
        const auto* jobDef = dynamic_cast<const WKJobEventDef*>(eventDef.get());
        if (jobDef == nullptr) {
            continue;
        }
        int exitCode = getExitCode(record.exitStatus);
        int type = jobDef->getEventType();
        logMessage(kSource, 10,
                   "%s: got status code = %d and checking with condition type=%d op=\"%s\" "
                   "number=\"%s\"",
                   kFn, exitCode, type, jobDef->getExitCodeOperator().c_str(),
                   jobDef->getExitCodeValue().c_str());
        bool fail = type == WKJobEventDef::Fail;
        if ((mode == kFailMode && !fail) || (mode == kDoneMode && fail)) {
            continue;
        }
        if (!WKJobDepConstants::checkCondition(
                fail ? kFailCondition : kExitCondition, jobDef->getExitCodeOperator(),
                jobDef->getExitCodeValue(), 0, 0, 0, 0, exitCode, true)) {
            continue;
        }
        logMessage(kSource, 9, "%s: condition satisfied, creating job exit event", kFn);
        int exitStatus = mode == kDoneMode && exitCode == 0 ? -1 : exitCode;
        Ref<WKEvent> event = new WKJobEvent(eventDef, record.jobId, record.jStatus, exitStatus,
                                            record.idx, record.cpuTime, 0.0, 0.0);
        if (!passedFilters(event)) {
            return false;
        }
        setEventSource(event, jobName);
        made.push_back(event);
    }
    for (const Ref<WKEvent>& event : made) {
        events.push_back(event);
        checkProxyEvent(events, event);
    }
    return true;
}

int WKJobEventGenerator::getExitCode(int rawStatus) const {
    int signal = rawStatus & 0x7f;
    if (signal != 0 && signal != 0x7f) {
        return 127;
    }
    return (rawStatus & 0xff00) >> 8;
}

Ref<WKJobInstance> WKJobEventGenerator::getJobInstanceInfo(const std::string& jobName) {
    static const char* const kFn = "WKJobEventGenerator::getJobInstanceInfo";
    // The number the name begins with; a name without one reads as instance 0.
    std::string prefix = jobName.substr(0, jobName.find(':'));
    long instanceId = WKJobDepConstants::readValue(prefix);
    Ref<WKFlowInstance> instance = WKFlowManager::getTaskweaveManager()->getInstance(instanceId);
    if (instance == nullptr) {
        WKI18NMsg msg(26188, 3);
        msg << instanceId << kFn;
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        return Ref<WKJobInstance>();
    }
    // The job instance, not the record: the record is freed with an instance
    // that was only loaded from storage for this look-up.
    WKJobInstanceInfo* info = instance->findJobInfoByNameRecursive(jobName);
    if (info == nullptr) {
        WKI18NMsg msg(2025, 3);
        msg << jobName << instanceId << kFn;
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        return Ref<WKJobInstance>();
    }
    return info->m_jobInstance;
}

bool WKJobEventGenerator::removeJob(const std::string&) {
    return true;
}

void WKJobEventGenerator::processVarFile(const std::string& jobName, int index) {
    static const char* const kFn = "WKJobEventGenerator::processVarFile";
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::string directory = variables->getVarCommDir();
    std::string flowFile = WKUtils::getVariableFilePath(jobName, directory, 0);
    std::string globalFile = WKUtils::getVariableFilePath(jobName, directory, 1);
    std::string parentFile = WKUtils::getVariableFilePath(jobName, directory, 2);
    if (index != 0) {
        std::string element = "[" + std::to_string(index) + "]";
        flowFile += element;
        globalFile += element;
        parentFile += element;
    }
    std::string flowScope = beforeLastColon(jobName);
    std::string parentScope = beforeLastColon(flowScope);
    // The parent of a top-level flow (id:user:flow) is the flow itself.
    if (std::count(parentScope.begin(), parentScope.end(), ':') <= 1) {
        parentScope = flowScope;
    }
    logMessage(kSource, 10, "%s: scope <%s>, file <%s>", kFn, flowScope.c_str(), flowFile.c_str());
    variables->processVarFile(flowScope, flowFile);
    variables->processVarFile("", globalFile);
    logMessage(kSource, 10, "%s: parent scope <%s>, file <%s>", kFn, parentScope.c_str(),
               parentFile.c_str());
    variables->processVarFile(parentScope, parentFile);
}

void WKJobEventGenerator::setEventSource(const Ref<WKEvent>& event, const std::string& source) {
    event->setProperty("Source", source);
    if (event->getEventDef() != nullptr) {
        event->getEventDef()->setAttribute("Source", source);
    }
}

// Proxy definitions and latch events.

void WKJobEventGenerator::registerProxyEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKJobEventGenerator::registerProxyEvent";
    std::string text = definitionText(eventDef);
    if (!m_started.load()) {
        return;
    }
    logMessage(kSource, 7, "%s: Entered. %s", kFn, text.c_str());
    if (!eventDef->isProxy()) {
        logMessage(kSource, 7, "%s: %s not proxy event. Finished ", kFn, text.c_str());
        return;
    }
    m_proxyMutex.lock();
    MutexGuard guard(m_proxyMutex);
    logMessage(kSource, 9, "%s: adding %s (duration=%s)to m_proxyEventsList ", kFn, text.c_str(),
               eventDef->getAttribute("TimeDuration").c_str());
    m_proxyEventsList.push_back(eventDef);
    long proxyId = ++m_proxyIdCounter;
    eventDef->setAttribute("ProxyId", std::to_string(proxyId));
    updateLatchEventArchive(eventDef);
    WKEventGeneratorBase::addLastEvent(m_proxyStorageDir, text, m_lastEvents);
    logMessage(kSource, 7, "%s: Finished ", kFn);
}

void WKJobEventGenerator::unregisterProxyEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKJobEventGenerator::unregisterProxyEvent";
    std::string text = definitionText(eventDef);
    logMessage(kSource, 7, "%s: Entered. %s", kFn, text.c_str());
    if (!eventDef->isProxy()) {
        return;
    }
    m_proxyMutex.lock();
    MutexGuard guard(m_proxyMutex);
    logMessage(kSource, 9, "%s: looking for %s", kFn, text.c_str());
    for (auto it = m_proxyEventsList.begin(); it != m_proxyEventsList.end(); ++it) {
        if ((*it)->equals(eventDef.get())) {
            logMessage(kSource, 9, "%s: deleting %s from m_proxyEventsList", kFn,
                       definitionText(*it).c_str());
            removeLatchEventArchive(*it);
            m_proxyEventsList.erase(it);
            break;
        }
    }
    logMessage(kSource, 7, "%s: Finished ", kFn);
}

void WKJobEventGenerator::checkProxyEvent(std::list<Ref<WKEvent>>& events,
                                          const Ref<WKEvent>& event) {
    static const char* const kFn = "WKJobEventGenerator::checkProxyEvent";
    auto* jobEvent = dynamic_cast<WKJobEvent*>(event.get());
    if (jobEvent == nullptr) {
        logMessage(kSource, 7, "%s: NULL jobEventPtr", kFn);
        return;
    }
    auto* jobDef = dynamic_cast<WKJobEventDef*>(jobEvent->getEventDef().get());
    if (jobDef == nullptr) {
        logMessage(kSource, 7, "%s: NULL pJobEventDef", kFn);
        return;
    }
    std::string source = jobDef->getItemName();
    std::string shortName = WKUtils::afterFirstColon(source);
    std::string text;
    jobDef->getDefinition(text);
    logMessage(kSource, 9, "%s: Entered for %s", kFn, text.c_str());
    m_eventsMutex.lock();
    MutexGuard guard(m_eventsMutex);
    updateProxyEvents(*jobEvent, *jobDef);
    auto listed = m_eventDefs.find(shortName);
    if (listed == m_eventDefs.end()) {
        return;
    }
    for (const Ref<WKEventDef>& registered : listed->second) {
        const auto* registeredJob = dynamic_cast<const WKJobEventDef*>(registered.get());
        if (registeredJob == nullptr || registeredJob->getEventType() != jobDef->getEventType()) {
            continue;
        }
        if (jobDef->getEventType() == WKJobEventDef::Exit &&
            (registeredJob->getExitCodeOperator() != jobDef->getExitCodeOperator() ||
             registeredJob->getExitCodeValue() != jobDef->getExitCodeValue())) {
            continue;
        }
        logMessage(kSource, 9, "%s: Creating proxy Event with name %s for instance %ld", kFn,
                   text.c_str(), static_cast<long>(registered->getInstanceId()));
        Ref<WKEvent> copy = new WKJobEvent(registered, 0, 0, 0, 0, 0.0, 0.0, 0.0);
        copy->setTime(event->getTime());
        logMessage(kSource, 9, "%s: Set time stamp to %ld", kFn,
                   static_cast<long>(event->getTime().getTime()));
        setEventSource(copy, source);
        events.push_back(copy);
    }
    logMessage(kSource, 9, "%s: Finished for name %s", kFn, shortName.c_str());
}

void WKJobEventGenerator::updateProxyEvents(WKJobEvent& event, WKJobEventDef& eventDef) {
    static const char* const kFn = "WKJobEventGenerator::updateProxyEvents";
    logMessage(kSource, 7, "%s: Entered ... ", kFn);
    m_proxyMutex.lock();
    MutexGuard guard(m_proxyMutex);
    std::string source = eventDef.getItemName();
    std::string shortName = WKUtils::afterFirstColon(source);
    std::string shortText;
    eventDef.formatDefinition(shortText, true);
    std::string timeText;
    WKEventGeneratorBase::updateLastEvent(m_proxyStorageDir, shortText, timeText, m_lastEvents);
    eventDef.setAttribute("LastEvent", timeText);
    std::string eventText;
    eventDef.getDefinition(eventText);
    for (const Ref<WKEventDef>& proxy : m_proxyEventsList) {
        logMessage(kSource, 9, "%s: comparing %s with %s ", kFn, shortName.c_str(),
                   proxy->getItemName().c_str());
        if (proxy->getItemName() != shortName) {
            continue;
        }
        const auto* proxyJob = dynamic_cast<const WKJobEventDef*>(proxy.get());
        if (proxyJob == nullptr) {
            continue;
        }
        logMessage(kSource, 9, "%s: comparing depTypes %d with %d ", kFn, proxyJob->getEventType(),
                   eventDef.getEventType());
        if (proxyJob->getEventType() != eventDef.getEventType()) {
            continue;
        }
        if (eventDef.getEventType() == WKJobEventDef::Exit) {
            logMessage(kSource, 9, "%s: evaluating exit condition with exit status %d ", kFn,
                       event.getExitStatus());
            if (!WKJobDepConstants::checkCondition(kExitCondition, proxyJob->getExitCodeOperator(),
                                                   proxyJob->getExitCodeValue(), 0, 0, 0, 0,
                                                   event.getExitStatus(), true)) {
                continue;
            }
        }
        proxy->setAttribute("LastEvent", timeText);
        proxy->setAttribute("Source", source);
        logMessage(kSource, 9, "%s: Proxy found ... last event = %s source = %s duration=%s", kFn,
                   timeText.c_str(), eventText.c_str(),
                   proxy->getAttribute("TimeDuration").c_str());
        updateLatchEventArchive(proxy);
    }
}

void WKJobEventGenerator::checkLatch(const Ref<WKEventDef>& eventDef, long since) {
    logMessage(kSource, 9, "%s: checking proxy ... ", kRegisterEvent);
    m_proxyMutex.lock();
    MutexGuard guard(m_proxyMutex);
    std::string text = definitionText(eventDef);
    int type = eventTypeOf(eventDef.get());
    for (const Ref<WKEventDef>& listed : m_proxyEventsList) {
        int listedType = eventTypeOf(listed.get());
        logMessage(kSource, 9, "%s: comparing proxy %s (%d) with %s (%d)... ", kRegisterEvent,
                   listed->getItemName().c_str(), listedType, eventDef->getItemName().c_str(),
                   type);
        if (listed->getItemName() != eventDef->getItemName() || listedType != type) {
            continue;
        }
        std::string timeText = WKEventGeneratorBase::getLastEvent(text, m_lastEvents);
        if (timeText.empty()) {
            timeText = listed->getAttribute("LastEvent");
        }
        std::string durationText = eventDef->getAttribute("TimeDuration");
        logMessage(kSource, 9, "%s: last event %s and event duration %s", kRegisterEvent,
                   timeText.c_str(), durationText.c_str());
        if (!timeText.empty() && !durationText.empty()) {
            std::string source = listed->getAttribute("Source");
            long last = wholeNumber(timeText);
            long duration = wholeNumber(durationText);
            logMessage(kSource, 9, "%s: found with name = %s", kRegisterEvent, source.c_str());
            if (since >= 0 && since < last && last > 0 && duration > 0) {
                long now = static_cast<long>(time(nullptr));
                logMessage(kSource, 9, "%s: now = %ld last = %ld duration = %ld", kRegisterEvent,
                           now, last, duration);
                // A window too long to count in seconds never closes.
                bool open = duration > (LONG_MAX - last) / 60 || now < last + duration * 60;
                if (open) {
                    eventDef->setAttribute("LastEvent", timeText);
                    logMessage(kSource, 9, "%s: PUBLISH LATCH EVENT", kRegisterEvent);
                    Ref<WKEvent> latch = new WKJobEvent(eventDef, 0, 0, 0, 0, 0.0, 0.0, 0.0);
                    setEventSource(latch, source);
                    WKEventService::getEventService()->publishEvent(latch);
                }
            }
        }
        logMessage(kSource, 9, "%s: leaving proxy latch check ...", kRegisterEvent);
        break;
    }
}

bool WKJobEventGenerator::latchPath(const Ref<WKEventDef>& eventDef, std::string& path) const {
    std::string proxyId = eventDef->getAttribute("ProxyId");
    if (wholeNumber(proxyId) <= 0) {
        logMessage(kSource, 4, "%s: the proxy id <%s> of %s names no latch file",
                   "WKJobEventGenerator::latchPath", proxyId.c_str(),
                   definitionText(eventDef).c_str());
        return false;
    }
    path = m_proxyStorageDir + "/" + proxyId + ".dat";
    return true;
}

void WKJobEventGenerator::updateLatchEventArchive(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKJobEventGenerator::updateLatchEventArchive";
    std::string path;
    if (!latchPath(eventDef, path)) {
        return;
    }
    logMessage(kSource, 10, "%s: job def has last event %s", kFn,
               eventDef->getAttribute("LastEvent").c_str());
    // The whole file first under a temporary name: a failed write leaves the
    // latch of the previous update in place.
    std::string temporary = path + ".update";
    bool failed = false;
    int error = 0;
    try {
        WKArchive ar(temporary, WKArchive::WRITE);
        ar << eventDef;
        ar.close();
        failed = WKFile::renameFile(temporary, path, false) != 0;
        error = errno;
    } catch (const WKStorageException&) {
        failed = true;
        error = errno;
    }
    if (failed) {
        (void)unlink(temporary.c_str());
        WKI18NMsg msg(26176, 4);
        msg << path << strerror(error);
        errno = error;
        logMessage(kSource, 4, "%s: %s: %m", kFn, msg.getText().c_str());
    }
}

void WKJobEventGenerator::removeLatchEventArchive(const Ref<WKEventDef>& eventDef) {
    std::string path;
    if (latchPath(eventDef, path)) {
        (void)unlink(path.c_str());
    }
}
