// Job array index lists in the controller: ranges written back from
// indexes, indexes tested against a list, variables in a list, the elements
// a user names, a job array whose elements cannot follow another array's
// element by element, and the exited elements of a rerun at a start after a
// stop.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKExceptionEventDefBase.h"
#include "event/WKExceptionType.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKJobArrayEventDef.h"
#include "event/WKJobArrayEventGenerator.h"
#include "event/WKJobArrayExceptionEvent.h"
#include "exception/WKJobArrayExceptionEventGenerator.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "security/WKUser.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/ControllerTestSupport.h"

using insttest::makeJob;
using insttest::thrownCode;
using Texts = std::vector<std::string>;

namespace {

// The item names and exception types of the job array exception events.
class ExceptionRecorder final : public WKSubscriber {
  public:
    // Declared here and defined below the class, because its entries need a router that refers to
    // onEvent.
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "ExceptionRecorder"; }
    // Turns an event into a text such as "12:f:B/" followed by the exception type. The events come
    // in on the delivery side while the test reads from its own thread, hence the lock here and in
    // received().
    void onEvent(WKJobArrayExceptionEvent* event) {
        auto* definition = dynamic_cast<WKExceptionEventDefBase*>(event->getEventDef().get());
        std::lock_guard<std::mutex> lock(m_lock);
        m_received.push_back(definition->getItemName() + "/" +
                             std::to_string(definition->getExceptionType()));
    }
    // Returns a copy made under the lock, so the caller can compare it while further events may
    // still arrive.
    Texts received() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_received;
    }

  private:
    mutable std::mutex m_lock;
    Texts m_received;
};

