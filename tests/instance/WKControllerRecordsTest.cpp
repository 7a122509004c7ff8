// What the controller reports: the history records of actions and ends of
// instances and jobs, the update messages for clients, and the small records
// the controller keeps (branch, element and job-control records).
#include <gtest/gtest.h>

#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayElementInfo.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobBranchInfo.h"
#include "instance/WKJobControlInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"
#include "support/instance/ControllerTestSupport.h"

using insttest::makeJob;
using insttest::thrownCode;

namespace {

using Fields = std::vector<std::string>;

class Records : public ctltest::ControllerTest {
  protected:
    // The history record written last: category, user, key, action and data
    // (an empty one is kept on disk as a blank).
    Fields last() const {
        // A record needs at least six fields, or an empty list is returned. Comparing that with
        // the expected fields fails cleanly, but indexing it, as in last()[4], relies on a record
        // being there.
        auto records = historyRecords();
        if (records.empty() || records.back().size() < 6) {
            return Fields();
        }
        const Fields& r = records.back();
        // The field at index 2 is left out, so the results hold five values and the data, field 5
        // of the record, is found at index 4.
        return {r[0], r[1], r[3], r[4], r[5]};
    }
    // These jobs belong to no flow; their key is simply "12:" plus the name. The owner "alice" is
    // what the records show when no acting user is given.
    static Ref<WKJobInstance> job(const std::string& type, const std::string& name) {
        Ref<WKJobInstance> made = new WKJobInstance(makeJob(type, name), "12:" + name);
        made->setOwner("alice");
        return made;
    }
    // The values are returned as a copy, so indexing the result with a missing key yields an empty
    // string and changes nothing in the message. To show that a key is absent, the tests use count
    // instead.
    static std::map<std::string, std::string> values(const WKFlowInstanceController::Update& u) {
        return u.second.getValues();
    }
};

}  // namespace

TEST_F(Records, TheEndOfAnInstance) {
    Ref<WKFlowInstance> flow = instance("12:F");
    Ref<WKFlowInstanceController> c = flow->getController();
    flow->setState(WKFlowState::Done);
    flow->setStartTime(WKDateTime(1000));
    flow->setFinishTime(WKDateTime(2000));
    c->recordFinishedFlow(flow);
    // The end of a main flow carries the history text of its run.
    EXPECT_EQ(last(), Fields({"FLOW", "alice", "12:F", "Finished flow",
                              "State=Done|Status=0|StartTime=1000|FinishTime=2000|Version=1.0|"
                              "FlowWorkDir=|UserVariables="}));
    // Killed before it ever started: no start time.
    Ref<WKFlowInstance> killed = instance("13:F");
    // An unset start time removes the whole StartTime entry from the data; it is not written as 0
    // or left blank. The empty work directory and user variables, in contrast, keep their names.
    killed->setState(WKFlowState::Killed);
    killed->setStatusCode(1);
    killed->setFinishTime(WKDateTime(2000));
    killed->getController()->recordFinishedFlow(killed);
    EXPECT_EQ(last()[4],
              "State=Killed|Status=1|FinishTime=2000|Version=1.0|FlowWorkDir=|"
              "UserVariables=");
    // Not ended: the state word is missing.
    Ref<WKFlowInstance> running = instance("14:F");
    running->setState(WKFlowState::Running);
    running->getController()->recordFinishedFlow(running);
    // Sixteen characters are exactly the length of "State=|Status=0|", 7 for the empty state and 9
    // for the status, so the rest of the data is not compared here.
    EXPECT_EQ(last()[4].substr(0, 16), "State=|Status=0|");
}

