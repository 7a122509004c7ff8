// Alarms in the real daemon: the definitions a client lists and an
// administrator has read again, and a flow whose alarm items mail through
// the stand-in mail program and run the stand-in alarm command, with the
// flow's own end mail to a destination held in a variable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>
#include <algorithm>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/MailBox.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

std::string sim(const char* program) {
    return std::string(WK_SIM_BIN_DIR) + "/" + program;
}

void writeAlarm(const DaemonRunner& daemon, const std::string& file, const std::string& text) {
    mkdir((daemon.workDir() + "/alarms").c_str(), 0755);
    writeFile(daemon.workDir() + "/alarms/" + file, text);
}

std::string reconfigure(const DaemonRunner& daemon, const std::string& user = "root") {
    return elementText(
        sendRequest(daemon.port(), "WKDaemonReconfig", "<WK_AlarmReconfig/>", {}, user).body,
        "return");
}

using daemonflows::callAsRoot;

// The run whose mail has the subject.
MailRun withSubject(const std::vector<MailRun>& runs, const std::string& subject) {
    for (const MailRun& run : runs) {
        if (run.input.find("\nSubject: " + subject + "\n") != std::string::npos) {
            return run;
        }
    }
    return MailRun();
}

// The state of the named job in an instance's information.
std::string jobState(const std::string& info, const std::string& job) {
    size_t at = info.find("<name>" + job + "</name>");
    return at == std::string::npos ? "<missing>" : elementText(info.substr(at), "state");
}

}  // namespace

TEST(Alarms, DefinitionsAreListedInNameOrderAndReadAgainByAnAdministrator) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    EXPECT_EQ(sendRequest(daemon.port(), "WKAlarmManager", "<GetAlarms/>").body,
              "<GetAlarmsResponse><Alarms/></GetAlarmsResponse>\r\n\r\n");

    writeAlarm(daemon, "disk.alarm", "DESCRIPTION=Full <disks>\nNOTIFICATION=EMAIL[ops admin]\n");
    writeAlarm(daemon, "Tape.alarm", "NOTIFICATION=cmd[/bin/true]\n");
    EXPECT_EQ(reconfigure(daemon, "wkuser"), "7");
    EXPECT_EQ(sendRequest(daemon.port(), "WKAlarmManager", "<GetAlarms/>").body,
              "<GetAlarmsResponse><Alarms/></GetAlarmsResponse>\r\n\r\n");
    EXPECT_EQ(reconfigure(daemon), "0");
    const std::string listed =
        "<GetAlarmsResponse><Alarms>"
        "<item><Name>Tape</Name><NotificationMethod>cmd</NotificationMethod>"
        "<NotificationData>/bin/true</NotificationData></item>"
        "<item><Name>disk</Name><Description>Full &lt;disks&gt;</Description>"
        "<NotificationMethod>EMAIL</NotificationMethod>"
        "<NotificationData>ops admin</NotificationData></item>"
        "</Alarms></GetAlarmsResponse>\r\n\r\n";
    EXPECT_EQ(sendRequest(daemon.port(), "WKAlarmManager", "<GetAlarms/>").body, listed);

    // A rejected file: the others stay defined.
    writeAlarm(daemon, "empty.alarm", "NOTIFICATION=email[]\n");
    EXPECT_EQ(reconfigure(daemon), "20001");
    EXPECT_EQ(sendRequest(daemon.port(), "WKAlarmManager", "<GetAlarms/>").body, listed);

    // A method no agent serves is refused, and the answer says which forms exist.
    writeAlarm(daemon, "pager.alarm", "NOTIFICATION=SCRIPT[/bin/true]\n");
    const std::string refused =
        sendRequest(daemon.port(), "WKDaemonReconfig", "<WK_AlarmReconfig/>").body;
    EXPECT_EQ(elementText(refused, "return"), "20001") << refused;
    EXPECT_NE(refused.find("<ErrorCode>26109</ErrorCode>"), std::string::npos) << refused;
    EXPECT_NE(refused.find("The alarm pager names the notification method SCRIPT, which no agent "
                           "serves: an alarm notifies by NOTIFICATION=EMAIL[addresses] or "
                           "NOTIFICATION=CMD[command line]."),
              std::string::npos)
        << refused;
    EXPECT_NE(refused.find("The alarm file pager.alarm does not define"), std::string::npos)
        << refused;
    EXPECT_EQ(sendRequest(daemon.port(), "WKAlarmManager", "<GetAlarms/>").body, listed);

    // A command word a command may not hold: the answer names the word.
    ASSERT_EQ(unlink((daemon.workDir() + "/alarms/pager.alarm").c_str()), 0);
    writeAlarm(daemon, "quoted.alarm", "NOTIFICATION=cmd[/bin/echo `id` done]\n");
    const std::string word =
        sendRequest(daemon.port(), "WKDaemonReconfig", "<WK_AlarmReconfig/>").body;
    EXPECT_EQ(elementText(word, "return"), "20001") << word;
    EXPECT_NE(word.find("<ErrorCode>26646</ErrorCode>"), std::string::npos) << word;
    EXPECT_NE(word.find("The command line of the alarm quoted holds the word `id`: a word of an "
                        "alarm"),
              std::string::npos)
        << word;
    EXPECT_EQ(sendRequest(daemon.port(), "WKAlarmManager", "<GetAlarms/>").body, listed);
}

