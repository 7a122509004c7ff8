// The flow definition record and its items: adding, finding, the dependants
// index, deep copies and the small rules of the record.
#include <gtest/gtest.h>

#include <string>

#include "common/WKException.h"
#include "common/WKFlowStorageBase.h"
#include "common/WKTimeZone.h"
#include "flow/WKFlow.h"
#include "support/flow/FlowTestSupport.h"
#include "support/flow/TestEventModel.h"

using flowtest::sameFlow;

namespace {

// The name is also the key under which a flow files the job in its maps, as in
// getJobEventsMap().at("u:f:j"), so the tests look jobs up by exactly the string given here.
Ref<WKJob> job(const std::string& name, const std::string& type = "vyr") {
    Ref<WKJob> j(new WKJob(type));
    j->setName(name);
    return j;
}

// The target flow is given by name in an attribute, and no definition called bob:target has to
// exist for the tests that add such an item.
Ref<WKDynamicFlow> dynamicFlow(const std::string& name) {
    Ref<WKDynamicFlow> d(new WKDynamicFlow());
    d->setName(name);
    d->setAttribute("TargetFlowDefName", "bob:target");
    return d;
}

// One item of each kind waits for the same item u:f:a, so a single index entry collects all six
// and shows both their labels and their order.
TEST(WKFlowTest, DependantsCarryTheKindLabelsOfTheirMaps) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    auto on = [](const std::string& generator, const std::string& text) {
        return WKEventDefList{testEvent(generator, text)};
    };
    flow->addJob(job("u:f:j"), on("vyr", "Done(u:f:a)"), "And");
    // The comparison inside the Exit text must not become part of the index key: the waiting array
    // is still found under u:f:a and not under "u:f:a,>,0".
    flow->addJobArray(job("u:f:ja"), "[1-3]", on("vyr", "Exit(u:f:a,>,0)"), "");
    flow->addFlow(Ref<WKFlow>(new WKFlow("u:f:sub")), on("vyr", "End(u:f:a)"), "");
    flow->addFlowArray(Ref<WKFlow>(new WKFlow("u:f:fa")), "1", "4", on("vyr", "Done(u:f:a)"), "");
    flow->addDynamicFlow(dynamicFlow("u:f:ds"), on("vyr", "Done(u:f:a)"), "");
    flow->addDynamicFlowArray(dynamicFlow("u:f:da"), "1", "#{N}", on("vyr", "Done(u:f:a)"), "");
    // A definition without item name enters nothing; the item is still added.
    flow->addJob(job("u:f:free"), on("CalendarTime_v1", "Daily@u"), "");

    // The stale entry shows that a successful lookup replaces the caller's list instead of
    // appending to it; otherwise seven entries would come back instead of six.
    std::list<DependedItemValueType> items = {{"stale", "entry"}};
    ASSERT_TRUE(flow->getDependedItems("u:f:a", items));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& item : items) {
        got.emplace_back(item.first, item.second);
    }
    // The labels belong to the maps and are compared letter by letter: a flow array is listed as
    // DynamicSubflow and a dynamic flow as FlowArray. Code that reads the index has to match these
    // exact strings, and a changed label breaks it as well as this test.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                       {"u:f:j", "Job"},
                       {"u:f:ja", "JobArray"},
                       {"u:f:sub", "SubFlow"},
                       {"u:f:fa", "DynamicSubflow"},
                       {"u:f:ds", "FlowArray"},
                       {"u:f:da", "DynamciFlowArray"},
                   }));
    // The index leads from an awaited item to those that wait for it. u:f:j waits but nothing
    // waits for it, so it has no entry, and six dependencies on one item make one key.
    EXPECT_FALSE(flow->getDependedItems("u:f:j", items));
    EXPECT_EQ(flow->getDependedItemMap().size(), 1U);
    std::list<std::string> jobs;
    flow->getJobNames(jobs);
    // The names come in sorted order although u:f:free was added last, and the job array u:f:ja is
    // not counted among the jobs.
    EXPECT_EQ(jobs, (std::list<std::string>{"u:f:free", "u:f:j"}));

    // Rebuilding only happens for an empty index.
    flow->restructFlowData();
    ASSERT_TRUE(flow->getDependedItems("u:f:a", items));
    // A rebuild on top of the filled index would have entered every dependant a second time and
    // given twelve.
    EXPECT_EQ(items.size(), 6U);
    Ref<WKFlow> copy = WKFlow::clone(*flow);
    ASSERT_TRUE(copy->getDependedItems("u:f:a", items));
    EXPECT_EQ(items.size(), 6U);
}

