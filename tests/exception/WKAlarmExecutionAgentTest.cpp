// The "alarm" execution agent and the registry of notification agents it
// looks in: reading an alarm work item, handing it to the agent of the
// alarm's method, and what it answers when it cannot.
#include <gtest/gtest.h>
#include <xercesc/framework/MemBufInputSource.hpp>

#include <map>
#include <string>
#include <vector>

#include "AlarmTestSupport.h"
#include "common/WKException.h"
#include "common/WKXMLTranscoder.h"
#include "daemon/WKXMLParser.h"
#include "exception/WKAlarmExecutionAgent.h"
#include "exception/WKNotificationAgentBase.h"

namespace {

// Records what the registry asks of it, into a list the test keeps.
class TestNotificationAgent final : public WKNotificationAgentBase {
  public:
    // Keeps a reference to the list, not a copy, so the list must outlive the agent.
    TestNotificationAgent(const std::string& name, std::vector<std::string>& calls)
        : m_name(name), m_calls(calls) {}
    // Deletion is recorded too, which lets a test see that the registry owns its agents and when
    // it destroys them.
    ~TestNotificationAgent() override { m_calls.push_back("delete " + m_name); }
    bool stop() override {
        m_calls.push_back("stop " + m_name);
        // The registry deletes the agent even after this false, as the expected call list of the
        // first test shows.
        return false;
    }
    int start() override {
        m_calls.push_back("start " + m_name);
        return 0;
    }
    void recover() override { m_calls.push_back("recover " + m_name); }
    bool acceptsAddress(const std::string&) override { return true; }
    void notify(const Ref<WKJobInstance>& job) override {
        m_calls.push_back("notify " + m_name + " " + job->getName());
    }

  private:
    std::string m_name;
    std::vector<std::string>& m_calls;
};

// Puts two recording agents into the registry in place of the real ones. The base destructor also
// cleans the registry, but by then this class's members, the call list among them, are already
// destroyed. That is why this destructor has to do it first.
class AlarmAgent : public alarmtest::AlarmTest {
  protected:
    AlarmAgent() {
        // The registered names differ in case from the names the agents record, so a lower-case
        // name in the list comes from the agent and not from the registry key.
        WKNotificationAgentBase::registerAgent("Email",
                                               new TestNotificationAgent("email", m_calls));
        WKNotificationAgentBase::registerAgent("CMD", new TestNotificationAgent("cmd", m_calls));
    }
    // The agents write into this fixture's list until they are deleted.
    ~AlarmAgent() override { WKNotificationAgentBase::cleanupAll(); }
    Ref<WKJob> parse(const std::string& text) {
        WKXMLParser parser;
        // Xerces reads straight from the string's buffer here and does not copy it, so the text
        // must stay unchanged until parse returns.
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()),
                                          text.size(), "alarm");
        parser.parse(source);
        WKXMLTranscoder::init();
        return m_agent.parseJobDef(parser.getDocument()->getDocumentElement());
    }

    std::vector<std::string> m_calls;
    WKAlarmExecutionAgent m_agent;
};

TEST_F(AlarmAgent, TheRegistryFindsAnAgentInAnyCaseAndNoneAfterCleanup) {
    for (const char* name : {"email", "EMAIL", "eMail", "cmd", "Cmd"}) {
        EXPECT_NE(WKNotificationAgentBase::getNotificationAgent(name), nullptr) << name;
    }
    // Apart from case the match is exact: a trailing space or a part of the name finds nothing.
    for (const char* name : {"", "email ", "mail", "script"}) {
        EXPECT_EQ(WKNotificationAgentBase::getNotificationAgent(name), nullptr) << name;
    }
    WKNotificationAgentBase::recoverAll();
    WKNotificationAgentBase::startAll();
    WKNotificationAgentBase::cleanupAll();
    // The registry goes by name, so cmd comes before email although email was registered first.
    // Cleanup stops and deletes one agent before it turns to the next. The destructors clean up
    // again later, so doing it on an empty registry must work.
    EXPECT_EQ(m_calls,
              (std::vector<std::string>{"recover cmd", "recover email", "start cmd", "start email",
                                        "stop cmd", "delete cmd", "stop email", "delete email"}));
    EXPECT_EQ(WKNotificationAgentBase::getNotificationAgent("email"), nullptr);
    EXPECT_TRUE(
        m_log.has(10, "WKNotificationAgentBase::cleanupAll: remove Notification agent: email"));
}

