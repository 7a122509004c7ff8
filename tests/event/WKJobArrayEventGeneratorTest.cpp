// The job array event generator: what one evaluation of an array's record
// publishes, in which order, how often a condition fires, the copies for
// registrations without instance prefix, the filters, the failed set-up, the
// definition texts, and the proxies with their latch files and book.
#include "event/WKJobArrayEventGenerator.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "GeneratorTestSupport.h"
#include "common/WKArchive.h"
#include "common/WKException.h"
#include "event/WKFlowEventDef.h"
#include "event/WKJobArrayEventDef.h"
#include "exception/WKFlowExceptionHandlerManager.h"
#include "flow/WKEventFilter.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKJob.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"

using gentest::definitionText;
using gentest::GeneratorFixture;
using gentest::kNow;
using gentest::RefuseType;
using Texts = std::vector<std::string>;

namespace {

const int D = WKJobState::Done;
const int X = WKJobState::Exit;
const int R = WKJobState::Running;
const int W = WKJobState::Waiting;

class JobArrayGenerator : public GeneratorFixture<WKJobArrayEventGenerator> {
  protected:
    JobArrayGenerator() : GeneratorFixture("job_array") { WKFlowExceptionHandlerManager::init(); }
    ~JobArrayGenerator() override { WKFlowExceptionHandlerManager::cleanup(); }

    // The record of the array (instance prefix and name) with one element
    // per state, indexes from 1.
    static std::unique_ptr<WKJobArrayInstanceInfo> array(const std::string& name,
                                                         const std::vector<int>& states) {
        Ref<WKJob> job = new WKJob("vyr");
        job->setName("A");
        auto record =
            std::make_unique<WKJobArrayInstanceInfo>(new WKJobInstance(job, name), nullptr, "And");
        int index = 1;
        for (int state : states) {
            record->m_mElements[index++].m_state = state;
        }
        return record;
    }

    // What the controller hands the generator of the record.
    static void evaluate(WKJobArrayEventGenerator& generator, const WKJobArrayInstanceInfo* record,
                         bool isNew) {
        WKJobArrayState state;
        bool known = record != nullptr && record->readState(state);
        generator.evaluate(known ? &state : nullptr, isNew);
    }
};

}  // namespace

TEST_F(JobArrayGenerator, AnExitedElementEndsTheArrayInExitAndAConditionFiresOncePerSubmission) {
    reg("Numexit(1234:A,>=,1)");
    auto record = array("1234:A", {D, D, D, X});
    evaluate(*m_gen, record.get(), false);
    EXPECT_EQ(deliveredTexts(), (Texts{"Numexit(1234:A,>=,1)@1234:A", "Exit(1234:A,,)@1234:A",
                                       "End(1234:A)@1234:A"}));
    // Later job events of the array: its own events again, the condition not.
    evaluate(*m_gen, record.get(), false);
    EXPECT_EQ(deliveredTexts(), (Texts{"Exit(1234:A,,)@1234:A", "End(1234:A)@1234:A"}));
    // Submitted anew: New, and the condition may fire again.
    evaluate(*m_gen, record.get(), true);
    EXPECT_EQ(deliveredTexts(), (Texts{"Numexit(1234:A,>=,1)@1234:A", "Exit(1234:A,,)@1234:A",
                                       "New(1234:A)@1234:A", "End(1234:A)@1234:A"}));
    // An element still waiting (or running) holds back Exit and End.
    for (int state : {W, R}) {
        auto open = array("1234:A", {D, X, state});
        evaluate(*m_gen, open.get(), false);
        EXPECT_TRUE(deliveredTexts().empty()) << state;
    }
}

TEST_F(JobArrayGenerator, AnArrayAllDoneIsDoneAndEndedEveryTimeItsConditionsOnce) {
    reg("Numdone(1234:A,==,4)");
    reg("Numend(1234:A,>=,4)");
    auto record = array("1234:A%2", {D, D, D, D});
    evaluate(*m_gen, record.get(), false);
    EXPECT_EQ(deliveredTexts(), (Texts{"Numend(1234:A,>=,4)@1234:A", "Numdone(1234:A,==,4)@1234:A",
                                       "Done(1234:A)@1234:A", "End(1234:A)@1234:A"}));
    evaluate(*m_gen, record.get(), false);
    EXPECT_EQ(deliveredTexts(), (Texts{"Done(1234:A)@1234:A", "End(1234:A)@1234:A"}));
}

