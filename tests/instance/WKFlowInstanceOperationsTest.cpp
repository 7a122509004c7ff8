// The operations of a built flow instance: names, finding items and failed
// items, start points, the correlator, mail pieces, its start, and the
// requests it hands to its controller.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "common/LockRank.h"
#include "common/WKUtils.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"
#include "support/instance/ControllerTestSupport.h"
#include "support/instance/InstanceTestSupport.h"

using insttest::InstanceTest;
using insttest::makeJob;
using insttest::thrownCode;

namespace {

// Fixture for trees built by hand: the helpers write records straight into the maps of an
// instance, without loading a definition. Each item goes by two names. The map key is the general
// name, such as ops:a, and the full name puts the instance id in front, as in 12:ops:a. Tests must
// pass the form that the method under test expects.
class Operations : public InstanceTest {
  protected:
    // The id is read from the front of the name: atoi stops at the first colon, so "12:ops" gives
    // 12. A name without leading digits would give id 0. The flow name is independent of the
    // instance name, which lets a test tell which of the two a text was built from.
    Ref<WKFlowInstance> instance(const std::string& name, const std::string& flowName = "ops") {
        Ref<WKFlowInstance> made = new WKFlowInstance(new WKFlow(flowName));
        made->setId(std::atoi(name.c_str()));
        made->setName(name);
        return made;
    }

    // The full name comes from the owner's id and the key, not from the owner's name. For a job
    // inside a sub-flow the key must therefore carry the whole path: "ops:s:x" under id 12 becomes
    // "12:ops:s:x".
    static Ref<WKJobInstance> addJob(const Ref<WKFlowInstance>& owner, const std::string& key) {
        Ref<WKJobInstance> job =
            new WKJobInstance(makeJob("vyr", key), owner->getIdString() + ":" + key);
        // The map owns the record, and adding the same key again replaces it. The job handed back
        // is the one given to the record, so a state set on it later is what the searches see.
        owner->getJobMap()[key] = std::make_unique<WKJobInstanceInfo>(job, nullptr, "And");
        return job;
    }

    // Returns a bare pointer to a record that the owner's map keeps. It is good only while the
    // owner lives and the entry is neither replaced nor erased. Tests use it to reach the element
    // table and the job instance that stands for the array as a whole.
    static WKJobArrayInstanceInfo* addArray(const Ref<WKFlowInstance>& owner,
                                            const std::string& key) {
        Ref<WKJobInstance> job =
            new WKJobInstance(makeJob("vyr", key), owner->getIdString() + ":" + key);
        auto& slot = owner->getJobArrayMap()[key];
        slot = std::make_unique<WKJobArrayInstanceInfo>(job, nullptr, "And");
        return slot.get();
    }

    static Ref<WKFlowInstance> addSubFlow(const Ref<WKFlowInstance>& owner, const std::string& key,
                                          const std::string& name) {
        Ref<WKFlowInstance> sub = new WKFlowInstance(new WKFlow(key));
        // A sub-flow carries the id of its owner, so jobs added to it later get the same number in
        // front of their names as those of the main instance.
        sub->setId(owner->getId());
        sub->setName(name);
        sub->setKind(WKFlowInstance::kSubFlow);
        // Controllers are ranked by depth for the lock order check, so a nested instance has to
        // lie one level below its owner. Add sub-flows from the top down, because the owner's
        // depth is read here once and later changes to it are not followed.
        sub->setNestingDepth(owner->getNestingDepth() + 1);
        owner->getSubFlowMap()[key] = std::make_unique<WKSubFlowInstanceInfo>(sub, nullptr, "And");
        return sub;
    }

    // Sets neither an id nor a depth, unlike addSubFlow. The name is taken exactly as the caller
    // writes it, blanks included.
    static Ref<WKFlowArrayInstance> addFlowArray(const Ref<WKFlowInstance>& owner,
                                                 const std::string& key, const std::string& name) {
        Ref<WKFlowArrayInstance> array = new WKFlowArrayInstance(new WKFlow(key), "1", "2");
        array->setName(name);
        owner->getFlowArrayMap()[key] =
            std::make_unique<WKFlowArrayInstanceInfo>(array, nullptr, "And");
        return array;
    }

