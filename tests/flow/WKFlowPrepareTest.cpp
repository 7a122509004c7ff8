// Preparing a definition for submission, and the main road so far: a
// document text read, prepared for its caller and saved.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "batch/WKVYRJobEventGenerator.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFlowStorageBase.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKXMLStringSource.h"
#include "storage/WKFlowStorage.h"
#include "storage/WKFlowVersionStorage.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/flow/FlowTestSupport.h"
#include "support/flow/TestEventModel.h"

namespace {

using flowtest::Failure;
using flowtest::failureOf;

// Ends in a slash because the file name is appended directly.
const std::string kFixtures = WK_SOURCE_DIR "/tests/fixtures/flows/";

// The user name equals the name of the fixture's caller, so a refusal in a test comes from what
// that test varies and not from the job's account.
Ref<WKJob> job(const std::string& name, const std::string& type = "vyr") {
    Ref<WKJob> j(new WKJob(type));
    j->setName(name);
    j->setAttribute("UserName", "daemon");
    return j;
}

// A flow of the caller "daemon", whose jobs run as that account.
Ref<WKFlow> flowOf(const std::string& name = "daemon:f") {
    // The first job is named from the flow's own name, "daemon:f" giving "daemon:f:a". Preparation
    // refuses an item that is not named below the flow holding it, so both have to change
    // together.
    Ref<WKFlow> flow(new WKFlow(name));
    flow->addJob(job(name + ":a"));
    return flow;
}

// The mark is set by hand, so the tests that use it do not depend on the clock. The refusal
// reports this calendar as "once@daemon:0:0", with the user part moved from the end to just behind
// the calendar's name.
Ref<WKEventDef> expiredTrigger() {
    Ref<WKEventDef> trigger = testEvent("CalendarTime_v1", "once:0:0@daemon");
    trigger->setAttribute("Expired", "Yes");
    return trigger;
}

// Gives the tests a caller, a storage and known parameters. Teardown puts the test generators back
// after the base class has finished, because one test below replaces the "vyr" generator, and a
// later test would otherwise get the replacement.
class Prepare : public flowtest::StoredDefinitions {
  protected:
    void SetUp() override {
        // Host and port come back as the parameters of the refusal of local jobs, which is why
        // they need fixed values.
        WKCfgMgr::getCfgMgr()->setParam("QN_HOST", "hostA");
        WKCfgMgr::getCfgMgr()->setParam("QN_PORT", "6000");
        StoredDefinitions::SetUp();
    }
    void TearDown() override {
        StoredDefinitions::TearDown();
        registerTestGenerators();
    }

