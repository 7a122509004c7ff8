// The script agent against the stand-in alarm command: the job events and
// history of a run, the time limit that takes the command's children with
// it, and the variables that can never add arguments or redirections.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include "AlarmTestSupport.h"
#include "common/WKCfgMgr.h"
#include "exception/WKAlarmExecutionAgent.h"
#include "exception/WKScriptNotificationAgent.h"
#include "flow/WKVariableMgr.h"
#include "support/Poll.h"

namespace {

class ScriptAgent : public alarmtest::AlarmTest {
  protected:
    // Defines the alarm "probe" running the stand-in command with the
    // arguments, and raises it from the item; its events once it ended.
    std::vector<std::string> raise(const std::string& key, const std::string& arguments,
                                   const std::string& description = "<none>") {
        writeAlarm("probe.alarm", "NOTIFICATION=cmd[" + alarmtest::simProgram("alarm-probe") + " " +
                                      arguments + "]\n");
        EXPECT_EQ(readAlarms(), 0);
        WKAlarmExecutionAgent alarms;
        EXPECT_EQ(alarms.submitJob(alarmItem(key, "probe", description)), 0);
        return waitForEnd("7:alice:f:" + key);
    }
    // The action data of the item's history record. The record may be written just after
    // the item's End is published, so it is waited for.
    std::string historyOf(const std::string& key) {
        std::string found = "<none>";
        eventually([&] {
            for (const std::vector<std::string>& record : alarmRecords()) {
                if (record[3] == "7:alice:f:" + key) {
                    found = record[5];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    static bool isGone(pid_t pid) {
        if (kill(pid, 0) != 0) {
            return true;
        }
        // Killed but not yet reaped by whoever inherited it.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidText, name, state;
        stat >> pidText >> name >> state;
        return state == "Z";
    }
};

TEST_F(ScriptAgent, TheCommandsResultEndsTheItemAndItsOutputIsRecorded) {
    startAgents();
    setVariable("7:alice:f", "D", "sda");
    EXPECT_EQ(raise("J", "print=l1 print=l2 exit=3", "Disk #{D}<newline>full"),
              (std::vector<std::string>{"1/0", "6/3", "7/3"}));
    EXPECT_EQ(historyOf("J"), "Type=probe|Description=Disk sda full|Output=Error (3): l1|l2|");

    EXPECT_EQ(raise("K", "exit=0"), (std::vector<std::string>{"1/0", "0/0", "7/0"}));
    EXPECT_EQ(historyOf("K"), "Type=probe|Description=|Output=");
    std::vector<std::vector<std::string>> records = alarmRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0][1], "alice");
    EXPECT_EQ(records[0][4], "Raised");
}

TEST_F(ScriptAgent, ACommandPastItsTimeLimitIsKilledWithItsChildren) {
    // Long enough for a loaded machine to reach the sleep: "started" is
    // printed once the child's id is in its file.
    WKCfgMgr::getCfgMgr()->setParam("QN_ALARM_CMD_TIMEOUT", "3");
    startAgents();
    const std::string pidFile = m_work.file("child.pid");
    EXPECT_EQ(raise("J", "child=" + pidFile + " print=started sleep=60"),
              (std::vector<std::string>{"1/0", "6/102", "7/102"}));
    EXPECT_EQ(historyOf("J"), "Type=probe|Description=|Output=Error (102): started|");
    pid_t child = static_cast<pid_t>(std::stol(readFile(pidFile)));
    ASSERT_GT(child, 0);
    EXPECT_TRUE(eventually([&] { return isGone(child); })) << child;
    // The limit outlives the agent: later tests get the default back.
    WKCfgMgr::getCfgMgr()->setParam("QN_ALARM_CMD_TIMEOUT", "180");
    WKScriptNotificationAgent::readTimeoutValueFromConfig();
}

TEST_F(ScriptAgent, AVariableIsOneArgumentAndNeverARedirection) {
    startAgents();
    const std::string mark = m_work.file("mark");
    setVariable("7:alice:f", "SPACED", "a b");
    setVariable("7:alice:f", "REDIRECT", "> " + m_work.file("written"));
    EXPECT_EQ(raise("J", "mark=" + mark + " #{SPACED}"),
              (std::vector<std::string>{"1/0", "0/0", "7/0"}));
    EXPECT_EQ(readFile(mark), alarmtest::simProgram("alarm-probe") + "\nmark=" + mark + "\na b\n");

    ASSERT_EQ(unlink(mark.c_str()), 0);
    EXPECT_EQ(raise("K", "mark=" + mark + " #{REDIRECT}"),
              (std::vector<std::string>{"1/0", "6/101", "7/101"}));
    EXPECT_EQ(historyOf("K"), "Type=probe|Description=|Output=Error (101)");
    EXPECT_NE(access(mark.c_str(), F_OK), 0) << "nothing ran";
    EXPECT_NE(access(m_work.file("written").c_str(), F_OK), 0);

    // The program is the alarm's author's alone.
    setVariable("7:alice:f", "PROGRAM", "/bin/touch");
    writeAlarm("named.alarm", "NOTIFICATION=cmd[#{PROGRAM} " + mark + "]\n");
    ASSERT_EQ(readAlarms(), 0);
    WKAlarmExecutionAgent alarms;
    ASSERT_EQ(alarms.submitJob(alarmItem("L", "named")), 0);
    EXPECT_EQ(waitForEnd("7:alice:f:L"), (std::vector<std::string>{"1/0", "6/101", "7/101"}));
    EXPECT_NE(access(mark.c_str(), F_OK), 0);
}

TEST_F(ScriptAgent, AnAlarmGoneBeforeItsRequestEndsTheItemAt104) {
    startAgents();
    writeAlarm("probe.alarm", "NOTIFICATION=cmd[/bin/true]\n");
    ASSERT_EQ(readAlarms(), 0);
    Ref<WKJobInstance> job = alarmItem("J", "probe", "gone");
    ASSERT_EQ(unlink(m_work.file("alarms/probe.alarm").c_str()), 0);
    ASSERT_EQ(readAlarms(), 0);
    WKScriptNotificationAgent::getAgent()->notify(job);
    EXPECT_EQ(waitForEnd("7:alice:f:J"), (std::vector<std::string>{"1/0", "6/104", "7/104"}));
    EXPECT_EQ(historyOf("J"), "Type=probe|Description=gone|Output=Error (104)");
}

TEST_F(ScriptAgent, ARunThatThrowsStillEndsItsItemAndTheThreadGoesOn) {
    startAgents(false);
    writeAlarm("probe.alarm",
               "NOTIFICATION=cmd[" + alarmtest::simProgram("alarm-probe") + " #{X}]\n");
    ASSERT_EQ(readAlarms(), 0);
    WKScriptNotificationAgent::getAgent()->notify(alarmItem("J", "probe"));
    // Without its variables the substitution of the queued command throws.
    WKVariableMgr::cleanup();
    ASSERT_EQ(WKScriptNotificationAgent::getAgent()->start(), 0);
    EXPECT_EQ(waitForEnd("7:alice:f:J"), (std::vector<std::string>{"1/0", "6/103", "7/103"}));
    EXPECT_TRUE(m_log.has(
        3, "WKScriptNotificationAgent::processScriptQueue: " + WKI18NMsg(26010, 3).getText()));

    WKVariableMgr::init();
    setVariable("7:alice:f", "X", "exit=0");
    WKScriptNotificationAgent::getAgent()->notify(alarmItem("K", "probe"));
    EXPECT_EQ(waitForEnd("7:alice:f:K"), (std::vector<std::string>{"1/0", "0/0", "7/0"}));
}

TEST(ScriptAgentTimeLimit, OnlyANumberAboveZeroReplacesTheDefault) {
    // In this order: the limit, once replaced, stays for the process. The
    // first case brings back the default an earlier test may have replaced.
    const struct {
        const char* value;
        unsigned limit;
    } cases[] = {{"180", 180}, {"0", 180}, {"-3", 180}, {"abc", 180}, {"7", 7}, {"0", 7}};
    for (const auto& c : cases) {
        WKCfgMgr::getCfgMgr()->setParam("QN_ALARM_CMD_TIMEOUT", c.value);
        WKScriptNotificationAgent::readTimeoutValueFromConfig();
        EXPECT_EQ(WKScriptNotificationAgent::getTimeout(), c.limit) << c.value;
    }
}

}  // namespace
