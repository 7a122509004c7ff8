// The flow event generator over real flow instances: the completion events
// and conditions an evaluation publishes and in which order, the filters,
// the end behaviour that waits for every item, the once-only conditions, the
// definition texts, the proxies with their latch files and book, and the
// lock order against the instance's controller.
#include "event/WKFlowEventGenerator.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GeneratorTestSupport.h"
#include "common/LockRank.h"
#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKUpdateManager.h"
#include "event/WKFlowEventDef.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "flow/WKJobDepConstants.h"
#include "history/WKHistoryLog.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceEventSubject.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "support/event/EventTestSupport.h"

using gentest::definitionText;
using gentest::GeneratorFixture;
using gentest::kNow;
using gentest::RefuseType;
using Texts = std::vector<std::string>;

namespace {

const int D = WKJobState::Done;
const int X = WKJobState::Exit;
const int R = WKJobState::Running;

// What the controller hands the generator: the instance through its subject.
void evaluate(WKFlowEventGenerator& generator, const Ref<WKFlowInstance>& instance,
              bool reevaluate) {
    WKFlowInstanceEventSubject subject(*instance);
    generator.evaluate(subject, reevaluate);
}

Texts g_reports;
void recordReport(const std::string& text) {
    g_reports.push_back(text);
}

class FlowGenerator : public GeneratorFixture<WKFlowEventGenerator> {
  protected:
    // Ending an instance writes its history record and its update message.
    FlowGenerator() : GeneratorFixture("flow") {
        WKHistoryRecord::initCategoryNames();
        WKHistoryLog::init();
        WKUpdateManager::init();
    }
    ~FlowGenerator() override {
        WKUpdateManager::cleanup();
        WKHistoryLogBase::cleanup();
    }

    // A running instance 12:nightly (or the given name) of the flow nightly
    // with one job per state, j1, j2, ...
    static Ref<WKFlowInstance> instance(const std::vector<int>& states,
                                        const std::map<std::string, std::string>& attributes = {},
                                        const std::string& name = "12:nightly") {
        Ref<WKFlow> flow = new WKFlow("nightly");
        for (const auto& attribute : attributes) {
            flow->setAttribute(attribute.first, attribute.second);
        }
        Ref<WKFlowInstance> made = new WKFlowInstance(flow);
        made->setId(std::stoi(name));
        made->setName(name);
        made->setMainFlowInstance(made.get());
        made->setState(WKFlowState::Running);
        int number = 1;
        for (int state : states) {
            std::string key = "j" + std::to_string(number++);
            Ref<WKJob> job = new WKJob("vyr");
            job->setName(key);
            Ref<WKJobInstance> run = new WKJobInstance(job, name + ":" + key);
            run->setState(state);
            made->getJobMap()[key] = std::make_unique<WKJobInstanceInfo>(run, nullptr, "And");
        }
        return made;
    }
};

}  // namespace

TEST_F(FlowGenerator, AnInstanceEndingInExitPublishesItsConditionsThenExitThenEnd) {
    reg("NUMEXIT(12:nightly)>=1");
    Ref<WKEventDef> exitCopy = new WKFlowEventDef("nightly", WKJobDepConstants::EXIT);
    m_gen->registerEvent(exitCopy);
    reg("END(nightly)");
    reg("DONE(nightly)");
    Ref<WKFlowInstance> flow = instance({D, X});
    evaluate(*m_gen, flow, false);
    EXPECT_EQ(flow->getState(), WKFlowState::Exit);
    EXPECT_EQ(deliveredTexts(), (Texts{"NUMEXIT(12:nightly)>=1@12:nightly",
                                       "EXIT(nightly)@12:nightly", "EXIT(12:nightly)@12:nightly",
                                       "END(nightly)@12:nightly", "END(12:nightly)@12:nightly"}));
}

TEST_F(FlowGenerator, AKillIsPublishedThoughTheFiltersRefuseEnd) {
    RefuseType refuseEnd(WKJobDepConstants::END);
    m_gen->addEventFilter(&refuseEnd);
    Ref<WKFlowInstance> killed = instance({D, R});
    killed->setState(WKFlowState::Killed);
    evaluate(*m_gen, killed, false);
    EXPECT_EQ(deliveredTexts(),
              (Texts{"EXIT(12:nightly)@12:nightly", "END(12:nightly)@12:nightly"}));
    // An instance that ends by itself is held back by the refused END.
    evaluate(*m_gen, instance({D, X}, {}, "13:nightly"), false);
    EXPECT_TRUE(deliveredTexts().empty());
}