// The dynamic flow is added before the job, yet the job is expected first in the entry. The
// rebuild therefore goes kind by kind, with jobs ahead of dynamic flows, and does not follow the
// order of adding.
TEST(WKFlowTest, RestructRebuildsAnEmptyIndexInKindOrder) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    flow->addDynamicFlow(dynamicFlow("u:f:ds"));
    flow->addJob(job("u:f:j"));
    // Lists as an old archive leaves them: events present, index empty.
    const_cast<JobEvents&>(*flow->getJobEventsMap().at("u:f:j")).events =
        std::make_unique<WKEventsDefListType>("Or");
    // Filling the list through the map goes past addJob, which would have entered the dependency
    // in the index at once. The index thus stays empty, which is the condition for
    // restructFlowData to do its work.
    flow->getJobEventsMap().at("u:f:j")->events->m_eventDefs.push_back(
        testEvent("vyr", "Done(u:f:x)"));
    const_cast<DynamicSubFlowEvents&>(*flow->getDynamicSubFlowEventsMap().at("u:f:ds")).events =
        std::make_unique<WKEventsDefListType>("");
    // The generator differs from the job's, but the awaited name is the same. The index goes by
    // the name, so both dependants end up in one entry.
    flow->getDynamicSubFlowEventsMap().at("u:f:ds")->events->m_eventDefs.push_back(
        testEvent("flow", "Done(u:f:x)"));
    flow->restructFlowData();
    std::list<DependedItemValueType> items;
    ASSERT_TRUE(flow->getDependedItems("u:f:x", items));
    // A fatal check is needed here because front() and back() on an empty list are undefined
    // behaviour.
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items.front().first, "u:f:j");
    EXPECT_EQ(items.back().second, "FlowArray");
}

TEST(WKFlowTest, AddingAndFindingItems) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    // Blanks, tabs and newlines are dropped inside the brackets as well as around them, so this
    // text is read back as "[1-5,7]".
    flow->addJobArray(job("u:f:arr"), " [ 1 - 5 ,\t7 ]\n");
    Ref<WKJob> found;
    std::string indexList;
    // "Kept" is a marker. The array was added without events, so getJobArray has nothing to hand
    // over and must leave the caller's list alone, combination type included.
    WKEventsDefListType events("Kept");
    flow->getJobArray("u:f:arr", found, indexList, events);
    EXPECT_EQ(indexList, "[1-5,7]");
    EXPECT_EQ(events.m_CombineType, "Kept");
    EXPECT_TRUE(events.m_eventDefs.empty());

    // The single-kind getter does not see job arrays; the deep one does.
    flow->getJob("u:f:arr", found, events);
    // found still held the array's job from the call above, so the null shows that a miss clears
    // the reference and does not leave the previous result in place.
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(flow->getJob("u:f:arr", found));
    EXPECT_EQ(found->getName(), "u:f:arr");
    EXPECT_FALSE(flow->getJob("u:f:none", found));
    EXPECT_EQ(found, nullptr);

    // Null items are refused with the codes of their kind.
    struct {
        std::function<void()> add;
        // Both job kinds are refused with 2005 and all four flow kinds, the dynamic ones included,
        // with 2007.
        int code;
    } const refused[] = {
        {[&] { flow->addJob(Ref<WKJob>()); }, 2005},
        {[&] { flow->addJobArray(Ref<WKJob>(), "[1]"); }, 2005},
        {[&] { flow->addFlow(Ref<WKFlow>()); }, 2007},
        {[&] { flow->addFlowArray(Ref<WKFlow>(), "1", "2"); }, 2007},
        {[&] { flow->addDynamicFlow(Ref<WKDynamicFlow>()); }, 2007},
        {[&] { flow->addDynamicFlowArray(Ref<WKDynamicFlow>(), "1", "2"); }, 2007},
    };
    for (const auto& r : refused) {
        try {
            r.add();
            // Reached when the call returns without throwing; without this line a null item that
            // was accepted would pass unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const WKEngineException& e) {
            EXPECT_EQ(e.getCode(), r.code);
            EXPECT_TRUE(e.getParameters().empty());
        }
    }
    // A job array without index list cannot be fetched.
    flow->addJobArray(job("u:f:bare"), "  ");
    // Adding accepted the blank list. The error comes on reading, when nothing is left of the two
    // blanks.
    EXPECT_THROW(flow->getJobArray("u:f:bare", found, indexList, events), WKEngineException);
}

