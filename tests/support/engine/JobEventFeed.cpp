#include "support/engine/JobEventFeed.h"

#include "batch/WKJobEventGenerator.h"
#include "batchlib/events/jobStatus.h"
#include "common/WKException.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "instance/WKJobInstance.h"

namespace wktest {

namespace {

// The batch system's status words of an ended job.
const int kStatusExit = 0x20;
const int kStatusDone = 0x40;

WKJobEventGenerator* generatorOf(const std::string& type) {
    try {
        Ref<WKEventGeneratorBase> found = WKEventGeneratorBase::getEventGenerator(type);
        // The registry keeps the generator for the life of the test.
        return dynamic_cast<WKJobEventGenerator*>(found.get());
    } catch (const WKCommonException&) {
        return nullptr;
    }
}

int idOf(const Ref<WKJobInstance>& job, int fallback) {
    int id = job->getJobId();
    return id > 0 ? id : fallback;
}

}  // namespace

int JobEventFeed::publish(const std::list<Ref<WKEvent>>& events) const {
    if (!events.empty()) {
        WKEventService::getEventService()->publish(events);
    }
    return static_cast<int>(events.size());
}

std::list<Ref<WKEvent>> JobEventFeed::offered(const std::string& jobName,
                                              const Ref<WKEvent>& event) const {
    std::list<Ref<WKEvent>> events;
    WKJobEventGenerator* generator = generatorOf(generatorType);
    if (generator == nullptr) {
        events.push_back(event);
        return events;
    }
    if (!generator->isJobRegistered(jobName) || !generator->passedFilters(event)) {
        return events;
    }
    WKEventGeneratorBase::setEventSource(event, jobName);
    events.push_back(event);
    generator->checkProxyEvent(events, event);
    return events;
}

std::list<Ref<WKEvent>> JobEventFeed::newEvents(const std::string& jobName, int jobId,
                                                int index) const {
    return offered(jobName, new WKJobEvent(jobName, WKJobEventDef::New, generatorType, jobId, 0, 0,
                                           index, 0.0, 0.0, 0.0));
}

std::list<Ref<WKEvent>> JobEventFeed::startEvents(const std::string& jobName, int jobId, int index,
                                                  const std::string& host) const {
    return offered(jobName, new WKJobEvent(jobName, WKJobEventDef::Start, generatorType, jobId, 0,
                                           0, index, 0.0, 0.0, 0.0, host.c_str()));
}

int JobEventFeed::publishNew(const std::string& jobName, int jobId, int index) const {
    return publish(newEvents(jobName, jobId, index));
}

int JobEventFeed::publishStart(const std::string& jobName, int jobId, int index,
                               const std::string& host) const {
    return publish(startEvents(jobName, jobId, index, host));
}

std::list<Ref<WKEvent>> JobEventFeed::endEvents(const std::string& jobName, int jobId, int exitCode,
                                                int index) const {
    bool done = exitCode < 0;
    int type = done ? WKJobEventDef::Done : WKJobEventDef::Exit;
    int status = done ? kStatusDone : kStatusExit;
    int exitStatus = done ? 0 : exitCode;
    Ref<WKEvent> ended = new WKJobEvent(jobName, type, generatorType, jobId, status, exitStatus,
                                        index, 0.0, 0.0, 0.0);
    Ref<WKEvent> end = new WKJobEvent(jobName, WKJobEventDef::End, generatorType);
    std::list<Ref<WKEvent>> events;
    WKJobEventGenerator* generator = generatorOf(generatorType);
    if (generator == nullptr) {
        events.push_back(ended);
        events.push_back(end);
        return events;
    }
    if (!generator->isJobRegistered(jobName)) {
        return events;
    }
    // Both filters are asked, as the follower does.
    bool endPassed = generator->passedFilters(end);
    bool endedPassed = generator->passedFilters(ended);
    if (!endPassed || !endedPassed) {
        return events;
    }
    // The variables the job wrote are in its flow before anybody hears of
    // its end.
    generator->processVarFile(jobName, index);
    jobStatusRec record{};
    record.jobId = jobId;
    record.jStatus = status;
    record.exitStatus = done ? 0 : (exitCode & 0xff) << 8;
    record.idx = index;
    int mode = done ? WKJobEventGenerator::kDoneMode : WKJobEventGenerator::kExitMode;
    if (!generator->checkExitCondition(jobName, record, events, mode)) {
        return events;
    }
    WKEventGeneratorBase::setEventSource(ended, jobName);
    events.push_front(ended);
    generator->checkProxyEvent(events, ended);
    WKEventGeneratorBase::setEventSource(end, jobName);
    events.push_back(end);
    generator->checkProxyEvent(events, end);
    return events;
}

int JobEventFeed::publishDone(const std::string& jobName, int jobId, int index) const {
    return publish(endEvents(jobName, jobId, -1, index));
}

int JobEventFeed::publishExit(const std::string& jobName, int jobId, int exitCode,
                              int index) const {
    return publish(endEvents(jobName, jobId, exitCode < 0 ? 1 : exitCode, index));
}

int JobEventFeed::publishRun(const std::string& jobName, int jobId, int index) const {
    int published = publishNew(jobName, jobId, index);
    published += publishStart(jobName, jobId, index);
    published += publishDone(jobName, jobId, index);
    return published;
}

int JobEventFeed::publishNew(const Ref<WKJobInstance>& job, int jobId) const {
    return publishNew(job->getName(), idOf(job, jobId));
}

int JobEventFeed::publishStart(const Ref<WKJobInstance>& job, int jobId) const {
    return publishStart(job->getName(), idOf(job, jobId));
}

int JobEventFeed::publishDone(const Ref<WKJobInstance>& job, int jobId) const {
    return publishDone(job->getName(), idOf(job, jobId));
}

int JobEventFeed::publishExit(const Ref<WKJobInstance>& job, int exitCode, int jobId) const {
    return publishExit(job->getName(), idOf(job, jobId), exitCode);
}

}  // namespace wktest
