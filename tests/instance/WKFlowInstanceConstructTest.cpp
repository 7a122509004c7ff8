// Building a flow instance from its definition: the records of every work
// item with their names and keys, the awaited events bound to the instance,
// the nested tree, the completion criteria, the variables, and the failures
// of construction.
#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/WKCfgMgr.h"
#include "event/WKFlowEventDef.h"
#include "event/WKJobEventDef.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "instance/WKTerminalNodeCompletionCriteria.h"
#include "support/instance/ConstructionTestSupport.h"

using insttest::ConstructionTest;
using insttest::makeJob;

namespace {

template <class Map>
std::vector<std::string> keys(const Map& map) {
    std::vector<std::string> names;
    for (const auto& entry : map) {
        names.push_back(entry.first);
    }
    return names;
}

// The item names, instance ids and destinations of the awaited events.
std::string bound(const WKEventStateListPtr& events) {
    std::string text;
    if (events == nullptr) {
        return "(none)";
    }
    for (const WKEventState& state : *events) {
        text += state.m_eventDef->getItemName() + "@" +
                std::to_string(state.m_eventDef->getInstanceId());
        const std::string destination = state.m_eventDef->getAttribute("Destination");
        if (!destination.empty()) {
            text += "->" + destination;
        }
        text += " ";
    }
    return text;
}

std::string handlerNames(const WKExceptionHandlerList& handlers) {
    std::string text;
    for (const WKExceptionHandlerPair& pair : handlers) {
        text += pair.first->getItemName() + " ";
    }
    return text;
}

std::string variable(const Ref<WKFlowInstance>& instance, const std::string& name) {
    std::map<std::string, std::string> values = instance->getVariables();
    auto found = values.find(name);
    return found == values.end() ? "(unset)" : found->second;
}

using Keys = std::vector<std::string>;

// A definition of any generator type with an item name; it may refuse to be
// copied.
class BareDef final : public WKEventDef {
  public:
    BareDef(const std::string& generator, const std::string& item, bool copyable)
        : m_generator(generator), m_item(item), m_copyable(copyable) {}
    std::string getItemName() const override { return m_item; }
    void setItemName(const std::string& name) override { m_item = name; }
    void getDefinition(std::string& text) const override { text = "Done(" + m_item + ")"; }
    bool matches(const WKEventDef* other) const override { return other == this; }
    bool equals(const WKEventDef* other) const override { return other == this; }
    std::string getGeneratorType() const override { return m_generator; }
    std::string getDescription() const override { return m_item; }
    Ref<WKEvent> createEvent() override { return Ref<WKEvent>(); }
    Ref<WKEventDef> clone() const override {
        return m_copyable ? Ref<WKEventDef>(new BareDef(*this)) : Ref<WKEventDef>();
    }
    Ref<WKEventDef> copy() const override { return clone(); }

  private:
    std::string m_generator;
    std::string m_item;
    bool m_copyable;
};

}  // namespace

