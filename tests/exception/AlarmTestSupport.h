#pragma once

// What the alarm and notification tests share: the controller tests' engine
// (switchboard, history log, variables in a work directory), administrators,
// the stand-in mail program recording into a mailbox folder, the two
// notification agents, the alarm definitions of the work directory, and a
// recorder of the job events the agents publish.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "event/WKJobEvent.h"
#include "event/WKSubscriber.h"
#include "instance/WKJobInstance.h"
#include "support/MailBox.h"
#include "support/TempDir.h"
#include "support/instance/ControllerTestSupport.h"

namespace alarmtest {

// The stand-in programs of the build.
std::string simProgram(const char* name);

// A global subscriber of job events: "type/status" per event, by job name.
class JobEventRecorder final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "JobEventRecorder"; }
    void onJobEvent(WKJobEvent* event);
    std::vector<std::string> of(const std::string& jobName) const;

  private:
    mutable std::mutex m_lock;
    std::map<std::string, std::vector<std::string>> m_events;
};

class AlarmTest : public ctltest::ControllerTest {
  protected:
    AlarmTest();
    ~AlarmTest() override;

    // Creates and registers the e-mail agent ("email") and the script agent
    // ("cmd") with the configuration set so far, and starts them unless asked
    // not to.
    void startAgents(bool start = true);
    // Writes a file of the alarms directory.
    void writeAlarm(const std::string& file, const std::string& content);
    // Creates the alarm manager over the alarms directory, or makes it read
    // the files again; the code of the WKException the reading raised (0).
    int readAlarms();
    // An alarm work item of an instance (id 7, flow "f" of alice) raising the
    // alarm, with its description when one is given.
    Ref<WKJobInstance> alarmItem(const std::string& key, const std::string& alarm,
                                 const std::string& description = "<none>");
    // Waits (generously) until the mailbox holds that many runs.
    std::vector<MailRun> waitForMails(size_t count);
    // Waits until the job's End event arrived; its events then.
    std::vector<std::string> waitForEnd(const std::string& jobName);
    // The history records of category ALARM: category, user, time, key,
    // action and data.
    std::vector<std::vector<std::string>> alarmRecords() const;

    TempDir m_mailbox;
    Ref<JobEventRecorder> m_events;
};

}  // namespace alarmtest