TEST_F(Records, ActionsOnInstances) {
    Ref<WKFlowInstance> flow = instance("12:F");
    // A long list of user variables is cut at the first ";" from position 100.
    std::string first = std::string(98, 'x') + ";b=1;";
    // The 100 letters put this ";" at position 100 exactly, counted from the start of the second
    // piece, which shows that position 100 itself qualifies. The remaining "c=2" is short and
    // stays as it is.
    std::string second = std::string(100, 'y') + ";";
    flow->setUserVariables(first + second + "c=2");
    // A default WKUser names nobody, so the record falls back on the owner, "alice". The pieces of
    // the variables are joined with "|", and the data of a start begins with a "|" of its own.
    WKFlowInstanceController::recordFlowAction("Start flow", flow, WKUser());
    EXPECT_EQ(last(), Fields({"FLOW", "alice", "12:F", "Start flow",
                              "|Version=1.0|UserVariables=" + first + "|" + second + "|c=2"}));
    // Other actions and sub-flows carry no data; a named user acts.
    WKFlowInstanceController::recordFlowAction("Kill flow", flow, WKUser("bob"));
    EXPECT_EQ(last(), Fields({"FLOW", "bob", "12:F", "Kill flow", " "}));
    Ref<WKFlowInstance> sub = addSubFlow(flow, "S");
    WKFlowInstanceController::recordFlowAction("Start flow", sub, WKUser());
    // The sub-flow's start has the same action text as the main flow's but gets the blank data
    // field, so the version and the variables are recorded with the main flow only.
    EXPECT_EQ(last(), Fields({"FLOW", "alice", "12:F:S", "Start flow", " "}));
}

TEST_F(Records, ActionsAndRunsOfJobs) {
    WKFlowInstanceController::recordJobAction(job("vyr", "F:J"), "Start job", WKUser());
    EXPECT_EQ(last(), Fields({"JOB", "alice", "12:F:J", "Start job", " "}));
    WKFlowInstanceController::recordJobAction(job("vyr", "F:J"), "Hold job", WKUser("bob"));
    EXPECT_EQ(last(), Fields({"JOB", "bob", "12:F:J", "Hold job", " "}));
    // Jobs of type link and alarm write no history at all. The number of records is compared
    // because last() would go on returning the earlier "Hold job" record and could not show that
    // nothing was added.
    size_t written = historyRecords().size();
    WKFlowInstanceController::recordJobAction(job("link", "F:L"), "Start job", WKUser());
    WKFlowInstanceController::recordJobAction(job("alarm", "F:A"), "Start job", WKUser());
    WKFlowInstanceController::recordExecuteJob(job("link", "F:L"));
    WKFlowInstanceController::recordFinishedJob(job("link", "F:L"));
    EXPECT_EQ(historyRecords().size(), written);

    Ref<WKJobInstance> local = job("local", "F:K");
    local->setJobId(7);
    WKFlowInstanceController::recordExecuteJob(local);
    // Recording the execution of a local job also changes the job: its execution host, not set
    // here before, becomes "Localhost", the same text that goes into the record.
    EXPECT_EQ(local->getExecHost(), "Localhost");
    EXPECT_EQ(last(), Fields({"JOB", "alice", "12:F:K", "Execute job", "JobId=7|Host=Localhost"}));
}

TEST_F(Records, TheEndOfJobs) {
    Ref<WKJobInstance> done = job("vyr", "F:J");
    done->setJobId(7);
    done->setState(WKJobState::Done);
    done->setStartTime(WKDateTime(1000));
    done->setFinishTime(WKDateTime(1060));
    done->setCPUUsage(1.5);
    WKFlowInstanceController::recordFinishedJob(done);
    // Times are written as plain seconds and the CPU usage with six decimals, so 1.5 becomes
    // "1.500000 sec". This differs from the update messages to clients, where times are formatted
    // as text.
    EXPECT_EQ(last(), Fields({"JOB", "alice", "12:F:J", "Finished job",
                              "JobId=7|State=Done|Status=0|StartTime=1000|FinishTime=1060|"
                              "CPUUsage=1.500000 sec"}));

    // A killed job's record names its state as the other ends do.
    Ref<WKJobInstance> killed = job("vyr", "F:X");
    killed->setJobId(9);
    killed->setState(WKJobState::Killed);
    killed->setStatusCode(130);
    killed->setStartTime(WKDateTime(1000));
    killed->setFinishTime(WKDateTime(1030));
    WKFlowInstanceController::recordFinishedJob(killed);
    EXPECT_EQ(
        last()[4],
        "JobId=9|State=Killed|Status=130|StartTime=1000|FinishTime=1030|CPUUsage=0.000000 sec");

    // A mainframe job's status code is explained.
    const std::vector<std::pair<int, std::string>> conditions = {
        {244, "Incomplete system output file: IEF142I and IEF472I not found"},
        {230, "Failed to connect to mainframe via FTP"},
        {252, "Exited with cond code 252"},
        {255, "Mainframe job has an ABEND status"},
        {260, "Exited with cond code 260"},
    };
    // Each its own run: a record names a batch job's end once.
    int run = 80;
    for (const auto& condition : conditions) {
        Ref<WKJobInstance> mainframe = job("kymos", "F:M");
        // The five rows get the job ids 81 to 85. All of these jobs share the key "12:F:M", so the
        // id is what tells their runs apart.
        mainframe->setJobId(++run);
        mainframe->setState(WKJobState::Exit);
        mainframe->setStatusCode(condition.first);
        mainframe->setStartTime(WKDateTime(1000));
        mainframe->setFinishTime(WKDateTime(1060));
        WKFlowInstanceController::recordFinishedJob(mainframe);
        EXPECT_EQ(last()[4], "JobId=" + std::to_string(run) +
                                 "|State=Exit|Status=" + std::to_string(condition.first) + "|" +
                                 condition.second +
                                 "|StartTime=1000|FinishTime=1060|CPUUsage=0.000000 sec");
    }
}

