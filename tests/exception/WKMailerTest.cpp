// The mail about a main flow instance's start and end, through the e-mail
// agent to the stand-in mail program: its recipients, the size limit and
// when no mail goes out at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "AlarmTestSupport.h"
#include "common/WKCfgMgr.h"
#include "exception/WKEmailNotification.h"
#include "exception/WKMailer.h"
#include "exception/WKNotificationAgentBase.h"
#include "instance/WKFlowInstance.h"
#include "support/Poll.h"

namespace {

class Mailer : public alarmtest::AlarmTest {
  protected:
    void startMailer() {
        startAgents();
        WKMailer::init();
    }
    // A main instance 12 of the flow, ended Done, with the flow attributes.
    Ref<WKFlowInstance> ended(const std::string& flowName,
                              const std::map<std::string, std::string>& attributes = {},
                              int kind = WKFlowInstance::kMain) {
        Ref<WKFlowInstance> made = instance("12:" + flowName, kind, attributes);
        made->setMainFlowInstance(made.get());
        made->setState(WKFlowState::Done);
        return made;
    }
    // The text after the header block the e-mail agent put in front.
    static std::string textOf(const MailRun& run) {
        size_t at = 0;
        for (int line = 0; line < 5 && at != std::string::npos; ++line) {
            at = run.input.find('\n', at);
            at = at == std::string::npos ? at : at + 1;
        }
        return at == std::string::npos ? std::string() : run.input.substr(at);
    }
    // Whether the mailer handed anything to the e-mail agent.
    bool queuedAny() const { return m_log.count("WKEmailNotification::notify(") > 0; }
    static const char* const kNotice;
};

const char* const Mailer::kNotice = "\n\n<This mail is truncated due to size limit.>\n";

TEST_F(Mailer, TheDestinationIsSubstitutedAndTheReplacementRecorded) {
    startMailer();
    setVariable("12:f", "OPS", "ops");
    Ref<WKFlowInstance> flow = ended("f", {{"MailDestination", "#{OPS}"}});
    std::string expected;
    ASSERT_TRUE(flow->getMailContent(expected, 1000000));

    EXPECT_EQ(WKMailer::getMailer()->sendMail(flow), 1);
    std::vector<MailRun> runs = waitForMails(1);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].argv.back(), "ops");
    EXPECT_EQ(runs[0].inputLines()[0], "To: ops");
    EXPECT_EQ(textOf(runs[0]), expected);
    std::vector<std::vector<std::string>> records = historyRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), (std::vector<std::string>{"FLOW", "alice", records.back()[2], "12:f",
                                                        "Replaced #{OPS} with ops", " "}));
}

TEST_F(Mailer, NoMailForASubFlowAnUnwantedStateOrAnUnresolvedDestination) {
    startMailer();
    WKMailer* mailer = WKMailer::getMailer();
    EXPECT_EQ(mailer->sendMail(ended("sub", {}, WKFlowInstance::kSubFlow)), 0);
    EXPECT_TRUE(m_log.has(9, "WKMailer::sendMail: Exiting... not main flow"));
    EXPECT_EQ(mailer->sendMail(Ref<WKFlowInstance>()), 0);
    // Asked for at the start only: nothing to send, and nothing to retry.
    EXPECT_EQ(mailer->sendMail(ended("early", {{"FlowStateMailWhen", "Start"}})), 1);
    EXPECT_TRUE(m_log.has(9, "WKMailer::sendMail: exited, mail not requested"));
    EXPECT_FALSE(queuedAny());
    // Queued, but the reference left in the address reaches no program.
    EXPECT_EQ(mailer->sendMail(ended("lost", {{"MailDestination", "#{NOBODY}"}})), 1);
    EXPECT_TRUE(eventually([&] {
        return m_log.has(4,
                         "WKEmailNotification::createSendMail: no usable recipient in "
                         "<#{NOBODY}>; the mail is not sent");
    }));
    EXPECT_TRUE(readMailbox(m_mailbox.path()).empty());
    for (const std::vector<std::string>& record : historyRecords()) {
        EXPECT_NE(record[4].rfind("Replaced ", 0), 0u) << record[4];
    }
}