TEST_F(JobArrayGenerator, RegistrationsOnTheArraysNameGetCopiesFromEveryInstance) {
    reg("Numdone(1234:A,>=,4)");
    Ref<WKEventDef> done = reg("Done(A)");
    Ref<WKEventDef> end = reg("End(A)");
    reg("Done(B)");
    reg("Numdone(A,>=,5)");
    auto record = array("1234:A", {D, D, D, D});
    evaluate(*m_gen, record.get(), false);
    std::vector<Ref<WKEvent>> events = delivered();
    Texts texts;
    for (const Ref<WKEvent>& event : events) {
        texts.push_back(definitionText(*event->getEventDef()) + "@" + event->getProperty("Source"));
    }
    // The condition, DONE, its copies, END, its copies: each copy carries the
    // registration itself and names the array of the instance as source.
    EXPECT_EQ(texts, (Texts{"Numdone(1234:A,>=,4)@1234:A", "Done(1234:A)@1234:A", "Done(A)@1234:A",
                            "End(1234:A)@1234:A", "End(A)@1234:A"}));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[2]->getEventDef(), done);
    EXPECT_EQ(events[4]->getEventDef(), end);
    EXPECT_EQ(end->getAttribute("Source"), "1234:A");
    // A condition registered on the name alone is evaluated for every
    // instance's array, and published to it once.
    reg("Numend(A,==,2)");
    auto other = array("1235:A", {D, D});
    evaluate(*m_gen, other.get(), false);
    EXPECT_EQ(deliveredTexts(), (Texts{"Numend(A,==,2)@1235:A", "Done(1235:A)@1235:A",
                                       "Done(A)@1235:A", "End(1235:A)@1235:A", "End(A)@1235:A"}));
}

TEST_F(JobArrayGenerator, ConditionsWithAndWithoutThePrefixFireInRegistrationOrder) {
    // Registrations on the array's name alone and on the instance's array,
    // interleaved, with another instance's between them: the conditions that
    // hold come in the order they were registered, each put in front.
    reg("Numdone(A,>=,1)");
    reg("Numdone(1235:A,>=,1)");
    reg("Numend(1234:A,>=,2)");
    reg("Numstart(A,>=,2)");
    reg("Numdone(1234:A,==,2)");
    auto record = array("1234:A", {D, D});
    evaluate(*m_gen, record.get(), false);
    EXPECT_EQ(deliveredTexts(), (Texts{"Numdone(1234:A,==,2)@1234:A", "Numstart(A,>=,2)@1234:A",
                                       "Numend(1234:A,>=,2)@1234:A", "Numdone(A,>=,1)@1234:A",
                                       "Done(1234:A)@1234:A", "End(1234:A)@1234:A"}));
    // The other instance's array: its own condition fires; the unprefixed
    // one has fired already and gets only the copy of the equal condition.
    auto other = array("1235:A", {D});
    evaluate(*m_gen, other.get(), false);
    EXPECT_EQ(deliveredTexts(), (Texts{"Numdone(1235:A,>=,1)@1235:A", "Done(1235:A)@1235:A",
                                       "End(1235:A)@1235:A", "Numdone(A,>=,1)@1235:A"}));
}

TEST_F(JobArrayGenerator, OfTwoEqualRegistrationsTheFirstIsTakenBackFirst) {
    Ref<WKEventDef> first = reg("Numdone(1234:A,>=,1)");
    Ref<WKEventDef> second = reg("Numdone(1234:A,>=,1)");
    reg("Numdone(A,>,0)");
    m_gen->unregisterEvent(m_gen->parseEvent("Numdone(1234:A,>=,1)"));
    auto record = array("1234:A", {D});
    evaluate(*m_gen, record.get(), false);
    std::vector<Ref<WKEvent>> events = delivered();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0]->getEventDef()->getItemName(), "A");
    EXPECT_EQ(events[1]->getEventDef(), second);
    EXPECT_NE(events[1]->getEventDef(), first);
    // The second goes with the next one; the unprefixed one stays.
    m_gen->unregisterEvent(m_gen->parseEvent("Numdone(1234:A,>=,1)"));
    try {
        m_gen->unregisterEvent(m_gen->parseEvent("Numdone(1234:A,>=,1)"));
        ADD_FAILURE() << "a third registration was taken back";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 21);
    }
    evaluate(*m_gen, record.get(), true);
    EXPECT_EQ(deliveredTexts(), (Texts{"Numdone(A,>,0)@1234:A", "Done(1234:A)@1234:A",
                                       "New(1234:A)@1234:A", "End(1234:A)@1234:A"}));
}

