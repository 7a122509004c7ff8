// Work items by name: in the instance's own maps and by qualified name
// through sub-flows and flow array elements; their variables; the top of the
// tree; the flow exception handlers' counts; the attributes an arrived event
// lacks; the proxy queries of the scheduler.
#include <gtest/gtest.h>

#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "support/instance/ControllerTestSupport.h"

using insttest::makeJob;
using insttest::thrownCode;

namespace {

// The tree 12:F with the job J, the sub-flow S with the job J and the job
// array R, and the flow array A of three elements each with the job J.
class Lookup : public ctltest::ControllerTest {
  protected:
    Lookup() {
        m_top = instance("12:F");
        m_topJob = addJob(m_top, "F:J");
        m_sub = addSubFlow(m_top, "S");
        m_subJob = addJob(m_sub, "F:S:J");
        Ref<WKJobInstance> array = new WKJobInstance(makeJob("vyr", "F:S:R"), "12:F:S:R");
        m_sub->getJobArrayMap()["F:S:R"] =
            std::make_unique<WKJobArrayInstanceInfo>(array, nullptr, "And");
        m_array = addFlowArray(m_top, "A", 1, 3);
        for (int index = 1; index <= 3; ++index) {
            m_elementJobs.push_back(addJob(m_array->getElement(index), "F:A:J"));
        }
        m_top->setMainFlowInstance(m_top.get());
    }

    Ref<WKFlowInstance> m_top;
    Ref<WKJobInstance> m_topJob;
    Ref<WKFlowInstance> m_sub;
    Ref<WKJobInstance> m_subJob;
    Ref<WKFlowArrayInstance> m_array;
    std::vector<Ref<WKJobInstance>> m_elementJobs;
};

Ref<WKJobInstance> jobOf(WKJobInstanceInfo* record) {
    return record != nullptr ? record->m_jobInstance : Ref<WKJobInstance>();
}

}  // namespace

TEST_F(Lookup, QualifiedNamesFindTheirItemsAtEveryDepth) {
    EXPECT_EQ(jobOf(m_top->findJobInfoByNameRecursive("12:F:J")), m_topJob);
    // The record returned is the one in the map of the instance that owns it.
    EXPECT_EQ(m_top->findJobInfoByNameRecursive("12:F:S:J"), m_sub->getJobMap()["F:S:J"].get());
    EXPECT_EQ(jobOf(m_top->findJobInfoByNameRecursive("12:F:A(3):J")), m_elementJobs[2]);
    EXPECT_EQ(jobOf(m_top->findJobInfoByNameRecursive("12:F:A(1):J")), m_elementJobs[0]);
    EXPECT_EQ(m_top->findJobArrayInfoByNameRecursive("12:F:S:R"),
              m_sub->getJobArrayMap()["F:S:R"].get());
    EXPECT_EQ(m_top->findSubFlowInfoByName("12:F:S")->m_flowInstance, m_sub);
    EXPECT_EQ(m_top->findFlowArrayInfoByName("12:F:A")->m_flowArrayInstance, m_array);
    // An element looks up its own items with only its own index kept, and
    // then with none.
    Ref<WKFlowInstance> element = m_array->getElement(2);
    EXPECT_EQ(jobOf(element->findJobInfoByNameRecursive("12:F:A(2):J")), m_elementJobs[1]);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::findJobInfoByNameRecursive: job F:A:J "
                          "found"));
}

TEST_F(Lookup, InstancesByQualifiedName) {
    EXPECT_EQ(m_top->findSubFlowByNameRecursive("12:F"), m_top);
    EXPECT_EQ(m_top->findSubFlowByNameRecursive("12:F:S"), m_sub);
    EXPECT_EQ(m_top->findSubFlowByNameRecursive("12:F:A(3)"), m_array->getElement(3));
    // An index outside the array gives no element.
    EXPECT_EQ(m_top->findSubFlowByNameRecursive("12:F:A(4)"), nullptr);
    EXPECT_EQ(m_top->findSubFlowByNameRecursive("13:F"), nullptr);
    EXPECT_TRUE(m_log.has(9,
                          "WKFlowInstanceController::findSubFlowByNameRecursive: not found: "
                          "<13:F> does not start with <12:F>"));
    EXPECT_EQ(m_top->findSubFlowByNameRecursive("12:Fx"), nullptr);
    EXPECT_TRUE(m_log.has(9,
                          "WKFlowInstanceController::findSubFlowByNameRecursive: not found, "
                          "name mismatch"));
}