    // Tests pass its address to prepare. As a member it lives as long as the test body does.
    WKUser m_caller{"daemon", true, false};
};

// One row of the table below. The flow is given as a function so that each one is built only when
// its row runs. Code 0 means that preparation succeeded, and then the parameter list is empty too.
struct PrepareCase {
    const char* what;
    std::function<Ref<WKFlow>()> build;
    bool draft;
    int code;
    std::vector<std::string> parameters;
};

// Each row builds a flow, prepares it and compares the message code and its parameters in order.
// Most flows differ from the well formed one in a single point, so the expected code belongs to
// that point.
TEST_F(Prepare, ErrorsOfPreparation) {
    // Builds two job arrays, the second waiting on the first element by element. Only the number
    // of elements has to agree: [1-10] and [11-20] hold ten each and pass, while [1-10:2] holds 1,
    // 3, 5, 7 and 9, five in all, and gives 2068. A bound such as #{N} has no value yet, so that
    // size is not compared.
    auto arrays = [](const std::string& source, const std::string& dependent) {
        Ref<WKFlow> f = flowOf();
        f->addJobArray(job("daemon:f:src"), source);
        f->addJobArray(job("daemon:f:dst"), dependent,
                       {testEvent("jobarray", "ElementDone(daemon:f:src)")}, "And");
        return f;
    };
    const PrepareCase cases[] = {
        {"a well formed flow", [] { return flowOf(); }, false, 0, {}},
        {"an owner given by a variable reference",
         [] {
             // The reference is refused as it stands, before any account is looked at, so the
             // message has no parameters.
             Ref<WKFlow> f = flowOf();
             f->setAttribute("Owner", "#{OWNER}");
             return f;
         },
         false,
         2070,
         {}},
        {"an owner whose account the caller may not name",
         [] {
             // The parameters are the flow's name, the user part of that name and the owner. The
             // next row turns the last two round: "root:f" has the user part root, and with no
             // owner set the caller daemon stands as owner.
             Ref<WKFlow> f = flowOf();
             f->setAttribute("Owner", "root");
             return f;
         },
         false,
         2071,
         {"daemon:f", "daemon", "root"}},
        {"a name in another owner's part",
         [] { return flowOf("root:f"); },
         false,
         2071,
         {"root:f", "root", "daemon"}},
        {"element dependants of another size",
         [&] { return arrays("[1-10]", "[1-10:2]"); },
         false,
         2068,
         {"daemon:f:src", "daemon:f:dst"}},
        {"element dependants of the same size",
         [&] { return arrays("[1-10]", "[11-20]"); },
         false,
         0,
         {}},
        {"a size given by a variable", [&] { return arrays("[1-#{N}]", "[1-3]"); }, false, 0, {}},
        {"a plain job on the elements of a job array",
         [] {
             // A plain job has no elements to pair with those of the array. The parameter names
             // the array waited on, not the job that waits.
             Ref<WKFlow> f = flowOf();
             f->addJobArray(job("daemon:f:src"), "[1-4]");
             f->addJob(job("daemon:f:j"), {testEvent("jobarray", "ElementDone(daemon:f:src)")},
                       "And");
             return f;
         },
         false,
         2066,
         {"daemon:f:src"}},
        {"a link between job arrays of one size",
         [] {
             // A link hands the element dependency on to what waits behind it, so the two arrays
             // are compared across the link. [1-4] and [5-8] both have four elements and pass.
             Ref<WKFlow> f = flowOf();
             f->addJobArray(job("daemon:f:src"), "[1-4]");
             f->addJob(job("daemon:f:link", "link"),
                       {testEvent("jobarray", "ElementDone(daemon:f:src)")}, "And");
             f->addJobArray(job("daemon:f:dst"), "[5-8]",
                            {testEvent("link", "Done(daemon:f:link)")}, "And");
             return f;
         },
         false,
         0,
         {}},
        {"a link with a plain job behind it",
         [] {
             // The same mismatch as a plain job directly on the array, but reached through a link,
             // has a code of its own, 2067 instead of 2066. The parameter is still the array at
             // the far end and not the link.
             Ref<WKFlow> f = flowOf();
             f->addJobArray(job("daemon:f:src"), "[1-4]");
             f->addJob(job("daemon:f:link", "link"),
                       {testEvent("jobarray", "ElementDone(daemon:f:src)")}, "And");
             f->addJob(job("daemon:f:after"), {testEvent("link", "Done(daemon:f:link)")}, "And");
             return f;
         },
         false,
         2067,
         {"daemon:f:src"}},
        {"a link with a job array of another size behind it",
         [] {
             // Four elements against two. The message names the two arrays and leaves out the link
             // between them.
             Ref<WKFlow> f = flowOf();
             f->addJobArray(job("daemon:f:src"), "[1-4]");
             f->addJob(job("daemon:f:link", "link"),
                       {testEvent("jobarray", "ElementDone(daemon:f:src)")}, "And");
             f->addJobArray(job("daemon:f:dst"), "[1-2]",
                            {testEvent("link", "Done(daemon:f:link)")}, "And");
             return f;
         },
         false,
         2068,
         {"daemon:f:src", "daemon:f:dst"}},
        {"element dependencies on an item that is no job array",
         [] {
             // The item exists, as flowOf adds it, but it is a plain job. This shares code 2066
             // with the plain job waiting on an array, and here too the parameter is the item
             // waited on.
             Ref<WKFlow> f = flowOf();
             f->addJobArray(job("daemon:f:dst"), "[1-4]",
                            {testEvent("jobarray", "ElementDone(daemon:f:a)")}, "And");
             return f;
         },
         false,
         2066,
         {"daemon:f:a"}},
        {"element dependencies inside a sub-flow are checked there",
         [&] {
             Ref<WKFlow> f = flowOf();
             Ref<WKFlow> sub = arrays("[1-3]", "[1-2]");
             // The arrays were built with names below "daemon:f". The reset moves the items and
             // the events that refer to them below the new name, so "daemon:f:src" becomes
             // "daemon:f:sub:src", as the expected parameters show.
             sub->resetName("daemon:f:sub");
             f->addFlow(sub);
             return f;
         },
         false,
         2068,
         {"daemon:f:sub:src", "daemon:f:sub:dst"}},
        {"a flow name without an owner, whoever submits it",
         [] { return flowOf(":f"); },
         false,
         26640,
         {":f"}},
        {"a flow name without its own name",
         [] { return flowOf("daemon:"); },
         false,
         26641,
         {"daemon:"}},
        {"an item named below another flow",
         [] {
             // The parameters are the kind of item, its name and the flow that holds it.
             Ref<WKFlow> f = flowOf();
             f->addJob(job("daemon:g:b"));
             return f;
         },
         false,
         26642,
         {"job", "daemon:g:b", "daemon:f"}},
        {"an item of a sub-flow named below the flow around it",
         [] {
             Ref<WKFlow> f = flowOf();
             Ref<WKFlow> sub(new WKFlow("daemon:f:sub"));
             // This name would suit the outer flow, but the flow that directly holds the item is
             // the one that counts, so the last parameter is the sub-flow.
             sub->addJob(job("daemon:f:b"));
             f->addFlow(sub);
             return f;
         },
         false,
         26642,
         {"job", "daemon:f:b", "daemon:f:sub"}},
        {"an expired trigger",
         [] {
             // This flow and the next are built alike and differ only in the draft flag, which
             // shows that the flag alone decides whether expiry is checked.
             Ref<WKFlow> f = flowOf();
             f->setTriggeringEvents({expiredTrigger()}, "Or");
             return f;
         },
         false,
         2044,
         {"once@daemon:0:0", ""}},
        {"an expired trigger of a draft is not checked",
         [] {
             Ref<WKFlow> f = flowOf();
             f->setTriggeringEvents({expiredTrigger()}, "Or");
             return f;
         },
         true,
         0,
         {}},
    };
    for (const PrepareCase& c : cases) {
        Ref<WKFlow> flow = c.build();
        // Catching the refusal here lets the remaining rows run after one that fails.
        Failure f = failureOf([&] { flow->prepare(&m_caller, c.draft); });
        EXPECT_EQ(f.code, c.code) << c.what;
        EXPECT_EQ(f.parameters, c.parameters) << c.what;
    }
}

// A refused flow is not put back as it was. Preparation sets owner and user before it checks them,
// so after the refusal the object still carries the owner root and the user daemon.
TEST_F(Prepare, RefusalsAreLoggedAndLeaveWhatWasSet) {
    LogCapture log;
    Ref<WKFlow> variable = flowOf();
    variable->setAttribute("Owner", "#{OWNER}");
    EXPECT_EQ(failureOf([&] { variable->prepare(&m_caller, false); }).code, 2070);
    // The expected line is built from the message itself, so the test does not repeat the wording
    // of the catalogue.
    WKI18NMsg ownerText(26217, 3);
    ownerText << "#{OWNER}";
    EXPECT_TRUE(log.has(3, "WKFlow::prepare: " + ownerText.getText()));

    Ref<WKFlow> foreign = flowOf();
    foreign->setAttribute("Owner", "root");
    EXPECT_EQ(failureOf([&] { foreign->prepare(&m_caller, false); }).code, 2071);
    // The log line names the caller who was turned away, not the owner that was asked for.
    EXPECT_TRUE(log.has(8, "WKFlow::prepare: Access denied for daemon."));
    EXPECT_EQ(foreign->getOwner().getName(), "root");
    EXPECT_EQ(foreign->getUser().getName(), "daemon");
}

// Covers the parameter unset, "0" and a positive limit. Only "0" refuses. The local job sits in a
// sub-flow, so the check has to go down into nested flows to find it.
TEST_F(Prepare, LocalJobsAreRefusedOnlyWhileSwitchedOff) {
    // Every attempt gets a new flow, because prepare changes the one it is given.
    auto withLocalJob = [] {
        Ref<WKFlow> f = flowOf();
        Ref<WKFlow> sub = flowOf("daemon:f:sub");
        sub->addJob(job("daemon:f:sub:local", "local"));
        f->addFlow(sub);
        return f;
    };
    // Unset: local jobs run.
    Ref<WKFlow> unset = withLocalJob();
    EXPECT_EQ(failureOf([&] { unset->prepare(&m_caller, false); }).code, 0);
    WKCfgMgr::getCfgMgr()->setParam("QN_LOCAL_JOBS_LIMIT", "0");
    Ref<WKFlow> refused = withLocalJob();
    try {
        refused->prepare(&m_caller, false);
        // Reached only if prepare returns normally. Without this line a missing refusal would pass
        // unnoticed.
        ADD_FAILURE() << "a local job while they are switched off";
    } catch (const WKI18NMsg& e) {
        EXPECT_EQ(e.getCode(), 26358);
        EXPECT_EQ(e.getParameters(), (std::vector<std::string>{"hostA", "6000"}));
    }
    WKCfgMgr::getCfgMgr()->setParam("QN_LOCAL_JOBS_LIMIT", "2");
    Ref<WKFlow> limited = withLocalJob();
    EXPECT_EQ(failureOf([&] { limited->prepare(&m_caller, false); }).code, 0);
}

// Both kinds get a submission time, but only the version gets a release time, and the two times
// are then equal. A draft's release time stays 0.
TEST_F(Prepare, ADraftIsNeitherEffectiveNorReleasedAndAVersionIsBoth) {
    Ref<WKFlow> draft = flowOf();
    draft->prepare(&m_caller, true);
    EXPECT_TRUE(draft->isDraft());
    EXPECT_FALSE(draft->isEffective());
    EXPECT_EQ(draft->getReleaseTime(), 0);
    EXPECT_EQ(draft->getState(), 0);
    EXPECT_FALSE(draft->getAttribute("SubmissionTime").empty());

    Ref<WKFlow> version = flowOf();
    // A state other than 0 is set first, so that the 0 found afterwards proves that prepare resets
    // it.
    version->setState(1);
    version->prepare(&m_caller, false);
    EXPECT_FALSE(version->isDraft());
    EXPECT_TRUE(version->isEffective());
    EXPECT_EQ(version->getState(), 0);
    EXPECT_EQ(std::to_string(version->getReleaseTime()), version->getAttribute("SubmissionTime"));
    EXPECT_EQ(version->getOwner().getName(), "daemon");
}

// The user part "DT_BS_daemon" becomes "daemon" in the flow's name, in its jobs' names and in the
// events between them. If the event were left out, job b would wait on "DT_BS_daemon:f:a", a name
// that no item has any longer.
TEST_F(Prepare, ANonCanonicalUserPartIsRenamedBeforeTheOtherChecks) {
    Ref<WKFlow> flow = flowOf("DT_BS_daemon:f");
    flow->addJob(job("DT_BS_daemon:f:b"), {testEvent("vyr", "Done(DT_BS_daemon:f:a)")}, "And");
    flow->prepare(&m_caller, false);
    EXPECT_EQ(flow->getName(), "daemon:f");
    std::list<std::string> names;
    flow->getJobNames(names);
    EXPECT_EQ(names, (std::list<std::string>{"daemon:f:a", "daemon:f:b"}));
    Ref<WKJob> b;
    WKEventsDefListType events;
    // This form of getJob also fills in the events the job waits on. There is exactly one, so the
    // front is the one to look at.
    flow->getJob("daemon:f:b", b, events);
    EXPECT_EQ(events.m_eventDefs.front()->getItemName(), "daemon:f:a");
}

// Reads the whole file at once. A file that cannot be opened gives an empty text and no error
// here, so the failure shows up in the test that uses the text.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(Prepare, ADocumentReadPreparedAndSavedIsStoredWithEverythingItNeedsToRun) {
    const std::string text = fileText(kFixtures + "nightly-etl.xml");
    // The source is given a pointer to the text, so the text is a named variable that outlives it.
    WKXMLStringSource source(&text);
    Ref<WKFlow> flow;
    source.CreateFlow("submit", flow);
    ASSERT_NE(flow, nullptr);
    flow->setState(1);
    flow->prepare(&m_caller, false);
    flow->save(false);
    // The qualified call gives the tag under which this stored version is found. The flow's own
    // getName gives the definition's name, as the test above shows with "daemon:f".
    const std::string tag = flow->ObservableReferable::getName();
    EXPECT_EQ(tag, "daemon:nightly%%%%%0");