namespace {

// Asked about the event of one condition, takes back one registration and
// makes another, as a handler acting on an instance does on this thread.
class RegistrationsChanger final : public WKEventFilter {
  public:
    RegistrationsChanger(WKJobArrayEventGenerator& generator, std::string when)
        : m_generator(generator), m_when(std::move(when)) {}
    bool passedFilter(const Ref<WKEvent>& event) override {
        if (!m_done && definitionText(*event->getEventDef()) == m_when) {
            m_done = true;
            m_generator.unregisterEvent(m_generator.parseEvent("Numdone(1234:A,>=,2)"));
            m_generator.registerEvent(m_generator.parseEvent("Numdone(1234:A,>=,3)"));
        }
        return true;
    }

  private:
    WKJobArrayEventGenerator& m_generator;
    std::string m_when;
    bool m_done = false;
};

}  // namespace

TEST_F(JobArrayGenerator, RegistrationsChangedByAFilterDuringTheWalkDoNotDisturbIt) {
    RegistrationsChanger changer(*m_gen, "Numdone(1234:A,>=,1)");
    m_gen->addEventFilter(&changer);
    reg("Numdone(1234:A,>=,1)");
    reg("Numdone(1234:A,>=,2)");
    reg("Numdone(A,>=,2)");
    auto record = array("1234:A", {D, D, D});
    evaluate(*m_gen, record.get(), false);
    // The walk meets what was registered when it began.
    EXPECT_EQ(deliveredTexts(), (Texts{"Numdone(A,>=,2)@1234:A", "Numdone(1234:A,>=,2)@1234:A",
                                       "Numdone(1234:A,>=,1)@1234:A", "Done(1234:A)@1234:A",
                                       "End(1234:A)@1234:A", "Numdone(A,>=,2)@1234:A"}));
    evaluate(*m_gen, record.get(), true);
    EXPECT_EQ(deliveredTexts(), (Texts{"Numdone(1234:A,>=,3)@1234:A", "Numdone(A,>=,2)@1234:A",
                                       "Numdone(1234:A,>=,1)@1234:A", "Done(1234:A)@1234:A",
                                       "New(1234:A)@1234:A", "End(1234:A)@1234:A"}));
}

TEST_F(JobArrayGenerator, ARefusedEventStopsTheWholeEvaluation) {
    for (int refused : {WKJobDepConstants::END, WKJobDepConstants::NUMDONE}) {
        RefuseType filter(refused);
        Ref<WKJobArrayEventGenerator> generator = new WKJobArrayEventGenerator();
        generator->addEventFilter(&filter);
        Ref<WKEventDef> condition = generator->parseEvent("Numdone(1234:A,>=,1)");
        generator->registerEvent(condition);
        auto record = array("1234:A", {D, D});
        evaluate(*generator, record.get(), false);
        EXPECT_TRUE(deliveredTexts().empty()) << refused;
        generator->generateEndExitEvents("1234:A");
        EXPECT_EQ(deliveredTexts().empty(), refused == WKJobDepConstants::END) << refused;
    }
}

TEST_F(JobArrayGenerator, AnArrayThatCannotBeSetUpFailsExitsAndEnds) {
    reg("Exit(1234:A,!=,0)");
    reg("Exit(1234:A,==,2)");
    reg("Fail(1234:A)");
    m_gen->generateEndExitEvents("1234:A%3");
    EXPECT_EQ(deliveredTexts(), (Texts{"Exit(1234:A,!=,0)@1234:A", "Fail(1234:A)@1234:A",
                                       "Exit(1234:A,,)@1234:A", "End(1234:A)@1234:A"}));
}

TEST_F(JobArrayGenerator, ReadsDefinitionTexts) {
    expectRead({
        {"numdone(A, >= ,3)", WKJobDepConstants::NUMDONE, "A", ">=", "3"},
        {"Done(A)", WKJobDepConstants::DONE, "A", "", ""},
        {"Exit(12:A,==,1 2)", WKJobDepConstants::EXIT, "12:A", "==", "1 2"},
        {"ELEMENTEXIT( A ,>,0) trailing", WKJobDepConstants::ELEMENTEXIT, "A", ">", "0"},
        {"Numend(A,<,1,2)", WKJobDepConstants::NUMEND, "A", "<", "1,2"},
    });
    expectRefused({"Exit(A,,)", "Done(A", " Done(A)", "Done A", "Finished(A)", "Exit(A,=>,1)",
                   "Exit(A,>)", "Numdone(A,>=,3", ""});
}

