#include "batch/WKJobEventGenerator.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "BatchTestSupport.h"
#include "batchlib/events/jobStatus.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKPeriodicManager.h"
#include "common/WKUtils.h"
#include "event/WKEventService.h"
#include "flow/WKEventFilter.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "manager/WKFlowManager.h"
#include "support/LogCapture.h"

using batchtest::definitionOf;
using batchtest::exitDef;
using batchtest::jobDef;
using batchtest::TestJobGenerator;
using batchtest::WorkDir;
using Events = std::list<Ref<WKEvent>>;

namespace {

// The code and severity of the WKCommonException the call throws; 0 and 0
// when it throws none.
template <class Call>
std::pair<int, int> thrown(Call call) {
    try {
        call();
    } catch (const WKCommonException& e) {
        return {e.getCode(), e.getSeverity()};
    }
    return {0, 0};
}

jobStatusRec statusRecord(int jobId, int status, int rawExit, int index = 0) {
    jobStatusRec record{};
    record.jobId = jobId;
    record.jStatus = status;
    record.exitStatus = rawExit;
    record.idx = index;
    record.cpuTime = 1.5F;
    return record;
}

class RefusingFilter final : public WKEventFilter {
  public:
    bool passedFilter(const Ref<WKEvent>&) override { return false; }
};

// A flow instance storage that holds no instance.
class EmptyInstanceStorage final : public WKFlowInstanceStorageBase {
  public:
    bool addFlowInstance(const Ref<WKFlowInstance>&) override { return false; }
    bool updateFlowInstance(const Ref<WKFlowInstance>&) override { return false; }
    bool removeFlowInstance(int) override { return false; }
    void getFlowInstance(int, Ref<WKFlowInstance>& instance) override {
        instance = Ref<WKFlowInstance>();
    }
    void getAllInstanceIds(std::vector<int>&) override {}
    void getAllActiveInstanceIds(std::vector<int>&) override {}
    void getAllFinishedInstanceIds(std::vector<int>&) override {}
};

class JobEventGenerator : public ::testing::Test {
  protected:
    LogCapture m_log;
    WorkDir m_work;
};

}  // namespace

TEST_F(JobEventGenerator, ParsesJobEventTexts) {
    TestJobGenerator generator;
    struct Accepted {
        std::string text;
        int type;
        std::string job, op, values;
    };
    const std::vector<Accepted> accepted = {
        {"Done(f1:j1)", WKJobEventDef::Done, "f1:j1", "", ""},
        {"exit( j1 , != , 0 )", WKJobEventDef::Exit, "j1", "!=", "0"},
        {"fail(j1)", WKJobEventDef::Fail, "j1", "", ""},
        {"Exit(j1,==,1 2 3)", WKJobEventDef::Exit, "j1", "==", "1 2 3"},
        {"Exit(j1,==,-1 +2)", WKJobEventDef::Exit, "j1", "==", "-1 +2"},
    };
    for (const Accepted& c : accepted) {
        Ref<WKEventDef> parsed = generator.parseEvent(c.text);
        auto* def = dynamic_cast<WKJobEventDef*>(parsed.get());
        ASSERT_NE(def, nullptr) << c.text;
        EXPECT_EQ(def->getEventType(), c.type) << c.text;
        EXPECT_EQ(def->getItemName(), c.job) << c.text;
        EXPECT_EQ(def->getExitCodeOperator(), c.op) << c.text;
        EXPECT_EQ(def->getExitCodeValue(), c.values) << c.text;
        EXPECT_EQ(def->getGeneratorType(), "vyr") << c.text;
    }
    std::string longest = "Exit(j1,==,";
    std::string tooLong = longest;
    for (int i = 0; i < WKJobEventDef::kMaxExitValues; ++i) {
        longest += std::to_string(i) + " ";
        tooLong += std::to_string(i) + " ";
    }
    longest += ")";
    tooLong += "7)";
    EXPECT_NE(generator.parseEvent(longest), nullptr);
    const std::vector<std::string> refused = {
        " Done(j1)",                // a blank before the type word
        "Exit(j1)",                 // Exit needs a condition
        "Done(j1,==,0)",            // only Exit has one
        "Exit(j1,>,1 2)",           // one value for an ordering operator
        "Exit(j1,=,1)",             // no operator
        "Exit(j1,==,)",             // no value
        "Exit(j1,==,1x)",           // not a number
        "Exit(j1,==,2 - 3)",        // a sign alone
        "Exit(j1,==,99999999999)",  // beyond int
        tooLong,                    // more values than a definition may list
        "",
        "Done j1",
    };
    for (const std::string& text : refused) {
        EXPECT_EQ(thrown([&] { generator.parseEvent(text); }), std::make_pair(18, 3)) << text;
    }
    EXPECT_TRUE(m_log.has(10, "WKJobEventGenerator::parseEvent: operator syntax error"));
    EXPECT_TRUE(m_log.has(10, "WKJobEventGenerator::parseEvent: comparison syntax error"));
}