// Ties the event class to the member function; the entry below connects it to the runtime class of
// the event.
WKEventRouter<ExceptionRecorder, WKJobArrayExceptionEvent> g_router(&ExceptionRecorder::onEvent);
// The pair of null pointers marks the end of the entries and has to stay last.
const WKEventRoutingEntry g_entries[] = {{&WKJobArrayExceptionEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};
// Refers to the table of the base class as well as to the recorder's own entries.
const WKEventRoutingTable ExceptionRecorder::routingTable = {&WKSubscriber::routingTable,
                                                             g_entries};

// Joins the lists with a blank after each one, the last included, which is why the expected texts
// end in a blank and an empty result is an empty text.
std::string texts(const std::list<std::string>& lists) {
    std::string text;
    for (const std::string& list : lists) {
        text += list + " ";
    }
    return text;
}

class JobArrays : public ctltest::ControllerTest {
  protected:
    // Registers the generators for job array, job array exception and flow events, then makes one
    // running flow "12:f" that is its own main instance. Tests call its controller directly and
    // take the lock themselves where needed.
    JobArrays() {
        WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("jobarray_except",
                                                     new WKJobArrayExceptionEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("flow", new WKFlowEventGenerator());
        m_top = instance("12:f");
        m_top->setState(WKFlowState::Running);
        m_top->setMainFlowInstance(m_top.get());
        m_controller = m_top->getController();
    }

    // A job array of the flow with its record; it follows the arrays named
    // element by element.
    WKJobArrayInstanceInfo* addArray(const std::string& key, const std::string& indexList,
                                     const std::vector<std::string>& follows = {}) {
        Ref<WKJob> job = makeJob("vyr", key, {{"UserName", "alice"}});
        WKEventDefList events;
        for (const std::string& other : follows) {
            // The other array is named by its key without the instance id, such as "f:A", in the
            // same way as the flow's definition names it.
            events.push_back(new WKJobArrayEventDef(other, WKJobDepConstants::ELEMENTDONE));
        }
        // The index list goes into the flow's definition and not into the record. The record
        // starts without elements and submissions; filling it later is what creates them from the
        // list.
        m_top->getFlow()->addJobArray(job, indexList, events, "And");
        Ref<WKJobInstance> array = new WKJobInstance(job, "12:" + key);
        array->setOwner("alice");
        auto& record = m_top->getJobArrayMap()[key];
        record = std::make_unique<WKJobArrayInstanceInfo>(array, nullptr, "And");
        return record.get();
    }
    // A submission as a build leaves it: named after the array, holding
    // the range.
    static void addSubmission(WKJobArrayInstanceInfo* record, const std::string& range) {
        // The number in the name is one more than the submissions already there: the first one of
        // "12:f:A" becomes "12:f:A%1".
        Ref<WKJobInstance> submission =
            new WKJobInstance(record->m_jobInstance->getJob(),
                              record->m_jobInstance->getName() + "%" +
                                  std::to_string(record->m_rangeJobInstances.size() + 1));
        submission->setIndexList(range);
        record->m_rangeJobInstances.push_back(submission);
    }
    // Picks the job records of one full name and gives each as "action|text", in the order they
    // were written. Records with fewer than six fields are skipped before their fields are read.
    std::vector<std::string> jobHistory(const std::string& key) const {
        std::vector<std::string> found;
        for (const std::vector<std::string>& record : historyRecords()) {
            if (record.size() >= 6 && record[0] == "JOB" && record[3] == key) {
                found.push_back(record[4] + "|" + record[5]);
            }
        }
        return found;
    }

    Ref<WKFlowInstance> m_top;
    Ref<WKFlowInstanceController> m_controller;
};

}  // namespace

TEST(JobArrayIndexLists, IndexesWrittenBackAsRanges) {
    // A range grows as long as the step set by its first two indexes holds. In {2, 4, 6, 7} the
    // step is 2 and 7 breaks it, so 7 is left as "[7-7:1]" with step 1. Two indexes always form a
    // range, so {1, 5} becomes "[1-5:4]", and in {1, 2, 5, 6} the gap after 2 starts a second one.
    const std::vector<std::pair<std::list<int>, std::string>> cases = {
        {{1, 2, 3, 5, 6}, "[1-3:1] [5-6:1] "},
        {{2, 4, 6, 7}, "[2-6:2] [7-7:1] "},
        {{1, 2, 3, 5}, "[1-3:1] [5-5:1] "},
        {{4}, "[4-4:1] "},
        {{1, 5}, "[1-5:4] "},
        {{1, 2, 5, 6}, "[1-2:1] [5-6:1] "},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(texts(WKFlowInstanceController::buildIndexLists(c.first)), c.second);
    }
}

TEST(JobArrayIndexLists, IndexesTestedAgainstAJobsList) {
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "f:a"), "12:f:a%1");
    job->setIndexList("[1-9:2]");
    EXPECT_TRUE(WKFlowInstanceController::isInIndexList(job, {1, 9}));
    // An empty list of indexes counts as contained, as there is no index that could be outside.
    EXPECT_TRUE(WKFlowInstanceController::isInIndexList(job, {}));
    // The list "[1-9:2]" stands for 1, 3, 5, 7 and 9. So 8 is within the bounds but off the step,
    // 11 is on the step but past the end, and -1 is below the start. Index 1 is always valid,
    // which shows that one index outside is enough for a no.
    for (int outside : {8, 11, -1}) {
        EXPECT_FALSE(WKFlowInstanceController::isInIndexList(job, {1, outside})) << outside;
    }
    // Without a step every index of the range counts: 1, 2 and 3, then 7 alone. 5 lies in the gap
    // between the two parts.
    job->setIndexList("[1-3,7]");
    EXPECT_TRUE(WKFlowInstanceController::isInIndexList(job, {2, 7}));
    EXPECT_FALSE(WKFlowInstanceController::isInIndexList(job, {5}));
}

// The result comes back in the third argument. N is set and M is not, which gives one list that
// resolves and one that fails with 2030.
TEST_F(JobArrays, VariablesOfAnIndexListAreSubstitutedAndRecorded) {
    setVariable("12:f:a", "N", "5");
    std::string resolved;
    m_controller->lock();
    m_controller->substIndexListVars("12:f:a", "[1-#{N}]", resolved, "alice");
    EXPECT_EQ(resolved, "[1-5]");
    // Nothing to substitute: nothing recorded.
    m_controller->substIndexListVars("12:f:a", "[1-3]", resolved, "alice");
    EXPECT_EQ(resolved, "[1-3]");
    EXPECT_EQ(thrownCode<WKEngineException>([&] {
                  m_controller->substIndexListVars("12:f:a", "[#{M}-#{N}]", resolved, "alice");
              }),
              2030);
    m_controller->unlock();
    // Two entries for three calls: the list without variables left none, and the failed one names
    // the variable that could not be replaced.
    EXPECT_EQ(jobHistory("12:f:a"),
              (Texts{"Variable substitution|Replaced [1-#{N}] with [1-5]",
                     "Variable substitution|Unable to replace #{M} in job array index list"}));
}