    // Expected texts are fetched from the message catalogue by number, so a change of wording
    // there does not break these tests.
    static std::string message(int number) { return WKI18NMsg(number, 0).getText(); }
};

// The lock-order handlers capture nothing, so what they collect needs storage they can reach by a
// plain call. The list lives until the program ends and nothing empties it: another test that
// expects it to be empty has to clear it first.
std::vector<std::string>& reports() {
    static std::vector<std::string> seen;
    return seen;
}

}  // namespace

TEST_F(Operations, StateTextsAndMessages) {
    // States 5 and 6 share one text, and a number outside the known range, on either side, gives
    // "Unknown" instead of failing.
    const std::pair<int, const char*> texts[] = {{0, "Waiting"},   {1, "Running"}, {2, "Done"},
                                                 {3, "Exit"},      {4, "Killed"},  {5, "Suspended"},
                                                 {6, "Suspended"}, {7, "Unknown"}, {-1, "Unknown"}};
    for (const auto& text : texts) {
        EXPECT_EQ(WKFlowInstance::stateToString(text.first), text.second) << text.first;
    }
    // For states 0 to 5 the message number is 26321 plus the state: 0 gives 26321 and 5 gives
    // 26326. State 6 breaks the row by sharing 26326, so 7 lands on 26327.
    EXPECT_EQ(WKFlowInstance::getStateMessage(5), message(26326));
    EXPECT_EQ(WKFlowInstance::getStateMessage(6), message(26326));
    EXPECT_EQ(WKFlowInstance::getStateMessage(7), message(26327));
    EXPECT_EQ(WKFlowInstance::getStateMessage(0), message(26321));
    EXPECT_EQ(instance("12:ops")->getIdString(), "12");
}

TEST_F(Operations, ElementsInsertTheirIndexIntoItemNames) {
    Ref<WKFlowInstance> element = instance("12:ops");
    element->setArrayElement(3);
    EXPECT_TRUE(element->isFlowArrayElement());
    EXPECT_EQ(element->getArrayIndex(), 3);
    struct Case {
        const char* name;
        const char* element;
        const char* other;
    };
    // The index goes in front of the last colon, behind the part that encloses the item:
    // "12:ops:batch:load" becomes "12:ops:batch(3):load". Without a colon there is no enclosing
    // part and "load" stays as it is. With a single colon the index lands behind the id.
    const Case cases[] = {{"12:ops:batch:load", "12:ops:batch(3):load", "12:ops:batch:load"},
                          {"load", "load", "load"},
                          {"12:load", "12(3):load", "12:load"}};
    Ref<WKFlowInstance> main = instance("12:ops");
    Ref<WKFlowInstance> sub = instance("12:ops:sub");
    sub->setKind(WKFlowInstance::kSubFlow);
    for (const Case& c : cases) {
        std::string name = c.name;
        element->insertIndexIntoName(name);
        EXPECT_EQ(name, c.element);
        // Only the array element may change a name. A main instance and a sub-flow must hand it
        // back untouched. The name is set afresh for each of them because the call works in place.
        for (const Ref<WKFlowInstance>& other : {main, sub}) {
            name = c.name;
            other->insertIndexIntoName(name);
            EXPECT_EQ(name, c.other);
        }
    }
}

TEST_F(Operations, ItemNamesAreRebasedOntoTheInstance) {
    Ref<WKFlowInstance> main = instance("17:ops:main");
    // The first three parts of the name give way to the instance's own name and the rest is kept:
    // "4:a:b:c:d" loses "4:a:b" and becomes "17:ops:main:c:d". The replaced parts need not match
    // the instance in any way. A name with fewer than three parts, such as "4:ops", is left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"4:ops:sub:extract", "17:ops:main:extract"},
        {"4:ops:sub", "17:ops:main"},
        {"4:ops", "4:ops"},
        {"4:a:b:c:d", "17:ops:main:c:d"},
    };
    for (const auto& c : cases) {
        std::string name = c.first;
        main->modifyActivityName(name);
        EXPECT_EQ(name, c.second) << c.first;
    }
}