TEST(WKFlowTest, DeepLookupsPreferNestedSubFlows) {
    Ref<WKFlow> root(new WKFlow("u:root"));
    Ref<WKFlow> sub(new WKFlow("u:sub"));
    Ref<WKFlow> inner(new WKFlow("u:inner"));
    // Two flow arrays carry the name u:twin: this one lies below sub and inner, the other directly
    // in the root, so a lookup by name has to choose between them.
    Ref<WKFlow> nestedArray(new WKFlow("u:twin"));
    nestedArray->addJob(job("u:twin:deep"));
    inner->addFlowArray(nestedArray, "1", "2");
    sub->addFlow(inner);
    root->addFlow(sub);
    Ref<WKFlow> directArray(new WKFlow("u:twin"));
    root->addFlowArray(directArray, "1", "3");

    // The search goes down through the sub-flows before it considers the root's own flow arrays.
    // As both candidates have the same name, the comparison of the objects tells which one was
    // found.
    EXPECT_EQ(root->getSubFlowOrFlowArray("u:twin"), nestedArray);
    EXPECT_EQ(root->getSubFlowOrFlowArray("u:sub"), sub);
    EXPECT_EQ(root->getSubFlowOrFlowArray("u:none"), nullptr);
    Ref<WKJob> found;
    // The job search passes through flow arrays too: this job is reached by way of sub, inner and
    // the nested array.
    EXPECT_TRUE(root->getJob("u:twin:deep", found));
    EXPECT_EQ(found->getName(), "u:twin:deep");
}

// A definition stamped with a fixed submission time, so that two trees built a second apart
// still compare equal.
Ref<WKFlow> stamped(const char* name) {
    Ref<WKFlow> flow(new WKFlow(name));
    // The version is read, changed and stored again, so the stamp reaches the flow even if the
    // getter hands out a copy.
    WKFlowVersion version = flow->getFlowVersion();
    version.setSubmissionTime(1700000000);
    flow->setFlowVersion(version);
    return flow;
}