TEST_F(JobEventGenerator, TakesOnlyItsOwnDefinitions) {
    TestJobGenerator generator;
    for (const char* other : {"oracle", "kymos", "vyr"}) {
        generator.registerEvent(jobDef("1:" + std::string(other), WKJobEventDef::Done, other));
        EXPECT_TRUE(generator.isJobRegistered("1:" + std::string(other))) << other;
    }
    Ref<WKEventDef> local = jobDef("1:l", WKJobEventDef::Done, "local");
    EXPECT_EQ(thrown([&] { generator.registerEvent(local); }), std::make_pair(20, 3));
    EXPECT_EQ(thrown([&] { generator.unregisterEvent(local); }), std::make_pair(20, 8));
    EXPECT_FALSE(generator.isJobRegistered("1:l"));
    try {
        generator.registerEvent(local);
    } catch (const WKCommonException& e) {
        EXPECT_NE(e.getText().find("local"), std::string::npos) << e.getText();
        EXPECT_NE(e.getText().find("vyr"), std::string::npos) << e.getText();
    }
    // An execution-monitor generator takes its own type, and not the batch's.
    TestJobGenerator otherBatch("otherbatch");
    otherBatch.registerEvent(jobDef("2:o", WKJobEventDef::Done, "otherbatch"));
    EXPECT_EQ(thrown([&] { otherBatch.registerEvent(jobDef("2:v", WKJobEventDef::Done)); }),
              std::make_pair(20, 3));
}

TEST_F(JobEventGenerator, CountsRegistrationsByItemName) {
    TestJobGenerator generator;
    Ref<WKEventDef> done = jobDef("7:u:f:j", WKJobEventDef::Done);
    generator.registerEvent(done);
    generator.registerEvent(done);
    EXPECT_EQ(generator.getRegistrationCount("7:u:f:j"), 2);

    // A definition not registered under a known name changes nothing.
    generator.unregisterEvent(jobDef("7:u:f:j", WKJobEventDef::Start));
    EXPECT_EQ(generator.getRegistrationCount("7:u:f:j"), 2);

    generator.unregisterEvent(jobDef("7:u:f:j", WKJobEventDef::Done));
    EXPECT_EQ(generator.getRegistrationCount("7:u:f:j"), 1);
    EXPECT_TRUE(generator.isJobRegistered("7:u:f:j"));
    EXPECT_TRUE(generator.removed.empty());

    generator.unregisterEvent(done);
    EXPECT_EQ(generator.getRegistrationCount("7:u:f:j"), 0);
    EXPECT_FALSE(generator.isJobRegistered("7:u:f:j"));
    EXPECT_EQ(generator.removed, std::vector<std::string>{"7:u:f:j"});

    EXPECT_EQ(thrown([&] { generator.unregisterEvent(done); }), std::make_pair(21, 8));
}