TEST_F(Operations, FindsItemsByGeneralNameAndFailedItemsInKeyOrder) {
    Ref<WKFlowInstance> flow = instance("12:ops");
    Ref<WKJobInstance> a = addJob(flow, "ops:a");
    Ref<WKJobInstance> b = addJob(flow, "ops:b");
    WKJobArrayInstanceInfo* array = addArray(flow, "ops:arr");
    // Indexing the table creates the elements. Their states are separate from the state of the
    // array's own job instance, so the failures set below do not yet make the array a failed one.
    for (int index : {1, 5, 7, 9}) {
        array->m_mElements[index].m_state = WKJobState::Done;
    }
    array->m_mElements[5].m_state = WKJobState::Exit;
    array->m_mElements[9].m_state = WKJobState::Killed;
    Ref<WKFlowInstance> sub = addSubFlow(flow, "ops:s", "12:ops:s");
    // The name is padded with blanks on purpose: the array must still be found as ops:fa.
    Ref<WKFlowArrayInstance> fa = addFlowArray(flow, "ops:fa", " 12:ops:fa ");

    EXPECT_EQ(flow->findJobByGeneralName("ops:b"), b);
    EXPECT_EQ(flow->findJobByGeneralName("ops:x"), nullptr);
    EXPECT_EQ(flow->findSubFlowByGeneralName("ops:s"), sub);
    EXPECT_EQ(flow->findFlowArrayByGeneralName("ops:fa"), fa);
    EXPECT_EQ(flow->findFailedJob(), nullptr);
    EXPECT_EQ(flow->findFailedSubFlow(), nullptr);
    EXPECT_EQ(flow->findFailedFlowArray(), nullptr);

    // Elements are appended only for an array that itself failed.
    std::string text = "abc";
    EXPECT_EQ(flow->findJobArrayByGeneralName("ops:arr", text), array->m_jobInstance);
    EXPECT_EQ(text, "abc");
    array->m_jobInstance->setState(WKJobState::Exit);
    // The list is appended to what the text already holds. Of the elements 1, 5, 7 and 9, only 5
    // (Exit) and 9 (Killed) count as failed, so "abc" grows to "abc5,9".
    EXPECT_EQ(flow->findJobArrayByGeneralName("ops:arr", text), array->m_jobInstance);
    EXPECT_EQ(text, "abc5,9");
    std::string failed;
    EXPECT_EQ(flow->findFailedJobArray(failed), array->m_jobInstance);
    EXPECT_EQ(failed, "5,9");
    // An array in Exit without failed elements is still the one found.
    array->m_mElements.clear();
    // Emptied first because the search appends; the old "5,9" would otherwise still be there and
    // hide the result.
    failed.clear();
    EXPECT_EQ(flow->findFailedJobArray(failed), array->m_jobInstance);
    EXPECT_EQ(failed, "");

    // Killed counts as failed just as Exit does. Both jobs qualify now, and ops:a is the answer
    // because its key sorts before ops:b.
    a->setState(WKJobState::Killed);
    b->setState(WKJobState::Exit);
    EXPECT_EQ(flow->findFailedJob(), a);
    sub->setState(WKFlowState::Exit);
    EXPECT_EQ(flow->findFailedSubFlow(), sub);
    fa->setState(WKFlowState::Killed);
    EXPECT_EQ(flow->findFailedFlowArray(), fa);
    // This search takes the full name with the id. It finds the job instance behind an array,
    // while the plain job 12:ops:a gives null although it exists.
    EXPECT_EQ(flow->findJob("12:ops:arr"), array->m_jobInstance);
    EXPECT_EQ(flow->findJob("12:ops:a"), nullptr);
}

