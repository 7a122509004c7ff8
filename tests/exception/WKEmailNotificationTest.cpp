// The e-mail agent against the stand-in mail program: the command line and
// header block of a mail, alarm mails with their history and job events,
// recipients that must not reach the program, and a sender thread that goes
// on whatever one mail does.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "AlarmTestSupport.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "exception/WKAlarmExecutionAgent.h"
#include "exception/WKEmailAddress.h"
#include "exception/WKEmailNotification.h"
#include "support/Poll.h"

namespace {

const std::vector<std::string> kHeader = {
    "From: VYR Tovo <wkadmin>", "Auto-submitted: auto-generated",
    "X-Auto-Response-Suppress: OOF, AutoReply", "Sender: VYR Tovo System <wkadmin>"};

class EmailAgent : public alarmtest::AlarmTest {
  protected:
    EmailAgent() { WKCfgMgr::getCfgMgr()->setParam("QN_MAILSENDER", "wkadmin"); }

    static WKEmailNotification* agent() { return WKEmailNotification::getEmailAgent(); }
    void mail(const std::string& to, const std::string& text) {
        agent()->notify(agent()->createAddress(to), text);
    }
    // Mail program runs through a path of the test's own, so a test can take
    // the program away and bring it back.
    std::string ownProgram(const std::string& from) {
        std::string path = m_work.file("mailprog");
        std::filesystem::copy_file(from, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    static const MailRun& runWithSubject(const std::vector<MailRun>& runs,
                                         const std::string& subject) {
        static const MailRun none;
        for (const MailRun& run : runs) {
            if (subjectOf(run) == subject) {
                return run;
            }
        }
        return none;
    }
    static std::string subjectOf(const MailRun& run) {
        for (const std::string& line : run.inputLines()) {
            if (line.rfind("Subject: ", 0) == 0) {
                return line.substr(9);
            }
        }
        return "<none>";
    }
};

class OtherAddress final : public WKAddress {
  public:
    std::string getAddress() const override { return "ops"; }
};

TEST_F(EmailAgent, AnAlarmMailReachesTheMailProgramAndEndsItsItem) {
    startAgents();
    writeAlarm("disk.alarm", "NOTIFICATION=EMAIL[ops admin]\n");
    ASSERT_EQ(readAlarms(), 0);
    setVariable("7:alice:f", "D", "sda");
    Ref<WKJobInstance> job = alarmItem("J", "disk", "Disk #{D}");

    WKAlarmExecutionAgent alarms;
    ASSERT_EQ(alarms.submitJob(job), 0);

    std::vector<MailRun> runs = waitForMails(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv, (std::vector<std::string>{alarmtest::simProgram("mailrec"), "-oi",
                                                      "-FVYR Tovo", "-fwkadmin", "ops", "admin"}));
    EXPECT_EQ(runs[0].mailServer, "<unset>");
    std::vector<std::string> lines = runs[0].inputLines();
    ASSERT_EQ(lines.size(), 11u) << runs[0].input;
    EXPECT_EQ(lines[0], "To: ops, admin");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 5), kHeader);
    EXPECT_EQ(lines[5], "Subject: Alarm <7:alice:f:J> Raised");
    const std::string raised = "Alarm <7:alice:f:J> was raised at ";
    ASSERT_EQ(lines[6].rfind(raised, 0), 0u) << lines[6];
    // The masked time: day, month, date, clock, zone and year.
    EXPECT_EQ(std::count(lines[6].begin() + raised.size(), lines[6].end(), ' '), 5) << lines[6];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()),
              (std::vector<std::string>{"", "Type: disk", "Description: ", "Disk sda"}));
    EXPECT_EQ(runs[0].input.back(), 'a') << "nothing follows the description";

    EXPECT_EQ(waitForEnd("7:alice:f:J"), (std::vector<std::string>{"1/0", "0/0", "7/0"}));
    std::vector<std::vector<std::string>> records = alarmRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][1], "alice");
    EXPECT_EQ(records[0][3], "7:alice:f:J");
    EXPECT_EQ(records[0][4], "Raised");
    EXPECT_EQ(records[0][5], "Type=disk|Description=Disk sda");
}