TEST(Alarms, AlarmItemsMailAndRunTheirCommandAndTheFlowMailsItsEnd) {
    TempDir mailbox;
    DaemonRunner::Options options;
    options.conf = {{"QN_MAILSENDER", "wkadmin"}, {"QN_LOG_MASK", "LOG_DEBUG3"}};
    options.env = {{"WK_SIM_MAILBOX", mailbox.path()}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    writeAlarm(daemon, "disk.alarm", "NOTIFICATION=EMAIL[ops admin]\n");
    writeAlarm(daemon, "probe.alarm",
               "NOTIFICATION=cmd[" + sim("alarm-probe") + " print=l1 print=#{D} exit=3]\n");
    ASSERT_EQ(reconfigure(daemon), "0");

    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:al\" Operation=\"Schedule\" Owner=\"root\" "
        "MailDestination=\"#{OPS}\">"
        "<JobDef ExecutionType=\"alarm\" Name=\"root:al:J\"><AlarmDef Value=\"disk\"/>"
        "<Description Value=\"Disk #{D}\"/></JobDef>"
        "<JobDef ExecutionType=\"alarm\" Name=\"root:al:K\"><AlarmDef Value=\"probe\"/></JobDef>"
        "<TaskweaveDef Name=\"root:al\">"
        "<ActivityDef Name=\"J\" ImplementType=\"Job\" ImplementRefer=\"root:al:J\"/>"
        "<ActivityDef Name=\"K\" ImplementType=\"Job\" ImplementRefer=\"root:al:K\"/>"
        "</TaskweaveDef></TaskweaveReq>";
    ASSERT_EQ(elementText(callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                                     "<ready>true</ready><xmlFlowDef><![CDATA[" + flow +
                                         "]]></xmlFlowDef>"),
                          "return"),
              "0")
        << daemon.log();
    std::string answer = callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                                    "<flowName>root:al</flowName><variableList>D=sda;OPS=ops"
                                    "</variableList>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
    const std::string id = elementText(answer, "instanceId");

    // The alarm mail and the end mail of the flow.
    ASSERT_TRUE(eventually([&] { return readMailbox(mailbox.path()).size() >= 2; }))
        << daemon.log();
    std::vector<MailRun> runs = readMailbox(mailbox.path());
    std::string mails;
    for (const MailRun& run : runs) {
        mails += "---\n" + run.input;
    }
    ASSERT_EQ(runs.size(), 2u) << mails << daemon.log();
    MailRun alarm = withSubject(runs, "Alarm <" + id + ":root:al:J> Raised");
    EXPECT_EQ(alarm.argv, (std::vector<std::string>{sim("mailrec"), "-oi", "-FVYR Tovo",
                                                    "-fwkadmin", "ops", "admin"}))
        << mails;
    EXPECT_EQ(alarm.input.rfind("To: ops, admin\nFrom: VYR Tovo <wkadmin>\n", 0), 0u)
        << alarm.input;
    EXPECT_NE(alarm.input.find("\n\nType: disk\nDescription: \nDisk sda"), std::string::npos)
        << alarm.input;
    const MailRun& end = alarm.input == runs[0].input ? runs[1] : runs[0];
    EXPECT_EQ(end.argv,
              (std::vector<std::string>{sim("mailrec"), "-oi", "-FVYR Tovo", "-fwkadmin", "ops"}));
    EXPECT_EQ(end.input.rfind("To: ops\n", 0), 0u) << end.input;

    // Both items ended as their alarms said, with their history records.
    const std::string history = daemon.workDir() + "/history/history.log.1";
    ASSERT_TRUE(eventually([&] {
        return readFile(history).find("Output=Error (3): l1|sda|") != std::string::npos;
    })) << readFile(history);
    const std::string records = readFile(history);
    EXPECT_NE(
        records.find("\"" + id + ":root:al:J\" \"Raised\" \"Type=disk|Description=Disk sda\""),
        std::string::npos)
        << records;
    EXPECT_NE(records.find("\"" + id +
                           ":root:al:K\" \"Raised\" "
                           "\"Type=probe|Description=|Output=Error (3): l1|sda|\""),
              std::string::npos)
        << records;
    EXPECT_NE(records.find("\"Replaced #{OPS} with ops\""), std::string::npos) << records;
    EXPECT_TRUE(daemon.waitForLog("flow instance id <" + id + "> completed")) << daemon.log();

    // J ended Done (7) and K, whose command exited 3, Exit (9).
    const std::string info =
        callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo", "<id>" + id + "</id>");
    EXPECT_EQ(jobState(info, id + ":root:al:J"), "7") << info;
    EXPECT_EQ(jobState(info, id + ":root:al:K"), "9") << info;
}