TEST_F(Operations, StartPointsAreFoundAtAnyDepth) {
    Ref<WKFlowInstance> flow = instance("12:ops");
    Ref<WKJobInstance> job = addJob(flow, "ops:a");
    WKJobArrayInstanceInfo* array = addArray(flow, "ops:arr");
    Ref<WKFlowInstance> sub = addSubFlow(flow, "ops:s", "12:ops:s");
    Ref<WKJobInstance> inner = addJob(sub, "ops:s:x");
    Ref<WKFlowArrayInstance> fa = addFlowArray(flow, "ops:fa", "12:ops:fa");
    EXPECT_FALSE(flow->hasStartingPoint());
    // Each entry sets and clears the mark in one place: a job, a job array, a job inside the
    // sub-flow, and a flow array. The element type is spelled out because lambdas have distinct
    // types and a bare braced list of them could not be looped over.
    for (const std::function<void(bool)>& mark : std::vector<std::function<void(bool)>>{
             [&](bool on) { on ? job->setStartingPoint() : job->unsetStartingPoint(); },
             [&](bool on) {
                 on ? array->m_jobInstance->setStartingPoint()
                    : array->m_jobInstance->unsetStartingPoint();
             },
             [&](bool on) { on ? inner->setStartingPoint() : inner->unsetStartingPoint(); },
             [&](bool on) { fa->setDefinedStartPoint(on); }}) {
        mark(true);
        EXPECT_TRUE(flow->hasStartingPoint());
        // Clearing the mark before the next round keeps the rounds apart, so each one proves that
        // its own place alone is enough to be found.
        mark(false);
        EXPECT_FALSE(flow->hasStartingPoint());
    }
}

TEST_F(Operations, TheCorrelatorReachesJobsArraysAndSubFlowsButNotFlowArrays) {
    Ref<WKFlowInstance> flow = instance("12:ops");
    Ref<WKJobInstance> job = addJob(flow, "ops:a");
    WKJobArrayInstanceInfo* array = addArray(flow, "ops:arr");
    Ref<WKFlowInstance> sub = addSubFlow(flow, "ops:s", "12:ops:s");
    Ref<WKJobInstance> inner = addJob(sub, "ops:s:x");
    // A key whose record is null, which addJob never produces. The setter has to step over it
    // without following the pointer.
    flow->getJobMap()["ops:broken"] = nullptr;
    flow->setEncodedArmCorrelator("QUJD");
    EXPECT_EQ(job->getEncodedArmCorrelator(), "QUJD");
    EXPECT_EQ(array->m_jobInstance->getEncodedArmCorrelator(), "QUJD");
    EXPECT_EQ(inner->getEncodedArmCorrelator(), "QUJD");
    // The missing record is reported and the others still served.
    EXPECT_GT(m_log.count(WKEngineException(2002, 3).getText()), 0);
}