    Ref<WKFlow> stored;
    // From here on the checks are made on what the storage returns for the tag, not on the flow
    // that was prepared.
    WKFlowStorageBase::getFlowStorage()->getFlow(tag, stored);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getOwner().getName(), "daemon");
    EXPECT_EQ(stored->getUser().getName(), "daemon");
    // Released and effective are separate. This version is effective and has a release time, yet
    // it does not count as released.
    EXPECT_FALSE(stored->isReleased());
    EXPECT_TRUE(stored->isEffective());
    EXPECT_EQ(stored->getFlowVersion().getVersion(), "1.0");
    // The cache is asked by the definition's name without the suffix of the tag, and answers with
    // the version now in effect.
    EXPECT_EQ(
        WKFlowPtrCacheManager::getFlowPtrCacheManager()->getEffectiveFlowVer("daemon:nightly"),
        "1.0");
    const std::string submitted = stored->getAttribute("SubmissionTime");
    EXPECT_FALSE(submitted.empty());
    EXPECT_EQ(std::to_string(stored->getReleaseTime()), submitted);
    std::string combination;
    const WKEventDefList& triggers = stored->getTriggeringEvents(combination);
    ASSERT_EQ(triggers.size(), 1u);
    // The trigger carries the same submission time as the flow, not a later reading of the clock.
    EXPECT_EQ(triggers.front()->getAttribute("SubmissionTime"), submitted);
    // The last job lies inside the sub-flow "report" and still has the tag of the outermost flow,
    // as has the sub-flow itself below.
    for (const char* name : {"daemon:nightly:stage", "daemon:nightly:load",
                             "daemon:nightly:approve", "daemon:nightly:report:cleanup"}) {
        Ref<WKJob> j;
        ASSERT_TRUE(stored->getJob(name, j)) << name;
        EXPECT_EQ(j->getFlowTag(), tag) << name;
    }
    EXPECT_EQ(
        stored->getSubFlowOrFlowArray("daemon:nightly:report")->ObservableReferable::getName(),
        tag);
}