TEST_F(Records, TheEndOfAJobArrayNamesAllItsSubmissions) {
    Ref<WKJobInstance> array = job("vyr", "F:R");
    array->setIndexList("[1-10:1]");
    array->setState(WKJobState::Done);
    array->setStartTime(WKDateTime(1000));
    array->setFinishTime(WKDateTime(1060));
    std::list<Ref<WKJobInstance>> submissions;
    const std::vector<std::pair<int, const char*>> ranges = {{101, "[1-10:1]"}, {102, "[3-5:1]"}};
    for (const auto& range : ranges) {
        // The suffix is derived from the job id: 101 gives "F:R%1" and 102 gives "F:R%2".
        Ref<WKJobInstance> submission = job("vyr", "F:R%" + std::to_string(range.first - 100));
        submission->setJobId(range.first);
        submission->setIndexList(range.second);
        submissions.push_back(submission);
    }
    // The array has no job id of its own, so the record takes the ids from the submissions, in
    // list order. Their index lists are stripped of brackets, joined with commas and bracketed
    // again: "[1-10:1]" and "[3-5:1]" become "[1-10:1,3-5:1]". State, status and times come from
    // the array.
    WKFlowInstanceController::recordFinishedJob(array, submissions);
    EXPECT_EQ(last(), Fields({"JOB", "alice", "12:F:R", "Finished job",
                              "Index=[1-10:1,3-5:1]|JobId=101,102|State=Done|Status=0|"
                              "StartTime=1000|FinishTime=1060|CPUUsage=0.000000 sec"}));
}

TEST_F(Records, StateMessagesOfInstances) {
    Ref<WKFlowInstance> flow = instance("12:F");
    flow->setState(WKFlowState::Running);
    flow->setStartTime(WKDateTime(1000));
    auto update = flow->getController()->makeFlowStateUpdate();
    EXPECT_EQ(update.first, "qn_flowinstances");
    // Comparing the whole map also proves what is missing: a running instance sends neither an
    // exit code nor a finish time. The state travels as its number in text form.
    EXPECT_EQ(values(update),
              (std::map<std::string, std::string>({{"Operation", "StatusChange"},
                                                   {"Id", "12"},
                                                   {"Name", "12:F"},
                                                   {"UserName", "alice"},
                                                   {"FlowDefName", "F"},
                                                   {"State", "1"},
                                                   {"StartTime", WKDateTime(1000).toString()}})));

    // An ended element of a flow array goes to the topic of nested items.
    Ref<WKFlowArrayInstance> array = addFlowArray(flow, "A", 1, 1);
    // The array holds just the element with index 1. Its start time is left unset on purpose, so
    // that the message of the ended element can be seen to leave StartTime out rather than send an
    // empty one.
    Ref<WKFlowInstance> element = array->getElement(1);
    element->setState(WKFlowState::Exit);
    element->setStatusCode(3);
    element->setFinishTime(WKDateTime(2000));
    update = element->getController()->makeFlowStateUpdate();
    EXPECT_EQ(update.first, "qn_flowinstanceints");
    EXPECT_EQ(values(update)["ExitCode"], "3");
    EXPECT_EQ(values(update)["FinishTime"], WKDateTime(2000).toString());
    EXPECT_EQ(values(update).count("StartTime"), 0u);

    // A sub-flow's is the sub-flow message; another instance has none.
    Ref<WKFlowInstance> sub = addSubFlow(flow, "S");
    // The operation is spelled "StateChange" here but "StatusChange" for the main flow. Clients
    // tell messages apart by these words, so the two must not be unified casually. No state was
    // set on the sub-flow, hence "0".
    update = sub->getController()->makeFlowStateUpdate();
    EXPECT_EQ(update.first, "qn_flowinstanceints");
    EXPECT_EQ(values(update)["Operation"], "StateChange");
    EXPECT_EQ(values(update)["Type"], "subflow");
    EXPECT_EQ(values(update)["ObjectName"], "12:F:S");
    EXPECT_EQ(values(update)["State"], "0");
    // An empty topic is how the controller says that there is no message. The main flow is not a
    // sub-flow, so asking for its sub-flow message gives one.
    EXPECT_EQ(flow->getController()->makeSubFlowStateUpdate(flow).first, "");
    // Handed to the update manager, which takes them without forwarding.
    flow->getController()->sendFlowStateUpdate();
    sub->getController()->sendFlowStateUpdate();
    // Each of the two calls hands over one message, so the sub-flow does not produce a second one
    // for its parent.
    EXPECT_EQ(m_log.count("WKUpdateManager::sendUpdate(): Entered."), 2);
}