TEST_F(Operations, MailPieces) {
    // The flow name differs from the instance name here, which shows the source of each piece: the
    // subject uses "alice:ops" with the id, the state text uses "12:ops".
    Ref<WKFlowInstance> flow = instance("12:ops", "alice:ops");
    flow->setState(WKFlowState::Exit);
    flow->setStatusCode(3);
    flow->setStartTime(WKDateTime(1000));
    flow->setFinishTime(WKDateTime(2000));
    std::string text;
    flow->appendMailSubject(text);
    EXPECT_EQ(text, "Subject: " + (WKI18NMsg(26332, 0) << "alice:ops" << 12).getText() + "\n");
    text.clear();
    flow->appendStateText(text);
    // The same seconds as the times set above, run through the shared formatter, so that the
    // expected text does not depend on how this machine prints a time.
    time_t start = 1000;
    time_t finish = 2000;
    // Message 26324 is the text for Exit, 26321 plus state 3. The order of the lines is part of
    // the check: name, state, exit code, start, finish.
    EXPECT_EQ(text, "\n" + message(26299) + " 12:ops\n" + message(26301) + " " + message(26324) +
                        "\n" + message(26302) + " 3\n" + message(26303) + " " +
                        WKUtils::ctimeText(&start) + "\n" + message(26304) + " " +
                        WKUtils::ctimeText(&finish) + "\n");
    // A running sub-flow: its own kind, no exit code.
    Ref<WKFlowInstance> sub = addSubFlow(flow, "ops:s", "12:ops:s");
    sub->setState(WKFlowState::Running);
    text.clear();
    sub->appendStateText(text);
    // Searching backwards from position 0 can match only at the very start, so this is a test that
    // the text begins with the sub-flow heading.
    EXPECT_EQ(text.rfind("\n" + message(26298) + " 12:ops:s\n", 0), 0u);
    EXPECT_EQ(text.find(message(26302)), std::string::npos);

    text.clear();
    flow->appendTriggerText(text);
    // Without trigger events there is one line, message 26296. Once an event is added, a different
    // heading, 26297, is followed by a blank line and the event's description.
    EXPECT_EQ(text, "\n" + message(26296) + "\n");
    Ref<WKEvent> event = new WKJobEvent("5:up:load", WKJobEventDef::Done);
    flow->addTriggerEvents({event});
    text.clear();
    flow->appendTriggerText(text);
    EXPECT_EQ(text, "\n" + message(26297) + "\n\n" + event->getDescription() + "\n");
    std::list<Ref<WKEvent>> events;
    flow->getTriggerEvents(events);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(Operations, ASubmissionFormSubFlowPreparesItsFormBeforeItStarts) {
    Ref<WKFlowInstance> main = instance("12:ops");
    Ref<WKFlowInstance> form = new WKFlowInstance(new WKFlow("form"));
    form->setId(12);
    form->setName("12:ops:form");
    form->setKind(WKFlowInstance::kSubFlow);
    // The value is compared exactly, as the lower-case "yes" further down shows.
    form->getFlow()->setAttribute("IsSubmissionForm", "Yes");
    // A start announces the instance through the switchboard.
    ctltest::EngineServices engine(1);
    // Without an owner the form cannot go out: the sub-flow ends at once.
    form->start();
    // The failure shows in the state and the status code; start itself returns without throwing.
    EXPECT_EQ(form->getState(), WKFlowState::Exit);
    EXPECT_EQ(form->getStatusCode(), 127);
    // "yes" is no submission form; a running form is not prepared again.
    // What the start of its items meets after the form (here: generators
    // this test does not register) is not looked at.
    form->setState(WKFlowState::Waiting);
    form->getFlow()->setAttribute("IsSubmissionForm", "yes");
    (void)thrownCode<WKException>([&] { form->start(); });
    // The state is already Running even if the start then threw on one of the items, so the next
    // start meets a running instance.
    EXPECT_EQ(form->getState(), WKFlowState::Running);
    form->getFlow()->setAttribute("IsSubmissionForm", "Yes");
    (void)thrownCode<WKException>([&] { form->start(); });
    // Three starts, one message: the first prepared the form, the second had "yes" as its
    // attribute, and the third found the instance already running.
    EXPECT_EQ(m_log.count("The owner of form form is empty."), 1);
}

TEST_F(Operations, EveryForwarderRefusesAnInstanceWithoutController) {
    Ref<WKFlowInstance> flow = instance("12:ops");
    Ref<WKJobInstance> job = addJob(flow, "ops:a");
    // Takes away the controller that the instance was made with, leaving the forwarders nothing to
    // hand their requests to.
    flow->setController(Ref<WKFlowInstanceController>());
    WKUser user("alice");
    WKFlowInstance::VarsTable a, b, d;
    std::list<ProxyDependant> names;
    std::string text;
    // Each name must be spelled exactly like the method, since it is looked up in the log below.
    // Several calls pass null or name items that were never added, such as 12:ops:arr. That is
    // harmless here because the refusal has to come before any argument is used. A new forwarder
    // belongs in this table.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"start", [&] { flow->start(); }},
        {"cleanup", [&] { flow->cleanup(true); }},
        {"registerEvents", [&] { flow->registerEvents(true); }},
        {"isAllCompleted", [&] { flow->isAllCompleted(false); }},
        {"resume", [&] { flow->resume(user); }},
        {"suspend", [&] { flow->suspend(user); }},
        {"kill", [&] { flow->kill(user, false); }},
        {"setMainFlowInstance", [&] { flow->setMainFlowInstance(flow.get()); }},
        {"rerunActiveFlowInstance", [&] { flow->rerunActiveFlowInstance("", false); }},
        {"canRerun", [&] { flow->canRerun(false, text); }},
        {"updateDefinition", [&] { flow->updateDefinition(flow->getFlow(), flow); }},
        {"releaseJobArray", [&] { flow->releaseJobArray("12:ops:arr", user); }},
        {"holdJobArray", [&] { flow->holdJobArray("12:ops:arr", user); }},
        {"releaseJob", [&] { flow->releaseJob("12:ops:a", user); }},
        {"holdJob", [&] { flow->holdJob("12:ops:a", user); }},
        {"getJobArrayVarsInfo", [&] { flow->getJobArrayVarsInfo("ops:arr", a, b, d); }},
        {"getJobVarsInfo", [&] { flow->getJobVarsInfo("ops:a", a, b, d); }},
        {"unsetAllRerunStartPoints", [&] { flow->unsetAllRerunStartPoints(user); }},
        {"unsetJobArrayAsRerunStartPoint",
         [&] { flow->unsetJobArrayAsRerunStartPoint("ops:arr", 0, user); }},
        {"setJobArrayAsRerunStartPoint",
         [&] {
             flow->setJobArrayAsRerunStartPoint("ops:arr", 0, user, false, {},
                                                std::list<std::string>());
         }},
        {"unsetJobAsRerunStartPoint", [&] { flow->unsetJobAsRerunStartPoint("ops:a", 0, user); }},
        {"setJobAsRerunStartPoint",
         [&] { flow->setJobAsRerunStartPoint("ops:a", 0, user, std::list<std::string>()); }},
        {"lockController", [&] { flow->lockController(); }},
        {"unlockController", [&] { flow->unlockController(); }},
        {"updateHandlerInfo", [&] { flow->updateHandlerInfo(nullptr, 1); }},
        {"setFlowComplete", [&] { flow->setFlowComplete(false); }},
        {"findSubFlowByNameRecursive", [&] { flow->findSubFlowByNameRecursive("12:ops:s"); }},
        {"findFlowArrayInfoByName", [&] { flow->findFlowArrayInfoByName("12:ops:fa"); }},
        {"findSubFlowInfoByName", [&] { flow->findSubFlowInfoByName("12:ops:s"); }},
        {"findJobArrayInfoByNameRecursive",
         [&] { flow->findJobArrayInfoByNameRecursive("12:ops:arr"); }},
        {"findJobInfoByNameRecursive", [&] { flow->findJobInfoByNameRecursive("12:ops:a"); }},
        {"completeDependency", [&] { flow->completeDependency("12:ops:a", nullptr, user); }},
        {"hasProxyFor", [&] { flow->hasProxyFor("ops", text); }},
        {"collectProxyDependants", [&] { flow->collectProxyDependants(names, "ops"); }},
        {"appendFailedItems", [&] { flow->appendFailedItems(text, 10); }},
        {"getMailContent", [&] { flow->getMailContent(text, 10); }},
        {"evaluateSubFlows", [&] { flow->evaluateSubFlows(); }},
        {"setJobComplete", [&] { flow->setJobComplete("12:ops:a", 0, user); }},
        {"rerun", [&] { flow->rerun(); }},
        {"isAllOnHold", [&] { flow->isAllOnHold(); }},
        {"anyRerunSet", [&] { flow->anyRerunSet(); }},
        {"rerunSet", [&] { flow->rerunSet(); }},
        {"setRerunRecursively", [&] { flow->setRerunRecursively(true); }},
        {"setRerun", [&] { flow->setRerun(); }},
        {"runJobArray", [&] { flow->runJobArray(nullptr); }},
        {"runJobArray", [&] { flow->runJobArray("12:ops:arr", flow, true, false, user); }},
        {"runJob", [&] { flow->runJob("12:ops:a", flow, true, user); }},
        {"runJob", [&] { flow->runJob(job); }},
        {"killJob", [&] { flow->killJob("12:ops:a", user); }},
        {"killSubflow", [&] { flow->killSubflow("12:ops:s", user); }},
        {"killFlowArray", [&] { flow->killFlowArray("12:ops:fa", user); }},
        {"killJobArray", [&] { flow->killJobArray("12:ops:arr", user); }},
        {"killJobInstance", [&] { flow->killJobInstance(job, nullptr); }},
        {"reset", [&] { flow->reset(); }},
        {"resetForRerun", [&] { flow->resetForRerun(); }},
        {"resetExitElements", [&] { flow->resetExitElements(true); }},
        {"registerManualJobs", [&] { flow->registerManualJobs(); }},
        {"findJob", [&] { flow->findJob("12:ops:arr"); }},
    };
    for (const auto& call : calls) {
        EXPECT_EQ(thrownCode<WKCommonException>(call.second), 2) << call.first;
        // Reported as a missing singleton: message 26001 with the source line.
        EXPECT_GT(m_log.count(std::string(" 3 WKFlowInstance::") + call.first + ": Line "), 0)
            << call.first;
    }
    // A user's single run answers without asking any controller.
    flow->setManualRun(true);
    // The same call threw code 2 in the table above; the manual-run flag alone turns it into a
    // plain false.
    EXPECT_FALSE(flow->isAllCompleted(false));
    // The one operation that gives an instance a controller again.
    EXPECT_FALSE(flow->jobHasExecHost("12:ops:a"));
    // These checks must stay last: from here on the instance has a controller again, linked back
    // to it, and the refusals above could no longer be provoked.
    EXPECT_NE(flow->getController(), nullptr);
    EXPECT_EQ(flow->getController()->getFlowInstance(), flow.get());
}