// A tree three definitions deep with items of every kind.
Ref<WKFlow> tree() {
    Ref<WKFlow> leaf = stamped("u:leaf");
    // The job waits for u:leaf:k, which is added one line later. Adding does not check that the
    // awaited item exists.
    leaf->addJob(job("u:leaf:j"), {testEvent("vyr", "Done(u:leaf:k)")}, "And");
    leaf->addJob(job("u:leaf:k"));
    Ref<WKFlow> middle = stamped("u:middle");
    middle->addFlow(leaf, {testEvent("vyr", "Done(u:middle:m)")}, "And");
    middle->addJob(job("u:middle:m"));
    Ref<WKFlow> root = stamped("u:root");
    root->addFlow(middle);
    root->addFlowArray(stamped("u:arr"), "1", "#{N}");
    // The array waits for u:root:x, which the tree does not contain. The tree is meant for copying
    // and searching, not for verify().
    root->addJobArray(job("u:root:ja"), "[1-3]", {testEvent("jobarray", "Done(u:root:x)")}, "");
    root->addDynamicFlow(dynamicFlow("u:root:dyn"));
    root->addDynamicFlowArray(dynamicFlow("u:root:dyna"), "1", "2");
    root->setTriggeringEvents({testEvent("CalendarTime_v1", "Daily@u")}, "Or");
    root->setAttribute("FlowEnvVars", "A=1");
    WKExceptionHandlerList handlers;
    handlers.emplace_back(testEvent("flow_except", "Overrun,u:root,5"),
                          WKExceptionHandler(WKExceptionHandler::Kill, 0, 1));
    root->setExceptionHandlers(handlers);
    // The qualified call sets the tag kept in the base class and leaves the definition name u:root
    // as it is. The two are separate: a clone keeps its definition name but starts with an empty
    // tag.
    root->ObservableReferable::setName("u:root%%%%%4");
    root->setPublished(true);
    root->getSecurityDescriptor().setOwner(WKUser("u"));
    return root;
}

TEST(WKFlowTest, CloneIsDeepAtAnyDepth) {
    Ref<WKFlow> source = tree();
    // Triggered events stay with the source. They are set here so that the empty list expected in
    // the copy means something.
    std::list<Ref<WKEvent>> triggered = {Ref<WKEvent>(new TestEvent(testEvent("vyr", "Done(x)")))};
    source->setTriggeredEvents(triggered);
    Ref<WKFlow> copy = WKFlow::clone(*source);

    EXPECT_EQ(copy->ObservableReferable::getName(), "");
    EXPECT_TRUE(copy->getTriggeredEventList().empty());
    EXPECT_TRUE(copy->isPublished());
    EXPECT_FALSE(copy->getSecurityDescriptor().isPublished());
    // The tag and the descriptor's published flag are not carried over by clone, so both are set
    // by hand before the two trees are compared as a whole.
    copy->ObservableReferable::setName(source->ObservableReferable::getName());
    copy->getSecurityDescriptor().setPublished(true);
    EXPECT_TRUE(sameFlow(source, copy));

    // Change everything in the copy, two levels down too.
    Ref<WKFlow> middle = copy->getSubFlowOrFlowArray("u:middle");
    Ref<WKFlow> leaf = copy->getSubFlowOrFlowArray("u:leaf");
    // The leaf is dereferenced from here on, so a failed lookup has to end the test instead of
    // crashing it.
    ASSERT_NE(leaf, nullptr);
    EXPECT_NE(leaf, source->getSubFlowOrFlowArray("u:leaf"));
    Ref<WKJob> deepJob;
    ASSERT_TRUE(leaf->getJob("u:leaf:j", deepJob));
    deepJob->setAttribute("Changed", "Yes");
    WKEventsDefListType events;
    leaf->getJob("u:leaf:j", deepJob, events);
    events.m_eventDefs.front()->setAttribute("Changed", "Yes");
    middle->getSubFlowEventsMap().at("u:leaf")->events->m_eventDefs.front()->setAttribute("Changed",
                                                                                          "Yes");
    std::string combination;
    copy->getTriggeringEvents(combination).front()->setAttribute("Changed", "Yes");
    copy->getExceptions().front().first->setAttribute("Changed", "Yes");
    copy->getDynamicSubFlowEventsMap().at("u:root:dyn")->dynamicFlow->setAttribute("Changed", "Y");

    // The source is compared with a newly built tree and not with the copy: if a change had leaked
    // through a shared object, source and copy would still agree. The fixed submission time in
    // stamped() keeps the later building time from making a difference.
    Ref<WKFlow> original = tree();
    original->setPublished(true);
    original->getSecurityDescriptor().setPublished(true);
    source->getSecurityDescriptor().setPublished(true);
    EXPECT_TRUE(sameFlow(source, original));
}

