/*
 * Prepares the process-wide services that alarm tests need and turns what happens asynchronously
 * into values a test can compare. The fixture's constructor sets the configuration and subscribes
 * a job event recorder. A test then writes alarm files, loads them, starts the agents and waits
 * for mails or End events. The recorder keeps its strings in a map behind a mutex, and the waiting
 * helpers poll copies of it. The destructor takes the singletons down again, so that the next test
 * starts from nothing.
 */
#include "AlarmTestSupport.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/WKCfgMgr.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKJobEventDef.h"
#include "exception/WKAlarmManager.h"
#include "exception/WKEmailNotification.h"
#include "exception/WKMailer.h"
#include "exception/WKNotificationAgentBase.h"
#include "exception/WKScriptNotificationAgent.h"
#include "security/WKAccessMask.h"
#include "security/WKAdminMgr.h"
#include "support/Poll.h"

namespace alarmtest {

namespace {
WKEventRouter<JobEventRecorder, WKJobEvent> g_jobRouter(&JobEventRecorder::onJobEvent);
// The table carries no length, so the pair of null pointers marks its end and must stay last.
const WKEventRoutingEntry g_entries[] = {{&WKJobEvent::runtimeClass, &g_jobRouter},
                                         {nullptr, nullptr}};
}  // namespace

const WKEventRoutingTable JobEventRecorder::routingTable = {&WKSubscriber::routingTable, g_entries};

void JobEventRecorder::onJobEvent(WKJobEvent* event) {
    auto* definition = dynamic_cast<WKJobEventDef*>(event->getEventDef().get());
    if (definition == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // Type 4 with exit status 0 is stored as "4/0". waitForEnd matches the part up to the slash,
    // so the order and the separator must stay.
    m_events[definition->getItemName()].push_back(std::to_string(definition->getEventType()) + "/" +
                                                  std::to_string(event->getExitStatus()));
}

std::vector<std::string> JobEventRecorder::of(const std::string& jobName) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_events.find(jobName);
    // A job without events gives an empty list. The result is copied while the lock is held, so
    // callers can walk it while new events arrive.
    return it != m_events.end() ? it->second : std::vector<std::string>();
}

std::string simProgram(const char* name) {
    return std::string(WK_SIM_BIN_DIR) + "/" + name;
}

AlarmTest::AlarmTest() : m_events(new JobEventRecorder()) {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_ADMINS", "root");
    WKAccessMask::initGranted();
    WKAccessMask::initDenied();
    WKAdminMgr::init();
    // Must be set before startAgents, which creates the e-mail agent with the configuration of
    // that moment.
    cfg->setParam("QN_MAILPROG", simProgram("mailrec"));
    // The mail program gets the process's environment.
    setenv("WK_SIM_MAILBOX", m_mailbox.path().c_str(), 1);
    // An EXPECT, because GoogleTest's fatal assertions cannot be used in a constructor.
    EXPECT_GT(WKEventService::getEventService()->subscribe(
                  &WKJobEvent::runtimeClass, Ref<WKFilter>(), Ref<WKSubscriber>(m_events)),
              0);
}

AlarmTest::~AlarmTest() {
    WKMailer::cleanup();
    WKNotificationAgentBase::cleanupAll();
    WKAlarmManager::cleanup();
    WKAdminMgr::cleanup();
    // The environment belongs to the process, so later tests would otherwise inherit this mailbox
    // path.
    unsetenv("WK_SIM_MAILBOX");
}

void AlarmTest::startAgents(bool start) {
    WKEmailNotification::init();
    WKNotificationAgentBase::registerAgent("email", WKEmailNotification::getEmailAgent());
    WKScriptNotificationAgent::init();
    WKNotificationAgentBase::registerAgent("cmd", WKScriptNotificationAgent::getAgent());
    if (start) {
        WKNotificationAgentBase::startAll();
    }
}

void AlarmTest::writeAlarm(const std::string& file, const std::string& content) {
    // The result is ignored because a second file finds the directory already there and mkdir
    // fails with EEXIST.
    mkdir(m_work.file("alarms").c_str(), 0755);
    writeFile(m_work.file("alarms/" + file), content);
}

int AlarmTest::readAlarms() {
    try {
        try {
            (void)WKAlarmManager::getAlarmManager();
        } catch (const WKCommonException&) {
            // Reached on the first call, when asking for the manager throws. Whatever init throws
            // here leaves the inner try and can only be caught by the outer handler, which turns a
            // WKException into its code.
            WKAlarmManager::init();
            return 0;
        }
        WKAlarmManager::getAlarmManager()->readAlarmConfiguration();
    } catch (const WKException& e) {
        return e.getCode();
    }
    return 0;
}

Ref<WKJobInstance> AlarmTest::alarmItem(const std::string& key, const std::string& alarm,
                                        const std::string& description) {
    std::map<std::string, std::string> attributes{{"AlarmDef", alarm}};
    // An empty description is still set as an attribute; only the default marker leaves it out.
    if (description != "<none>") {
        attributes["Description"] = description;
    }
    Ref<WKJobInstance> job =
        new WKJobInstance(insttest::makeJob("alarm", key, attributes), "7:alice:f:" + key);
    job->setOwner("alice");
    return job;
}

std::vector<MailRun> AlarmTest::waitForMails(size_t count) {
    // The count is a minimum. On a timeout the test is marked as failed but goes on, so check the
    // size of the result before indexing it.
    EXPECT_TRUE(eventually([&] { return readMailbox(m_mailbox.path()).size() >= count; }))
        << "mails: " << readMailbox(m_mailbox.path()).size() << "\n"
        << m_log.text();
    return readMailbox(m_mailbox.path());
}

std::vector<std::string> AlarmTest::waitForEnd(const std::string& jobName) {
    // The slash keeps types apart that share leading digits: if End were 1, a bare "1" would also
    // match "12/0".
    const std::string end = std::to_string(WKJobEventDef::End) + "/";
    EXPECT_TRUE(eventually([&] {
        std::vector<std::string> events = m_events->of(jobName);
        return std::any_of(events.begin(), events.end(),
                           [&](const std::string& e) { return e.rfind(end, 0) == 0; });
    })) << jobName;
    return m_events->of(jobName);
}

std::vector<std::vector<std::string>> AlarmTest::alarmRecords() const {
    std::vector<std::vector<std::string>> records;
    for (const std::vector<std::string>& record : historyRecords()) {
        if (!record.empty() && record[0] == "ALARM") {
            records.push_back(record);
        }
    }
    return records;
}

}  // namespace alarmtest
