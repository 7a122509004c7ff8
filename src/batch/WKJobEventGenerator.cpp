/*
 * Matches finished batch jobs against registered event definitions and turns each match into an
 * event. Definitions enter through registerEvent and wait in m_eventNodes by job name;
 * checkExitCondition picks those that fit a job's status, and checkProxyEvent adds copies for
 * definitions registered under the name without its instance prefix. Along the way
 * updateProxyEvents stamps matching proxy definitions, and checkLatch reads them when a proxy
 * definition is registered later, so that it can still get an event that came first. Two locks
 * guard this state, m_eventsMutex and then the lock of m_proxies, and where both are held they are
 * taken in that order.
 */
#include "batch/WKJobEventGenerator.h"

#include <algorithm>
#include <vector>

#include "batchlib/events/jobStatus.h"
#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "common/logLevelOn.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKJobDepConstants.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKInstanceDirectory.h"
#include "instance/WKJobInstance.h"

namespace {

const char* const kSource = "WKJobEventGenerator";
// Shared by registerEvent and checkLatch, so that the lines of a latch check appear in the log
// under the registration that caused it.
const char* const kRegisterEvent = "WKJobEventGenerator::registerEvent";

// The condition types of WKJobDepConstants::checkCondition used here.
const int kExitCondition = WKJobDepConstants::EXIT;
const int kFailCondition = WKJobDepConstants::FAIL;

std::string definitionText(const Ref<WKEventDef>& eventDef) {
    std::string text;
    eventDef->getDefinition(text);
    return text;
}

// Gives -1 for a definition that is not a job definition, and also for a null pointer, since
// dynamic_cast passes null through. unregisterEvent takes any negative value as "not a job", so
// real event types have to stay at 0 or above.
int eventTypeOf(const WKEventDef* eventDef) {
    const auto* job = dynamic_cast<const WKJobEventDef*>(eventDef);
    return job == nullptr ? -1 : job->getEventType();
}

// The generator types a generator of the given name also answers for.
std::string answeringGenerator(const std::string& generatorType) {
    // Only the type named by a definition is mapped, not m_generatorName. A generator named kVyr
    // therefore accepts definitions of each type in the kBatchAnswered group, while a type outside
    // the group must equal the generator's own name.
    if (WKKinds::has(generatorType, WKKinds::kBatchAnswered)) {
        return WKKinds::kVyr;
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
    : m_generatorName(generatorName),
      m_proxies(WKProxyStorage::requireWorkDir(kSource, "WKJobEventGenerator::WKJobEventGenerator",
                                               26112),
                "job", {kSource, "WKJobEventGenerator", 26176}) {}

WKJobEventGenerator::~WKJobEventGenerator() = default;

// Only parses: m_eventNodes is not touched, so the definition yields no events until it is passed
// to registerEvent.
Ref<WKEventDef> WKJobEventGenerator::parseEvent(const std::string& text) {
    return WKJobEventDef::parseDefinitionText(text, m_generatorName);
}

// The plain form asks for the latch check and passes 0 as the time limit that latchDue receives.
void WKJobEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef) {
    registerEvent(eventDef, true, 0);
}

void WKJobEventGenerator::registerEvent(const Ref<WKEventDef>& eventDef, bool checkLatch,
                                        long since) {
    logMessage(kSource, 8, "%s: Entered...", kRegisterEvent);
    std::string generatorType = eventDef->getGeneratorType();
    // Checked before the lock and before any change, so a definition refused with the exception
    // leaves the registrations as they were.
    if (answeringGenerator(generatorType) != m_generatorName) {
        logMessage(kSource, 8, "%s: Finished...,INVALID_EVENT", kRegisterEvent);
        throw WKCommonException(20, 3) << generatorType << m_generatorName;
    }
    {
        MutexGuard guard(m_eventsMutex);
        (void)m_eventNodes.add(eventDef);
        // The guard spares building the definition text and counting when level 9 is off. The
        // count is read after add, so it includes the definition just registered.
        if (logLevelOn(9)) {
            std::string key = eventDef->getItemName();
            std::string text = definitionText(eventDef);
            long instanceId = static_cast<long>(eventDef->getInstanceId());
            size_t count = m_eventCounts.count(key);
            if (count > 1) {
                logMessage(kSource, 9, "%s: %s for flow %ld, count: %d", kRegisterEvent,
                           text.c_str(), instanceId, static_cast<int>(count));
            } else {
                logMessage(kSource, 9, "%s: %s for flow %ld count: 1", kRegisterEvent, text.c_str(),
                           instanceId);
            }
        }
        logMessage(kSource, 8, "%s: Finished...", kRegisterEvent);
        // The "this->" is required: the bool parameter checkLatch hides the method of the same
        // name. The check runs while m_eventsMutex is still held, so checkProxyEvent cannot stamp
        // proxies and look for registrations between the add and the check.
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
    // A definition that is not a job definition is logged and ignored, whereas a foreign generator
    // type or an unknown name ends in an exception. Callers have to expect both outcomes.
    if (type < 0) {
        WKI18NMsg msg(26235, 4);
        msg << text;
        logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
        return;
    }
    MutexGuard guard(m_eventsMutex);
    std::string key = eventDef->getItemName();
    if (!m_eventCounts.contains(key)) {
        logMessage(kSource, 8, "%s: Finished...,NOT_FOUND", kFn);
        throw WKCommonException(21, 8) << text << "WKJobEventGenerator";
    }
    // Takes out at most one node, so a definition registered twice needs two calls before it is
    // gone. The type is compared besides equals. When the name is known but no node matches, taken
    // is null and the call ends without an exception.
    Ref<WKEventNode> taken =
        m_eventNodes.removeFirst(m_eventNodes.named(key), [&](const WKEventNode& node) {
            return node.m_eventDef->equals(eventDef.get()) &&
                   eventTypeOf(node.m_eventDef.get()) == type;
        });
    if (taken != nullptr) {
        // Read after the removal, so it is the number of registrations left under the name; 0
        // means the last one has just gone.
        size_t count = m_eventCounts.count(key);
        if (count > 0) {
            logMessage(kSource, 10, "%s: Name: <%s>. count: <%d>", kFn, text.c_str(),
                       static_cast<int>(count));
        } else {
            logMessage(kSource, 10, "%s: Name: <%s>. ListSize: <0>", kFn, text.c_str());
            (void)removeJob(key);
        }
    }
    logMessage(kSource, 8, "%s: Finished...", kFn);
}

// True for a registration under the full name or under the name without its instance prefix, the
// same two names checkExitCondition gathers from.
bool WKJobEventGenerator::isJobRegistered(const std::string& jobName) {
    MutexGuard guard(m_eventsMutex);
    return m_eventCounts.contains(jobName) ||
           m_eventCounts.contains(WKUtils::afterFirstColon(jobName));
}

// Counts the exact name only. Unlike isJobRegistered it does not try the name without prefix, so a
// job can be registered and still count 0 here.
int WKJobEventGenerator::getRegistrationCount(const std::string& itemName) {
    MutexGuard guard(m_eventsMutex);
    return static_cast<int>(m_eventCounts.count(itemName));
}

// Appends to events one event per satisfied definition, followed by its proxy copies. False means
// that nothing is registered for the job or that a filter refused an event; true does not promise
// an event, because the conditions may all have failed.
bool WKJobEventGenerator::checkExitCondition(const std::string& jobName, const jobStatusRec& record,
                                             std::list<Ref<WKEvent>>& events, int mode) {
    static const char* const kFn = "WKJobEventGenerator::checkExitCondition";
    logMessage(kSource, 9, "%s: Entered: checking for registered exit events from \"%s\"...", kFn,
               jobName.c_str());
    // isJobRegistered takes and releases m_eventsMutex itself. A registration can vanish before
    // the guard below is taken, so the code after it must cope with an empty list.
    if (!isJobRegistered(jobName)) {
        return false;
    }
    MutexGuard guard(m_eventsMutex);
    WKEventRegistrations::Nodes gathered = m_eventNodes.named(jobName);
    std::string shortName = WKUtils::afterFirstColon(jobName);
    // A name without instance prefix is its own short name: its definitions
    // are gathered once, so that each gives at most one event.
    if (shortName != jobName) {
        WKEventRegistrations::Nodes unprefixed = m_eventNodes.named(shortName);
        gathered.insert(gathered.end(), unprefixed.begin(), unprefixed.end());
    }
    // Events are collected here first, so that leaving early at passedFilters keeps the caller's
    // list unchanged, even if earlier definitions had already matched.
    std::list<Ref<WKEvent>> made;
    for (const Ref<WKEventNode>& node : gathered) {
        const Ref<WKEventDef>& eventDef = node->m_eventDef;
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
        // kFailMode keeps only Fail definitions and kDoneMode only the others; with a different
        // mode both kinds are tested.
        if ((mode == kFailMode && !fail) || (mode == kDoneMode && fail)) {
            continue;
        }
        if (!WKJobDepConstants::checkCondition(
                fail ? kFailCondition : kExitCondition, jobDef->getExitCodeOperator(),
                jobDef->getExitCodeValue(), 0, 0, 0, 0, exitCode, true)) {
            continue;
        }
        logMessage(kSource, 9, "%s: condition satisfied, creating job exit event", kFn);
        // The condition above was tested with the real code; only the event carries the changed
        // value. In kDoneMode code 0 becomes -1 and code 3 stays 3, while in other modes 0 stays
        // 0.
        int exitStatus = mode == kDoneMode && exitCode == 0 ? -1 : exitCode;
        Ref<WKEvent> event = new WKJobEvent(eventDef, record.jobId, record.jStatus, exitStatus,
                                            record.idx, record.cpuTime, 0.0, 0.0);
        if (!passedFilters(event)) {
            return false;
        }
        // The source is the full job name even when the definition was found under the short one,
        // so a receiver can tell which instance ran.
        setEventSource(event, jobName);
        made.push_back(event);
    }
    // Walks made and not events, because checkProxyEvent appends to events: a loop over that list
    // would reach the copies and process them as well.
    for (const Ref<WKEvent>& event : made) {
        events.push_back(event);
        checkProxyEvent(events, event);
    }
    return true;
}

// Decodes a raw wait status, with the signal in the low 7 bits and the exit code in the next byte.
// 0x0300 gives 3, 9 gives 137, and 0x8b, signal 11 with the core flag 0x80 masked off, gives 139.
// Low bits of 0x7f mark a stopped process, not a signal death, so 0x137f falls through to its high
// byte, 19.
int WKJobEventGenerator::getExitCode(int rawStatus) const {
    // A job ended by a signal reads as the shells report it, 128 and the
    // signal: 127 would read as a command that was not found.
    int signal = rawStatus & 0x7f;
    if (signal != 0 && signal != 0x7f) {
        return 128 + signal;
    }
    return (rawStatus & 0xff00) >> 8;
}

// Returns null in two cases that the log keeps apart: the instance is unknown, or the instance
// exists but has no such job. For "12:ann:nightly:load" the prefix is "12" and instance 12 is
// asked.
Ref<WKJobInstance> WKJobEventGenerator::getJobInstanceInfo(const std::string& jobName) {
    static const char* const kFn = "WKJobEventGenerator::getJobInstanceInfo";
    // The number the name begins with; a name without one reads as instance 0.
    std::string prefix = jobName.substr(0, jobName.find(':'));
    long instanceId = WKJobDepConstants::readValue(prefix);
    bool instanceFound = false;
    Ref<WKJobInstance> job = WKInstanceDirectory::get().findJob(instanceId, jobName, instanceFound);
    if (!instanceFound) {
        WKI18NMsg msg(26188, 3);
        msg << instanceId << kFn;
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        return Ref<WKJobInstance>();
    }
    if (job == nullptr) {
        WKI18NMsg msg(2025, 3);
        msg << jobName << instanceId << kFn;
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
    }
    return job;
}

bool WKJobEventGenerator::removeJob(const std::string&) {
    return true;
}

// Loads the variable files a job left behind, at three levels: its flow, global and the parent
// flow. An empty jobUser means the account is looked up from the job instance, which can itself
// come back empty.
void WKJobEventGenerator::processVarFile(const std::string& jobName, int index,
                                         const std::string& jobUser) {
    static const char* const kFn = "WKJobEventGenerator::processVarFile";
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    // The account the job ran as: its folder holds the job's files, and its
    // files are taken there.
    const std::string user = !jobUser.empty() ? jobUser : jobUserOf(jobName);
    // A job started before the accounts had folders of their own wrote in
    // var_comm itself: that folder first, then the account's, whose files
    // are those of the job's latest start.
    std::vector<std::string> folders = {variables->getVarCommDir()};
    const std::string own = variables->getVarCommDir(user);
    // The account's folder can be the shared one; adding it again would process the same files
    // twice.
    if (own != folders.front()) {
        folders.push_back(own);
    }
    // For "12:ann:nightly:sub:load" the flow scope is "12:ann:nightly:sub" and the parent
    // "12:ann:nightly", which has two colons and stays. For "12:ann:nightly:load" the parent would
    // be "12:ann", with one colon, so it falls back to "12:ann:nightly".
    std::string flowScope = beforeLastColon(jobName);
    std::string parentScope = beforeLastColon(flowScope);
    // The parent of a top-level flow (id:user:flow) is the flow itself.
    if (std::count(parentScope.begin(), parentScope.end(), ':') <= 1) {
        parentScope = flowScope;
    }
    for (const std::string& directory : folders) {
        std::string flowFile = WKUtils::getVariableFilePath(jobName, directory, 0);
        std::string globalFile = WKUtils::getVariableFilePath(jobName, directory, 1);
        std::string parentFile = WKUtils::getVariableFilePath(jobName, directory, 2);
        // Index 0 stands for a job that is not an array element and leaves the names alone;
        // element 3 reads files ending in "[3]".
        if (index != 0) {
            std::string element = "[" + std::to_string(index) + "]";
            flowFile += element;
            globalFile += element;
            parentFile += element;
        }
        logMessage(kSource, 10, "%s: scope <%s>, file <%s>", kFn, flowScope.c_str(),
                   flowFile.c_str());
        variables->processVarFile(flowScope, flowFile, user);
        variables->processVarFile("", globalFile, user);
        logMessage(kSource, 10, "%s: parent scope <%s>, file <%s>", kFn, parentScope.c_str(),
                   parentFile.c_str());
        variables->processVarFile(parentScope, parentFile, user);
    }
}

// Unlike getJobInstanceInfo this logs nothing for a missing job and turns a WKException from the
// lookup into an empty name, so variable files can still be processed without an instance
// directory.
std::string WKJobEventGenerator::jobUserOf(const std::string& jobName) {
    const std::string prefix = jobName.substr(0, jobName.find(':'));
    bool instanceFound = false;
    Ref<WKJobInstance> job;
    try {
        job = WKInstanceDirectory::get().findJob(WKJobDepConstants::readValue(prefix), jobName,
                                                 instanceFound);
    } catch (const WKException&) {
        // No instances (yet, or any more): nobody to ask.
    }
    // As the job's script named its account (a job no longer known wrote in
    // the daemon's folder, if anywhere).
    return job != nullptr ? WKFlowUtils::getJobUserName(jobName, job->getOwner()) : std::string();
}

// Proxy definitions and latch events.

void WKJobEventGenerator::registerProxyEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKJobEventGenerator::registerProxyEvent";
    std::string text = definitionText(eventDef);
    // Before m_proxies is started the definition is dropped without a log line, so a caller that
    // needs it kept must register it after the start.
    if (!m_proxies.isStarted()) {
        return;
    }
    logMessage(kSource, 7, "%s: Entered. %s", kFn, text.c_str());
    if (!eventDef->isProxy()) {
        logMessage(kSource, 7, "%s: %s not proxy event. Finished ", kFn, text.c_str());
        return;
    }
    m_proxies.add(eventDef);
    logMessage(kSource, 7, "%s: Finished ", kFn);
}

void WKJobEventGenerator::unregisterProxyEvent(const Ref<WKEventDef>& eventDef) {
    static const char* const kFn = "WKJobEventGenerator::unregisterProxyEvent";
    logMessage(kSource, 7, "%s: Entered. %s", kFn, definitionText(eventDef).c_str());
    (void)m_proxies.remove(eventDef);
    logMessage(kSource, 7, "%s: Finished ", kFn);
}

// exitStatus has to be the raw wait status, since getExitCode decodes it: exit code 3 is passed as
// 768, while a plain 3 would read as signal 3 and give 131. The other record fields stay zero, so
// these events carry no job id, index or CPU time.
void WKJobEventGenerator::appendFailConditions(const std::string& jobName, int batchStatus,
                                               int exitStatus, std::list<Ref<WKEvent>>& events) {
    jobStatusRec record{};
    record.jStatus = batchStatus;
    record.exitStatus = exitStatus;
    (void)checkExitCondition(jobName, record, events, kFailMode);
}

// Called for each event checkExitCondition makes. It stamps the proxy definitions first, then
// appends a copy of the event for each matching definition registered under the short name.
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
    // The definition's text only for the lines that show it.
    const bool traced = logLevelOn(9);
    std::string text;
    if (traced) {
        jobDef->getDefinition(text);
    }
    logMessage(kSource, 9, "%s: Entered for %s", kFn, text.c_str());
    // checkExitCondition already holds m_eventsMutex when it calls this, so the mutex must be one
    // that the same thread can take again.
    MutexGuard guard(m_eventsMutex);
    updateProxyEvents(*jobEvent, *jobDef);
    for (const Ref<WKEventNode>& node : m_eventNodes.named(shortName)) {
        const Ref<WKEventDef>& registered = node->m_eventDef;
        const auto* registeredJob = dynamic_cast<const WKJobEventDef*>(registered.get());
        if (registeredJob == nullptr || registeredJob->getEventType() != jobDef->getEventType()) {
            continue;
        }
        // Exit definitions match only if operator and value are the same text; the job's exit code
        // is not consulted. A definition for "> 5" gets no copy from an event made for "> 3", even
        // if the job ended with 7.
        if (jobDef->getEventType() == WKJobEventDef::Exit &&
            (registeredJob->getExitCodeOperator() != jobDef->getExitCodeOperator() ||
             registeredJob->getExitCodeValue() != jobDef->getExitCodeValue())) {
            continue;
        }
        if (traced) {
            logMessage(kSource, 9, "%s: Creating proxy Event with name %s for instance %ld", kFn,
                       text.c_str(), static_cast<long>(registered->getInstanceId()));
        }
        // The copy belongs to the registered definition and has zero for job id, status and times.
        // Only the time stamp and the source are carried over, so a receiver must take job details
        // from the first event.
        Ref<WKEvent> copy = new WKJobEvent(registered, 0, 0, 0, 0, 0.0, 0.0, 0.0);
        copy->setTime(event->getTime());
        if (traced) {
            logMessage(kSource, 9, "%s: Set time stamp to %ld", kFn,
                       static_cast<long>(event->getTime().getTime()));
        }
        setEventSource(copy, source);
        events.push_back(copy);
    }
    logMessage(kSource, 9, "%s: Finished for name %s", kFn, shortName.c_str());
}

// Records the event's time under its short definition text, then stamps each proxy definition it
// satisfies. The same time text goes to the event's definition and to the proxies, so they agree
// on when the event came.
void WKJobEventGenerator::updateProxyEvents(WKJobEvent& event, WKJobEventDef& eventDef) {
    static const char* const kFn = "WKJobEventGenerator::updateProxyEvents";
    logMessage(kSource, 7, "%s: Entered ... ", kFn);
    // Second lock in the order, taken while checkProxyEvent holds m_eventsMutex. Code that took
    // them the other way round could deadlock with this.
    MutexGuard guard(m_proxies.getLock());
    std::string source = eventDef.getItemName();
    std::string shortName = WKUtils::afterFirstColon(source);
    std::string shortText;
    eventDef.formatDefinition(shortText, true);
    std::string timeText = m_proxies.stampBook(shortText);
    eventDef.setAttribute("LastEvent", timeText);
    for (const Ref<WKEventDef>& proxy : m_proxies.getProxiesNamed(shortName)) {
        if (logLevelOn(9)) {
            logMessage(kSource, 9, "%s: comparing %s with %s ", kFn, shortName.c_str(),
                       proxy->getItemName().c_str());
        }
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
        // Here the proxy's own condition is tested against the event's exit status, where
        // checkProxyEvent compares the conditions as text. Types other than Exit need only the
        // same name and type.
        if (eventDef.getEventType() == WKJobEventDef::Exit) {
            logMessage(kSource, 9, "%s: evaluating exit condition with exit status %d ", kFn,
                       event.getExitStatus());
            if (!WKJobDepConstants::checkCondition(kExitCondition, proxyJob->getExitCodeOperator(),
                                                   proxyJob->getExitCodeValue(), 0, 0, 0, 0,
                                                   event.getExitStatus(), true)) {
                continue;
            }
        }
        logMessage(kSource, 9, "%s: Proxy found ... last event = %s source = %s duration=%s", kFn,
                   timeText.c_str(), source.c_str(), proxy->getAttribute("TimeDuration").c_str());
        m_proxies.stampProxy(proxy, timeText, source);
    }
}

// Expects m_eventsMutex to be held by registerEvent. It looks for a listed proxy of the same name
// and type and leaves it to latchDue whether an event is owed.
void WKJobEventGenerator::checkLatch(const Ref<WKEventDef>& eventDef, long since) {
    logMessage(kSource, 9, "%s: checking proxy ... ", kRegisterEvent);
    MutexGuard guard(m_proxies.getLock());
    std::string text = definitionText(eventDef);
    int type = eventTypeOf(eventDef.get());
    for (const Ref<WKEventDef>& listed : m_proxies.getProxiesNamed(eventDef->getItemName())) {
        int listedType = eventTypeOf(listed.get());
        if (logLevelOn(9)) {
            logMessage(kSource, 9, "%s: comparing proxy %s (%d) with %s (%d)... ", kRegisterEvent,
                       listed->getItemName().c_str(), listedType, eventDef->getItemName().c_str(),
                       type);
        }
        if (listed->getItemName() != eventDef->getItemName() || listedType != type) {
            continue;
        }
        if (m_proxies.latchDue(eventDef, listed, text, since, kRegisterEvent)) {
            logMessage(kSource, 9, "%s: PUBLISH LATCH EVENT", kRegisterEvent);
            // No job record is at hand at registration, so the job fields are zero; the source
            // comes from the attribute kept on the listed proxy.
            Ref<WKEvent> latch = new WKJobEvent(eventDef, 0, 0, 0, 0, 0.0, 0.0, 0.0);
            setEventSource(latch, listed->getAttribute("Source"));
            // Published with both locks held, so whatever handles the event on another thread and
            // needs them waits until the registration lets go.
            WKEventService::getEventService()->publishEvent(latch);
        }
        logMessage(kSource, 9, "%s: leaving proxy latch check ...", kRegisterEvent);
        // Stops at the first proxy that matches, due or not, so one registration publishes at most
        // one latch event.
        break;
    }
}
