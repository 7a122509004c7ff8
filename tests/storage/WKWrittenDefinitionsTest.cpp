// A large flow definition's text is kept between answers: every answer is
// byte for byte the definition written anew (the document form, which keeps
// nothing), after any change to the definition or to what it holds, and a
// text that holds something changing by itself is not kept at all.

#include "storage/WKWrittenDefinitions.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include "WriterTestSupport.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKXMLTextSink.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "storage/WKXMLFlowSerializer.h"
#include "storage/WKXMLWriters.h"
#include "support/flow/TestEventModel.h"

using namespace writertest;

namespace {

constexpr double kClient = 10.201;
// Clients before 9.1 see the "local" generator as "vyr".
constexpr double kOlderClient = 9.0;

// A definition whose text is well above what is kept: a chain of link jobs,
// each waiting for the one before (one on the "local" generator, one on an
// exit code), and a sub-flow.
struct Chain {
    Ref<WKFlow> flow;
    Ref<WKJob> job;
    Ref<WKJobEventDef> condition;
    Ref<WKJobEventDef> exit;
    Ref<WKFlow> sub;
};

Chain chain() {
    Chain c;
    c.flow = new WKFlow("root:big");
    WKFlowVersion version("1.0");
    version.setUser(WKUser("root"));
    version.setSubmissionTime(1700000000);
    c.flow->setFlowVersion(version);
    for (int i = 0; i < 200; ++i) {
        Ref<WKJob> job(new WKJob("link"));
        job->setName("root:big:j" + std::to_string(i));
        job->setAttribute("Description", "step " + std::to_string(i) + " of the nightly run");
        if (i == 0) {
            c.flow->addJob(job);
            continue;
        }
        const std::string before = "root:big:j" + std::to_string(i - 1);
        Ref<WKJobEventDef> condition(
            i == 7 ? new WKJobEventDef(before, ">", "0", WKJobEventDef::Exit, "link")
                   : new WKJobEventDef(before, WKJobEventDef::Done, i == 5 ? "local" : "link"));
        c.flow->addJob(job, {condition}, "And");
        if (i == 5) {
            c.job = job;
            c.condition = condition;
        } else if (i == 7) {
            c.exit = condition;
        }
    }
    c.sub = new WKFlow("root:big:sub");
    Ref<WKJob> inner(new WKJob("link"));
    inner->setName("root:big:sub:only");
    c.sub->addJob(inner);
    c.sub->setFlowVersion(version);
    c.flow->addFlow(c.sub);
    return c;
}

class WrittenDefinitions : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        registerXMLWriters();
        registerTestGenerators();
        WKWrittenDefinitions::instance().clear();
    }
    void TearDown() override { WKWrittenDefinitions::instance().clear(); }

    // The definition as an instance listing writes it into an answer's text.
    static std::string answer(const Ref<WKFlow>& flow, double clientVersion = kClient) {
        std::string text;
        WKXMLTextSink sink(text);
        sink.start("flow");
        WKXMLFlowSerializer(sink, clientVersion).serialize(flow);
        sink.end();
        return text;
    }
    // The same written as a document.
    static std::string anew(const Ref<WKFlow>& flow, double clientVersion = kClient) {
        flowtest::Document document("R");
        WKOutParams(document.root(), clientVersion).setParam("flow", flow);
        const std::string whole = wireText(document.get());
        return whole.substr(3, whole.size() - 3 - 4);
    }
    static bool kept(const Ref<WKFlow>& flow, bool olderClient = false) {
        std::string probe;
        return WKWrittenDefinitions::instance().append(*flow, olderClient, probe);
    }
};