TEST_F(AlarmAgent, AnItemIsReadOnlyWhenItsAlarmIsDefined) {
    writeAlarm("disk.alarm", "NOTIFICATION=email[ops]\n");
    ASSERT_EQ(readAlarms(), 0);
    // The loose word between the elements checks that text nodes are skipped: just the two
    // elements become attributes. The XML parser has already turned the entity into a plain
    // ampersand.
    Ref<WKJob> job = parse(
        "<JobDef ExecutionType=\"alarm\" Name=\"alice:f:pager\"><AlarmDef Value=\"disk\"/>"
        "text<Description Value=\"Disk &amp; more\"/></JobDef>");
    EXPECT_EQ(job->getExecutionType(), "alarm");
    EXPECT_EQ(job->getName(), "alice:f:pager");
    EXPECT_EQ(job->getAttributes(), (std::map<std::string, std::string>{
                                        {"AlarmDef", "disk"}, {"Description", "Disk & more"}}));

    // An alarm that is not defined and a missing AlarmDef element end in the same error: code 23
    // with 20002 nested inside.
    for (const char* text :
         {"<JobDef ExecutionType=\"alarm\" Name=\"n\"><AlarmDef Value=\"tape\"/></JobDef>",
          "<JobDef ExecutionType=\"alarm\" Name=\"n\"/>"}) {
        try {
            (void)parse(text);
            // Reached only if nothing was thrown; without it a wrongly accepted item would pass
            // unnoticed.
            ADD_FAILURE() << text;
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), 23) << text;
            // Fatal, because front() on an empty container is undefined.
            ASSERT_EQ(e.getNested().size(), 1u);
            EXPECT_EQ(e.getNested().front().getCode(), 20002);
        }
    }
}

TEST_F(AlarmAgent, AnItemGoesToTheAgentOfItsMethodOrIsRefused) {
    // The method is spelled differently from the registered "Email" and "CMD" on purpose, so
    // delivery also depends on the lookup ignoring case.
    writeAlarm("disk.alarm", "NOTIFICATION=EMAIL[ops]\n");
    writeAlarm("tape.alarm", "NOTIFICATION=Cmd[/bin/true]\n");
    writeAlarm("pager.alarm", "NOTIFICATION=pager[0800]\n");
    // Zero although the pager file is refused: one bad definition does not make the whole reading
    // fail.
    ASSERT_EQ(readAlarms(), 0);
    // alarm, expected answer
    const std::vector<std::pair<std::string, int>> cases = {
        {"disk", 0}, {"tape", 0}, {"pager", 2}, {"gone", 2}, {"", 2}};
    for (const auto& c : cases) {
        // The key is built from the alarm, so "disk" gives the item "7:alice:f:Jdisk", the name
        // found in the call list below.
        EXPECT_EQ(m_agent.submitJob(alarmItem("J" + c.first, c.first)), c.second) << c.first;
    }
    // The three refused items are absent, so an answer of 2 means that no agent was called.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"notify email 7:alice:f:Jdisk",
                                                 "notify cmd 7:alice:f:Jtape"}));
    // A method no agent serves is refused when the file is read: "pager" is
    // no alarm at all by the time an item names it.
    EXPECT_FALSE(m_log.has(3, "Exception 20001: " + (WKI18NMsg(20001, 3) << "pager").getText()));
    EXPECT_TRUE(m_log.has(3, "Exception 20002: " + (WKI18NMsg(20002, 3) << "gone").getText()));
    // An empty alarm name is reported with its own message, 20003, and not as the unknown alarm of
    // 20002.
    EXPECT_TRUE(m_log.has(3, "Exception 20003: " + (WKI18NMsg(20003, 3) << "").getText()));
    EXPECT_EQ(m_agent.killJobs({}), 0);
    EXPECT_EQ(m_agent.suspendJobs({}), 0);
    EXPECT_EQ(m_agent.resumeJobs({}), 0);
}

TEST_F(AlarmAgent, DescriptionsAndNotificationTextsForTheAgents) {
    WKNotificationAgentBase* agent = WKNotificationAgentBase::getNotificationAgent("email");
    std::string description;
    // The marker <newline> becomes a real line break and the entity an ampersand.
    agent->getDescription(alarmItem("J", "disk", "disk<newline>full &amp; hot"), description);
    EXPECT_EQ(description, "disk\nfull & hot");

    // Set on the flow instance, yet found below for the item "7:alice:f:J" inside it.
    setVariable("7:alice:f", "HOST", "db1");
    std::string text;
    agent->substituteVariables("#{HOST} up", text, "7:alice:f:J");
    EXPECT_EQ(text, "db1 up");
    // Compares just the first 14 characters of the message, so that the values filled in later do
    // not matter. Zero means that a text with every variable resolved logs nothing.
    EXPECT_EQ(m_log.count(WKI18NMsg(26107, 3).getText().substr(0, 14)), 0);
    // Variable names are case-sensitive: HOST is replaced, while host stays as written, like the
    // unset port. The output string still holds "db1 up" and is overwritten, not appended to.
    agent->substituteVariables("#{host}:#{port} on #{HOST}", text, "7:alice:f:J");
    EXPECT_EQ(text, "#{host}:#{port} on db1");
    EXPECT_EQ(m_log.count(WKI18NMsg(26107, 3).getText().substr(0, 14)), 1);
    // Both unresolved names share one message, listed in the reverse of their order in the text.
    EXPECT_TRUE(m_log.has(3, "WKNotificationAgentBase::substituteVariables: " + (WKI18NMsg(26107, 3)
                                                                                 << "{port},{host}"
                                                                                 << "7:alice:f:J")
                                                                                    .getText()));
}

}  // namespace