TEST_F(JobEventGenerator, FindsJobsWithAndWithoutTheirInstancePrefix) {
    TestJobGenerator generator;
    generator.registerEvent(jobDef("7:u:f:j", WKJobEventDef::Done));
    generator.registerEvent(jobDef("u:f:p", WKJobEventDef::Done));
    EXPECT_TRUE(generator.isJobRegistered("7:u:f:j"));
    EXPECT_FALSE(generator.isJobRegistered("8:u:f:j"));
    EXPECT_TRUE(generator.isJobRegistered("9:u:f:p"));
    EXPECT_TRUE(generator.isJobRegistered("u:f:p"));
    EXPECT_FALSE(generator.isJobRegistered("9:u:f:q"));
}

TEST_F(JobEventGenerator, ExitConditionsGiveTheirEvents) {
    struct Case {
        const char* what;
        std::vector<Ref<WKJobEventDef>> registered;
        int rawExit;
        int mode;
        std::vector<int> exitStatuses;  // of the events, in order
    };
    const int exited = WKJobEventGenerator::kExitMode;
    const int done = WKJobEventGenerator::kDoneMode;
    const int failOnly = WKJobEventGenerator::kFailMode;
    const std::vector<Case> cases = {
        {"== 2 on 0x0200", {exitDef("7:u:f:j", "==", "2")}, 0x0200, exited, {2}},
        {"!= 2 on 0x0200", {exitDef("7:u:f:j", "!=", "2")}, 0x0200, exited, {}},
        {"list", {exitDef("7:u:f:j", "==", "1 2 3")}, 0x0300, exited, {3}},
        {"signalled", {exitDef("7:u:f:j", "==", "137")}, 0x0009, exited, {137}},
        {"done with 0", {exitDef("7:u:f:j", "==", "0")}, 0x0000, done, {-1}},
        {"Done never", {jobDef("7:u:f:j", WKJobEventDef::Done)}, 0x0000, exited, {}},
        {"Fail any", {jobDef("7:u:f:j", WKJobEventDef::Fail)}, 0x0400, exited, {4}},
        {"Fail not when done", {jobDef("7:u:f:j", WKJobEventDef::Fail)}, 0x0400, done, {}},
        {"Fail only",
         {exitDef("7:u:f:j", "==", "4"), jobDef("7:u:f:j", WKJobEventDef::Fail)},
         0x0400,
         failOnly,
         {4}},
        {"short name too",
         {exitDef("7:u:f:j", ">", "0"), exitDef("u:f:j", ">=", "1")},
         0x0100,
         exited,
         {1, 1}},
    };
    for (const Case& c : cases) {
        TestJobGenerator generator;
        for (const Ref<WKJobEventDef>& def : c.registered) {
            generator.registerEvent(Ref<WKEventDef>(def));
        }
        Events events;
        EXPECT_TRUE(generator.checkExitCondition("7:u:f:j", statusRecord(41, 32, c.rawExit, 3),
                                                 events, c.mode))
            << c.what;
        ASSERT_EQ(events.size(), c.exitStatuses.size()) << c.what;
        auto expected = c.exitStatuses.begin();
        for (const Ref<WKEvent>& event : events) {
            auto* job = dynamic_cast<WKJobEvent*>(event.get());
            ASSERT_NE(job, nullptr) << c.what;
            EXPECT_EQ(job->getExitStatus(), *expected++) << c.what;
            EXPECT_EQ(job->getJobId(), 41) << c.what;
            EXPECT_EQ(job->getJobStatus(), 32) << c.what;
            EXPECT_EQ(job->getJobIndex(), 3) << c.what;
            EXPECT_DOUBLE_EQ(job->getCpuTime(), 1.5) << c.what;
            EXPECT_EQ(event->getProperty("Source"), "7:u:f:j") << c.what;
            EXPECT_EQ(event->getEventDef()->getAttribute("Source"), "7:u:f:j") << c.what;
        }
    }
}