TEST_F(WrittenDefinitions, AKeptTextIsServedPerKindOfClientAndIsTheTextWrittenAnew) {
    Chain c = chain();
    const std::string first = answer(c.flow);
    ASSERT_GT(first.size(), WKWrittenDefinitions::kMinBytes);
    EXPECT_EQ(anew(c.flow), first);
    ASSERT_TRUE(kept(c.flow));
    EXPECT_FALSE(kept(c.flow, true));
    EXPECT_EQ(first, answer(c.flow));

    // An older client's text differs (its "local" generator reads "vyr") and
    // is kept beside the other.
    const std::string older = answer(c.flow, kOlderClient);
    EXPECT_EQ(anew(c.flow, kOlderClient), older);
    EXPECT_NE(first, older);
    EXPECT_TRUE(kept(c.flow, true));
    EXPECT_EQ(older, answer(c.flow, kOlderClient));
    EXPECT_EQ(first, answer(c.flow));

    // Another definition of the same content is another object: nothing of
    // the first serves it.
    Chain twin = chain();
    EXPECT_FALSE(kept(twin.flow));
    EXPECT_EQ(first, answer(twin.flow));
}

// Each change is made after the text was kept; the next answer is the
// changed definition, never the kept text.
TEST_F(WrittenDefinitions, AnyChangeToTheDefinitionOrWhatItHoldsIsAnsweredAnew) {
    struct Case {
        const char* what;
        std::function<void(Chain&)> change;
    };
    const std::vector<Case> cases = {
        {"flow attribute", [](Chain& c) { c.flow->setAttribute("Description", "changed"); }},
        {"job attribute", [](Chain& c) { c.job->setAttribute("PositionX", "42"); }},
        {"job execution type", [](Chain& c) { c.job->setExecutionType("local"); }},
        {"job template",
         [](Chain& c) {
             WKTemplateData data;
             data.setTemplateName("nightly");
             c.job->setTemplateData(data);
         }},
        {"condition attribute", [](Chain& c) { c.condition->setAttribute("Description", "gate"); }},
        {"condition item", [](Chain& c) { c.condition->setItemName("root:big:j100"); }},
        {"exit condition item", [](Chain& c) { c.exit->setItemName("root:big:j3"); }},
        {"job added",
         [](Chain& c) {
             Ref<WKJob> job(new WKJob("link"));
             job->setName("root:big:late");
             c.flow->addJob(job);
         }},
        {"version",
         [](Chain& c) {
             WKFlowVersion version = c.flow->getFlowVersion();
             version.setComments("second run");
             c.flow->setFlowVersion(version);
         }},
        {"sub-flow attribute", [](Chain& c) { c.sub->setAttribute("Description", "inner"); }},
        {"renamed", [](Chain& c) { c.flow->resetName("root:other"); }},
        {"job handlers",
         [](Chain& c) {
             WKExceptionHandlerList handlers;
             handlers.emplace_back(testEvent("job_except", "Overrun,root:big:j5,60"),
                                   WKExceptionHandler(WKExceptionHandler::Rerun, 1, 2));
             c.job->setExceptionHandlers(handlers);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chain c = chain();
        const std::string before = answer(c.flow);
        ASSERT_TRUE(kept(c.flow));
        k.change(c);
        const std::string after = answer(c.flow);
        EXPECT_NE(before, after);
        EXPECT_EQ(anew(c.flow), after);
        // And again, from what the changed definition left kept, if anything.
        EXPECT_EQ(after, answer(c.flow));
        WKWrittenDefinitions::instance().clear();
    }
}

// Received events and conditions whose text moves while they are watched
// (time, file, variable conditions) are not under the revision: a text that
// holds one is written anew each time.
TEST_F(WrittenDefinitions, ATextHoldingWhatChangesByItselfIsNotKept) {
    Chain received = chain();
    received.flow->setTriggeredEvents(
        {Ref<WKEvent>(new TestEvent(testEvent("FileAgent_v1.0", "arrival(/in/a)")))});
    EXPECT_EQ(anew(received.flow), answer(received.flow));
    EXPECT_FALSE(kept(received.flow));

    Chain watched = chain();
    watched.flow->setTriggeringEvents({testEvent("FileAgent_v1.0", "arrival(/in/b)")}, "Or");
    EXPECT_EQ(anew(watched.flow), answer(watched.flow));
    EXPECT_FALSE(kept(watched.flow));
}

}  // namespace