TEST_F(Records, MessagesOfWorkItems) {
    Ref<WKFlowInstance> flow = instance("12:F");
    Ref<WKFlowInstanceController> c = flow->getController();
    EXPECT_EQ(c->makeJobUpdate("12:F:L", "link", 5, "s", 0, "f", 1, 0, 0).first, "");
    // A finish time, a CPU usage and an exit code are passed in, yet the message leaves them out
    // because state 5 is not an ended one. Callers may therefore hand over whatever they have; the
    // state decides what is sent.
    auto running = c->makeJobUpdate("12:F:J", "vyr", 5, "start", 1.5, "finish", 42, 3, 0);
    EXPECT_EQ(running.first, "qn_flowinstanceints");
    EXPECT_EQ(values(running), (std::map<std::string, std::string>({{"Operation", "StateChange"},
                                                                    {"Type", "vyr"},
                                                                    {"Id", "12"},
                                                                    {"Name", "12:F"},
                                                                    {"UserName", "alice"},
                                                                    {"FlowDefName", "F"},
                                                                    {"State", "5"},
                                                                    {"ObjectName", "12:F:J"},
                                                                    {"StartTime", "start"},
                                                                    {"JobId", "42"}})));
    // State 9 is an ended one, so the finish time, exit code and CPU usage now appear. For an
    // array element the last argument is sent as Index, and the job id 42 is dropped although it
    // was given.
    auto ended = c->makeJobUpdate("12:F:R", "jobarrayelement", 9, "start", 1.5, "finish", 42, 3, 4);
    EXPECT_EQ(values(ended)["FinishTime"], "finish");
    EXPECT_EQ(values(ended)["ExitCode"], "3");
    EXPECT_EQ(values(ended)["CPUUsage"], "1.500000");
    EXPECT_EQ(values(ended)["Index"], "4");
    EXPECT_EQ(values(ended).count("JobId"), 0u);

    // Manual jobs wait for acknowledgement from their start to their Done.
    Ref<WKJobInstance> manual = job("manual", "F:M");
    manual->getJob()->setAttribute("Description", "check the tapes");
    // States 5 and 7 make a pair: the first adds the job to the list of manual jobs with its
    // description, the second removes it by name alone.
    auto added = c->makeJobFollowUpUpdate(manual, "manual", 5);
    EXPECT_EQ(added.first, "qn_manualjobs");
    EXPECT_EQ(values(added)["Operation"], "Add");
    EXPECT_EQ(values(added)["JobName"], "12:F:M");
    EXPECT_EQ(values(added)["Description"], "check the tapes");
    auto removed = c->makeJobFollowUpUpdate(manual, "manual", 7);
    EXPECT_EQ(values(removed)["Operation"], "Remove");
    EXPECT_EQ(values(removed).count("Description"), 0u);
    // State 9 yields the topic but no values, so a topic by itself does not mean that there is
    // something to send. An alarm that is not yet due looks the same, while an ordinary job has no
    // topic at all.
    auto exited = c->makeJobFollowUpUpdate(manual, "manual", 9);
    EXPECT_EQ(exited.first, "qn_manualjobs");
    EXPECT_TRUE(values(exited).empty());
    // An alarm is raised only when its job is done.
    auto alarm = c->makeJobFollowUpUpdate(job("alarm", "F:A"), "alarm", 5);
    EXPECT_EQ(alarm.first, "qn_alarms");
    EXPECT_TRUE(values(alarm).empty());
    EXPECT_EQ(c->makeJobFollowUpUpdate(job("vyr", "F:J"), "vyr", 7).first, "");
    // Without the alarm manager the Done alarm fails after the item's message.
    EXPECT_EQ(thrownCode<WKCommonException>([&] {
                  c->sendJobUpdate(job("alarm", "F:A"), "12:F:A", "alarm", 7, "", 0, "", 0, 0, 0);
              }),
              2);
    EXPECT_EQ(m_log.count("WKUpdateManager::sendUpdate(): Entered."), 1);
}

