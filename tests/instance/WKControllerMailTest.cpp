// The mail about an instance: whether the flow asks for one in each state,
// and the failed items an Exit mail names.
#include <gtest/gtest.h>

#include <string>

#include "common/WKException.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobInstance.h"
#include "support/instance/ControllerTestSupport.h"

namespace {

// Expected texts are looked up by message number rather than typed out, so a reworded catalogue
// doesn't break these checks. An empty parameter is not streamed in, which leaves the message
// without an argument.
std::string catalogue(int number, const std::string& parameter = std::string()) {
    WKI18NMsg message(number, 0);
    if (!parameter.empty()) {
        message << parameter;
    }
    return message.getText();
}

class Mail : public ctltest::ControllerTest {
  protected:
    // "<absent>" is a marker of this helper, not a value of the attribute: it leaves
    // FlowStateMailWhen unset, whereas "" sets it to an empty string. That keeps the two cases
    // apart in the table of the first test. The instance is also made its own main flow.
    Ref<WKFlowInstance> flowWith(const std::string& when) {
        std::map<std::string, std::string> attributes;
        if (when != "<absent>") {
            attributes["FlowStateMailWhen"] = when;
        }
        Ref<WKFlowInstance> made = instance("12:f", WKFlowInstance::kMain, attributes);
        made->setMainFlowInstance(made.get());
        return made;
    }
};

}  // namespace

TEST_F(Mail, TheFlowSaysInWhichStatesItWantsMail) {
    using S = WKFlowState;
    // Per value: whether Waiting, Running, Done, Exit and Killed get a mail.
    struct Row {
        const char* when;
        bool waiting, running, done, exit, killed;
    };
    // An unset and an empty value both act like End. Exit covers Killed too, and Start covers
    // Waiting as well as Running. The match is exact: "exit" in lower case and the unknown word
    // "Always" get no mail in the five states.
    const Row rows[] = {
        {"<absent>", false, false, true, true, true}, {"", false, false, true, true, true},
        {"Start", true, true, false, false, false},   {"End", false, false, true, true, true},
        {"Exit", false, false, false, true, true},    {"StartEnd", true, true, true, true, true},
        {"StartExit", true, true, false, true, true}, {"Always", false, false, false, false, false},
        {"exit", false, false, false, false, false},
    };
    const int states[] = {S::Waiting, S::Running, S::Done, S::Exit, S::Killed};
    for (const Row& row : rows) {
        const bool expected[] = {row.waiting, row.running, row.done, row.exit, row.killed};
        for (int i = 0; i < 5; ++i) {
            // Each of the 9 values meets each of the 5 states on a new instance, 45 in all, so no
            // state or mail text carries over from one round to the next.
            Ref<WKFlowInstance> flow = flowWith(row.when);
            flow->setState(states[i]);
            std::string text;
            bool wanted = flow->getMailContent(text, 100000);
            EXPECT_EQ(wanted, expected[i]) << row.when << " in state " << states[i];
            if (wanted) {
                // A search backwards from position 0 can match only at the very start, so a result
                // of 0 means that the mail begins with this subject line. The 12 is the number in
                // the key "12:f".
                EXPECT_EQ(text.rfind(
                              "Subject: " + (WKI18NMsg(26332, 0) << "f" << 12).getText() + "\n", 0),
                          0u);
            } else {
                EXPECT_TRUE(text.empty());
            }
        }
    }
    // Looked up after the loop, so these two show that the refusals were logged, not which row
    // caused them.
    EXPECT_TRUE(m_log.has(
        9, "WKFlowInstanceController::getMailContent: exited, FlowStart mail not requested"));
    EXPECT_TRUE(m_log.has(
        9, "WKFlowInstanceController::getMailContent: exited, FlowKilled mail not requested"));

    // Each moment has its heading.
    Ref<WKFlowInstance> flow = flowWith("StartEnd");
    const std::pair<int, int> headings[] = {
        {S::Running, 26292}, {S::Done, 26293}, {S::Exit, 26294}, {S::Killed, 26295}};
    // One instance passes through the states here, but the text is new in each round:
    // getMailContent takes the string as input as well as output, and a heading left from the
    // round before could satisfy the search.
    for (const auto& heading : headings) {
        flow->setState(heading.first);
        std::string text;
        ASSERT_TRUE(flow->getMailContent(text, 100000));
        EXPECT_NE(text.find("\n" + catalogue(heading.second) + "\n"), std::string::npos) << text;
    }
}