// The list is both input and output: the user's choice goes in, the elements that will run come
// out.
TEST_F(JobArrays, OnlyTheNamedElementsThatExistAreChosen) {
    WKJobArrayInstanceInfo* record = addArray("f:a", "[1-5:2]");
    for (int index : {1, 3, 5}) {
        record->m_mElements[index].m_state = WKJobState::Exit;
    }
    // 2 is not an element of "[1-5:2]" and is dropped, the second 5 is dropped as a duplicate, and
    // the rest comes back in ascending order: {1, 5}.
    std::list<int> chosen = {5, 2, 1, 5};
    m_controller->selectUserSpecifiedElements(record, chosen);
    EXPECT_EQ(chosen, (std::list<int>{1, 5}));
    // The chosen elements are taken back to state 0 for the new run. Element 3 exists but was not
    // named, so it keeps its Exit state.
    EXPECT_EQ(record->m_mElements[1].m_state, 0);
    EXPECT_EQ(record->m_mElements[3].m_state, WKJobState::Exit);
    EXPECT_EQ(record->m_mElements[5].m_state, 0);
    EXPECT_TRUE(m_log.has(7,
                          "Valid element out of the user-specified element list, and which will "
                          "be re-run are : 1 5 "));
    // 4 falls between the elements 3 and 5, so nothing valid is left and the list comes back empty
    // rather than with an error.
    std::list<int> none = {4};
    m_controller->selectUserSpecifiedElements(record, none);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(m_log.has(7, "No valid index found in user specified list of elements 4 "));
}

TEST_F(JobArrays, ElementsThatCannotFollowAnotherArrayEndTheArray) {
    Ref<ExceptionRecorder> recorder = new ExceptionRecorder();
    ASSERT_GT(
        WKEventService::getEventService()->subscribe(&WKJobArrayExceptionEvent::runtimeClass,
                                                     Ref<WKFilter>(), Ref<WKSubscriber>(recorder)),
        0);
    WKJobArrayInstanceInfo* a = addArray("f:A", "[1-5:1]");
    // Array A gets its submission by hand, since in this test only B and C are filled.
    addSubmission(a, "[1-5:1]");
    // Ten elements against five; and an array the instance does not have.
    WKJobArrayInstanceInfo* b = addArray("f:B", "[1-10:1]", {"f:A"});
    WKJobArrayInstanceInfo* c = addArray("f:C", "[1-5:1]", {"f:Z"});
    m_controller->lock();
    // The check answers false instead of throwing; what went wrong is found in the history, the
    // log, the exception events and the record.
    EXPECT_FALSE(m_controller->fillJobArrayInstanceInfoList(b));
    EXPECT_FALSE(m_controller->fillJobArrayInstanceInfoList(c));
    m_controller->unlock();
    // The recorder is filled by the event delivery, so its contents can be compared only after the
    // wait.
    drain("the exception events");
    EXPECT_EQ(jobHistory("12:f:B"),
              (Texts{"Job array element to element dependency check|Cannot trigger job array "
                     "f:B: job arrays f:A and f:B do not have the same number of array "
                     "elements."}));
    EXPECT_EQ(jobHistory("12:f:C").size(), 1u);
    EXPECT_TRUE(m_log.count("Exception 2068") >= 2);
    // Each failed array raises two exception events, StartFailed before CannotRun, and B's pair
    // comes first because B was filled first.
    EXPECT_EQ(recorder->received(),
              (Texts{"12:f:B/" + std::to_string(WKExceptionType::StartFailed),
                     "12:f:B/" + std::to_string(WKExceptionType::CannotRun),
                     "12:f:C/" + std::to_string(WKExceptionType::StartFailed),
                     "12:f:C/" + std::to_string(WKExceptionType::CannotRun)}));
    for (WKJobArrayInstanceInfo* failed : {b, c}) {
        EXPECT_EQ(failed->m_statusCode, 128);
        // The record counts as submitted although nothing went to an agent; together with the
        // start time and the status code the array looks like one that ran and failed.
        EXPECT_TRUE(failed->m_submitted);
        EXPECT_GT(failed->m_jobInstance->getStartTime().getTime(), 0);
        // Made before the check failed: no submission.
        EXPECT_TRUE(failed->m_rangeJobInstances.empty());
    }
    EXPECT_TRUE(m_log.count("WKFlowEventGenerator::evaluate") > 0);
}