TEST_F(JobArrayGenerator, RegistrationsComeAndGoByEquality) {
    Ref<WKEventDef> flow = new WKFlowEventDef("nightly", WKJobDepConstants::DONE);
    for (auto call :
         {+[](WKJobArrayEventGenerator&g, const Ref<WKEventDef>&d) { g.registerEvent(d); },
          +[](WKJobArrayEventGenerator&g, const Ref<WKEventDef>&d) { g.unregisterEvent(d); }}) {
        try {
            call(*m_gen, flow);
            ADD_FAILURE() << "a flow definition was taken";
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), 20);
        }
    }
    reg("Numdone(1234:A,>=,1)");
    // An equal definition of its own takes the registration back; a second
    // time there is none left.
    m_gen->unregisterEvent(m_gen->parseEvent("Numdone(1234:A,>=,1)"));
    try {
        m_gen->unregisterEvent(m_gen->parseEvent("Numdone(1234:A,>=,1)"));
        ADD_FAILURE() << "unregistered twice";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 21);
    }
    auto record = array("1234:A", {D});
    evaluate(*m_gen, record.get(), false);
    EXPECT_EQ(deliveredTexts(), (Texts{"Done(1234:A)@1234:A", "End(1234:A)@1234:A"}));
}

TEST_F(JobArrayGenerator, ProxiesAreNumberedFromStartupOnAndLatchedInFiles) {
    Ref<WKEventDef> early = proxy("Done(A)", "15");
    m_gen->registerProxyEvent(early);
    EXPECT_EQ(early->getAttribute("ProxyId"), "");
    EXPECT_EQ(entryNames(proxyDir("job_array")), Texts{});

    m_gen->startup();
    Ref<WKEventDef> done = proxy("Done(A)", "15");
    Ref<WKEventDef> counted = proxy("Numdone(A,>=,2)", "15");
    m_gen->registerProxyEvent(done);
    m_gen->registerProxyEvent(counted);
    EXPECT_EQ(done->getAttribute("ProxyId"), "1");
    EXPECT_EQ(counted->getAttribute("ProxyId"), "2");
    EXPECT_EQ(entryNames(proxyDir("job_array")), (Texts{"1.dat", "2.dat", "lastevent.dat"}));
    EXPECT_NE(book().find("7\nDone(A)\n0\n\n"), std::string::npos) << book();

    // Two of three elements done, a condition of the array still waiting:
    // the counted proxy by its own test; the plain events leave it alone.
    reg("Numstart(1234:A,>=,3)");
    auto record = array("1234:A", {D, D, R});
    m_clock.set(kNow + 60);
    evaluate(*m_gen, record.get(), false);
    EXPECT_EQ(counted->getAttribute("LastEvent"), std::to_string(kNow + 60));
    EXPECT_EQ(done->getAttribute("LastEvent"), "");
    record->m_mElements[3].m_state = D;
    m_clock.set(kNow + 120);
    evaluate(*m_gen, record.get(), false);
    std::string stamp = std::to_string(kNow + 120);
    EXPECT_EQ(done->getAttribute("LastEvent"), stamp);
    EXPECT_EQ(done->getAttribute("Source"), "1234:A");
    EXPECT_EQ(counted->getAttribute("LastEvent"), std::to_string(kNow + 60));
    Ref<WKEventDef> latched = readLatch(latchFile("1.dat"));
    ASSERT_NE(latched, nullptr);
    EXPECT_EQ(latched->getAttribute("LastEvent"), stamp);
    EXPECT_EQ(latched->getAttribute("Source"), "1234:A");
    EXPECT_NE(book().find("7\nDone(A)\n10\n" + stamp + "\n"), std::string::npos) << book();
    delivered();

    // A fresh generator reads the proxies back and latches the Done.
    Ref<WKJobArrayEventGenerator> fresh = new WKJobArrayEventGenerator();
    fresh->recover();
    fresh->startup();
    EXPECT_EQ(fresh->getProxyIdCounter(), 2);
    Ref<WKEventDef> again = proxy("Done(A)", "15");
    fresh->registerEvent(again, true, 0);
    EXPECT_EQ(deliveredTexts(), Texts{"Done(A)@1234:A"});
    EXPECT_EQ(again->getAttribute("LastEvent"), stamp);
    // Proxies read back are removed by equality, with their latch files.
    fresh->unregisterProxyEvent(proxy("Numdone(A,>=,2)", "15"));
    EXPECT_EQ(entryNames(proxyDir("job_array")), (Texts{"1.dat", "lastevent.dat"}));
}