// An alarm item's description is its own: the mail and the history record of
// a mailed alarm, and the record of an alarm command, carry the item's
// Description, and nothing when it gives none, not the DESCRIPTION of the
// alarm's file (that describes the alarm, and GetAlarms lists it).
TEST(Alarms, AnAlarmCarriesItsItemsOwnDescriptionAndNoneWithoutOne) {
    TempDir mailbox;
    DaemonRunner::Options options;
    options.conf = {{"QN_MAILSENDER", "wkadmin"}};
    options.env = {{"WK_SIM_MAILBOX", mailbox.path()}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    writeAlarm(daemon, "nightly.alarm",
               "DESCRIPTION=nightly mail alarm\nNOTIFICATION=EMAIL[ops]\n");
    writeAlarm(
        daemon, "pager.alarm",
        "DESCRIPTION=page the night shift\nNOTIFICATION=cmd[" + sim("alarm-probe") + " exit=0]\n");
    ASSERT_EQ(reconfigure(daemon), "0");

    auto alarmJob = [](const std::string& name, const std::string& alarm,
                       const std::string& description) {
        return "<JobDef ExecutionType=\"alarm\" Name=\"root:desc:" + name +
               "\"><AlarmDef Value=\"" + alarm + "\"/>" +
               (description.empty() ? "" : "<Description Value=\"" + description + "\"/>") +
               "</JobDef>";
    };
    auto activity = [](const std::string& name) {
        return "<ActivityDef Name=\"" + name +
               "\" ImplementType=\"Job\" ImplementRefer=\"root:desc:" + name + "\"/>";
    };
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:desc\" Operation=\"Schedule\" "
        "Owner=\"root\">" +
        alarmJob("M", "nightly", "") + alarmJob("C", "pager", "") +
        alarmJob("O", "nightly", "its own words") + "<TaskweaveDef Name=\"root:desc\">" +
        activity("M") + activity("C") + activity("O") + "</TaskweaveDef></TaskweaveReq>";
    const long id = daemonflows::publishAndTrigger(daemon, "desc", flow);
    ASSERT_GT(id, 0) << daemon.log();
    const std::string prefix = std::to_string(id) + ":root:desc:";

    // Both alarm mails; the instance's own end mail may come among them.
    std::vector<MailRun> runs;
    ASSERT_TRUE(eventually([&] {
        runs = readMailbox(mailbox.path());
        return !withSubject(runs, "Alarm <" + prefix + "M> Raised").input.empty() &&
               !withSubject(runs, "Alarm <" + prefix + "O> Raised").input.empty();
    })) << daemon.log();
    const MailRun mailed = withSubject(runs, "Alarm <" + prefix + "M> Raised");
    const std::string empty = "\n\nType: nightly\nDescription: \n";
    ASSERT_NE(mailed.input.find(empty), std::string::npos) << mailed.input;
    EXPECT_EQ(mailed.input.find_first_not_of("\n", mailed.input.find(empty) + empty.size()),
              std::string::npos)
        << mailed.input;
    EXPECT_EQ(mailed.input.find("nightly mail alarm"), std::string::npos) << mailed.input;
    const MailRun own = withSubject(runs, "Alarm <" + prefix + "O> Raised");
    EXPECT_NE(own.input.find("\n\nType: nightly\nDescription: \nits own words"), std::string::npos)
        << own.input;

    const std::string history = daemon.workDir() + "/history/history.log.1";
    ASSERT_TRUE(eventually([&] {
        return readFile(history).find("\"" + prefix + "C\" \"Raised\"") != std::string::npos;
    })) << readFile(history);
    const std::string records = readFile(history);
    for (const std::string& record :
         {"\"" + prefix + "M\" \"Raised\" \"Type=nightly|Description=\"",
          "\"" + prefix + "O\" \"Raised\" \"Type=nightly|Description=its own words\"",
          "\"" + prefix + "C\" \"Raised\" \"Type=pager|Description=|Output=\""}) {
        EXPECT_NE(records.find(record), std::string::npos) << record << "\n" << records;
    }
    for (const char* file : {"nightly mail alarm", "page the night shift"}) {
        EXPECT_EQ(records.find(file), std::string::npos) << file << "\n" << records;
    }
}