TEST_F(Mailer, SwitchedOffNothingIsSent) {
    WKCfgMgr::getCfgMgr()->setParam("QN_FLOW_STATE_MAIL", "false");
    startMailer();
    EXPECT_EQ(WKMailer::getMailer()->sendMail(ended("f")), 0);
    EXPECT_TRUE(m_log.has(8, "WKMailer::sendMail: Exiting... m_allowMail=false"));
    EXPECT_FALSE(queuedAny());
}

TEST_F(Mailer, ALongTextIsCutToTheLimitButNeverInsideItsSubject) {
    WKCfgMgr::getCfgMgr()->setParam("QN_MAIL_SIZE", "100");
    startMailer();
    // A flow whose subject line ends at the wanted position and whose text,
    // made longer through the instance's name, has the wanted size.
    auto contentOf = [](const Ref<WKFlowInstance>& flow) {
        std::string text;
        EXPECT_TRUE(flow->getMailContent(text, 1000000));
        return text;
    };
    auto shaped = [&](size_t subjectEnd, size_t size) {
        std::string text = contentOf(ended("f"));
        Ref<WKFlowInstance> flow = ended("f" + std::string(subjectEnd - (text.find('\n') + 1), 'n'),
                                         {{"MailDestination", "ops"}});
        flow->setName(flow->getName() + std::string(size - contentOf(flow).size(), 'p'));
        text = contentOf(flow);
        EXPECT_EQ(text.find('\n') + 1, subjectEnd) << text;
        EXPECT_EQ(text.size(), size);
        return std::make_pair(flow, text);
    };
    auto [shortSubject, full] = shaped(40, 500);
    EXPECT_EQ(WKMailer::getMailer()->sendMail(shortSubject), 1);
    auto [longSubject, longFull] = shaped(150, 500);
    EXPECT_EQ(WKMailer::getMailer()->sendMail(longSubject), 1);

    std::vector<MailRun> runs = waitForMails(2);
    ASSERT_EQ(runs.size(), 2u);
    // The two mail programs may run side by side: either may have recorded first.
    std::vector<std::string> texts = {textOf(runs[0]), textOf(runs[1])};
    std::sort(texts.begin(), texts.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    EXPECT_EQ(texts[0], full.substr(0, 100) + kNotice);
    EXPECT_EQ(texts[1], longFull.substr(0, 150) + kNotice);
}

}  // namespace

// The agent takes a flow's end mail and stops before it sent it: after its
// next start the mail goes out from its journal, once; the flow manager, which
// finds the end unmarked, asks again, and the mailer only lets it mark it.
TEST_F(Mailer, AMailTakenBeforeAStopGoesOutOnceAfterTheStart) {
    startAgents(false);
    WKMailer::init();
    Ref<WKFlowInstance> flow = ended("f", {{"MailDestination", "ops"}});
    int marks = 0;
    EXPECT_EQ(WKMailer::getMailer()->sendMail(flow, false, [&] { ++marks; }), 1);
    EXPECT_EQ(marks, 1);
    WKMailer::cleanup();
    WKNotificationAgentBase::cleanupAll();
    EXPECT_TRUE(readMailbox(m_mailbox.path()).empty());

    startAgents();
    WKMailer::init();
    EXPECT_EQ(WKMailer::getMailer()->sendMail(flow, false, [&] { ++marks; }), 1);
    EXPECT_EQ(marks, 2);
    // Mails leave one after another: once the next one is in, the mail
    // program of a second of the first would have been started before it.
    Ref<WKFlowInstance> next =
        instance("13:g", WKFlowInstance::kMain, {{"MailDestination", "ops"}});
    next->setMainFlowInstance(next.get());
    next->setState(WKFlowState::Done);
    EXPECT_EQ(WKMailer::getMailer()->sendMail(next), 1);
    const auto mailed = [this](const std::string& subject) {
        int count = 0;
        for (const MailRun& run : readMailbox(m_mailbox.path())) {
            count += run.input.find("Subject: " + subject + "\n") != std::string::npos;
        }
        return count;
    };
    ASSERT_TRUE(eventually([&] { return mailed("Flow g, instance 13") == 1; })) << m_log.text();
    EXPECT_EQ(m_log.count("WKEmailNotification::createSendMail: sending mail command <"), 2)
        << m_log.text();
    EXPECT_TRUE(eventually([&] { return mailed("Flow f, instance 12") == 1; })) << m_log.text();
}