TEST_F(JobArrayGenerator, RecoveryContinuesAboveTheHighestLatchFileAndSkipsDamagedOnes) {
    const std::string dir = proxyDir("job_array");
    for (const char* id : {"3", "7"}) {
        Ref<WKEventDef> def = proxy(std::string("Numexit(A") + id + ",>,0)", "10");
        def->setAttribute("ProxyId", id);
        WKArchive ar(dir + "/" + id + ".dat", WKArchive::WRITE);
        ar << def;
        ar.close();
    }
    std::string torn = readFile(dir + "/3.dat");
    writeFile(dir + "/5.dat", torn.substr(0, torn.size() / 2));
    writeFile(dir + "/9.dat.update", torn);
    WKEventGeneratorBase::LastEventMap book;
    WKEventGeneratorBase::addLastEvent(dir, "Done(A)", book);
    m_gen->recover();
    m_gen->startup();
    EXPECT_EQ(m_gen->getProxyIdCounter(), 7);
    Ref<WKEventDef> next = proxy("Done(A)", "10");
    m_gen->registerProxyEvent(next);
    EXPECT_EQ(next->getAttribute("ProxyId"), "8");
    // 3 and 7 were read back (their files go with them), the torn 5 and the
    // leftover temporary file were not.
    m_gen->unregisterProxyEvent(proxy("Numexit(A3,>,0)", "10"));
    m_gen->unregisterProxyEvent(proxy("Numexit(A7,>,0)", "10"));
    EXPECT_EQ(entryNames(dir), (Texts{"5.dat", "8.dat", "9.dat.update", "lastevent.dat"}));
}

TEST_F(JobArrayGenerator, ALatchNeedsAnOccurrenceAfterSinceAndWithinTheWindow) {
    // The array ends 10 minutes before the registration.
    expectLatchWindow(
        "Done(A)",
        [](WKJobArrayEventGenerator& generator) {
            auto record = array("1234:A", {D});
            evaluate(generator, record.get(), false);
        },
        "Done(A)@1234:A");
}

TEST_F(JobArrayGenerator, AnEndThatDidNotHappenStampsNothing) {
    m_gen->startup();
    Ref<WKEventDef> endProxy = proxy("End(A)", "15");
    m_gen->registerProxyEvent(endProxy);
    reg("End(1234:A)");
    std::string before = readFile(latchFile("1.dat"));
    std::string bookBefore = book();
    auto record = array("1234:A", {D, R});
    evaluate(*m_gen, record.get(), false);
    EXPECT_EQ(endProxy->getAttribute("LastEvent"), "");
    EXPECT_EQ(readFile(latchFile("1.dat")), before);
    EXPECT_EQ(book(), bookBefore);
    record->m_mElements[2].m_state = D;
    evaluate(*m_gen, record.get(), false);
    EXPECT_EQ(endProxy->getAttribute("LastEvent"), std::to_string(kNow));
}

TEST_F(JobArrayGenerator, WithoutTheFlowExceptionHandlersNothingIsPublished) {
    reg("Numexit(1234:A,>=,1)");
    WKFlowExceptionHandlerManager::cleanup();
    auto record = array("1234:A", {D, X});
    for (bool ending : {false, true}) {
        try {
            if (ending) {
                m_gen->generateEndExitEvents("1234:A");
            } else {
                evaluate(*m_gen, record.get(), false);
            }
            ADD_FAILURE() << "no exception, ending " << ending;
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), 2);
        }
        EXPECT_TRUE(deliveredTexts().empty()) << ending;
    }
    // With the manager back, the condition has not been used up.
    WKFlowExceptionHandlerManager::init();
    evaluate(*m_gen, record.get(), false);
    EXPECT_EQ(deliveredTexts().front(), "Numexit(1234:A,>=,1)@1234:A");
}