TEST_F(ConstructionTest, TheFixtureBuiltAsTwelveHasEveryItemNamedAndBound) {
    Ref<WKFlow> flow = saveFixture("ledger.xml");
    Ref<WKFlowInstance> instance = build(flow, 12);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getName(), "12:alice:ledger");
    EXPECT_TRUE(instance->isMainFlow());

    // Jobs: keyed by their names, named with the id; Waiting and pending.
    const WKFlowInstance::JobMap& jobs = instance->getJobMap();
    EXPECT_EQ(keys(jobs),
              (Keys{"alice:ledger:approve", "alice:ledger:closed", "alice:ledger:open"}));
    for (const auto& entry : jobs) {
        const Ref<WKJobInstance>& job = entry.second->m_jobInstance;
        EXPECT_EQ(job->getName(), "12:" + entry.first);
        EXPECT_EQ(job->getState(), WKJobState::Waiting) << entry.first;
        EXPECT_TRUE(job->isPending()) << entry.first;
        EXPECT_EQ(job->getJob()->getFlowTag(), instance->getFlowTag());
    }
    EXPECT_EQ(jobs.at("alice:ledger:open")->m_jobInstance->getOwner(), "alice");
    // The proxy keeps its item name and is sent to this instance.
    EXPECT_EQ(bound(jobs.at("alice:ledger:open")->m_pEvents), "bob:feed:load@12->12 ");
    EXPECT_EQ(bound(jobs.at("alice:ledger:approve")->m_pEvents), "12:alice:ledger:post@12 ");
    EXPECT_EQ(jobs.at("alice:ledger:approve")->m_CombineType, "And");
    EXPECT_EQ(bound(jobs.at("alice:ledger:closed")->m_pEvents), "12:alice:ledger:reconcile@12 ");
    EXPECT_EQ(handlerNames(jobs.at("alice:ledger:approve")->m_jobInstance->getExceptionHandlers()),
              "12:alice:ledger:approve ");

    // The job array.
    const WKFlowInstance::JobArrayMap& arrays = instance->getJobArrayMap();
    ASSERT_EQ(keys(arrays), (Keys{"alice:ledger:post"}));
    const Ref<WKJobInstance>& post = arrays.at("alice:ledger:post")->m_jobInstance;
    EXPECT_EQ(post->getName(), "12:alice:ledger:post");
    EXPECT_EQ(post->getIndexList(), "[1-4]");
    EXPECT_EQ(post->getState(), WKJobState::Waiting);
    EXPECT_TRUE(post->isPending());
    EXPECT_EQ(bound(arrays.at("alice:ledger:post")->m_pEvents), "12:alice:ledger:open@12 ");
    EXPECT_EQ(handlerNames(post->getExceptionHandlers()), "12:alice:ledger:post ");

    // The sub-flow and the sub-flow inside it, built whole.
    ASSERT_EQ(keys(instance->getSubFlowMap()), (Keys{"alice:ledger:report"}));
    const WKSubFlowInstanceInfo& report = *instance->getSubFlowMap().at("alice:ledger:report");
    EXPECT_EQ(bound(report.m_pEvents), "12:alice:ledger:approve@12 ");
    const Ref<WKFlowInstance>& sub = report.m_flowInstance;
    EXPECT_EQ(sub->getName(), "12:alice:ledger:report");
    EXPECT_EQ(sub->getId(), 12);
    EXPECT_EQ(sub->getKind(), WKFlowInstance::kSubFlow);
    EXPECT_EQ(sub->getOwner(), "alice");
    EXPECT_EQ(sub->getNestingDepth(), 1);
    EXPECT_EQ(keys(sub->getJobMap()), (Keys{"alice:ledger:report:summary"}));
    EXPECT_EQ(sub->getJobMap().at("alice:ledger:report:summary")->m_jobInstance->getName(),
              "12:alice:ledger:report:summary");
    ASSERT_EQ(keys(sub->getSubFlowMap()), (Keys{"alice:ledger:report:charts"}));
    const WKSubFlowInstanceInfo& charts = *sub->getSubFlowMap().at("alice:ledger:report:charts");
    EXPECT_EQ(bound(charts.m_pEvents), "12:alice:ledger:report:summary@12 ");
    EXPECT_EQ(charts.m_flowInstance->getName(), "12:alice:ledger:report:charts");
    EXPECT_EQ(charts.m_flowInstance->getNestingDepth(), 2);
    EXPECT_EQ(keys(charts.m_flowInstance->getJobMap()), (Keys{"alice:ledger:report:charts:plot"}));
    // The controllers of the tree know the top-level instance.
    EXPECT_EQ(charts.m_flowInstance->getController()->getMainFlowInstance(), instance.get());

    // The flow array: its instance, not yet its elements.
    ASSERT_EQ(keys(instance->getFlowArrayMap()), (Keys{"alice:ledger:reconcile"}));
    const WKFlowArrayInstanceInfo& reconcile =
        *instance->getFlowArrayMap().at("alice:ledger:reconcile");
    EXPECT_EQ(bound(reconcile.m_pEvents), "12:alice:ledger:report@12 ");
    const Ref<WKFlowArrayInstance>& array = reconcile.m_flowArrayInstance;
    EXPECT_EQ(array->getName(), "12:alice:ledger:reconcile");
    EXPECT_EQ(array->getInstanceId(), 12);
    EXPECT_EQ(array->getOwner(), "alice");
    EXPECT_EQ(array->getFirstElementText(), "1");
    EXPECT_EQ(array->getLastElementText(), "#{BRANCHES}");
    EXPECT_FALSE(array->hasElements());

    // The flow's own handler names the flow: in the top-level instance, the
    // instance itself.
    EXPECT_EQ(handlerNames(instance->getExceptionHandlers()), "12:alice:ledger ");

    // The link job with listed items makes the terminal-node criteria.
    EXPECT_TRUE(instance->hasTerminalNode());
    EXPECT_NE(
        dynamic_cast<WKTerminalNodeCompletionCriteria*>(instance->getCompletionCriteria().get()),
        nullptr);
    EXPECT_EQ(instance->getTerminalJobInstance()->getName(), "12:alice:ledger:closed");

    // The variables of the instance and of its sub-flow.
    EXPECT_EQ(variable(instance, "QN_FLOW_ID"), "12");
    EXPECT_EQ(variable(instance, "QN_FLOW_NAME"), "12:alice:ledger");
    EXPECT_EQ(variable(instance, "QN_FLOW_FULL_NAME"), "12:alice:ledger");
    EXPECT_EQ(variable(instance, "QN_FLOW_SHORT_NAME"), "ledger");
    EXPECT_EQ(variable(sub, "QN_FLOW_FULL_NAME"), "12:alice:ledger:report");
    EXPECT_EQ(variable(sub, "QN_FLOW_SHORT_NAME"), "report");
    // A rerun handler starts the iteration counter; the input variables are set.
    EXPECT_EQ(variable(instance, "QN_ITERATION_COUNTER"), "0");
    EXPECT_EQ(variable(instance, "PERIOD"), "current");
    EXPECT_EQ(instance->getInputVariables(),
              (std::map<std::string, std::string>{{"BRANCHES", "3"}, {"PERIOD", "current"}}));

    // The definition's own dependency lists are left as they were.
    Ref<WKJob> job;
    WKEventsDefListType events;
    flow->getJob("alice:ledger:approve", job, events);
    ASSERT_EQ(events.m_eventDefs.size(), 1u);
    EXPECT_EQ(events.m_eventDefs.front()->getItemName(), "alice:ledger:post");
    EXPECT_EQ(events.m_eventDefs.front()->getInstanceId(), 0);
}