TEST_F(Lookup, UnknownNamesGiveNone) {
    EXPECT_EQ(m_top->findJobInfoByNameRecursive("12:F:nothing"), nullptr);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::findJobInfoByNameRecursive: not in "
                          "element, job F:nothing not found"));
    EXPECT_EQ(m_top->findJobInfoByNameRecursive("12:F:T:K"), nullptr);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::findJobInfoByNameRecursive: parent "
                          "flow 12:F:T not found"));
    EXPECT_EQ(m_top->findJobInfoByNameRecursive("12:F:A(2):K"), nullptr);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::findJobInfoByNameRecursive: in element "
                          "but job not found. gName F:A:K"));
    EXPECT_EQ(m_top->findJobInfoByNameRecursive("12:F:A(4):J"), nullptr);
    EXPECT_EQ(m_top->findJobInfoByNameRecursive("nocolon"), nullptr);
    EXPECT_EQ(m_top->findJobArrayInfoByNameRecursive("12:F:S:J"), nullptr);
    EXPECT_EQ(m_top->findSubFlowInfoByName("12:F:T"), nullptr);
    EXPECT_EQ(m_top->findFlowArrayInfoByName("12:F:S"), nullptr);
}

TEST_F(Lookup, TheInstancesOwnMapsOnly) {
    Ref<WKFlowInstanceController> c = m_top->getController();
    EXPECT_EQ(jobOf(c->getJobInfoByName("F:J")), m_topJob);
    EXPECT_EQ(c->getJobPtrByName("F:J"), m_topJob);
    EXPECT_EQ(c->getSubFlowInfoByName("F:S")->m_flowInstance, m_sub);
    EXPECT_EQ(c->getFlowArrayInfoByName("F:A")->m_flowArrayInstance, m_array);
    // Items of sub-flows are not found here.
    EXPECT_EQ(c->getJobInfoByName("F:S:J"), nullptr);
    EXPECT_TRUE(m_log.has(10,
                          "WKFlowInstanceController::getJobInfoByName: could not find job "
                          "with name F:S:J"));
    EXPECT_EQ(c->getSubFlowInfoByName("F:T"), nullptr);
    EXPECT_TRUE(m_log.has(10,
                          "WKFlowInstanceController::getSubFlowInfoByName: could not find "
                          "subflow  with name F:T"));
    EXPECT_EQ(c->getJobArrayInfoByName("F:S:R"), nullptr);
    EXPECT_EQ(c->getJobPtrByName("F:S:J"), nullptr);
    EXPECT_TRUE(m_log.count("WKFlowInstanceController::getJobPtrByName: ") > 0);
    // A name whose record is missing is a broken instance.
    m_top->getJobMap()["F:broken"];
    EXPECT_EQ(thrownCode<WKEngineException>([&] { c->getJobInfoByName("F:broken"); }), 2002);
    EXPECT_EQ(thrownCode<WKEngineException>([&] { c->getJobPtrByName("F:broken"); }), 2002);
}

TEST_F(Lookup, VariablesOfJobsAnywhereInTheTree) {
    m_elementJobs[1]->setJobId(42);
    // The first element does not have the job.
    m_array->getElement(1)->getJobMap().clear();
    WKFlowInstance::VarsTable user, environment, global;
    EXPECT_EQ(m_top->getJobVarsInfo("F:A:J", user, environment, global), 1);
    EXPECT_EQ(user.size(), 1u);
    EXPECT_EQ(user.count(42), 1u);
    EXPECT_EQ(environment.count(42), 1u);
    EXPECT_EQ(global.count(42), 1u);
    EXPECT_TRUE(m_log.has(10,
                          "WKFlowInstanceController::getJobVarsInfo: sucessfully get vars "
                          "info in flow array element"));
    // A job of the sub-flow is found there, under its batch job id.
    user.clear();
    EXPECT_EQ(m_top->getJobVarsInfo("F:S:J", user, environment, global), 1);
    EXPECT_EQ(user.count(0), 1u);
    EXPECT_EQ(m_top->getJobVarsInfo("F:none", user, environment, global), 0);
    EXPECT_TRUE(m_log.has(9,
                          "WKFlowInstanceController::getJobVarsInfo: can not find job in any "
                          "of the subflows"));
}

TEST_F(Lookup, VariablesOfJobArraysPerSubmission) {
    WKJobArrayInstanceInfo* record = m_sub->getJobArrayMap()["F:S:R"].get();
    for (int id : {101, 102, 103}) {
        Ref<WKJobInstance> submission =
            new WKJobInstance(makeJob("vyr", "F:S:R"), "12:F:S:R%" + std::to_string(id - 100));
        submission->setJobId(id);
        record->m_rangeJobInstances.push_back(submission);
    }
    WKFlowInstance::VarsTable user, environment, global;
    // Asked of its own instance with an element index, which is taken out.
    EXPECT_EQ(
        m_sub->getController()->getJobArrayVarsInfo("F:S:R(2)", user, environment, global, true),
        true);
    EXPECT_EQ(user.size(), 3u);
    EXPECT_EQ(environment.size(), 3u);
    EXPECT_EQ(global.count(102), 1u);
    // Through the top of the tree.
    user.clear();
    EXPECT_EQ(m_top->getJobArrayVarsInfo("F:S:R", user, environment, global), 1);
    EXPECT_EQ(user.size(), 3u);
    EXPECT_EQ(m_top->getJobArrayVarsInfo("F:S:X", user, environment, global), 0);
}