// A submission covers one range with one step. "[1-5:2]" fits into one, while "[1-3,7]" needs two,
// numbered %1 and %2, with its four elements 1, 2, 3 and 7 spread over them.
TEST_F(JobArrays, OneSubmissionPerRangeReachesTheAgent) {
    wktest::ScopedRecordingAgent agent("vyr");
    WKJobArrayInstanceInfo* one = addArray("f:A", "[1-5:2]");
    WKJobArrayInstanceInfo* two = addArray("f:B", "[1-3,7]");
    {
        WKFlowInstance::ControllerHold hold(*m_top);
        m_controller->startItems(WKWorkItemInfo::Kind::kJobArray);
    }
    std::vector<int> indexes;
    for (const auto& element : one->m_mElements) {
        indexes.push_back(element.first);
    }
    EXPECT_EQ(indexes, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(two->m_mElements.size(), 4u);
    std::vector<std::string> submitted;
    // Each submit call carries one name with its index list here, so the first entry of both is
    // enough.
    for (const auto& call : agent->calls(wktest::RecordingAgent::Submit)) {
        submitted.push_back(call.names.front() + " " + call.indexLists.front());
    }
    EXPECT_EQ(submitted, (Texts{"12:f:A%1 [1-5:2]", "12:f:B%1 [1-3:1]", "12:f:B%2 [7-7:1]"}));
    EXPECT_TRUE(one->m_submitted);

    // Built again from the same list: nothing new.
    {
        WKFlowInstance::ControllerHold hold(*m_top);
        // Filling may be repeated for a record that is already built. With the list unchanged it
        // must add neither submissions nor elements, or the array would run twice.
        m_controller->fillJobArrayInstanceInfoList_("f:A");
    }
    EXPECT_EQ(one->m_rangeJobInstances.size(), 1u);
    EXPECT_EQ(one->m_mElements.size(), 3u);
}

// The lock is held for the rest of the test, as both calls that fill the record need it.
TEST_F(JobArrays, AChangedIndexVariableStartsTheRecordsAfresh) {
    setVariable("12:f:A", "N", "3");
    WKJobArrayInstanceInfo* record = addArray("f:A", "[1-#{N}]");
    WKFlowInstance::ControllerHold hold(*m_top);
    m_controller->fillJobArrayInstanceInfoList_("f:A");
    ASSERT_EQ(record->m_subscriptionIds.size(), 1u);
    // Kept before the second filling, which replaces the subscription list, so that the old id can
    // be tested afterwards.
    const int first = record->m_subscriptionIds.front();
    setVariable("12:f:A", "N", "4");
    m_controller->fillJobArrayInstanceInfoList_("f:A");
    EXPECT_EQ(record->m_mElements.size(), 4u);
    ASSERT_EQ(record->m_rangeJobInstances.size(), 1u);
    // N went from 3 to 4, so the single submission now covers 1 to 4. It replaces the old one; it
    // is not added beside it.
    EXPECT_EQ(record->m_rangeJobInstances.front()->getIndexList(), "[1-4:1]");
    // The old submission's subscription is gone.
    EXPECT_FALSE(WKEventService::getEventService()->unsubscribe(first));
    // The new submission has a subscription of its own; the old id, which the service no longer
    // knew just above, was not carried over.
    EXPECT_NE(record->m_subscriptionIds.front(), first);
}

// Each step removes the reason for the refusal before it, so that the next one is reached: already
// submitted (2033), on hold (2031), then no exited element to rerun (2073).
TEST_F(JobArrays, RunJobRefusals) {
    wktest::ScopedRecordingAgent agent("vyr");
    WKJobArrayInstanceInfo* record = addArray("f:A", "[1-3]");
    const WKUser user("alice");
    // Gives the code of the engine error, or 0 when the run was accepted. The argument chooses
    // between the exited elements and all of them.
    auto run = [&](bool exitedOnly) {
        return thrownCode<WKEngineException>(
            [&] { m_top->runJobArray("f:A", m_top, true, exitedOnly, user); });
    };
    {
        WKFlowInstance::ControllerHold hold(*m_top);
        m_controller->startItems(WKWorkItemInfo::Kind::kJobArray);
    }
    ASSERT_TRUE(record->m_submitted);
    EXPECT_EQ(run(false), 2033);
    // Cleared by hand, or the next call would be refused with 2033 again before the hold is looked
    // at.
    record->m_submitted = false;
    record->m_jobInstance->setOnHold(true);
    EXPECT_EQ(run(false), 2031);
    record->m_jobInstance->setOnHold(false);
    record->m_jobInstance->setState(WKJobState::Done);
    EXPECT_EQ(run(true), 2073);
    // Reset before the choice was refused.
    EXPECT_EQ(record->m_jobInstance->getState(), WKJobState::Waiting);
    // All elements: every submission again.
    record->m_jobInstance->setState(WKJobState::Done);
    record->m_submitted = false;
    // The start above has already submitted once, so the rerun is measured by the increase: one
    // range, one further call.
    const size_t before = agent->calls(wktest::RecordingAgent::Submit).size();
    EXPECT_EQ(m_top->runJobArray("f:A", m_top, true, false, user), 1);
    EXPECT_EQ(agent->calls(wktest::RecordingAgent::Submit).size(), before + 1);

    // An array that lives only in a flow array's element is not found.
    Ref<WKFlowArrayInstance> array = addFlowArray(m_top, "fa", 1, 1);
    Ref<WKJobInstance> inner = new WKJobInstance(makeJob("vyr", "f:inner"), "12:f:fa(1):f:inner");
    // Placed in the map of the element, not in that of the top flow. The search does not go down
    // into flow arrays here, and the run answers 0 without an exception.
    array->getElement(1)->getJobArrayMap()["f:inner"] =
        std::make_unique<WKJobArrayInstanceInfo>(inner, nullptr, "And");
    EXPECT_EQ(m_top->runJobArray("f:inner", m_top, true, false, user), 0);
}

// Both arrays have the same ten elements in one range, so B's first submission can follow A's
// first submission element by element.
TEST_F(JobArrays, ASubmissionFollowsTheSameSubmissionOfTheArrayBefore) {
    addArray("f:A", "[1-10:1]");
    WKJobArrayInstanceInfo* b = addArray("f:B", "[1-10:1]", {"f:A"});
    WKFlowInstance::ControllerHold hold(*m_top);
    // A has to be filled before B, because B's dependency refers to A's submission "12:f:A%1" by
    // name, and that exists only once A has been built.
    m_controller->fillJobArrayInstanceInfoList_("f:A");
    m_controller->fillJobArrayInstanceInfoList_("f:B");
    ASSERT_EQ(b->m_rangeJobInstances.size(), 1u);
    const std::string expression = b->m_rangeJobInstances.front()->getElementDependency();
    EXPECT_NE(expression.find("(\"12:f:A%1[*]\")"), std::string::npos) << expression;
    // With a single array to follow there is one condition, so nothing may be joined to it.
    EXPECT_EQ(expression.find("&&"), std::string::npos) << expression;
}

// An array that reruns its exited elements and whose choice was made before
// a stop: the chosen element (2) was taken back to state 0 and had not
// started. A start of the instance read back from its file runs it; only a
// start that does not resume a stored run chooses anew among the elements in
// Exit, of which there is none here.
TEST_F(JobArrays, AStartAfterAStopRunsTheExitedElementsTheRunHadNotStarted) {
    wktest::ScopedRecordingAgent agent("vyr");
    WKJobArrayInstanceInfo* record = addArray("f:A", "[1-3]");
    {
        WKFlowInstance::ControllerHold hold(*m_top);
        // Builds the three elements and the submission without starting them, which leaves every
        // element in state 0.
        m_controller->fillJobArrayInstanceInfoList_("f:A");
    }
    record->m_jobInstance->setRunExitedElements(true);
    // With 1 and 3 Done, element 2 is the one still in state 0: chosen for the rerun but not
    // started.
    record->m_mElements[1].m_state = WKJobState::Done;
    record->m_mElements[3].m_state = WKJobState::Done;
    // Not recovering, so this start looks for elements in Exit. It finds none, submits nothing and
    // leaves the record unsubmitted, which lets the second start below try again.
    m_top->start();
    EXPECT_TRUE(agent->calls(wktest::RecordingAgent::Submit).empty());
    EXPECT_FALSE(record->m_submitted);
    EXPECT_GT(m_log.count("cannot rerun only its exited elements"), 0);

    m_top->setRecovering(true);
    m_top->start();
    std::vector<std::string> submitted;
    for (const auto& call : agent->calls(wktest::RecordingAgent::Submit)) {
        submitted.push_back(call.names.front() + " " + call.indexLists.front());
    }
    // The submission keeps its name %1, but its range has shrunk from the three elements to the
    // one that had not run: 2 alone, written "[2-2:1]".
    EXPECT_EQ(submitted, (Texts{"12:f:A%1 [2-2:1]"}));
    EXPECT_TRUE(record->m_submitted);
}
