// The job array and flow event generators, with the exception generators
// they ask, as the daemon's start-up creates, recovers and starts them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WKRegistration.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "daemon/WKStartupSlots.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKJobArrayEventGenerator.h"
#include "exception/WKFlowExceptionEventGenerator.h"
#include "exception/WKJobArrayExceptionEventGenerator.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKJobDepConstants.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

TEST(DependencyGenerators, StandUnderTheirNamesFromStartUpAndKeepTheirProxies) {
    LogCapture log;
    TempDir work;
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", work.path());
    registerComponents();
    WKStartupSlots::run(WKStartupSlots::CREATE_EVENT_GENERATORS);
    Ref<WKEventGeneratorBase> flow = WKEventGeneratorBase::getEventGenerator("flow");
    Ref<WKEventGeneratorBase> jobArray = WKEventGeneratorBase::getEventGenerator("jobarray");
    ASSERT_NE(dynamic_cast<WKFlowEventGenerator*>(flow.get()), nullptr);
    ASSERT_NE(dynamic_cast<WKJobArrayEventGenerator*>(jobArray.get()), nullptr);
    auto* flowExcept = dynamic_cast<WKFlowExceptionEventGenerator*>(
        WKEventGeneratorBase::getEventGenerator("flow_except").get());
    auto* arrayExcept = dynamic_cast<WKJobArrayExceptionEventGenerator*>(
        WKEventGeneratorBase::getEventGenerator("jobarray_except").get());
    ASSERT_NE(flowExcept, nullptr);
    ASSERT_NE(arrayExcept, nullptr);

    // An END of an unwatched instance passes; both exception generators
    // read their texts, and refuse a bad one.
    Ref<WKEvent> end = new WKFlowEvent("12:nightly", WKJobDepConstants::END, 12);
    EXPECT_TRUE(flowExcept->passedFilter(end));
    EXPECT_TRUE(arrayExcept->passedFilter(end));
    EXPECT_TRUE(flow->passedFilters(end));
    EXPECT_EQ(flowExcept->parseEvent("Overrun,12:nightly,30")->getGeneratorType(), "flow_except");
    EXPECT_EQ(arrayExcept->parseEvent("Overrun,12:nightly,30")->getGeneratorType(),
              "jobarray_except");
    for (WKEventGeneratorBase* generator :
         std::vector<WKEventGeneratorBase*>{flowExcept, arrayExcept}) {
        try {
            generator->parseEvent("Overrun,12:nightly");
            ADD_FAILURE() << generator->getClassName();
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), 18);
        }
    }

    // Recovered and started with the others: proxies now go to their files.
    WKEventGeneratorBase::recoverAll();
    EXPECT_TRUE(log.has(6,
                        "WKEventGeneratorBase::recoverAll(): Recovered event generator "
                        "<WKFlowEventGenerator>."));
    WKEventGeneratorBase::startupAll();
    struct Case {
        Ref<WKEventGeneratorBase> generator;
        const char* text;
        const char* folder;
    };
    for (const Case& c :
         std::vector<Case>{{flow, "DONE(nightly)", "flow"}, {jobArray, "Done(A)", "job_array"}}) {
        Ref<WKEventDef> proxy = c.generator->parseEvent(c.text);
        proxy->setAttribute("IsProxy", "Yes");
        c.generator->registerProxyEvent(proxy);
        EXPECT_EQ(entryNames(work.file(std::string("proxy_storage/") + c.folder)),
                  (std::vector<std::string>{"1.dat", "lastevent.dat"}))
            << c.folder;
    }
    flow = nullptr;
    jobArray = nullptr;
    WKEventGeneratorBase::cleanupAll();
    WKStartupSlots::clear();
}
