// Renaming a definition: every full name of the tree that begins with the old
// name, wherever it is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/WKException.h"
#include "flow/WKFlow.h"
#include "support/LogCapture.h"
#include "support/flow/TestEventModel.h"

namespace {

// No attributes are set here, so each test sets the ones whose rewriting it checks.
Ref<WKJob> job(const std::string& name, const std::string& type = "vyr") {
    Ref<WKJob> j(new WKJob(type));
    j->setName(name);
    return j;
}

std::vector<std::string> keys(const std::list<std::string>& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

// Keeps the order of the events, so the comparisons below pin each event's position as well as its
// name.
std::vector<std::string> itemNames(const WKEventsDefListType& events) {
    std::vector<std::string> names;
    for (const Ref<WKEventDef>& d : events.m_eventDefs) {
        names.push_back(d->getItemName());
    }
    return names;
}

// alice:payroll with an item of every kind and every place that names items.
Ref<WKFlow> payroll() {
    Ref<WKFlow> flow(new WKFlow("alice:payroll"));
    Ref<WKJob> extract = job("alice:payroll:extract");
    WKExceptionHandlerList handlers;
    // The item name sits between two commas of the event text; getItemName() picks it out, and the
    // rename must reach it inside the handler's event.
    handlers.emplace_back(testEvent("job_except", "Overrun,alice:payroll:extract,5"),
                          WKExceptionHandler(WKExceptionHandler::Kill, 0, 0));
    extract->setExceptionHandlers(handlers);
    // This names another user's flow on purpose: the value does not begin with the old name, yet
    // the rename changes it, because HostDependent goes by the number of parts and not by prefix.
    extract->setAttribute("HostDependent", "carol:other:j7");
    // Unlike HostDependent, this list is matched by prefix, token by token. It holds two names of
    // this flow, an empty token and a foreign name that has to stay.
    extract->setAttribute("ExitCodeValue", "alice:payroll:a,,alice:payroll:b,carol:x");
    flow->addJob(extract);
    // Begins with the same characters as the flow's name but is not below it, since no colon
    // follows "payroll". It shows that the match is made on text, not on whole parts.
    Ref<WKJob> sameStart = job("alice:payrollx");
    // Has just the two parts that the new name replaces, so nothing is left over to append: the
    // whole value becomes the new name.
    sameStart->setAttribute("HostDependent", "carol:other");
    flow->addJob(sameStart, {testEvent("vyr", "Done(alice:payroll:extract)")}, "And");
    // IsProxy marks an event on an item outside this definition. The rename must not give it the
    // new flow name, in contrast to the ordinary event beside it on the same array.
    Ref<WKEventDef> proxy = testEvent("vyr", "Done(DT_BS_carol:remote:j)");
    proxy->setAttribute("IsProxy", "Yes");
    Ref<WKJob> array = job("alice:payroll:regions");
    array->setAttribute("HostDependent", "carol:other:j7");
    flow->addJobArray(array, "[1-3]", {proxy, testEvent("vyr", "Done(alice:payroll:extract)")},
                      "And");
    Ref<WKFlow> sub(new WKFlow("alice:payroll:sub"));
    sub->addJob(job("alice:payroll:sub:j1"));
    flow->addFlow(sub, {testEvent("vyr", "Done(alice:payrollx)")}, "And");
    flow->addFlowArray(Ref<WKFlow>(new WKFlow("alice:payroll:banks")), "1", "3");
    Ref<WKDynamicFlow> dynamic(new WKDynamicFlow());
    dynamic->setName("alice:payroll:audit");
    flow->addDynamicFlow(dynamic, {testEvent("vyr", "Done(alice:payroll:extract)")}, "And");
    Ref<WKDynamicFlow> dynamicArray(new WKDynamicFlow());
    dynamicArray->setName("alice:payroll:notify");
    flow->addDynamicFlowArray(dynamicArray, "1", "2");
    WKExceptionHandlerList flowHandlers;
    flowHandlers.emplace_back(testEvent("flow_except", "Overrun,alice:payroll,60"),
                              WKExceptionHandler(WKExceptionHandler::Kill, 0, 0));
    flow->setExceptionHandlers(flowHandlers);
    // Gets no Destination here, so the value found after the rename can only have been written by
    // the rename.
    Ref<WKEventDef> proxyTrigger = testEvent("flow", "Done(carol:remote)");
    proxyTrigger->setAttribute("IsProxy", "Yes");
    Ref<WKEventDef> plainTrigger = testEvent("CalendarTime_v1", "daily:1:0@alice");
    plainTrigger->setAttribute("Destination", "alice:payroll");
    flow->setTriggeringEvents({proxyTrigger, plainTrigger}, "Or");
    return flow;
}

TEST(WKFlowRenameTest, EveryNameBeginningWithTheOldNameTakesTheNewOne) {
    Ref<WKFlow> flow = payroll();
    flow->resetName("bob:payroll");
    EXPECT_EQ(flow->getName(), "bob:payroll");

    std::list<std::string> names;
    flow->getJobNames(names);
    // Plain prefix rule: alice:payrollx is rewritten as well.
    EXPECT_EQ(keys(names), (std::vector<std::string>{"bob:payroll:extract", "bob:payrollx"}));
    // The name getters append to the list they are given, so it is emptied between checks. The two
    // dynamic getters further down rely on this and share one list.
    names.clear();
    flow->getJobArrayNames(names);
    EXPECT_EQ(keys(names), std::vector<std::string>{"bob:payroll:regions"});
    names.clear();
    flow->getSubFlowNames(names);
    EXPECT_EQ(keys(names), std::vector<std::string>{"bob:payroll:sub"});
    names.clear();
    flow->getFlowArrayNames(names);
    EXPECT_EQ(keys(names), std::vector<std::string>{"bob:payroll:banks"});
    names.clear();
    flow->getDynamicSubFlowNames(names);
    flow->getDynamicFlowArrayNames(names);
    EXPECT_EQ(keys(names), (std::vector<std::string>{"bob:payroll:audit", "bob:payroll:notify"}));

    Ref<WKJob> extract;
    WKEventsDefListType events;
    // Finding the job under its new name shows that the map key has changed; getName() then checks
    // the name the job itself carries. Both must change together, or lookups and jobs would
    // disagree.
    flow->getJob("bob:payroll:extract", extract, events);
    EXPECT_EQ(extract->getName(), "bob:payroll:extract");
    EXPECT_EQ(extract->getExceptionHandlers().front().first->getItemName(), "bob:payroll:extract");
    // "bob:payroll" has two parts, so the first two parts of "carol:other:j7" are replaced and
    // "j7" is kept.
    EXPECT_EQ(extract->getAttribute("HostDependent"), "bob:payroll:j7");
    // Empty tokens go: two commas in a row are written back as one.
    EXPECT_EQ(extract->getAttribute("ExitCodeValue"), "bob:payroll:a,bob:payroll:b,carol:x");
    Ref<WKJob> sameStart;
    flow->getJob("bob:payrollx", sameStart, events);
    EXPECT_EQ(sameStart->getAttribute("HostDependent"), "bob:payroll");
    EXPECT_EQ(itemNames(events), std::vector<std::string>{"bob:payroll:extract"});

    Ref<WKJob> array;
    std::string indexList;
    // The event list is reused without clearing: these getters replace its content, unlike the
    // name getters. Otherwise the event left from the previous lookup would show up in the
    // comparison below.
    flow->getJobArray("bob:payroll:regions", array, indexList, events);
    EXPECT_EQ(array->getAttribute("HostDependent"), "bob:payroll:j7");
    // A proxy keeps its user's item, in the canonical spelling.
    EXPECT_EQ(itemNames(events),
              (std::vector<std::string>{"carol:remote:j", "bob:payroll:extract"}));

    Ref<WKFlow> sub;
    flow->getSubFlow("bob:payroll:sub", sub, events);
    EXPECT_EQ(sub->getName(), "bob:payroll:sub");
    EXPECT_EQ(itemNames(events), std::vector<std::string>{"bob:payrollx"});
    // The sub-flow's own jobs must follow, so the rename has to descend into nested flows.
    names.clear();
    sub->getJobNames(names);
    EXPECT_EQ(keys(names), std::vector<std::string>{"bob:payroll:sub:j1"});
    Ref<WKDynamicFlow> dynamic;
    flow->getDynamicSubFlow("bob:payroll:audit", dynamic, events);
    EXPECT_EQ(dynamic->getName(), "bob:payroll:audit");
    EXPECT_EQ(itemNames(events), std::vector<std::string>{"bob:payroll:extract"});

    EXPECT_EQ(flow->getExceptions().front().first->getItemName(), "bob:payroll");
    std::list<DependedItemValueType> dependants;
    // The index of dependants is keyed by the item depended on and lists the names of those that
    // wait for it, so both its keys and its entries need the new name.
    ASSERT_TRUE(flow->getDependedItems("bob:payroll:extract", dependants));
    std::vector<std::string> dependantNames;
    for (const DependedItemValueType& d : dependants) {
        dependantNames.push_back(d.first + "/" + d.second);
    }
    // Dependants come in the order they were added, each with its kind; a dynamic sub-flow is
    // listed as FlowArray. The plain sub-flow is absent because it waits for payrollx, not for
    // extract.
    EXPECT_EQ(dependantNames,
              (std::vector<std::string>{"bob:payrollx/Job", "bob:payroll:regions/JobArray",
                                        "bob:payroll:audit/FlowArray"}));
    // The old key must be gone, not left beside the new one.
    EXPECT_FALSE(flow->getDependedItems("alice:payroll:extract", dependants));

    std::string combination;
    const WKEventDefList& triggers = flow->getTriggeringEvents(combination);
    // The front trigger is the proxy, which now carries the new flow name as its Destination. The
    // plain trigger at the back keeps the Destination it was given.
    EXPECT_EQ(triggers.front()->getAttribute("Destination"), "bob:payroll");
    EXPECT_EQ(triggers.back()->getAttribute("Destination"), "alice:payroll");
}

TEST(WKFlowRenameTest, JobArraysTakeTheHostDependencyWithoutTheCanonicalUser) {
    Ref<WKFlow> flow(new WKFlow("alice:f"));
    for (const char* value : {"DT_BS_carol:other:j7", "hostgroup1"}) {
        // The first letter of the value picks the item's suffix: the job and the array with the
        // "DT_BS_carol" value end in "j", those with "hostgroup1" in "h".
        Ref<WKJob> j = job(std::string("alice:f:") + (value[0] == 'D' ? "j" : "h"));
        j->setAttribute("HostDependent", value);
        flow->addJob(j);
        Ref<WKJob> a = job(std::string("alice:f:a") + (value[0] == 'D' ? "j" : "h"));
        a->setAttribute("HostDependent", value);
        flow->addJobArray(a, "[1]");
    }
    flow->resetName("DT_BS_bob:g");
    Ref<WKJob> j;
    EXPECT_TRUE(flow->getJob("DT_BS_bob:g:j", j));
    // Both values start as "DT_BS_carol:other:j7" and have two parts replaced by "DT_BS_bob:g".
    // The plain job's value loses the "DT_BS_" in front of the user, while the array's keeps it.
    EXPECT_EQ(j->getAttribute("HostDependent"), "bob:g:j7");
    EXPECT_TRUE(flow->getJob("DT_BS_bob:g:aj", j));
    EXPECT_EQ(j->getAttribute("HostDependent"), "DT_BS_bob:g:j7");
    // "hostgroup1" has no colon, so it is not taken for an item name and stays as it is.
    EXPECT_TRUE(flow->getJob("DT_BS_bob:g:h", j));
    EXPECT_EQ(j->getAttribute("HostDependent"), "hostgroup1");
}

TEST(WKFlowRenameTest, ARecordWithoutItsJobIsLoggedAndDropped) {
    // Must exist before resetName() runs, as the message is logged during the rename.
    LogCapture log;
    Ref<WKFlow> flow(new WKFlow("alice:f"));
    flow->addJob(job("alice:f:kept"));
    // The archive reader is the one way to a record without its job.
    const_cast<WKFlow::ItemMap<JobEvents>&>(flow->getJobEventsMap())["alice:f:empty"] =
        std::make_unique<JobEvents>();
    flow->resetName("bob:f");
    std::list<std::string> names;
    flow->getJobNames(names);
    EXPECT_EQ(keys(names), std::vector<std::string>{"bob:f:kept"});
    // The expected text is built from the message itself, with the record's old name: the record
    // is dropped before it gets a new one.
    WKI18NMsg text(26122, 3);
    text << "alice:f:empty";
    EXPECT_EQ(log.count(text.getText()), 1);
}

}  // namespace

// The second form replaces as many leading parts as the new text has,
// whatever they say; a name with no more parts stays, and a proxy only gets
// the canonical user part, as in the first form.
TEST(WKFlowRenameTest, TheSecondFormReplacesLeadingPartsByTheirCount) {
    Ref<WKEventDef> proxy = testEvent("vyr", "Done(DT_BS_carol:remote:j)");
    proxy->setAttribute("IsProxy", "Yes");
    WKEventsDefListType events;
    events.m_eventDefs = {testEvent("vyr", "Done(alice:payroll:extract)"),
                          testEvent("vyr", "Done(carol:other:sub:j)"),
                          testEvent("vyr", "Done(alice:payroll)"), proxy};
    // Taken before the call, so that the two-part name is compared with its own earlier spelling.
    const std::vector<std::string> before = itemNames(events);
    // Two parts are replaced in each ordinary event, even where the user and flow are foreign:
    // "carol:other:sub:j" becomes "bob:ledger:sub:j". "alice:payroll" has no third part and is
    // left alone.
    WKFlow::renameEventReferences(&events, "bob:ledger");
    EXPECT_EQ(itemNames(events), (std::vector<std::string>{"bob:ledger:extract", "bob:ledger:sub:j",
                                                           before[2], "carol:remote:j"}));
    // The first character does not count: ":x" replaces the first part.
    WKFlow::renameEventReferences(&events, ":x");
    // This second call works on the result of the first: "bob:ledger:extract" loses only "bob",
    // because the leading colon of ":x" does not separate parts and the text counts as one.
    EXPECT_EQ(itemNames(events)[0], ":x:ledger:extract");
    // No list: nothing.
    WKFlow::renameEventReferences(nullptr, "bob:ledger");
}