TEST_F(FlowGenerator, AFlowThatWaitsForAllItemsPublishesNothingUntilThen) {
    reg("NUMSTART(nightly)>=1");
    evaluate(*m_gen, instance({D, R}, {{"EndBehaviour", "FlowContinueDelay"}}), false);
    EXPECT_TRUE(deliveredTexts().empty());
    evaluate(*m_gen, instance({D, R}, {{"EndBehaviour", "FlowStopAtEnd"}}), false);
    EXPECT_EQ(deliveredTexts(), Texts{"NUMSTART(nightly)>=1@12:nightly"});
}

TEST_F(FlowGenerator, AConditionMetWhileRunningIsPublishedOnce) {
    reg("NUMDONE(nightly)>=2");
    Ref<WKFlowInstance> flow = instance({D, D, R});
    evaluate(*m_gen, flow, false);
    EXPECT_EQ(deliveredTexts(), Texts{"NUMDONE(nightly)>=2@12:nightly"});
    evaluate(*m_gen, flow, false);
    EXPECT_TRUE(deliveredTexts().empty());
    // Another instance of the flow shares the registration and its mark.
    evaluate(*m_gen, instance({D, D, R}, {}, "13:nightly"), false);
    EXPECT_TRUE(deliveredTexts().empty());
    // A finished instance clears the mark; the next evaluation fires again.
    Ref<WKFlowInstance> done = instance({D, D}, {}, "14:nightly");
    evaluate(*m_gen, done, false);
    EXPECT_EQ(deliveredTexts(),
              (Texts{"DONE(14:nightly)@14:nightly", "END(14:nightly)@14:nightly"}));
    evaluate(*m_gen, done, false);
    EXPECT_EQ(deliveredTexts(),
              (Texts{"NUMDONE(nightly)>=2@14:nightly", "DONE(14:nightly)@14:nightly",
                     "END(14:nightly)@14:nightly"}));
}

TEST_F(FlowGenerator, AnInstanceToBeRerunReportsNothing) {
    reg("NUMDONE(nightly)>=1");
    Ref<WKFlowInstance> flow = instance({D, X});
    flow->setRerun();
    evaluate(*m_gen, flow, false);
    EXPECT_TRUE(deliveredTexts().empty());
}

TEST_F(FlowGenerator, ReadsConditionTexts) {
    expectRead({
        {"numdone ( nightly ) >= 3", WKJobDepConstants::NUMDONE, "nightly", ">=", "3"},
        {"done(nightly)", WKJobDepConstants::DONE, "nightly", "", ""},
        {"DONE(nightly)x", WKJobDepConstants::DONE, "nightly", "", ""},
        {"NUMDONE(nightly)x>=3", WKJobDepConstants::NUMDONE, "nightly", "x>=", "3"},
        {"EXIT(12:a(b))!=0 2", WKJobDepConstants::EXIT, "12:a(b)", "!=", "0 2"},
        {"FAIL(nightly)", WKJobDepConstants::FAIL, "nightly", "", ""},
    });
    expectRefused({"END(nightly)>0", "NUMDONE(nightly)3", "DONE( )", "DONE()", "START(nightly)",
                   "EXIT(nightly)", "DONE nightly", ""});
}

TEST_F(FlowGenerator, RegistrationsAreRefusedOrRemovedByTheirRules) {
    struct Case {
        const char* what;
        Ref<WKEventDef> def;
        int code;
    };
    const std::vector<Case> cases = {
        {"another generator's", new eventtest::TestJobDef("12:nightly:j1", "Done", "vyr"), 20},
        {"another class of flow definition", new eventtest::TestJobDef("nightly", "Done", "flow"),
         2},
        {"a name never registered", m_gen->parseEvent("DONE(weekly)"), 21},
    };
    for (const Case& c : cases) {
        try {
            m_gen->unregisterEvent(c.def);
            ADD_FAILURE() << c.what << " was unregistered";
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), c.code) << c.what;
        }
    }
    // A registered name without an equal registration changes nothing.
    reg("NUMDONE(nightly)>=1");
    m_gen->unregisterEvent(m_gen->parseEvent("NUMDONE(nightly)>=2"));
    evaluate(*m_gen, instance({D, R}), false);
    EXPECT_EQ(deliveredTexts(), Texts{"NUMDONE(nightly)>=1@12:nightly"});
    m_gen->unregisterEvent(m_gen->parseEvent("NUMDONE(nightly)>=1"));
    evaluate(*m_gen, instance({D, R}, {}, "13:nightly"), false);
    EXPECT_TRUE(deliveredTexts().empty());
}