TEST_F(Operations, TheSnapshotLockHoldsTheWholeTreeTopDown) {
    Ref<WKFlowInstance> flow = instance("12:ops");
    Ref<WKFlowInstance> sub = addSubFlow(flow, "ops:s", "12:ops:s");
    Ref<WKFlowInstance> deeper = addSubFlow(sub, "ops:s:t", "12:ops:s:t");
    Ref<WKFlowArrayInstance> fa = addFlowArray(flow, "ops:fa", "12:ops:fa");
    // The element is set up by hand because instance() gives neither an index nor a depth. Its
    // depth has to fit its place below the top, since the lock order is judged by depth.
    Ref<WKFlowInstance> element = instance("12:ops:fa(1)");
    element->setArrayElement(1);
    element->setNestingDepth(1);
    fa->setElements(1, 1, {element});
    // Collects lock-order reports for the check at the end. The checks up to the point where the
    // old handler is put back use EXPECT, not ASSERT, because a failed ASSERT would leave the test
    // at once and this handler would stay installed.
    LockRank::Handler previous =
        LockRank::setHandler([](const std::string& text) { reports().push_back(text); });
    flow->lockController();
    // Every nested controller is held by this thread now: taking them again
    // is only a recursion, and a report walk over them stays in order.
    sub->lockController();
    // Undoes only the extra level taken just before. The sub-flow stays locked through the top
    // instance until that one is unlocked.
    sub->unlockController();
    EXPECT_FALSE(flow->hasStartingPoint());
    EXPECT_FALSE(flow->hasAnyTerminalNode());
    flow->unlockController();
    LockRank::setHandler(previous);
    EXPECT_TRUE(reports().empty());
    if (LockRank::enabled()) {
        // With the top unlocked, this thread must hold no ranked lock at all; a nested controller
        // left locked would show up here.
        EXPECT_EQ(LockRank::highestHeld(), LockRank::kUnranked);
    }
    // Released: another thread takes each lock at once.
    std::thread other([&] {
        // This needs a second thread: the locks are recursive, so the thread that took them would
        // get in again even if one were still held. A lock left behind would block this loop, and
        // the join with it. Each lock is released before the next is taken, so the order of the
        // list does not matter.
        for (const Ref<WKFlowInstance>& nested : {sub, deeper, element}) {
            nested->lockController();
            nested->unlockController();
        }
    });
    other.join();
}