TEST_F(JobEventGenerator, ExitConditionsOfNobodyOrRefusedGiveNothing) {
    TestJobGenerator generator;
    generator.registerEvent(exitDef("7:u:f:j", "==", "2"));
    generator.registerEvent(exitDef("7:u:f:j", "==", "2 3"));
    Events events;
    EXPECT_FALSE(generator.checkExitCondition("8:u:f:j", statusRecord(1, 32, 0x0200), events, 0));
    EXPECT_TRUE(events.empty());

    RefusingFilter refusing;
    generator.addEventFilter(&refusing);
    EXPECT_FALSE(generator.checkExitCondition("7:u:f:j", statusRecord(1, 32, 0x0200), events, 0));
    EXPECT_TRUE(events.empty());
}

TEST_F(JobEventGenerator, ExitCodesOfWaitStatuses) {
    TestJobGenerator generator;
    const std::vector<std::pair<int, int>> statuses = {{0x0100, 1},  {0x0009, 137}, {0x007f, 0},
                                                       {0x0000, 0},  {0xff00, 255}, {0x0089, 137},
                                                       {0x000f, 143}};
    for (const auto& s : statuses) {
        EXPECT_EQ(generator.getExitCode(s.first), s.second) << s.first;
    }
}

TEST_F(JobEventGenerator, CopiesAJobEventToTheDefinitionsOfItsShortName) {
    TestJobGenerator generator;
    generator.registerEvent(jobDef("u:f:j", WKJobEventDef::Done), false, 0);
    generator.registerEvent(jobDef("u:f:j", WKJobEventDef::Start), false, 0);
    generator.registerEvent(exitDef("u:f:j", "==", "3"), false, 0);
    generator.registerEvent(exitDef("u:f:j", "==", "3 4"), false, 0);

    Ref<WKEvent> incoming =
        new WKJobEvent("4:u:f:j", WKJobEventDef::Done, 17, 64, 0, 0, 1.0, 0.0, 0.0);
    incoming->setTime(WKDateTime(1000000000));
    Events events{incoming};
    generator.checkProxyEvent(events, incoming);
    ASSERT_EQ(events.size(), 2u);
    const Ref<WKEvent>& copy = events.back();
    EXPECT_EQ(definitionOf(copy).getEventType(), WKJobEventDef::Done);
    EXPECT_EQ(copy->getEventDef()->getItemName(), "u:f:j");
    EXPECT_EQ(copy->getTime().getTime(), 1000000000);
    EXPECT_EQ(copy->getProperty("Source"), "4:u:f:j");
    EXPECT_EQ(dynamic_cast<WKJobEvent&>(*copy).getJobId(), 0);

    // An Exit event is copied only to definitions of exactly its condition.
    Ref<WKEvent> exited =
        new WKJobEvent(Ref<WKEventDef>(exitDef("4:u:f:j", "==", "3")), 17, 32, 3, 0, 0.0, 0.0, 0.0);
    Events exits{exited};
    generator.checkProxyEvent(exits, exited);
    ASSERT_EQ(exits.size(), 2u);
    EXPECT_EQ(definitionOf(exits.back()).getExitCodeValue(), "3");

    // Nobody waits under the short name of another job: nothing is added.
    Events none;
    generator.checkProxyEvent(none, Ref<WKEvent>(new WKJobEvent("4:u:f:k", 0)));
    EXPECT_TRUE(none.empty());
}

