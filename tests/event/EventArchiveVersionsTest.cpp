// Records written by older versions of the daemon, as stored files still hold
// them: before 5.2 most definitions and the exception events wrote one more
// integer, which is read and dropped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DefinitionTestSupport.h"
#include "common/Ref.h"
#include "common/WKArchive.h"
#include "event/WKFlowArrayEvent.h"
#include "event/WKFlowEvent.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"

using deftest::definitionText;
using deftest::fixture;

namespace {

struct Expected {
    const char* className;
    std::string definition;
};

// Reads one object after another and then the closing text, which proves that
// every record consumed exactly its own items.
template <class T>
std::vector<Ref<T>> readAll(const std::string& name, size_t count) {
    WKArchive ar(fixture(name), WKArchive::READ);
    std::vector<Ref<T>> objects;
    for (size_t i = 0; i < count; ++i) {
        Ref<T> object;
        ar >> object;
        objects.push_back(object);
    }
    EXPECT_TRUE(ar.verifyNextString("END")) << name;
    return objects;
}

}  // namespace

TEST(EventArchiveVersions, DefinitionsOfVersion5_1) {
    const std::vector<Expected> expected = {
        {"WKJobEventDef", "Exit(12:build,==,1 2)"},
        {"WKJobArrayEventDef", "Numdone(12:arr,>=,3)"},
        {"WKFlowEventDef", "EXIT(nightly)!=0 2"},
        {"WKFlowArrayEventDef", "NUMDONE(12:fa)>=3"},
        {"WKDynamicFlowEventDef", "DONE(sub)==0"},
        {"WKDynamicFlowArrayEventDef", "END(dfa)"},
        {"WKJobExceptionEventDef", "Overrun,12:load,30"},
        {"WKJobArrayExceptionEventDef", "CannotRun,12:arr"},
        {"WKFlowExceptionEventDef", "Overrun,12:sub,45"},
        {"WKFlowArrayExceptionEventDef", "Misschedule,fa"},
        {"WKDynamicFlowExceptionEventDef", "Underrun,dsub,15"},
        {"WKDynamicFlowArrayExceptionEventDef", "CannotRun,dfa"},
    };
    std::vector<Ref<WKEventDef>> defs = readAll<WKEventDef>("definitions-5.1.dat", expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_NE(defs[i], nullptr) << expected[i].className;
        EXPECT_STREQ(defs[i]->getRuntimeClass()->m_className, expected[i].className);
        EXPECT_EQ(definitionText(*defs[i]), expected[i].definition);
        EXPECT_EQ(defs[i]->WKEventDef::getInstanceId(), 0) << "5.1 stored no instance id";
    }
    EXPECT_EQ(defs[0]->getContext(), "ctx");
    EXPECT_EQ(defs[0]->getAttribute("Destination"), "d1");
    EXPECT_EQ(defs[0]->getGeneratorType(), "vyr");
}

TEST(EventArchiveVersions, EventsOfVersion5_1) {
    std::vector<Ref<WKEvent>> events = readAll<WKEvent>("events-5.1.dat", 8);
    for (const Ref<WKEvent>& event : events) {
        ASSERT_NE(event, nullptr);
        ASSERT_NE(event->getEventDef(), nullptr);
    }
    auto* job = dynamic_cast<WKJobEvent*>(events[0].get());
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->getExecHost(), "hostA");
    EXPECT_EQ(job->getJobId(), 101);
    EXPECT_EQ(job->getJobStatus(), 4);
    EXPECT_EQ(job->getExitStatus(), 1);
    EXPECT_EQ(job->getJobIndex(), 2);
    EXPECT_DOUBLE_EQ(job->getMemoryUsage(), 3.25);
    EXPECT_EQ(job->getRuntimeInfo(), "started");
    EXPECT_EQ(job->getProperty("Source"), "x");
    EXPECT_EQ(definitionText(*job->getEventDef()), "Start(12:build)");

    EXPECT_EQ(definitionText(*events[1]->getEventDef()), "End(12:arr)");
    auto* flow = dynamic_cast<WKFlowEvent*>(events[2].get());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->getInstanceId(), 12);
    EXPECT_EQ(flow->getFlowName(), "12:nightly");
    auto* flowArray = dynamic_cast<WKFlowArrayEvent*>(events[3].get());
    ASSERT_NE(flowArray, nullptr);
    EXPECT_EQ(definitionText(*flowArray->getEventDef()), "NUMEXIT(12:fa)>=3");

    const std::vector<Expected> exceptions = {
        {"WKJobExceptionEvent", "Overrun,12:load,30"},
        {"WKJobArrayExceptionEvent", "CannotRun,12:arr"},
        {"WKFlowExceptionEvent", "CannotRun,12:sub"},
        {"WKFlowArrayExceptionEvent", "Underrun,fa,10"},
    };
    for (size_t i = 0; i < exceptions.size(); ++i) {
        EXPECT_STREQ(events[4 + i]->getRuntimeClass()->m_className, exceptions[i].className);
        EXPECT_EQ(definitionText(*events[4 + i]->getEventDef()), exceptions[i].definition);
    }
}

TEST(EventArchiveVersions, RecordsOfVersion5_2HoldNoExtraInteger) {
    WKArchive ar(fixture("records-5.2.dat"), WKArchive::READ);
    Ref<WKEventDef> job, flowArray, exception;
    Ref<WKEvent> event;
    ar >> job >> flowArray >> exception >> event;
    EXPECT_TRUE(ar.verifyNextString("END"));
    ASSERT_NE(dynamic_cast<WKJobEventDef*>(job.get()), nullptr);
    EXPECT_EQ(job->getGeneratorType(), "local");
    ASSERT_NE(flowArray, nullptr);
    EXPECT_EQ(definitionText(*flowArray), "END(12:fa)");
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(definitionText(*exception), "CannotRun,12:arr");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(definitionText(*event->getEventDef()), "Misschedule,fa");
}