TEST_F(Lookup, TheMainInstanceReachesEveryNestedInstance) {
    Ref<WKFlowInstance> deeper = addSubFlow(m_sub, "T");
    // Only a top-level instance is taken as the main one.
    m_sub->setMainFlowInstance(m_sub.get());
    EXPECT_EQ(m_sub->getController()->getMainFlowInstance(), m_top.get());
    m_top->setMainFlowInstance(m_top.get());
    EXPECT_EQ(deeper->getController()->getMainFlowInstance(), m_top.get());
    EXPECT_EQ(m_array->getElement(3)->getController()->getMainFlowInstance(), m_top.get());
    // A sub-flow record without its instance is a broken tree.
    m_top->getSubFlowMap()["F:broken"] = std::make_unique<WKSubFlowInstanceInfo>();
    EXPECT_EQ(thrownCode<WKEngineException>([&] { m_top->setMainFlowInstance(m_top.get()); }),
              2002);
}

TEST_F(Lookup, FlowExceptionHandlersCountTheirReruns) {
    Ref<WKEventDef> done = new WKJobEventDef("12:F:J", 0);
    Ref<WKEventDef> exited = new WKJobEventDef("12:F:J", 1);
    WKExceptionHandlerList handlers = {
        {done, WKExceptionHandler(WKExceptionHandler::Rerun, 1, 5)},
        {exited, WKExceptionHandler(WKExceptionHandler::Kill, 0, 5)}};
    Ref<WKFlowInstanceController> c = m_top->getController();
    c->updateExceptionHandlers(handlers);
    WKExceptionHandlerList& kept = m_top->getExceptionHandlers();
    ASSERT_EQ(kept.size(), 2u);
    // Copies of the definitions, not the same objects.
    EXPECT_NE(kept.front().first.get(), done.get());
    EXPECT_TRUE(kept.front().first->equals(done.get()));

    m_top->updateHandlerInfo(Ref<WKEventDef>(new WKJobEventDef("12:F:J", 0)), 3);
    EXPECT_EQ(kept.front().second.getTimes(), 3);
    EXPECT_EQ(kept.back().second.getTimes(), 0);
    EXPECT_TRUE(m_log.has(8,
                          "WKFlowInstanceController::updateHandlerInfo: set flow retry for "
                          "12:F: 3"));
    // A definition no pair equals changes nothing.
    m_top->updateHandlerInfo(Ref<WKEventDef>(new WKJobEventDef("12:F:K", 0)), 7);
    EXPECT_EQ(kept.front().second.getTimes(), 3);
    EXPECT_EQ(kept.back().second.getTimes(), 0);
}

TEST_F(Lookup, AnArrivedEventGetsOnlyTheAttributesItLacks) {
    Ref<WKEventDef> arrived = new WKJobEventDef("12:F:J", 0);
    arrived->setAttribute("Source", "12:F:J");
    Ref<WKEvent> event = new WKJobEvent(arrived, 1, 0, 0, 0, 0, 0, 0);
    Ref<WKEventDef> awaited = new WKJobEventDef("12:F:J", 0);
    awaited->setAttribute("Source", "elsewhere");
    awaited->setAttribute("TimeDuration", "15");
    m_top->getController()->copyMissingAttributes(event, awaited);
    EXPECT_EQ(arrived->getAttribute("Source"), "12:F:J");
    EXPECT_EQ(arrived->getAttribute("TimeDuration"), "15");
}

TEST_F(Lookup, ShortNamesOfDependencies) {
    Ref<WKFlowInstanceController> c = m_top->getController();
    EXPECT_EQ(c->getDepWorkItemShortName(Ref<WKEventDef>()), "");
    EXPECT_EQ(c->getDepWorkItemShortName(Ref<WKEventDef>(new WKJobEventDef("12:F:J", 0))), "F:J");
    EXPECT_EQ(WKFlowInstanceController::getShortName("nocolon"), "");
}

TEST_F(Lookup, OnlyARunningInstanceAnswersForItsProxies) {
    // The definition is triggered by an item of another flow.
    m_top->getFlow()->setTriggeringEvents({new WKJobEventDef("u:g:J", 0)}, "And");
    std::string found;
    m_top->setState(WKFlowState::Running);
    EXPECT_TRUE(m_top->hasProxyFor("u:g", found));
    EXPECT_EQ(found, "u:g:J");
    EXPECT_FALSE(m_top->hasProxyFor("u:h", found));
    m_top->setState(WKFlowState::Done);
    found.clear();
    EXPECT_FALSE(m_top->hasProxyFor("u:g", found));
    // The definition was not asked.
    EXPECT_EQ(found, "");
    std::list<ProxyDependant> dependants;
    m_top->collectProxyDependants(dependants, "u:g");
    EXPECT_TRUE(dependants.empty());
}