TEST_F(JobEventGenerator, FindsTheJobInstanceOfAJobName) {
    TestJobGenerator generator;
    // The flow manager subscribes to flow events and registers its periodic
    // pass when it is made.
    WKEventService::init();
    WKPeriodicManager::init();
    WKFlowManager::init();
    WKFlowInstanceStorageBase::registerFlowInstanceStorage(new EmptyInstanceStorage());
    Ref<WKFlow> flow = new WKFlow("u:f");
    Ref<WKJob> definition = new WKJob("vyr");
    definition->setName("u:f:j");
    flow->addJob(definition);
    Ref<WKFlowInstance> instance = new WKFlowInstance(flow);
    instance->setId(12);
    instance->setName("12:u:f");
    Ref<WKJobInstance> job = new WKJobInstance(definition, "12:u:f:j");
    instance->getJobMap()["u:f:j"] = std::make_unique<WKJobInstanceInfo>(job, nullptr, "And");
    ASSERT_TRUE(WKFlowManager::getTaskweaveManager()->addToList(12, instance));

    EXPECT_EQ(generator.getJobInstanceInfo("12:u:f:j"), job);
    EXPECT_EQ(generator.getJobInstanceInfo("12:u:f:k"), nullptr);
    EXPECT_EQ(m_log.count("The job 12:u:f:k was not found in flow instance 12"), 1);
    // No digits before the first colon: flow instance 0, which nobody has.
    EXPECT_EQ(generator.getJobInstanceInfo("u:f:j"), nullptr);
    EXPECT_EQ(m_log.count("0: the flow instance or flow definition could not be found"), 1);

    WKFlowInstanceStorageBase::cleanup();
    WKFlowManager::cleanup();
    WKPeriodicManager::destroy();
    WKEventService::cleanup();
}

TEST_F(JobEventGenerator, HandsTheVariableFilesOfAJobToTheVariableManager) {
    TestJobGenerator generator;
    WKVariableMgr::init();
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    std::string dir = variables->getVarCommDir();
    EXPECT_EQ(dir, m_work.file("var_comm"));

    struct Case {
        std::string job;
        int index;
        std::string flowScope, parentScope;
    };
    const std::vector<Case> cases = {
        {"12:alice:f1:sub:j2", 0, "12:alice:f1:sub", "12:alice:f1"},
        {"13:alice:f1:j2", 0, "13:alice:f1", "13:alice:f1"},
        {"14:alice:f1:j3", 5, "14:alice:f1", "14:alice:f1"},
    };
    for (const Case& c : cases) {
        std::string element = c.index == 0 ? "" : "[" + std::to_string(c.index) + "]";
        std::string flowFile = WKUtils::getVariableFilePath(c.job, dir, 0) + element;
        std::string globalFile = WKUtils::getVariableFilePath(c.job, dir, 1) + element;
        std::string parentFile = WKUtils::getVariableFilePath(c.job, dir, 2) + element;
        writeFile(flowFile, "# results\nCOUNT=12\n\"STATE=done;SIZE=3\"\n");
        writeFile(globalFile, "G" + std::to_string(c.index) + "=on\n");
        writeFile(parentFile, "UP=1\n");
        generator.processVarFile(c.job, c.index);

        WKVariableMgr::VariableMap flow = variables->getVariableValues(c.flowScope);
        EXPECT_EQ(flow["COUNT"], "12") << c.job;
        EXPECT_EQ(flow["STATE"], "done") << c.job;
        EXPECT_EQ(flow["SIZE"], "3") << c.job;
        EXPECT_EQ(variables->getVariableValues("")["G" + std::to_string(c.index)], "on") << c.job;
        EXPECT_EQ(variables->getVariableValues(c.parentScope)["UP"], "1") << c.job;
        for (const std::string& file : {flowFile, globalFile, parentFile}) {
            EXPECT_FALSE(WKFile::isRegularFile(file)) << file;
        }
    }
    WKVariableMgr::cleanup();
}

TEST_F(JobEventGenerator, NeedsAWorkDirectory) {
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", "");
    EXPECT_EQ(thrown([] { TestJobGenerator generator; }), std::make_pair(3, 3));
    EXPECT_EQ(m_log.count("QN_WORK_DIR is not configured."), 1);
}
