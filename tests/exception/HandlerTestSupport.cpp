/*
 * Builds two filter chains, one for jobs and one for job arrays, on a clock that moves only when
 * the test sets it. A batch job event goes through the batch generator to the job exception
 * generator and on to the job handler manager; the array exception generator asks the array
 * manager directly. Tests make handlers by parsing exception text, advance time with passAt and
 * read the effects from the recording agents or the history log. Teardown runs roughly opposite to
 * setup, with the thread pool last.
 */
#include "HandlerTestSupport.h"

#include <cstdlib>
#include <memory>

#include "batch/WKVYRJobEventGenerator.h"
#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarGenerator.h"
#include "calendar/WKCalendarStorageBase.h"
#include "calendar/WKTimeEventManager.h"
#include "common/ThreadPool.h"
#include "common/WKCfgMgr.h"
#include "common/WKDateTime.h"
#include "daemon/WKSnapshotService.h"
#include "exception/WKTimer.h"
#include "exception/WKTimerCalendars.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKJob.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "support/instance/ControllerTestSupport.h"

namespace hdltest {

time_t at(int hour, int minute, int second) {
    // 1 June 2026 00:00:00 UTC.
    return 1780272000 + hour * 3600 + minute * 60 + second;
}

HandlerTest::HandlerTest() : m_clock(at(12, 0, 0)) {
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ, so that local time equals UTC on any machine.
    tzset();
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
    ThreadPool::initThreadPool(2);
    // The time-event manager publishes between snapshots.
    WKSnapshotService::init();
    WKTimer::init();
    m_calendar = new WKCalendarGenerator();
    WKEventGeneratorBase::registerEventGenerator(WKTimer::kTimeEventType, m_calendar);
    WKTimer::setCalendars(std::make_shared<WKTimerCalendars>());
    m_handlers = WKJobExceptionHandlerManager::getInstance();
    m_arrayHandlers = WKJobArrayExceptionHandlerManager::getInstance();
    m_jobExcept = new WKJobExceptionEventGenerator();
    m_jobExcept->addEventFilter(m_handlers);
    WKEventGeneratorBase::registerEventGenerator("job_except", m_jobExcept);
    m_batch = new WKVYRJobEventGenerator();
    // The exception generator is itself the filter here, which is what links the batch generator
    // to the handlers behind it.
    m_batch->addEventFilter(m_jobExcept.get());
    WKEventGeneratorBase::registerEventGenerator("vyr", m_batch);
    m_arrayExcept = new WKJobArrayExceptionEventGenerator();
    m_arrayExcept->addEventFilter(m_arrayHandlers);
    WKEventGeneratorBase::registerEventGenerator("jobarray_except", m_arrayExcept);
}

HandlerTest::~HandlerTest() {
    // Drained first, so that no event still under way reaches a handler after the managers have
    // forgotten theirs.
    ctltest::drain("the last events");
    // Nothing of the test may outlive the calendar side in the singletons.
    m_handlers->forgetAll();
    m_arrayHandlers->forgetAll();
    WKTimer::setCalendars(nullptr);
    m_calendar->cleanup();
    WKCalendarCache::cleanup();
    WKCalendarStorageBase::cleanup();
    WKSnapshotService::cleanup();
    ThreadPool::cleanupThreadPool();
}

void HandlerTest::passAt(time_t when) {
    m_clock.set(when);
    // The clock has to be set before the pass, which works with the time it finds. The drain
    // afterwards lets the caller check results at once.
    WKTimeEventManager::getTimeEventManager()->runPass();
    ctltest::drain("the time events");
}

WKExceptionHandlerPair HandlerTest::handler(const std::string& text, int action, int delay,
                                            int limit) {
    return {m_jobExcept->parseEvent(text), WKExceptionHandler(action, delay, limit)};
}

WKExceptionHandlerPair HandlerTest::arrayHandler(const std::string& text, int action, int delay,
                                                 int limit) {
    return {m_arrayExcept->parseEvent(text), WKExceptionHandler(action, delay, limit)};
}

WKExceptionHandlerPair HandlerTest::alarmHandler(const std::string& text,
                                                 const std::string& alarmJob) {
    Ref<WKJob> job = new WKJob("alarm");
    job->setName("root:f:" + alarmJob);
    job->setAttribute("AlarmDef", "disk");
    WKExceptionHandler alarm(WKExceptionHandler::Alarm, 0, 0);
    alarm.setJob(job);
    // The letters "arr" anywhere in the text select the array generator. A job named "carry" would
    // select it too, so keep them out of job exception texts.
    const bool ofArray = text.find("arr") != std::string::npos;
    return {ofArray ? m_arrayExcept->parseEvent(text) : m_jobExcept->parseEvent(text), alarm};
}

WKJobArrayInstanceInfo* HandlerTest::addArray(const Ref<WKFlowInstance>& flow,
                                              const std::string& key) {
    Ref<WKJobInstance> array = addJob(flow, key);
    // addJob enters the instance as a plain job. It is moved to the array map, so that the key is
    // not in both; the local reference keeps the instance alive meanwhile.
    flow->getJobMap().erase(key);
    array->setIndexList("[1-4:1]");
    auto& record = flow->getJobArrayMap()[key];
    record = std::make_unique<WKJobArrayInstanceInfo>(array, nullptr, "And");
    Ref<WKJobInstance> submission = new WKJobInstance(array->getJob(), array->getName() + "%1");
    submission->setIndexList("[1-4:1]");
    submission->setOwner(array->getOwner());
    record->m_rangeJobInstances.push_back(submission);
    // The flow's map owns the record, so the pointer is good only while the flow keeps that entry.
    return record.get();
}

Ref<WKEvent> HandlerTest::exceptionAt(const Ref<WKEventDef>& definition, time_t when) {
    Ref<WKEvent> event = definition->createEvent();
    event->setTime(WKDateTime(when));
    return event;
}

std::vector<std::string> HandlerTest::names(const wktest::RecordingAgent& agent,
                                            wktest::RecordingAgent::Operation operation) {
    std::vector<std::string> all;
    // Flattens the calls in order and keeps duplicates, so an instance handed over twice appears
    // twice.
    for (const wktest::RecordingAgent::Call& call : agent.calls(operation)) {
        for (const std::string& name : call.names) {
            all.push_back(name);
        }
    }
    return all;
}

std::vector<std::string> HandlerTest::jobRecords(const std::string& key) const {
    std::vector<std::string> found;
    for (const auto& r : historyRecords()) {
        // The size check comes first because fields up to index 5 are read. Other JOB records
        // under the key are left out, so tests see the handlers' actions alone.
        if (r.size() >= 6 && r[0] == "JOB" && r[3] == key &&
            (r[4] == "Exception handler triggered" || r[4] == "Rerun Job")) {
            found.push_back(r[4] + "/" + r[5]);
        }
    }
    return found;
}

}  // namespace hdltest
