/*
 * Runs the start-up step that creates event generators, then checks that the one found as "vyr" is
 * also found under three more names and can parse, register and unregister a Done event.
 */
#include "batch/WKVYRJobEventGenerator.h"

#include <gtest/gtest.h>

#include <string>

#include "BatchTestSupport.h"
#include "WKRegistration.h"
#include "daemon/WKStartupSlots.h"
#include "flow/WKEventGeneratorBase.h"

using batchtest::WorkDir;

// The lookups go through static state, so registration and the start-up slot come first and the
// clean-up last. A lookup that yields null fails the cast assertion, which ends the test before
// the generator is dereferenced.
TEST(WKVYRJobEventGenerator, StandsUnderTheBatchNamesFromStartUp) {
    WorkDir work;
    registerComponents();
    WKStartupSlots::run(WKStartupSlots::CREATE_EVENT_GENERATORS);
    Ref<WKEventGeneratorBase> batch = WKEventGeneratorBase::getEventGenerator("vyr");
    ASSERT_NE(dynamic_cast<WKVYRJobEventGenerator*>(batch.get()), nullptr);
    EXPECT_EQ(batch->getClassName(), "WKVYRJobEventGenerator");
    for (const char* name : {"kymos", "script", "submissionForm"}) {
        EXPECT_EQ(WKEventGeneratorBase::getEventGenerator(name), batch) << name;
    }
    // A flow reader asks it for the dependencies of batch jobs.
    Ref<WKEventDef> done = batch->parseEvent("Done(f1:j1)");
    // The text "Done(f1:j1)" names no generator; the event is expected to carry the lookup name
    // "vyr", not the class name or one of the other three.
    EXPECT_EQ(done->getGeneratorType(), "vyr");
    batch->registerEvent(done);
    batch->unregisterEvent(done);
    WKEventGeneratorBase::cleanupAll();
    WKStartupSlots::clear();
}