TEST_F(EmailAgent, AHistoryRecordThatCannotBeWrittenKeepsNoAlarmFromGoingOut) {
    startAgents();
    writeAlarm("disk.alarm", "NOTIFICATION=email[ops]\n");
    ASSERT_EQ(readAlarms(), 0);
    // No history log to write to: asking for it throws.
    WKHistoryLogBase::cleanup();

    WKAlarmExecutionAgent alarms;
    ASSERT_EQ(alarms.submitJob(alarmItem("J", "disk", "full")), 0);
    EXPECT_EQ(waitForEnd("7:alice:f:J"), (std::vector<std::string>{"1/0", "0/0", "7/0"}));
    std::vector<MailRun> runs = waitForMails(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(subjectOf(runs[0]), "Alarm <7:alice:f:J> Raised");
    EXPECT_TRUE(m_log.has(3, "WKEmailNotification::notify: " + WKI18NMsg(26010, 3).getText()));
}

TEST_F(EmailAgent, RecipientsAreArgumentsOfTheirOwnAndUnsafeOnesNeverReachTheProgram) {
    WKCfgMgr::getCfgMgr()->setParam("QN_MAILHOST", "mx.example");
    startAgents();
    EXPECT_TRUE(m_log.has(4, "WKEmailNotification::WKEmailNotification: " +
                                 (WKI18NMsg(26403, 4) << "mx.example").getText()));
    mail("ops\tadmin -oQ/tmp/q a;b $(id) `id` c\rd >x", "Subject: first\nbody\n");
    // An address with nothing usable is dropped; the mail after it still goes.
    mail("-oQ/tmp/q", "Subject: dropped\nbody\n");
    mail("ops", "Subject: caf\\u00e9\n\ncaf\\u00e9 \\u00\n");

    std::vector<MailRun> runs = waitForMails(2);
    ASSERT_EQ(runs.size(), 2u);
    // Two mail programs may run side by side: each run is known by its subject.
    const MailRun& first = runWithSubject(runs, "first");
    EXPECT_EQ(first.argv, (std::vector<std::string>{alarmtest::simProgram("mailrec"), "-oi",
                                                    "-FVYR Tovo", "-fwkadmin", "ops", "admin"}));
    EXPECT_EQ(first.inputLines()[0], "To: ops, admin");
    EXPECT_EQ(first.mailServer, "mx.example");
    EXPECT_EQ(getenv("VYQ_MAILSERVER"), nullptr) << "the daemon's own environment is untouched";
    EXPECT_TRUE(m_log.has(4,
                          "WKEmailNotification::createSendMail: the recipient <c?d> is not a "
                          "usable address; dropped"));
    EXPECT_TRUE(m_log.has(4,
                          "WKEmailNotification::createSendMail: no usable recipient in "
                          "<-oQ/tmp/q>; the mail is not sent"));

    // Escapes are decoded outside the subject line only.
    std::vector<std::string> lines = runWithSubject(runs, "caf\\u00e9").inputLines();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5], "Subject: caf\\u00e9");
    EXPECT_EQ(lines[7], "caf\xc3\xa9 \\u00");
}

TEST_F(EmailAgent, WithoutAUsableSenderTheProgramGetsNoSenderOption) {
    const char* const senders[] = {"", "-oQ/tmp/q", "ops\nBcc: all"};
    size_t count = 0;
    for (const char* sender : senders) {
        WKCfgMgr::getCfgMgr()->setParam("QN_MAILSENDER", sender);
        WKNotificationAgentBase::cleanupAll();
        startAgents();
        EXPECT_EQ(agent()->getSender(), "");
        mail("ops", "Subject: anonymous\nbody\n");
        std::vector<MailRun> runs = waitForMails(++count);
        ASSERT_EQ(runs.size(), count);
        EXPECT_EQ(runs.back().argv, (std::vector<std::string>{alarmtest::simProgram("mailrec"),
                                                              "-oi", "-FVYR Tovo", "ops"}));
        std::vector<std::string> lines = runs.back().inputLines();
        ASSERT_GE(lines.size(), 5u);
        EXPECT_EQ(lines[1], "From: VYR Tovo <>");
        EXPECT_EQ(lines[4], "Sender: VYR Tovo System <>");
    }
}