// The start of a short flow may be mailed only once it has ended: asked for
// its start, an ended instance gets no mail (not one worded as its end),
// while a running one still gets its start and an ended one its end.
TEST_F(Mail, AStartAskedForAfterTheEndSendsNothing) {
    Ref<WKFlowInstance> flow = flowWith("StartEnd");
    std::string text;
    flow->setState(WKFlowState::Running);
    // The third argument asks for the start mail. While the flow is Running it gets the same
    // heading, 26292, as a call without that argument.
    ASSERT_TRUE(flow->getMailContent(text, 100000, true));
    EXPECT_NE(text.find("\n" + catalogue(26292) + "\n"), std::string::npos) << text;
    for (int ended : {WKFlowState::Done, WKFlowState::Exit, WKFlowState::Killed}) {
        flow->setState(ended);
        // The last call of each round fills the text, so it has to be emptied before a refused
        // request can be seen to leave it empty.
        text.clear();
        EXPECT_FALSE(flow->getMailContent(text, 100000, true)) << ended;
        EXPECT_TRUE(text.empty()) << text;
        // The same ended instance still gets its mail once the start is no longer asked for, so
        // the refusal above comes from the request and not from the state alone.
        EXPECT_TRUE(flow->getMailContent(text, 100000)) << ended;
    }
    EXPECT_TRUE(m_log.has(8,
                          "WKFlowInstanceController::getMailContent: flow <12> has ended; "
                          "no start mail."));
}

TEST_F(Mail, ASuspendedInstanceGetsNoMail) {
    for (int state : {WKFlowState::Suspended, WKFlowState::WaitSuspended}) {
        Ref<WKFlowInstance> flow = flowWith("StartEnd");
        flow->setState(state);
        // A refusal leaves the caller's text as it was; it is not cleared. The text is given a
        // value first, because an empty one could not show the difference.
        std::string text = "kept";
        EXPECT_FALSE(flow->getMailContent(text, 100000));
        EXPECT_EQ(text, "kept");
    }
    EXPECT_TRUE(m_log.has(3, "WKFlowInstanceController::getMailContent: " + catalogue(26140)));
}

// The states are set directly on both levels, with no events run. The failed job sits only in the
// sub-flow, so the mail has to descend from "12:f" through "12:f:s" to reach "12:f:s:x".
TEST_F(Mail, AnExitMailNamesTheJobThatFailedInsideASubFlow) {
    Ref<WKFlowInstance> flow = flowWith("<absent>");
    Ref<WKFlowInstance> sub = addSubFlow(flow, "s");
    addJob(flow, "f:ok")->setState(WKJobState::Done);
    Ref<WKJobInstance> failed = addJob(sub, "f:s:x");
    // flowWith made the same call while the flow had no sub-flow; it is repeated now that one has
    // been added.
    flow->setMainFlowInstance(flow.get());
    failed->setState(WKJobState::Exit);
    failed->setStatusCode(3);
    failed->setVqsubErrorToEmail("vqsub: queue closed");
    sub->setState(WKFlowState::Exit);
    flow->setState(WKFlowState::Exit);

    std::string text;
    ASSERT_TRUE(flow->getMailContent(text, 100000));
    // In order: the parent's heading, the sub-flow's state text, its own
    // heading, then the job's error text and description.
    size_t parent = text.find(catalogue(26306, "12:f"));
    // Searching for one joined string also fixes the layout: the state text, the sub-flow's key
    // and the next message must follow each other directly, with one line break between the last
    // two.
    size_t subState = text.find(catalogue(26298) + " 12:f:s\n" + catalogue(26301));
    size_t subHeading = text.find(catalogue(26305, "12:f:s"));
    size_t error = text.find("\nvqsub: queue closed\n");
    // The search starts at the error text, so a hit is bound to come after it and needs no
    // comparison of its own below. If the error text is missing, this search fails as well and the
    // assertions print the mail.
    size_t job = text.find(catalogue(26308), error);
    ASSERT_NE(parent, std::string::npos) << text;
    ASSERT_NE(subState, std::string::npos) << text;
    ASSERT_NE(subHeading, std::string::npos) << text;
    ASSERT_NE(error, std::string::npos) << text;
    ASSERT_NE(job, std::string::npos) << text;
    EXPECT_LT(parent, subState);
    EXPECT_LT(subState, subHeading);
    EXPECT_LT(subHeading, error);
    EXPECT_NE(text.find("12:f:s:x", job), std::string::npos);
    // The Done job is not among the failed ones.
    EXPECT_EQ(text.find("12:f:ok"), std::string::npos);
}