TEST(WKFlowTest, CopyDropsEmptyEventLists) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    flow->addJob(job("u:f:j"));
    const_cast<JobEvents&>(*flow->getJobEventsMap().at("u:f:j")).events =
        std::make_unique<WKEventsDefListType>("And");
    Ref<WKFlow> copy = WKFlow::clone(*flow);
    // A list that has a combination type but no definitions becomes a null pointer in the copy.
    // Code that reads the entries of a cloned flow must therefore test events before using it.
    EXPECT_EQ(copy->getJobEventsMap().at("u:f:j")->events, nullptr);
}

TEST(WKFlowTest, NameTagsReachTheWholeTreeButNotDynamicItems) {
    Ref<WKFlow> root = tree();
    // The tree already carries a tag ending in 4, so the 9 found below shows that an old tag is
    // replaced. Flows at every depth get this same string, not one made from their own names.
    root->setAllNameTags("u:root%%%%%9");
    EXPECT_EQ(root->ObservableReferable::getName(), "u:root%%%%%9");
    EXPECT_EQ(root->getSubFlowOrFlowArray("u:leaf")->ObservableReferable::getName(),
              "u:root%%%%%9");
    EXPECT_EQ(root->getSubFlowOrFlowArray("u:arr")->ObservableReferable::getName(), "u:root%%%%%9");
    Ref<WKJob> j;
    ASSERT_TRUE(root->getJob("u:leaf:j", j));
    EXPECT_EQ(j->getFlowTag(), "u:root%%%%%9");
    ASSERT_TRUE(root->getJob("u:root:ja", j));
    EXPECT_EQ(j->getFlowTag(), "u:root%%%%%9");
}

TEST(WKFlowTest, FlowIdsAndAttributes) {
    WKFlow flow("u:f");
    flow.addFlowId(3);
    flow.addFlowId(5);
    flow.addFlowId(3);
    // From 3, 5, 3 this takes away the first 3 and leaves 5, 3. Removing 42, which is not in the
    // list, changes nothing.
    flow.removeFlowId(3);
    flow.removeFlowId(42);
    // The 1 shows that getFlowIds appends to the caller's list, unlike getDependedItems, which
    // replaces it.
    std::list<int> ids = {1};
    flow.getFlowIds(ids);
    EXPECT_EQ(ids, (std::list<int>{1, 5, 3}));

    flow.setTriggeringEvents({testEvent("vyr", "Done(u:g:j)")}, "And");
    // An empty list clears the triggering events, but its combination type is ignored: And from
    // the call before is still read back, not Or.
    flow.setTriggeringEvents({}, "Or");
    std::string combination;
    EXPECT_TRUE(flow.getTriggeringEvents(combination).empty());
    EXPECT_EQ(combination, "And");

    flow.setTriggeringEvents({testEvent("CalendarTime_v1", "Daily@u")}, "Or");
    // The calendar trigger has to be in place before this call, because the time is written both
    // to the flow and to its triggering event.
    flow.setSubmissionTime(1700000000);
    EXPECT_EQ(flow.getAttribute("SubmissionTime"), "1700000000");
    EXPECT_EQ(flow.getTriggeringEvents(combination).front()->getAttribute("SubmissionTime"),
              "1700000000");
    flow.removeAttribute("SubmissionTime");
    flow.removeAttribute("Absent");
    EXPECT_EQ(flow.getAttribute("SubmissionTime"), "");
}

TEST(WKFlowTest, MailSettings) {
    struct {
        const char* when;
        bool start;
        bool done;
        bool exit;
    } const cases[] = {
        {"", false, true, true},        {"End", false, true, true},
        {"Exit", false, false, true},   {"Start", true, false, false},
        {"StartEnd", true, true, true}, {"StartExit", true, false, true},
        {"end", false, false, false},   {"Never", false, false, false},
    };
    for (const auto& c : cases) {
        WKFlow flow("u:f");
        // The empty row leaves the attribute unset and so tests the default, which behaves like
        // End. An unknown value such as "end" does not fall back to that default but turns all
        // three mails off.
        if (*c.when != '\0') {
            flow.setAttribute("FlowStateMailWhen", c.when);
        }
        EXPECT_EQ(flow.mailOnStart(), c.start) << c.when;
        EXPECT_EQ(flow.mailOnDone(), c.done) << c.when;
        EXPECT_EQ(flow.mailOnExit(), c.exit) << c.when;
    }
}