TEST_F(FlowGenerator, CompletionEventsStampTheProxiesAndAFreshGeneratorLatchesThem) {
    Ref<WKEventDef> early = proxy("END(nightly)", "15");
    m_gen->registerProxyEvent(early);
    EXPECT_EQ(early->getAttribute("ProxyId"), "");
    EXPECT_EQ(entryNames(proxyDir("flow")), Texts{});

    m_gen->startup();
    Ref<WKEventDef> end = proxy("END(nightly)", "15");
    Ref<WKEventDef> done = proxy("DONE(nightly)", "15");
    Ref<WKEventDef> counted = proxy("NUMDONE(nightly)>=1", "15");
    for (const Ref<WKEventDef>& def : {end, done, counted}) {
        m_gen->registerProxyEvent(def);
    }
    EXPECT_EQ(entryNames(proxyDir("flow")), (Texts{"1.dat", "2.dat", "3.dat", "lastevent.dat"}));
    m_clock.set(kNow + 60);
    evaluate(*m_gen, instance({D, D}), false);
    std::string stamp = std::to_string(kNow + 60);
    for (const char* file : {"1.dat", "2.dat"}) {
        Ref<WKEventDef> latched = readLatch(latchFile(file));
        ASSERT_NE(latched, nullptr) << file;
        EXPECT_EQ(latched->getAttribute("LastEvent"), stamp) << file;
        EXPECT_EQ(latched->getAttribute("Source"), "12:nightly") << file;
    }
    EXPECT_EQ(end->getAttribute("LastEvent"), stamp);
    // The completion events know no job counts: the counted proxy is not theirs.
    EXPECT_EQ(counted->getAttribute("LastEvent"), "");
    EXPECT_NE(book().find("12\nEND(nightly)\n10\n" + stamp + "\n"), std::string::npos) << book();
    delivered();

    m_clock.set(kNow + 600);
    Ref<WKFlowEventGenerator> fresh = new WKFlowEventGenerator();
    fresh->recover();
    fresh->startup();
    EXPECT_EQ(fresh->getProxyIdCounter(), 3);
    Ref<WKEventDef> again = proxy("DONE(nightly)", "15");
    fresh->registerEvent(again, true, kNow);
    EXPECT_EQ(deliveredTexts(), Texts{"DONE(nightly)@12:nightly"});
    EXPECT_EQ(again->getAttribute("LastEvent"), stamp);
    // Proxies read back are removed by equality, with their latch files.
    fresh->unregisterProxyEvent(proxy("END(nightly)", "15"));
    EXPECT_EQ(entryNames(proxyDir("flow")), (Texts{"2.dat", "3.dat", "lastevent.dat"}));
}

TEST_F(FlowGenerator, ALatchNeedsAnOccurrenceAfterSinceAndWithinTheWindow) {
    // The instance ends 10 minutes before the registration.
    expectLatchWindow(
        "END(nightly)",
        [](WKFlowEventGenerator& generator) { evaluate(generator, instance({D}), false); },
        "END(nightly)@12:nightly");
}

TEST_F(FlowGenerator, AnEndThatDidNotHappenStampsNothing) {
    m_gen->startup();
    Ref<WKEventDef> endProxy = proxy("END(nightly)", "15");
    m_gen->registerProxyEvent(endProxy);
    reg("END(nightly)");
    std::string before = readFile(latchFile("1.dat"));
    std::string bookBefore = book();
    evaluate(*m_gen, instance({D, R}), false);
    EXPECT_TRUE(deliveredTexts().empty());
    EXPECT_EQ(endProxy->getAttribute("LastEvent"), "");
    EXPECT_EQ(readFile(latchFile("1.dat")), before);
    EXPECT_EQ(book(), bookBefore);
    // A later registration finds no occurrence to latch.
    m_gen->registerEvent(proxy("END(nightly)", "15"), true, 0);
    EXPECT_TRUE(deliveredTexts().empty());
}

TEST_F(FlowGenerator, TheControllerIsNeverAskedUnderAGeneratorLock) {
    // Every ranked lock taken out of order is recorded instead of aborting.
    LockRank::Handler previous = LockRank::setHandler(&recordReport);
    m_gen->startup();
    m_gen->registerProxyEvent(proxy("DONE(nightly)", "15"));
    reg("NUMDONE(nightly)>=1");
    // The generator takes the controller's lock itself (completion, counts)...
    evaluate(*m_gen, instance({D, D}), false);
    EXPECT_EQ(deliveredTexts().size(), 3u);
    {
        // ...and is called under it, as the instance's controller calls it.
        Ref<WKFlowInstance> flow = instance({D, D}, {}, "13:nightly");
        WKFlowInstance::ControllerHold hold(*flow);
        evaluate(*m_gen, flow, false);
        m_gen->registerEvent(proxy("DONE(nightly)", "15"), true, 0);
    }
    EXPECT_EQ(deliveredTexts().size(), 4u);
    LockRank::setHandler(previous);
    EXPECT_EQ(g_reports, Texts{});
}