// The flow is in Exit although its one job is Done. The mail is still wanted and composed, with
// message 26330 in place of a list of items.
TEST_F(Mail, NoFailedItemFoundIsSaidInTheMail) {
    Ref<WKFlowInstance> flow = flowWith("<absent>");
    addJob(flow, "f:a")->setState(WKJobState::Done);
    flow->setState(WKFlowState::Exit);
    std::string text;
    ASSERT_TRUE(flow->getMailContent(text, 100000));
    EXPECT_NE(text.find("\n" + catalogue(26330) + "\n"), std::string::npos) << text;
    EXPECT_TRUE(m_log.has(4, "WKFlowInstanceController::appendFailedItems: " + catalogue(26142)));
}

TEST_F(Mail, OverTheLimitTheFailedItemsAreLeftOut) {
    Ref<WKFlowInstance> flow = flowWith("<absent>");
    Ref<WKJobInstance> failed = addJob(flow, "f:a");
    failed->setState(WKJobState::Exit);
    flow->setState(WKFlowState::Exit);
    std::string text;
    // A limit of 10 neither refuses the mail nor cuts it off inside the subject: the call returns
    // true and the "Subject: " start survives. Only the headings of the failed items, 26306 and
    // 26308, are dropped.
    ASSERT_TRUE(flow->getMailContent(text, 10));
    EXPECT_TRUE(m_log.has(5, "WKFlowInstanceController::appendFailedItems: " + catalogue(26141)));
    EXPECT_EQ(text.find(catalogue(26306, "12:f")), std::string::npos) << text;
    EXPECT_EQ(text.find(catalogue(26308)), std::string::npos) << text;
    EXPECT_EQ(text.rfind("Subject: ", 0), 0u);
}

TEST_F(Mail, ATerminalNodeNamesTheItemsToReport) {
    Ref<WKFlowInstance> flow = flowWith("<absent>");
    Ref<WKJobInstance> a = addJob(flow, "f:a");
    Ref<WKJobInstance> b = addJob(flow, "f:b");
    // The link job serves as the terminal node. Its ExitCodeValue holds a comma-separated list of
    // item names, without the "12:" of the full keys.
    Ref<WKJobInstance> link = addJob(flow, "f:t", "link");
    a->setState(WKJobState::Exit);
    b->setState(WKJobState::Killed);
    flow->setHasTerminalNode(true);
    flow->setState(WKFlowState::Exit);

    // Only the named item is reported; an unresolved name is logged and used
    // as far as it goes.
    link->getJob()->setAttribute("ExitCodeValue", "f:b,f:#{nothing}");
    std::string text;
    ASSERT_TRUE(flow->getMailContent(text, 100000));
    // "f:b" is Killed and named, so it is reported. "f:a" has failed too, but the list doesn't
    // name it, so it stays out of the mail.
    EXPECT_NE(text.find("12:f:b"), std::string::npos) << text;
    EXPECT_EQ(text.find("12:f:a"), std::string::npos) << text;
    // The log entry gets each unresolved name followed by a comma, hence "nothing," for the single
    // one here.
    EXPECT_TRUE(m_log.has(
        4, "WKFlowInstanceController::appendFailedItems: " + catalogue(26284, "nothing,")));

    // Named items that all succeeded.
    link->getJob()->setAttribute("ExitCodeValue", "f:t");
    flow->resetTerminalJobInstance();
    text.clear();
    ASSERT_TRUE(flow->getMailContent(text, 100000));
    EXPECT_NE(text.find(catalogue(26306, "12:f") + "\n" + catalogue(26331) + "\n"),
              std::string::npos)
        << text;
}

TEST_F(Mail, AnUnresolvedReferenceIsLoggedAndTheMailStillComposed) {
    Ref<WKFlowInstance> flow = flowWith("<absent>");
    setVariable("12:f", "known", "yes");
    flow->setState(WKFlowState::Done);
    // The incoming text is a template that ends up in the mail: #{known} becomes "yes" from the
    // variable set for "12:f". #{nobody} has no value, which is logged but doesn't stop the mail.
    std::string text = "Dear #{nobody}, known=#{known}\n";
    ASSERT_TRUE(flow->getMailContent(text, 100000));
    EXPECT_NE(text.find("known=yes"), std::string::npos) << text;
    EXPECT_NE(text.find(catalogue(26293)), std::string::npos) << text;
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::getMailContent: The following variables "
                          "could not be substituted into outbound email for flow 12:f: "
                          "#{nobody}"));
}