TEST(WKFlowTest, StartPointForTestIsFoundTwoLevelsDown) {
    Ref<WKFlow> root = tree();
    EXPECT_FALSE(root->hasStartPointForTest());
    Ref<WKJob> j;
    ASSERT_TRUE(root->getJob("u:middle:m", j));
    j->setAttribute("StartPointForTest", "yes");
    // The value must be exactly "Yes"; the lower-case "yes" set on u:middle:m does not count.
    EXPECT_FALSE(root->hasStartPointForTest());
    ASSERT_TRUE(root->getJob("u:leaf:k", j));
    j->setAttribute("StartPointForTest", "Yes");
    EXPECT_TRUE(root->hasStartPointForTest());
}

TEST(WKFlowTest, MissingDependencies) {
    std::map<std::string, bool> known = {{"u:f:a", true}};
    WKEventsDefListType events;
    Ref<WKEventDef> proxy = testEvent("vyr", "Done(v:other:j)");
    proxy->setAttribute("IsProxy", "Yes");
    // The first three definitions name nothing in the map and are still accepted: a proxy, a
    // calendar and a file event are not looked up. The local one is, and u:f:a is known.
    events.m_eventDefs = {proxy, testEvent("CalendarTime_v1", "Daily@u"),
                          testEvent("FileAgent_v1.0", "Exists(/tmp/x)"),
                          testEvent("local", "Done(u:f:a)")};
    std::string name = "unchanged";
    EXPECT_TRUE(WKFlow::findMissingDependency(events, known, name));
    EXPECT_EQ(name, "unchanged");
    events.m_eventDefs.push_back(testEvent("local", "Done(u:f:missing)"));
    events.m_eventDefs.push_back(testEvent("jobarray", "Done(u:f:second)"));
    EXPECT_FALSE(WKFlow::findMissingDependency(events, known, name));
    // Both added names are unknown, but the first one in list order is reported. On success the
    // name is left untouched, as checked above.
    EXPECT_EQ(name, "u:f:missing");
}

TEST(WKFlowTest, MergingEnvironmentVariables) {
    struct {
        const char* first;
        const char* second;
        bool reference;
        const char* result;
    } const cases[] = {
        {"A=1;B=2", "B=3", false, "A=1;"},
        {"A=1;C", "", true, "A=#{A};C;"},
        {"A=1;;B=2", "", false, "A=1;B=2;"},
        {"", "A=1", false, ""},
    };
    for (const auto& c : cases) {
        // The old content must be gone even when nothing is merged, as in the last row. Variables
        // that the second text defines are dropped from the first: A=1;B=2 against B=3 leaves
        // A=1;. With the reference flag the value gives way to a reference to the same name, while
        // C, which has no value, stays as it is.
        std::string result = "old";
        WKFlow::mergeEnvVars(c.first, c.second, result, c.reference);
        EXPECT_EQ(result, c.result) << c.first;
    }
}

TEST(WKFlowTest, ExpiredTriggersAreRefusedWithTheirText) {
    WKFlow flow("u:f");
    Ref<WKEventDef> live = testEvent("CalendarTime_v1", "Daily:0:0@bob");
    Ref<WKEventDef> expired = testEvent("CalendarTime_v1", "Once:12:30@ bob ");
    expired->setAttribute("Expired", "Yes");
    expired->setAttribute("TimeRange", "2020-2021");
    flow.setTriggeringEvents({live}, "Or");
    EXPECT_NO_THROW(flow.checkTriggeringEventsExpiry());
    // One expired trigger is enough for a refusal, even beside a live one under Or, and the check
    // has to go past the live one to find it.
    flow.setTriggeringEvents({live, expired}, "Or");
    try {
        flow.checkTriggeringEventsExpiry();
        ADD_FAILURE() << "accepted";
    } catch (const WKEngineException& e) {
        EXPECT_EQ(e.getCode(), 2044);
        // The text is rearranged for the message: "Once:12:30@ bob " is split at its first colon
        // and at the @, the blanks around bob are removed, and the calendar name moves in front of
        // the time.
        EXPECT_EQ(e.getParameters(), (std::vector<std::string>{"Once@bob:12:30", "2020-2021"}));
    }
}