TEST_F(Prepare, TwoBatchJobsDependingOnEachOtherWithTheRealBatchGenerator) {
    // Replaces the test generator for "vyr", so the event text below is read by the real one. The
    // fixture's teardown undoes this.
    WKEventGeneratorBase::registerEventGenerator(
        "vyr", Ref<WKEventGeneratorBase>(new WKVYRJobEventGenerator()));
    // The jobs are defined next to the flow and drawn in by ImplementRefer, while MainEntry names
    // the flow to build. Only the second job has an event, so it waits on the first.
    const std::string text =
        "<?xml version=\"1.0\"?>"
        "<TaskweaveReq MainEntry=\"daemon:pair\">"
        "<JobDef ExecutionType=\"vyr\" Name=\"daemon:pair:first\">"
        "<UserName Value=\"daemon\"/><Command Value=\"/bin/true\"/></JobDef>"
        "<JobDef ExecutionType=\"vyr\" Name=\"daemon:pair:second\">"
        "<UserName Value=\"daemon\"/><Command Value=\"/bin/true\"/></JobDef>"
        "<TaskweaveDef Name=\"daemon:pair\">"
        "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"daemon:pair:first\"/>"
        "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"daemon:pair:second\">"
        "<Events CombinationType=\"And\">"
        "<Event GeneratorType=\"vyr\">Done(daemon:pair:first)</Event></Events>"
        "</ActivityDef></TaskweaveDef></TaskweaveReq>";
    WKXMLStringSource source(&text);
    Ref<WKFlow> flow;
    source.CreateFlow("submit", flow);
    ASSERT_NE(flow, nullptr);
    flow->prepare(&m_caller, false);
    Ref<WKJob> second;
    WKEventsDefListType events;
    flow->getJob("daemon:pair:second", second, events);
    ASSERT_EQ(events.m_eventDefs.size(), 1u);
    EXPECT_EQ(events.m_eventDefs.front()->getGeneratorType(), "vyr");
    EXPECT_EQ(events.m_eventDefs.front()->getItemName(), "daemon:pair:first");
    std::list<DependedItemValueType> dependants;
    // The same dependency seen from the other end: asked about the first job, the flow names the
    // second as the one waiting on it.
    ASSERT_TRUE(flow->getDependedItems("daemon:pair:first", dependants));
    EXPECT_EQ(dependants.front().first, "daemon:pair:second");
}

}  // namespace
