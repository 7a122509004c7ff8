// The small records a flow definition holds: exception handlers, dependency
// lists and dynamic items.
#include <gtest/gtest.h>

#include <string>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "flow/WKDynamicFlow.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKExceptionHandler.h"
#include "flow/WKJob.h"
#include "support/TempDir.h"
#include "support/flow/FlowTestSupport.h"
#include "support/flow/TestEventModel.h"

using flowtest::Document;
using flowtest::Parsed;

namespace {

// Exercises the small value types inside a definition one at a time, without a flow around them.
// Each is built in memory, copied where copying matters, and sent through an archive or an XML
// document to see what comes back. Much of it concerns ownership: which copies share an object,
// which get their own, and who has to free a list read through a plain pointer. For older archive
// formats the records are written field by field, because the current writer would put in all
// fields.
TEST(WKExceptionHandlerTest, ConstructionKeepsDelayAndLimitUsable) {
    // A row gives the arguments and then what is stored. A Rerun with a delay below 1 gets 1,
    // while other actions keep theirs, even -10. A limit outside 1 to 50 becomes 30: 0, -3 and 51
    // are replaced, 1 and 50 are kept.
    struct {
        int action;
        int delay;
        int limit;
        int storedDelay;
        int storedLimit;
    } const cases[] = {
        {WKExceptionHandler::Rerun, 0, 5, 1, 5},
        {WKExceptionHandler::Alarm, 0, 5, 0, 5},
        {WKExceptionHandler::Kill, 0, 5, 0, 5},
        {WKExceptionHandler::Rerun, 3, 0, 3, 30},
        {WKExceptionHandler::Rerun, 3, -3, 3, 30},
        {WKExceptionHandler::Rerun, 3, 51, 3, 30},
        {WKExceptionHandler::Rerun, 3, 1, 3, 1},
        {WKExceptionHandler::Rerun, 3, 50, 3, 50},
        // A rerun never follows its exception at once.
        {WKExceptionHandler::Rerun, -10, 5, 1, 5},
        {WKExceptionHandler::Rerun, -1, 5, 1, 5},
        {WKExceptionHandler::Kill, -10, 5, -10, 5},
    };
    for (const auto& c : cases) {
        WKExceptionHandler handler(c.action, c.delay, c.limit);
        EXPECT_EQ(handler.getDelay(), c.storedDelay);
        EXPECT_EQ(handler.getTimesLimit(), c.storedLimit);
        EXPECT_EQ(handler.getTimes(), 0);
    }
    // A handler built without arguments kills and has the same limit of 30 that replaces an
    // unusable one.
    WKExceptionHandler placeholder;
    EXPECT_EQ(placeholder.getAction(), WKExceptionHandler::Kill);
    EXPECT_EQ(placeholder.getTimesLimit(), 30);
}

TEST(WKExceptionHandlerTest, FiringsCountAgainstTheLimit) {
    // With a limit of 2 the first two calls answer true and later ones false. Asking is not free
    // of effect: each call counts as a firing.
    WKExceptionHandler handler(WKExceptionHandler::Rerun, 1, 2);
    EXPECT_TRUE(handler.isStillValid());
    EXPECT_TRUE(handler.isStillValid());
    EXPECT_FALSE(handler.isStillValid());
    EXPECT_FALSE(handler.isStillValid());
    // The count goes on past the limit, so it tells how often the handler was asked and not how
    // often it was allowed to act.
    EXPECT_EQ(handler.getTimes(), 4);
}

TEST(WKExceptionHandlerTest, AssignmentOwnsTheAlarmJobWhileACopyShares) {
    Ref<WKJob> job(new WKJob("alarm"));
    job->setName("pager");
    WKExceptionHandler alarm(WKExceptionHandler::Alarm, 0, 1);
    alarm.setJob(job);
    // Copy construction and assignment differ on purpose in these checks: the copy refers to the
    // same job object, so a change made through one would be seen through the other.
    WKExceptionHandler copy(alarm);
    EXPECT_EQ(copy.getJob(), job);
    WKExceptionHandler assigned;
    assigned = alarm;
    // Assignment gives a different object with equal contents, so both the pointer and the
    // contents are compared.
    EXPECT_NE(assigned.getJob(), job);
    EXPECT_TRUE(flowtest::sameJob(assigned.getJob(), job));
}

TEST(WKExceptionHandlerTest, ArchiveFormats) {
    TempDir dir;
    // Expected values after reading. The delay exists from 5.1 on and the count and limit from 7.1
    // on. A missing field gets its default, so 5.000000 yields 0, 0 and 30 although the later rows
    // show 6, 2 and 9.
    struct {
        const char* format;
        int delay;
        int times;
        int limit;
    } const cases[] = {{"5.000000", 0, 0, 30}, {"7.000000", 6, 0, 30}, {"7.100000", 6, 2, 9}};
    for (const auto& c : cases) {
        std::string path = dir.file(c.format);
        {
            WKArchive ar(path, WKArchive::WRITE);
            ar << static_cast<int>(WKExceptionHandler::Alarm);
            if (atof(c.format) >= 5.1) {
                ar << 6;
            }
            if (atof(c.format) >= 7.1) {
                ar << 2 << 9;
            }
            // The job record is spelled out piece by piece because its contents depend on the
            // format too: the template data near its end is written from 5.3 on, so 5.000000 lacks
            // it.
            ar << "<WKJob>" << std::string("vyr") << std::string("pager") << std::string();
            ar << std::map<std::string, std::string>() << WKExceptionHandlerList();
            if (atof(c.format) >= 5.3) {
                ar << WKTemplateData();
            }
            ar << "</WKJob>";
            // A kill handler carries no job.
            ar << static_cast<int>(WKExceptionHandler::Kill);
            if (atof(c.format) >= 5.1) {
                ar << 1;
            }
            if (atof(c.format) >= 7.1) {
                ar << 0 << 3;
            }
            ar << std::string("after");
            ar.close();
        }
        flowtest::setArchiveVersion(path, c.format);
        WKArchive ar(path, WKArchive::READ);
        WKExceptionHandler alarm;
        WKExceptionHandler kill;
        std::string after;
        // Reading both handlers and then the string in one go shows that neither took a field too
        // many or too few.
        ar >> alarm >> kill >> after;
        EXPECT_EQ(after, "after") << c.format;
        EXPECT_EQ(alarm.getAction(), WKExceptionHandler::Alarm);
        ASSERT_NE(alarm.getJob(), nullptr);
        EXPECT_EQ(alarm.getJob()->getName(), "pager");
        EXPECT_EQ(alarm.getDelay(), c.delay) << c.format;
        EXPECT_EQ(alarm.getTimes(), c.times) << c.format;
        EXPECT_EQ(alarm.getTimesLimit(), c.limit) << c.format;
        EXPECT_EQ(kill.getJob(), nullptr);
    }
}

TEST(WKEventsDefListTypeTest, CopiesArchivesAndReplacements) {
    WKEventsDefListType list("And");
    // The proxy mark sits on the last of three events, so the registration below can be seen to
    // pick one event and leave the others.
    Ref<WKEventDef> proxy = testEvent("flow", "Done(v:other)");
    proxy->setAttribute("IsProxy", "Yes");
    list.m_eventDefs = {testEvent("vyr", "Done(u:f:a)"), testEvent("dynamicflow", "Done(u:f:d)"),
                        proxy};
    // The list comes back as a plain pointer that the caller has to free, hence the owning pointer
    // around it.
    std::unique_ptr<WKEventsDefListType> copy(WKEventsDefListType::create(list));
    EXPECT_EQ(copy->m_CombineType, "And");
    // The events are copied as well: a different object with equal contents. The replacement below
    // can therefore change the copy without touching the original list.
    EXPECT_NE(copy->m_eventDefs.front(), list.m_eventDefs.front());
    EXPECT_TRUE(copy->m_eventDefs.front()->equals(list.m_eventDefs.front().get()));

    copy->replaceDynamicFlowEvents();
    std::vector<std::string> types;
    for (const auto& d : copy->m_eventDefs) {
        types.push_back(d->getGeneratorType());
    }
    // The dynamicflow event becomes a flow event in its old position, and the other two keep their
    // type.
    EXPECT_EQ(types, (std::vector<std::string>{"vyr", "flow", "flow"}));

    auto* generator =
        dynamic_cast<TestGenerator*>(WKEventGeneratorBase::getEventGenerator("flow").get());
    // The generator is obtained from a shared registry and may already hold proxies, so the test
    // compares with the size before the call and not with zero.
    size_t before = generator->proxies.size();
    list.registerProxies();
    ASSERT_EQ(generator->proxies.size(), before + 1);
    EXPECT_EQ(generator->proxies.back(), proxy);

    TempDir dir;
    std::string path = dir.file("lists.dat");
    WKEventsDefListType empty("Or");
    {
        WKArchive ar(path, WKArchive::WRITE);
        WKEventsDefListType noCombination;
        noCombination.m_eventDefs = {testEvent("vyr", "Done(u:f:a)")};
        // The four pointers written cover a full list, a list with a combination but no events, a
        // list with an event but no combination, and null. The empty list reads back as null, just
        // like the null pointer, so its combination is lost.
        ar << &list << &empty << &noCombination;
        WKEventsDefListType* none = nullptr;
        ar << none;
        ar.close();
    }
    WKArchive ar(path, WKArchive::READ);
    WKEventsDefListType* read[4] = {};
    ar >> read[0] >> read[1] >> read[2] >> read[3];
    std::unique_ptr<WKEventsDefListType> owned[4];
    for (int i = 0; i < 4; ++i) {
        // Ownership is taken before the first assertion, so the lists are freed even when a failed
        // assertion ends the test early.
        owned[i].reset(read[i]);
    }
    ASSERT_NE(read[0], nullptr);
    EXPECT_EQ(read[0]->m_CombineType, "And");
    EXPECT_EQ(read[0]->m_eventDefs.size(), 3U);
    EXPECT_EQ(read[1], nullptr);
    ASSERT_NE(read[2], nullptr);
    EXPECT_EQ(read[2]->m_CombineType, "");
    EXPECT_EQ(read[3], nullptr);
}

TEST(WKDynamicFlowTest, ElementsCopiesAndArchive) {
    // The Name attribute, the loose text and the XML comment are expected to be ignored; the child
    // elements become attributes. Empty has no Value and still yields a key. The encoded tab in
    // VariableList has to survive being written and parsed again.
    Parsed parsed(R"(<JobDynamicFlowDef Name="ignored">text<TargetFlowDefName Value="v:t"/>)"
                  R"(<!-- note --><VariableList Value="A=1&#9;B"/><Empty/></JobDynamicFlowDef>)");
    Ref<WKDynamicFlow> flow(new WKDynamicFlow());
    flow->readAttributeElements(parsed.root());
    flow->setName("u:f:dyn");
    std::list<std::string> keys;
    flow->getAttributeKeys(keys);
    EXPECT_EQ(keys, (std::list<std::string>{"Empty", "TargetFlowDefName", "VariableList"}));
    EXPECT_EQ(flow->getAttribute("Absent"), "");
    // Quotes and an ampersand need escaping in XML, so the comparison after parsing the written
    // text fails if either is written raw.
    flow->setAttribute("Quote", "say \"hi\" & go");

    Document doc("JobDynamicFlowDef");
    flow->writeElement(doc.root());
    Parsed reparsed(flowtest::writeAsSent(doc.root()));
    Ref<WKDynamicFlow> read(new WKDynamicFlow());
    read->readAttributeElements(reparsed.root());
    EXPECT_EQ(read->getAttributes(), flow->getAttributes());

    WKExceptionHandlerList handlers;
    // The limit of 0 is replaced by 30 in the constructor, and that stored value is what goes into
    // the archive.
    handlers.emplace_back(testEvent("dynamicflow_except", "Overrun,u:f:dyn,5"),
                          WKExceptionHandler(WKExceptionHandler::Kill, 0, 0));
    flow->setExceptionHandlers(handlers);
    Ref<WKDynamicFlow> copy = flow->clone();
    // The event changed here was given to the original item before it was cloned. The clone has to
    // keep its own event, so the new attribute must not appear there.
    handlers.front().first->setAttribute("Changed", "Yes");
    EXPECT_EQ(copy->getExceptionHandlers().front().first->getAttribute("Changed"), "");

    TempDir dir;
    std::string path = dir.file("dyn.dat");
    {
        WKArchive ar(path, WKArchive::WRITE);
        // The clone is archived and not the original, so the comparisons below test cloning and
        // the archive together.
        ar << copy;
        ar.close();
    }
    WKArchive ar(path, WKArchive::READ);
    Ref<WKDynamicFlow> back;
    ar >> back;
    EXPECT_EQ(back->getName(), "u:f:dyn");
    EXPECT_EQ(back->getAttributes(), flow->getAttributes());
    EXPECT_TRUE(flowtest::sameHandlers(back->getExceptionHandlers(), copy->getExceptionHandlers()));
}

}  // namespace