TEST(WKFlowTest, ServerTimeZoneStampsCalendarDefinitionsOnly) {
    Ref<WKFlow> root = tree();
    // The flow keeps references to the definitions it is given, so the test can read the stamps
    // through its own variables client and dynamicDep after the call.
    Ref<WKEventDef> client = testEvent("CalendarTime_v1", "Daily@u");
    client->setAttribute("ClientTZoffset", "3600");
    client->setAttribute("TimeZone", "Client/Zone");
    Ref<WKFlow> leaf = root->getSubFlowOrFlowArray("u:leaf");
    leaf->addJob(job("u:leaf:t"), {client}, "");
    Ref<WKEventDef> dynamicDep = testEvent("CalendarTime_v1", "Weekly@u");
    root->addDynamicFlow(dynamicFlow("u:root:dyn2"), {dynamicDep}, "");
    root->applyServerTimeZone();

    std::string combination;
    Ref<WKEventDef> trigger = root->getTriggeringEvents(combination).front();
    EXPECT_EQ(trigger->getAttribute("TimeZone"), WKTimeZone::getTimeZone()->toString());
    EXPECT_EQ(trigger->getAttribute("ServerTZoffset"), "-1");
    // A definition that brings a client zone keeps it and receives the server's real offset. The
    // trigger above has none, so it receives the server's zone and an offset of -1.
    EXPECT_EQ(client->getAttribute("TimeZone"), "Client/Zone");
    EXPECT_EQ(client->getAttribute("ServerTZoffset"),
              std::to_string(WKTimeZone::getTimeZone()->getOffset()));
    EXPECT_EQ(dynamicDep->getAttribute("ServerTZoffset"), "");
}

// A flow storage that only records what it is asked to remove.
class RecordingStorage final : public WKFlowStorageBase {
  public:
    // The vector is borrowed, not owned, and must outlive the storage. The test declares it first
    // and ends the storage before the vector goes out of scope.
    explicit RecordingStorage(std::vector<std::string>* removed) : m_removed(removed) {}
    bool addFlow(const Ref<WKFlow>&) override { return true; }
    bool addFlow(const std::string&, const Ref<WKFlow>&) override { return true; }
    bool updateFlow(const Ref<WKFlow>&) override { return true; }
    bool updateFlow(const std::string&, const Ref<WKFlow>&) override { return true; }
    bool removeFlow(const std::string& name) override {
        m_removed->push_back(name);
        return true;
    }
    void getFlow(const std::string&, Ref<WKFlow>&) override {}
    void getAllFlowNames(std::vector<std::string>&) override {}
    void restructFlowData(Ref<WKFlow>&) override {}

  private:
    std::vector<std::string>* m_removed;
};

TEST(WKFlowTest, RemovingTheStoredCopyUsesTheCacheTag) {
    std::vector<std::string> removed;
    // The registered storage is shared by the whole process. cleanup() has to follow within this
    // test, or later code could reach a storage whose vector is gone.
    WKFlowStorageBase::registerFlowStorage(new RecordingStorage(&removed));
    Ref<WKFlow> flow(new WKFlow("u:f"));
    flow->setAllNameTags("u:f%%%%%7");
    flow->removeStoredFlow();
    WKFlowStorageBase::cleanup();
    // One removal is recorded, under the full tag and not under the definition name u:f.
    EXPECT_EQ(removed, (std::vector<std::string>{"u:f%%%%%7"}));
}

}  // namespace