TEST_F(ConstructionTest, AFlowWithoutTerminalNodeGetsTheDefaultCriteria) {
    Ref<WKFlow> flow = new WKFlow("u:f");
    flow->addJob(makeJob("link", "u:f:l"));
    flow->save(false);
    Ref<WKFlowInstance> instance = build(flow, 3);
    EXPECT_FALSE(instance->hasTerminalNode());
    EXPECT_EQ(
        dynamic_cast<WKTerminalNodeCompletionCriteria*>(instance->getCompletionCriteria().get()),
        nullptr);
    // No rerun handler: no iteration counter.
    EXPECT_EQ(variable(instance, "QN_ITERATION_COUNTER"), "(unset)");
}

TEST_F(ConstructionTest, JobNamesResolveTheirVariablesOrFailWithTheirNumbers) {
    struct Case {
        std::vector<std::string> jobs;
        std::map<std::string, std::string> variables;  // in the instance's scope
        bool emptyWhenUnresolved;
        int code;
        std::string parameter;
        std::vector<std::string> keys;  // when it builds
    };
    const std::vector<Case> cases = {
        {{"u:f:load#{N}"}, {{"N", "7"}}, false, 0, "", {"u:f:load7"}},
        {{"u:f:load#{N}"}, {}, false, 2040, "u:f:load#{N}", {}},
        // Unresolved as empty: the name without the reference.
        {{"u:f:load#{N}"}, {}, true, 0, "", {"u:f:load"}},
        // A name that is another job's name.
        {{"u:f:a", "u:f:#{N}"}, {{"N", "a"}}, false, 2032, "u:f:a", {}},
        // Not a valid last name part.
        {{"u:f:#{N}"}, {{"N", "a b"}}, false, 2040, "a b", {}},
        {{"u:f:#{N}"}, {{"N", ".."}}, false, 2040, "..", {}},
        {{"u:f:#{N}"}, {{"N", "."}}, false, 2040, ".", {}},
        // Nothing left of it.
        {{"u:f:#{N}"}, {}, true, 2040, "", {}},
        // Two jobs that become one.
        {{"u:f:#{A}", "u:f:#{B}"}, {{"A", "x"}, {"B", "x"}}, false, 2032, "12:u:f:x", {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        WKCfgMgr::getCfgMgr()->setParam("QN_DEFAULT_USER_VARIABLE_VALUE_IS_EMPTY",
                                        c.emptyWhenUnresolved ? "true" : "false");
        WKVariableMgr::cleanup();
        WKVariableMgr::init();
        for (const auto& entry : c.variables) {
            setVariable("12:u:f", entry.first, entry.second);
        }
        Ref<WKFlow> flow = new WKFlow("u:f");
        for (const std::string& name : c.jobs) {
            flow->addJob(makeJob("vyr", name));
        }
        Ref<WKFlowInstance> instance = WKFlowInstance::create(flow);
        instance->setId(12);
        instance->setName("12:u:f");
        try {
            instance->initialize(true, true, "");
            EXPECT_EQ(c.code, 0);
            EXPECT_EQ(keys(instance->getJobMap()), c.keys);
        } catch (const WKEngineException& e) {
            EXPECT_EQ(e.getCode(), c.code);
            EXPECT_EQ(e.getParameters(), std::vector<std::string>{c.parameter});
        }
    }
}

TEST_F(ConstructionTest, ItemsThatCannotBeBuiltFailWithTheirNumbers) {
    // A dependency whose definition cannot be copied.
    Ref<WKFlow> flow = new WKFlow("u:f");
    flow->addJob(makeJob("vyr", "u:f:a"));
    flow->addJob(makeJob("vyr", "u:f:b"), {Ref<WKEventDef>(new BareDef("vyr", "u:f:a", false))},
                 "And");
    Ref<WKFlowInstance> instance = WKFlowInstance::create(flow);
    instance->setId(4);
    instance->setName("4:u:f");
    EXPECT_EQ(
        insttest::thrownCode<WKCommonException>([&] { instance->initialize(true, true, ""); }), 2);
    EXPECT_TRUE(m_log.has(3, "WKFlowInstance::setupJobInstance: " + WKI18NMsg(26135, 3).getText()));
    // What was built before the failure stays until the maps are deleted.
    EXPECT_EQ(keys(instance->getJobMap()), (Keys{"u:f:a"}));
    instance->deleteMaps();
    EXPECT_TRUE(instance->getJobMap().empty());

    // A user who may not run a job as its owner.
    Ref<WKFlow> owned = new WKFlow("u:g");
    owned->addJob(makeJob("vyr", "u:g:a", {{"UserName", "root"}}));
    Ref<WKFlowInstance> refused = WKFlowInstance::create(owned);
    refused->setId(5);
    refused->setName("5:u:g");
    refused->setUser(WKUser("nobody"));
    try {
        refused->initialize(true, true, "");
        ADD_FAILURE() << "built";
    } catch (const WKEngineException& e) {
        EXPECT_EQ(e.getCode(), 2065);
        EXPECT_EQ(e.getParameters(), (std::vector<std::string>{"nobody", "5:u:g:a", "root"}));
    }
}

TEST_F(ConstructionTest, JobInstancesTakeTheirOwnerAndTheFirstStartMark) {
    Ref<WKFlow> flow = new WKFlow("u:f");
    flow->addJob(makeJob("vyr", "u:f:a", {{"UserName", "carol"}, {"StartPointForTest", "Yes"}}));
    flow->addJob(makeJob("vyr", "u:f:b", {{"UserName", "carol"}, {"StartPointForTest", "No"}}));
    flow->addJob(makeJob("vyr", "u:f:c", {{"UserName", "carol"}}));
    flow->addJobArray(makeJob("vyr", "u:f:arr", {{"UserName", "dave"}}), "[1-2]");
    Ref<WKFlowInstance> first = build(flow, 1, "alice");
    EXPECT_TRUE(first->getJobMap().at("u:f:a")->m_jobInstance->isStartingPoint());
    EXPECT_TRUE(first->getJobMap().at("u:f:b")->m_jobInstance->isNotStartingPoint());
    EXPECT_EQ(first->getJobMap().at("u:f:a")->m_jobInstance->getOwner(), "carol");
    EXPECT_EQ(first->getJobArrayMap().at("u:f:arr")->m_jobInstance->getOwner(), "dave");
    // The shared definition now says "Ignore": the next instance has no marks.
    Ref<WKJob> job;
    ASSERT_TRUE(flow->getJob("u:f:a", job));
    EXPECT_EQ(job->getAttribute("StartPointForTest"), "Ignore");
    ASSERT_TRUE(flow->getJob("u:f:b", job));
    EXPECT_EQ(job->getAttribute("StartPointForTest"), "Ignore");
    // A job without a mark gains none: running instances read the shared
    // attributes without the definitions' lock, so nothing may be added.
    ASSERT_TRUE(flow->getJob("u:f:c", job));
    std::list<std::string> names;
    job->getAttributeNames(names);
    EXPECT_EQ(names, (std::list<std::string>{"UserName"}));
    Ref<WKFlowInstance> second = build(flow, 2, "alice");
    EXPECT_FALSE(second->getJobMap().at("u:f:a")->m_jobInstance->isStartingPoint());

    // With QN_CHANGE_FLOW_OWNER every job runs as the instance's owner.
    WKCfgMgr::getCfgMgr()->setParam("QN_CHANGE_FLOW_OWNER", "true");
    Ref<WKFlowInstance> changed = build(flow, 3, "erin");
    EXPECT_EQ(changed->getJobMap().at("u:f:a")->m_jobInstance->getOwner(), "erin");
    EXPECT_EQ(changed->getJobArrayMap().at("u:f:arr")->m_jobInstance->getOwner(), "erin");
}

TEST_F(ConstructionTest, InstancesBuiltSideBySideTakeTheStartMarkOnce) {
    // Request threads build instances of one shared definition at once: the
    // mark still goes to one instance only, and the definition ends with
    // "Ignore".
    Ref<WKFlow> flow = new WKFlow("u:f");
    flow->addJob(makeJob("vyr", "u:f:a", {{"UserName", "carol"}, {"StartPointForTest", "Yes"}}));
    flow->addJob(makeJob("vyr", "u:f:b", {{"UserName", "carol"}}));
    const int kThreads = 8;
    std::vector<Ref<WKFlowInstance>> built(kThreads);
    std::vector<std::string> failures(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // All start together, so that the builds overlap.
            ++ready;
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            try {
                built[i] = build(flow, 10 + i);
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    int marked = 0;
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_NE(built[i], nullptr) << failures[i];
        marked += built[i]->getJobMap().at("u:f:a")->m_jobInstance->isStartingPoint() ? 1 : 0;
        EXPECT_FALSE(built[i]->getJobMap().at("u:f:b")->m_jobInstance->isStartingPoint());
    }
    EXPECT_EQ(marked, 1);
    Ref<WKJob> job;
    ASSERT_TRUE(flow->getJob("u:f:a", job));
    EXPECT_EQ(job->getAttribute("StartPointForTest"), "Ignore");
}

TEST_F(ConstructionTest, EventDefinitionsAreBoundByTheirGeneratorType) {
    Ref<WKFlow> flow = new WKFlow("u:f");
    flow->save(false);
    Ref<WKFlowInstance> main = build(flow, 12);
    Ref<WKFlowInstance> sub = WKFlowInstance::create(flow);
    sub->setId(12);
    sub->setName("12:u:f:sub");
    sub->setKind(WKFlowInstance::kSubFlow);
    Ref<WKFlowInstance> element = WKFlowInstance::create(flow);
    element->setId(12);
    element->setName("12:u:f:fa(2)");
    element->setArrayElement(2);
    setVariable("12:u:f", "N", "7");

    struct Case {
        const char* generator;
        const char* text;
        Ref<WKFlowInstance> instance;
        std::string expected;  // item name, "->" and the destination for a proxy
        bool proxy = false;
    };
    const std::vector<Case> cases = {
        {"vyr", "Done(u:f:load)", main, "12:u:f:load"},
        {"vyr", "Done(u:f:load#{N})", main, "12:u:f:load7"},
        // An unresolved reference stays in the name; nothing is thrown.
        {"vyr", "Done(u:f:load#{MISSING})", main, "12:u:f:load#{MISSING}"},
        {"vyr", "Done(u:f:fa:load)", element, "12:u:f:fa(2):load"},
        {"manual", "Done(u:f:sub:ok)", sub, "12:u:f:sub:ok"},
        {"link", "Done(u:f:l)", main, "12:u:f:l"},
        {"jobarray", "Done(u:f:fa:arr)", element, "12:u:f:fa(2):arr"},
        {"flow", "Done(u:f)", main, "12:u:f"},
        {"flow", "Done(u:f)", sub, "12:u:f"},
        {"flow", "Done(u:f:sub:inner)", sub, "12:u:f:sub:inner"},
        {"flow_except", "Overrun,u:f,5", main, "12:u:f"},
        {"flow_except", "Overrun,u:f:sub:x,5", sub, "12:u:f:sub:x"},
        {"job_except", "CannotRun,u:f:load", main, "12:u:f:load"},
        {"jobarray_except", "CannotRun,u:f:arr", main, "12:u:f:arr"},
        {"flowarray", "Done(u:f:fa)", main, "12:u:f:fa"},
        {"flowarray_except", "CannotRun,u:f:fa", main, "12:u:f:fa"},
        {"vyr", "Done(bob:g:load)", main, "bob:g:load->12", true},
        {"jobarray", "Done(bob:g:arr)", main, "bob:g:arr->12", true},
        {"flow", "Done(bob:g)", main, "bob:g->12", true},
        {"flowarray", "Done(bob:g:fa)", main, "bob:g:fa->12", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.generator) + " " + c.text + " in " + c.instance->getName());
        Ref<WKEventDef> definition =
            WKEventGeneratorBase::getEventGenerator(c.generator)->parseEvent(c.text);
        if (c.proxy) {
            definition->setAttribute("IsProxy", "Yes");
        }
        c.instance->modifyEventName(definition);
        std::string got = definition->getItemName();
        if (!definition->getAttribute("Destination").empty()) {
            got += "->" + definition->getAttribute("Destination");
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(definition->getInstanceId(), 12);
    }

    // A type outside the table only gets the id; a recovering instance
    // changes nothing.
    Ref<WKEventDef> other(new BareDef("CalendarTime_v1", "cal", true));
    main->modifyEventName(other);
    EXPECT_EQ(other->getItemName(), "cal");
    EXPECT_EQ(other->getInstanceId(), 12);
    Ref<WKEventDef> untouched = new WKJobEventDef("u:f:load", WKJobEventDef::Done);
    main->setRecovering(true);
    main->modifyEventName(untouched);
    EXPECT_EQ(untouched->getItemName(), "u:f:load");
    EXPECT_EQ(untouched->getInstanceId(), 0);
}

TEST_F(ConstructionTest, DeletedRecordsAreGoneAndARebuildMakesThemAnew) {
    Ref<WKFlow> flow = saveFixture("ledger.xml");
    Ref<WKFlowInstance> instance = build(flow, 12);
    Ref<WKFlowInstance> sub = instance->getSubFlowMap().at("alice:ledger:report")->m_flowInstance;
    Ref<WKJobInstance> approve = instance->getJobMap().at("alice:ledger:approve")->m_jobInstance;
    instance->deleteMaps();
    EXPECT_TRUE(instance->getJobMap().empty());
    EXPECT_TRUE(instance->getJobArrayMap().empty());
    EXPECT_TRUE(instance->getSubFlowMap().empty());
    EXPECT_TRUE(instance->getFlowArrayMap().empty());
    // The records let go of what they held: only the test holds them now.
    EXPECT_EQ(sub->getCount(), 1);
    EXPECT_EQ(approve->getCount(), 1);

    // The controller's reset builds the same items again.
    instance->initialize(false, false, "");
    EXPECT_EQ(keys(instance->getJobMap()),
              (Keys{"alice:ledger:approve", "alice:ledger:closed", "alice:ledger:open"}));
    EXPECT_NE(instance->getJobMap().at("alice:ledger:approve")->m_jobInstance, approve);
    EXPECT_EQ(instance->getSubFlowMap().at("alice:ledger:report")->m_flowInstance->getName(),
              "12:alice:ledger:report");
}

TEST_F(ConstructionTest, ANewInstanceTakesThePlaceOfAReplacedOne) {
    Ref<WKFlow> flow = saveFixture("ledger.xml");
    Ref<WKFlowInstance> replaced = build(flow, 12);
    Ref<WKFlowInstance> replacement = WKFlowInstance::create(flow);
    replacement->adoptIdentity(*replaced);
    EXPECT_EQ(replacement->getId(), 12);
    EXPECT_EQ(replacement->getName(), "12:alice:ledger");
    EXPECT_EQ(replacement->getOwner(), "alice");
    EXPECT_TRUE(replacement->isDraft());
    EXPECT_EQ(keys(replacement->getJobMap()), keys(replaced->getJobMap()));
    EXPECT_EQ(variable(replacement, "QN_FLOW_ID"), "12");
}