TEST_F(Records, TheEventThatReachedAnItem) {
    Ref<WKFlowInstance> flow = instance("12:F");
    Ref<WKEvent> event =
        new WKJobEvent(Ref<WKEventDef>(new WKJobEventDef("12:F:A", 0)), 5, 0, 0, 0, 0, 0, 0);
    // The destination and its type are the arguments of the call, while the source type is taken
    // from the event, whose definition names "12:F:A". The event itself is sent in its text form.
    auto update = flow->getController()->makeEventTriggerUpdate("12:F:B", "vyr", event);
    EXPECT_EQ(update.first, "qn_flowinstanceints");
    EXPECT_EQ(values(update)["Operation"], "EventTrigger");
    EXPECT_EQ(values(update)["Destination"], "12:F:B");
    EXPECT_EQ(values(update)["SourceType"], "vyr");
    EXPECT_EQ(values(update)["DestinationType"], "vyr");
    EXPECT_EQ(values(update)["Event"], event->toString());
}

TEST_F(Records, BranchElementAndJobControlRecords) {
    Ref<WKFlowInstance> flow = instance("12:F");
    Ref<WKJobInstance> job = addJob(flow, "F:J");
    // This array is not added to the flow; only the record below knows it. The record is a local
    // object declared ahead of the branch records that are given its address, so it is destroyed
    // after them.
    Ref<WKJobInstance> array = new WKJobInstance(makeJob("vyr", "F:R"), "12:F:R");
    WKJobArrayInstanceInfo arrayRecord(array, nullptr, "And");
    // One submission is put in so that the branch record has a wrong instance it could return.
    arrayRecord.m_rangeJobInstances.push_back(new WKJobInstance(makeJob("vyr", "F:R"), "12:F:R%1"));
    Ref<WKFlowInstance> sub = addSubFlow(flow, "S");

    // The branch record is built from a plain pointer into the flow's job map. The map keeps the
    // ownership, and the flow lives until the end of the test.
    Ref<WKJobBranchInfo> ofJob = new WKJobBranchInfo(flow->getJobMap()["F:J"].get());
    Ref<WKJobBranchInfo> ofArray = new WKJobBranchInfo(&arrayRecord);
    Ref<WKJobBranchInfo> ofSub = new WKJobBranchInfo(flow->getSubFlowMap()["F:S"].get());
    EXPECT_EQ(ofJob->getType(), WKJobBranchInfo::kJob);
    EXPECT_EQ(ofJob->getJobInstance(), job);
    EXPECT_EQ(ofJob->getName(), "12:F:J");
    // The array's own instance, not one of its submissions.
    EXPECT_EQ(ofArray->getJobInstance(), array);
    EXPECT_EQ(ofSub->getType(), WKJobBranchInfo::kSubFlow);
    // Asking a branch for a kind of item it does not hold gives null rather than an error, so a
    // caller can try the getters or go by getType first.
    EXPECT_EQ(ofSub->getJobInstance(), nullptr);
    EXPECT_EQ(ofSub->getFlowArrayInstance(), nullptr);
    EXPECT_EQ(ofSub->getFlowInstance(), sub);
    EXPECT_EQ(ofSub->getName(), "12:F:S");

    WKJobArrayElementInfo element;
    EXPECT_EQ(element.m_state, 0);
    EXPECT_EQ(element.m_exitCode, 0);
    // A time that was not set counts as any value of 0 or below, so the check does not depend on
    // which one the default is.
    EXPECT_LE(element.m_startTime.getTime(), 0);
    EXPECT_LE(element.m_finishTime.getTime(), 0);

    // A new job-control record starts with subscription id 0 and no root flow, so a user of it has
    // to fill in both.
    WKJobControlInfo control;
    EXPECT_EQ(control.m_subscriptionId, 0);
    EXPECT_EQ(control.m_rootFlowInstance, nullptr);
}