TEST_F(EmailAgent, AMailProgramThatIsGoneOrQuitsEarlyLosesOnlyItsOwnMail) {
    const std::string program = ownProgram("/bin/true");
    WKCfgMgr::getCfgMgr()->setParam("QN_MAILPROG", program);
    startAgents();
    // /bin/true reads nothing: the rest of a long mail meets a closed pipe.
    mail("ops", "Subject: unread\n" + std::string(1 << 20, 'x') + "\n");
    ASSERT_TRUE(eventually([&] {
        return m_log.has(7, "WKEmailNotification::sendMail: could not write email - Broken pipe");
    })) << m_log.text();

    ASSERT_EQ(unlink(program.c_str()), 0);
    mail("ops", "Subject: lost\nbody\n");
    ASSERT_TRUE(eventually([&] {
        return m_log.has(4, "WKEmailNotification::createSendMail: " +
                                (WKI18NMsg(26404, 4) << program).getText());
    }));
    (void)ownProgram(alarmtest::simProgram("mailrec"));
    mail("ops", "Subject: delivered\nbody\n");
    std::vector<MailRun> runs = waitForMails(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(subjectOf(runs[0]), "delivered");
    EXPECT_EQ(runs[0].argv[0], program);
}

// The mail program starts as after a fork and exec: no signal blocked, the
// signals a mail program expects at their default even where the daemon
// ignores them, the C library's own signals at their default too; what else
// the daemon ignores stays ignored.
TEST_F(EmailAgent, TheMailProgramStartsWithTheSignalsItExpectsAtTheirDefault) {
    const std::string report = m_work.file("signals");
    const std::string program = m_work.file("mailprog");
    writeFile(program,
              "#!/bin/sh\n"
              "while read -r l; do case $l in SigBlk:*|SigIgn:*) echo \"$l\";; esac; "
              "done < /proc/$$/status > " +
                  report + ".part\nmv " + report + ".part " + report + "\ncat > /dev/null\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    WKCfgMgr::getCfgMgr()->setParam("QN_MAILPROG", program);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTTOU, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    // What the test's own starter ignored (a shell's background job ignores
    // SIGINT and SIGQUIT) is the daemon's too, and stays.
    unsigned long long ignored = 0;
    std::istringstream status(readFile("/proc/self/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigIgn:", 0) == 0) {
            ignored = std::stoull(line.substr(7), nullptr, 16);
        }
    }
    ASSERT_NE(ignored & (1ULL << (SIGHUP - 1)), 0u);
    for (int sig : {SIGPIPE, SIGTTOU, SIGTTIN, SIGCHLD}) {
        ignored &= ~(1ULL << (sig - 1));
    }
    char expected[64];
    snprintf(expected, sizeof expected, "SigBlk:\t0000000000000000\nSigIgn:\t%016llx\n", ignored);
    startAgents();
    mail("ops", "Subject: signals\nbody\n");
    ASSERT_TRUE(eventually([&] { return access(report.c_str(), F_OK) == 0; })) << m_log.text();
    EXPECT_EQ(readFile(report), expected);
}

TEST_F(EmailAgent, AtMostTwentyMailProgramsRunAtOnce) {
    const std::string gate = m_work.file("gate");
    setenv("WK_SIM_MAIL_GATE", gate.c_str(), 1);
    startAgents(false);
    for (int i = 0; i < 21; ++i) {
        mail("ops", "Subject: mail " + std::to_string(i) + "\nbody\n");
    }
    ASSERT_EQ(agent()->start(), 0);
    ASSERT_EQ(waitForMails(20).size(), 20u);
    // The sender pauses only once the twentieth run is outstanding; from then
    // on it starts nothing while they all wait at the gate.
    ASSERT_TRUE(eventually([&] {
        return m_log.has(10, "WKEmailNotification::sendMail: Queue is empty, sleep for a while...");
    }));
    EXPECT_EQ(readMailbox(m_mailbox.path()).size(), 20u);
    writeFile(gate, "");
    std::vector<MailRun> runs = waitForMails(21);
    ASSERT_EQ(runs.size(), 21u);
    EXPECT_EQ(subjectOf(runs[20]), "mail 20");
    unsetenv("WK_SIM_MAIL_GATE");
}

TEST_F(EmailAgent, StopEndsTheSenderAndOnlyEmailAddressesAreQueued) {
    startAgents(false);
    // Never started: stop returns at once.
    EXPECT_FALSE(agent()->stop());
    EXPECT_FALSE(m_log.has(10, "WKEmailNotification::sendMail: Mail process thread exit"));

    WKNotificationAgentBase::cleanupAll();
    startAgents();
    EXPECT_THROW(agent()->notify(Ref<WKAddress>(new OtherAddress()), "Subject: x\nbody\n"),
                 std::bad_cast);
    EXPECT_EQ(agent()->createAddress(""), nullptr);
    EXPECT_FALSE(agent()->stop());
    EXPECT_TRUE(m_log.has(10, "WKEmailNotification::sendMail: Mail process thread exit"));
    EXPECT_TRUE(readMailbox(m_mailbox.path()).empty());
}

}  // namespace
