// Dynamic sub-flows and flow arrays: their targets found through the flow
// cache, the checks on their nesting, and their expansion into a private copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFlowStorageBase.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "security/WKAdminMgr.h"
#include "storage/WKFlowStorage.h"
#include "storage/WKFlowVersionStorage.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/flow/FlowTestSupport.h"
#include "support/flow/TestEventModel.h"

namespace {

using flowtest::Failure;
using flowtest::failureOf;

// Saves small definitions as targets, gives other definitions dynamic items that refer to them by
// name, and follows such an item through its life. A target is first located by update type, tag
// or version, then checked and possibly pinned, and finally expanded into an ordinary sub-flow.
// Targets have to be saved before a lookup, because they are found through the shared flow cache
// and not through the referring flow. The later tests cover who owns the expanded parts and how
// nesting is stopped.
Ref<WKJob> job(const std::string& name, const std::string& account) {
    Ref<WKJob> j(new WKJob("vyr"));
    j->setName(name);
    j->setAttribute("UserName", account);
    return j;
}

// The item holds nothing but a name and the name of its target. The target need not exist at this
// point; it is looked up when the flow is checked or expanded.
Ref<WKDynamicFlow> dynamicItem(const std::string& name, const std::string& target) {
    Ref<WKDynamicFlow> item(new WKDynamicFlow());
    item->setName(name);
    item->setAttribute("TargetFlowDefName", target);
    return item;
}

// A definition of the owner with one job running as the owner.
Ref<WKFlow> definition(const std::string& name, const std::string& owner) {
    Ref<WKFlow> flow(new WKFlow(name));
    flow->addJob(job(name + ":j", owner));
    flow->setOwner(WKUser(owner));
    return flow;
}

std::string tagOf(const Ref<WKFlow>& flow) {
    // Versions of one definition share their name, so the tag tells them apart: the first save of
    // carol:audit ends in 0, the second in 1. A missing flow gets a text of its own, so results
    // can be compared as strings without a null check.
    return flow != nullptr ? flow->ObservableReferable::getName() : std::string("(none)");
}

class DynamicFlows : public flowtest::StoredDefinitions {
  protected:
    // Saves a version of a target as the scheduler does, published or not.
    static Ref<WKFlow> submit(const Ref<WKFlow>& flow, const std::string& version,
                              bool published = true) {
        // Version and publication are set before saving, so that the stored definition carries
        // them. The caller gets back the object it passed in and can compare a lookup result with
        // it.
        flow->setFlowVersion(WKFlowVersion(version));
        flow->setPublished(published);
        flow->save(false);
        return flow;
    }
    // loop:a and loop:b, each with a dynamic sub-flow on the other.
    static void submitLoop() {
        // loop:a is saved while loop:b does not exist yet, so saving has to accept an item whose
        // target is unknown. The loop closes with the second save.
        Ref<WKFlow> a = definition("loop:a", "daemon");
        a->addDynamicFlow(dynamicItem("loop:a:b", "loop:b"));
        submit(a, "1.0");
        Ref<WKFlow> b = definition("loop:b", "daemon");
        b->addDynamicFlow(dynamicItem("loop:b:a", "loop:a"));
        submit(b, "1.0");
    }
    static WKFlowPtrCacheManager* cache() {
        return WKFlowPtrCacheManager::getFlowPtrCacheManager();
    }
};

TEST_F(DynamicFlows, TargetsResolveByUpdateTypeTagOrVersion) {
    Ref<WKFlow> first = submit(definition("carol:audit", "carol"), "1.0");
    Ref<WKFlow> second = submit(definition("carol:audit", "carol"), "1.1");
    Ref<WKFlow> flow = definition("daemon:f", "daemon");
    Ref<WKDynamicFlow> item = dynamicItem("daemon:f:audit", "carol:audit");
    flow->addDynamicFlow(item);
    struct Case {
        const char* updateType;
        const char* flowUpdateType;
        const char* tag;
        Ref<WKFlow> expected;
    };
    // The item's own type decides, and Default hands the decision to the flow. Manual follows the
    // stored tag and Automatic ignores it. In the first row, Default under a Manual flow with the
    // tag ending in 0 gives version 1.0. With an empty tag, as in the second row, the version in
    // effect is taken, which is 1.1.
    const Case cases[] = {
        {"Default", "Manual", "carol:audit%%%%%0", first},
        {"Default", "Manual", "", second},
        {"Default", "Automatic", "carol:audit%%%%%0", second},
        {"Manual", "", "carol:audit%%%%%0", first},
        {"Automatic", "Manual", "carol:audit%%%%%0", second},
    };
    // The same item serves all rows, so all three attributes are set each time and nothing is left
    // over from the row before.
    for (const Case& c : cases) {
        item->setAttribute("UpdateType", c.updateType);
        flow->setAttribute("UpdateType", c.flowUpdateType);
        item->setAttribute("TargetFlowDefTagName", c.tag);
        EXPECT_EQ(tagOf(flow->locateTargetFlow(item)), tagOf(c.expected))
            << c.updateType << "/" << c.flowUpdateType << "/" << c.tag;
    }

    // A flow-based submission form names its version.
    LogCapture log;
    // From here the version attribute decides. The item still has update type Automatic from the
    // last row, yet 1.0 yields the first version. An empty version and the word default both give
    // the one in effect, and an unknown version gives no flow.
    item->setAttribute("IsSubmissionForm", "Yes");
    for (const auto& [version, expected] : std::vector<std::pair<std::string, Ref<WKFlow>>>{
             {"default", second}, {"", second}, {"1.0", first}, {"9.9", Ref<WKFlow>()}}) {
        item->setAttribute("TargetFlowDefVersion", version);
        EXPECT_EQ(tagOf(flow->locateTargetFlow(item)), tagOf(expected)) << version;
    }
    EXPECT_TRUE(log.has(3,
                        "WKFlow::locateTargetFlow(): Fail to get the target flow: carol:audit "
                        "(Version: 9.9) for flow based submission form (daemon:f:audit) "));
    // The item still names version 9.9 from the end of the loop. The lookup merely returned null
    // for it and logged a message, while the check turns the same condition into an exception.
    Failure f = failureOf([&] { flow->checkDynamicFlows(false); });
    EXPECT_EQ(f.code, 2049);
    EXPECT_EQ(f.parameters, (std::vector<std::string>{"carol:audit", "daemon:f:audit"}));
}

TEST_F(DynamicFlows, PinningTiesItemsToTheVersionInEffect) {
    Ref<WKFlow> first = submit(definition("carol:audit", "carol"), "1.0");
    Ref<WKFlow> flow = definition("daemon:f", "daemon");
    // The item below says Default, so this setting is what makes it count as Manual and lets it be
    // pinned.
    flow->setAttribute("UpdateType", "Manual");
    Ref<WKDynamicFlow> item = dynamicItem("daemon:f:audit", "carol:audit");
    item->setAttribute("UpdateType", "Default");
    Ref<WKFlow> sub = definition("daemon:f:sub", "daemon");
    Ref<WKDynamicFlow> nested = dynamicItem("daemon:f:sub:audit", "carol:audit");
    // This item sits one level down and is an array, so the check has to descend into sub-flows
    // and cover both kinds of dynamic item.
    sub->addDynamicFlowArray(nested, "1", "2");
    flow->addDynamicFlow(item);
    flow->addFlow(sub);
    // With true the check also records what it resolved: the tag ending in 0 is expected on the
    // outer item and version 1.0 on the nested one.
    EXPECT_TRUE(flow->checkDynamicFlows(true));
    EXPECT_EQ(item->getAttribute("TargetFlowDefTagName"), "carol:audit%%%%%0");
    EXPECT_EQ(nested->getAttribute("TargetFlowDefVersion"), "1.0");
    // A newer version becomes effective; the pinned item stays with the old one.
    Ref<WKFlow> second = submit(definition("carol:audit", "carol"), "1.1");
    // Compared by identity: the lookup returns the very object that was saved as version 1.0,
    // although 1.1 is now in effect.
    EXPECT_EQ(flow->locateTargetFlow(item), first);
    // The search by name also reaches dynamic arrays inside sub-flows.
    EXPECT_EQ(flow->getDynamicFlowByName("daemon:f:sub:audit"), nested);

    // Changing the update type: to Manual from Automatic pins, Manual to
    // Manual keeps the pin unless asked, Automatic never pins.
    struct Case {
        const char* before;
        const char* after;
        bool pin;
        const char* tag;
    };
    // Saving 1.1 made the tag ending in 1 the current one, so a row that pins shows that tag. In
    // the last row Default already means Manual through the flow, so the change counts as Manual
    // to Manual and the tag stays.
    const Case cases[] = {
        {"Automatic", "Manual", false, "carol:audit%%%%%1"},
        {"Manual", "Manual", false, "old"},
        {"Manual", "Manual", true, "carol:audit%%%%%1"},
        {"Manual", "Automatic", true, "old"},
        {"Default", "Manual", false, "old"},  // the flow's own type is Manual
    };
    for (const Case& c : cases) {
        item->setAttribute("UpdateType", c.before);
        // This text is no real tag. Finding it unchanged afterwards proves that the call did not
        // pin, and finding a real tag proves that it did.
        item->setAttribute("TargetFlowDefTagName", "old");
        flow->setFlowUpdateType("daemon:f:audit", "carol:audit", c.after, c.pin);
        EXPECT_EQ(item->getAttribute("UpdateType"), c.after);
        EXPECT_EQ(item->getAttribute("TargetFlowDefTagName"), c.tag)
            << c.before << " to " << c.after;
    }
    // A name that belongs to an ordinary sub-flow raises an exception, while a name that is not
    // known at all gives null. Callers have to be ready for both.
    EXPECT_EQ(failureOf([&] { flow->getDynamicFlowByName("daemon:f:sub"); }).code, 2052);
    EXPECT_EQ(flow->getDynamicFlowByName("daemon:f:none"), nullptr);
}

// A chain of definitions chain:c1 ... chain:cN, each (but the last) with a
// dynamic sub-flow on the next, and a root on chain:c1.
Ref<WKFlow> chainOf(int length) {
    // The chain is saved from its end, so the target of each link is already stored when the link
    // is. For a length of 3, c3 comes first without an item, then c2 pointing to c3, then c1
    // pointing to c2.
    for (int i = length; i >= 1; --i) {
        Ref<WKFlow> link = definition("chain:c" + std::to_string(i), "daemon");
        if (i < length) {
            link->addDynamicFlow(dynamicItem("chain:c" + std::to_string(i) + ":next",
                                             "chain:c" + std::to_string(i + 1)));
        }
        link->setPublished(true);
        link->save(false);
    }
    // The root is not saved and does not count towards the length: chainOf(10) means ten targets
    // below it.
    Ref<WKFlow> root = definition("daemon:root", "daemon");
    root->addDynamicFlow(dynamicItem("daemon:root:first", "chain:c1"));
    return root;
}

TEST_F(DynamicFlows, ReferencesThatCannotBeResolvedOrNestTooDeepAreRefused) {
    submit(definition("carol:hidden", "carol"), "1.0", false);
    // This stored version has no dynamic item. The case below that refers to itself is therefore
    // recognised by the name of the target, as following the stored definition would simply end.
    submit(definition("daemon:self", "daemon"), "1.0");
    submitLoop();

    struct Case {
        const char* what;
        // Building is put off until the row runs, so the chain of ten is saved when its turn comes
        // and the other rows work without it.
        std::function<Ref<WKFlow>()> build;
        int code;
        std::vector<std::string> parameters;
    };
    auto referring = [](const std::string& name, const std::string& target) {
        Ref<WKFlow> flow = definition(name, "daemon");
        flow->addDynamicFlow(dynamicItem(name + ":dyn", target));
        return flow;
    };
    // Code 0 stands for no exception. The codes 2049 and 2050 come with the target and the item.
    // For 2051 the single parameter is the item when a flow targets itself, but the target when
    // the loop lies further down: daemon:f leads to loop:a, then loop:b, then loop:a again.
    const Case cases[] = {
        {"no such target",
         [&] { return referring("daemon:f", "carol:none"); },
         2049,
         {"carol:none", "daemon:f:dyn"}},
        {"an unpublished target",
         [&] { return referring("daemon:f", "carol:hidden"); },
         2050,
         {"carol:hidden", "daemon:f:dyn"}},
        {"a flow that targets itself",
         [&] { return referring("daemon:self", "daemon:self"); },
         2051,
         {"daemon:self:dyn"}},
        {"two flows that target each other",
         [&] { return referring("daemon:f", "loop:a"); },
         2051,
         {"loop:a"}},
        {"ten nested targets", [] { return chainOf(10); }, 0, {}},
    };
    for (const Case& c : cases) {
        Ref<WKFlow> flow = c.build();
        Failure f = failureOf([&] { flow->checkDynamicFlows(false); });
        EXPECT_EQ(f.code, c.code) << c.what;
        EXPECT_EQ(f.parameters, c.parameters) << c.what;
    }
    bool hasDynamic = false;
    Ref<WKFlow> hidden = referring("daemon:g", "carol:hidden");
    // The flag is an output that keeps its value although the call throws, so a caller that
    // catches the exception can still rely on it.
    EXPECT_EQ(failureOf([&] { hidden->verifyDynamicFlows(0, hasDynamic); }).code, 2050);
    EXPECT_TRUE(hasDynamic) << "set before the publication is checked";
}

TEST_F(DynamicFlows, ElevenNestedTargetsAreTooMany) {
    // Ten targets pass in the test above, so this fixes the limit at exactly ten. The parameter
    // names chain:c11, the first target beyond it.
    Ref<WKFlow> root = chainOf(11);
    Failure f = failureOf([&] { root->checkDynamicFlows(false); });
    EXPECT_EQ(f.code, 2051);
    EXPECT_EQ(f.parameters, std::vector<std::string>{"chain:c11"});
}

TEST_F(DynamicFlows, TheExpandedCopyCarriesTheTargetVersionVariablesAndOutputFiles) {
    Ref<WKFlow> leaf = definition("carol:leaf", "carol");
    submit(leaf, "3.0");
    Ref<WKFlow> target = definition("carol:audit", "carol");
    // X is also set by the item below and Y is not, so the merged text shows both effects: the
    // target's X=1 is dropped, Y=3 stays and the item's X=2 follows, giving Y=3;X=2.
    target->setAttribute("FlowEnvVars", "X=1;Y=3");
    target->setAttribute("FlowStdout", "target.out");
    // The two mail settings belong to the target as a flow of its own. They are expected to be
    // gone once it is inserted into another flow.
    target->setAttribute("FlowStateMailWhen", "Start");
    target->setAttribute("MailDestination", "carol@example.com");
    target->addDynamicFlow(dynamicItem("carol:audit:leaf", "carol:leaf"));
    Ref<WKJob> writer;
    ASSERT_TRUE(target->getJob("carol:audit:j", writer));
    writer->setAttribute("StdoutOverride", "No");
    submit(target, "2.1");

    Ref<WKFlow> flow = definition("daemon:f", "daemon");
    flow->setUser(WKUser("daemon"));
    Ref<WKDynamicFlow> item = dynamicItem("daemon:f:audit", "carol:audit");
    item->setAttribute("VariableList", "X=2");
    // Both sides name an output file, and this attribute settles the choice in favour of the
    // target: target.out is expected below, not mine.out.
    item->setAttribute("FlowUseStdoutFrom", "InsertedFlow");
    item->setAttribute("FlowStdout", "mine.out");
    item->setAttribute("Custom", "v");
    flow->addDynamicFlow(item);
    // The condition refers to a dynamic item by its event type. Once the item has become a
    // sub-flow the condition has to change type too, which the end of the test checks.
    flow->addJob(job("daemon:f:after", "daemon"),
                 {testEvent("dynamicflow", "Done(daemon:f:audit)")}, "And");
    Ref<WKDynamicFlow> array = dynamicItem("daemon:f:many", "carol:leaf");
    flow->addDynamicFlowArray(array, "1", "#{N}");
    // A dynamic item named like a sub-flow gives way to it.
    flow->addFlow(definition("daemon:f:kept", "daemon"));
    flow->addDynamicFlow(dynamicItem("daemon:f:kept", "carol:leaf"));

    // Expansion changes the flow it is called on, so it runs on a clone and the definition keeps
    // its dynamic items.
    Ref<WKFlow> copy = WKFlow::clone(*flow);
    copy->expandDynamicFlows();
    // Propagation follows expansion because the inserted sub-flow and its jobs do not exist in the
    // copy before it.
    copy->propagateOutputFileAttributes();
    EXPECT_TRUE(copy->getDynamicSubFlowEventsMap().empty());
    EXPECT_TRUE(copy->getDynamicFlowArrayEventsMap().empty());
    // The two entries are the audit item and the one named kept. The dynamic array is held in a
    // map of its own and is not counted here.
    EXPECT_EQ(flow->getDynamicSubFlowEventsMap().size(), 2u) << "the original is left alone";

    Ref<WKFlow> inserted = copy->getSubFlowOrFlowArray("daemon:f:audit");
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(inserted->getAttribute("TargetFlowDefVersion"), "2.1");
    EXPECT_EQ(inserted->getAttribute("FlowEnvVars"), "Y=3;X=2");
    EXPECT_EQ(inserted->getAttribute("Custom"), "v");
    EXPECT_EQ(inserted->getAttribute("FlowStdout"), "target.out");
    EXPECT_EQ(inserted->getAttribute("FlowStateMailWhen"), "");
    EXPECT_EQ(inserted->getAttribute("MailDestination"), "");
    // An absent attribute and an empty one both read as empty text, so the list of names is needed
    // to tell them apart. FlowUseStderrFrom is present although nobody set it, while
    // FlowStateMailWhen is gone altogether.
    std::list<std::string> keys;
    inserted->getAttributeNames(keys);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "FlowUseStderrFrom"), keys.end());
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "FlowStateMailWhen"), keys.end());
    Ref<WKJob> inner;
    // The job was carol:audit:j in the target. Inserting it replaces the target's name with the
    // item's, so it is found as daemon:f:audit:j.
    ASSERT_TRUE(copy->getJob("daemon:f:audit:j", inner));
    EXPECT_EQ(inner->getAttribute("FlowStdout"), "target.out");
    // The caller administers nothing: the copy belongs to the flow's owner.
    EXPECT_EQ(inserted->getOwner().getName(), "daemon");
    EXPECT_EQ(inner->getAttribute("UserName"), "daemon");
    // The target's own dynamic item is expanded too, under its new name.
    Ref<WKFlow> nested = copy->getSubFlowOrFlowArray("daemon:f:audit:leaf");
    ASSERT_NE(nested, nullptr);
    // Version 3.0 is that of carol:leaf, so the nested item was resolved against its own target
    // and did not inherit 2.1 from the flow around it.
    EXPECT_EQ(nested->getAttribute("TargetFlowDefVersion"), "3.0");

    std::string first;
    std::string last;
    WKEventsDefListType events;
    Ref<WKFlow> many;
    copy->getFlowArray("daemon:f:many", many, first, last, events);
    ASSERT_NE(many, nullptr);
    // The bounds come through as text, with the variable still unresolved.
    EXPECT_EQ(first + "-" + last, "1-#{N}");
    keys.clear();
    many->getAttributeNames(keys);
    // The array item never set this attribute, and expansion does not add it here, unlike the
    // FlowUseStderrFrom found on the audit copy.
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "FlowUseStdoutFrom"), keys.end());
    // An empty version shows that the ordinary sub-flow stayed in place. Had the dynamic item of
    // the same name replaced it, 3.0 would be found here.
    EXPECT_EQ(copy->getSubFlowOrFlowArray("daemon:f:kept")->getAttribute("TargetFlowDefVersion"),
              "");

    // The condition on the dynamic item is an ordinary one now.
    Ref<WKJob> after;
    copy->getJob("daemon:f:after", after, events);
    EXPECT_EQ(events.m_eventDefs.front()->getGeneratorType(), "flow");
    EXPECT_EQ(failureOf([&] { copy->verify(); }).code, 0);
}

TEST_F(DynamicFlows, AGroupAdministratorsExemptionHoldsForEachTargetOnItsOwn) {
    WKAdminMgr::cleanup();
    // The replaced query supplies a single group with gadm as its administrator and carol as a
    // member. Erin is in no group, so gadm has rights over one of the two targets and not the
    // other.
    WKAdminMgr::setBatchQueries({[](std::list<Ref<WKVYRUserGroupInfo>>& groups) {
                                     Ref<WKVYRUserGroupInfo> g(new WKVYRUserGroupInfo("g"));
                                     g->addAdmin(WKUser("gadm"));
                                     g->addMember(WKUser("carol"));
                                     groups.push_back(g);
                                 },
                                 [] { return 0; }});
    WKCfgMgr::getCfgMgr()->setParam("QN_ENABLE_GROUP_ADMIN", "true");
    // The query and the setting are in place before the manager is initialised, and the old state
    // is cleared before both.
    WKAdminMgr::init();
    submit(definition("carol:a", "carol"), "1.0");
    submit(definition("erin:b", "erin"), "1.0");
    Ref<WKFlow> flow = definition("daemon:f", "daemon");
    flow->addDynamicFlow(dynamicItem("daemon:f:a", "carol:a"));
    flow->addDynamicFlow(dynamicItem("daemon:f:b", "erin:b"));
    // Here the flow itself is expanded, on behalf of gadm. Carol's target comes first, so an
    // exemption that wrongly lasted beyond it would show on erin's.
    flow->expandDynamicFlows(WKUser("gadm"));
    Ref<WKJob> j;
    ASSERT_TRUE(flow->getJob("daemon:f:a:j", j));
    EXPECT_EQ(j->getAttribute("UserName"), "carol") << "gadm administers carol's group";
    EXPECT_EQ(flow->getSubFlowOrFlowArray("daemon:f:a")->getOwner().getName(), "carol");
    ASSERT_TRUE(flow->getJob("daemon:f:b:j", j));
    // Without rights over the target's owner, the inserted parts go to the owner of the
    // surrounding flow.
    EXPECT_EQ(j->getAttribute("UserName"), "daemon") << "not erin's";
    EXPECT_EQ(flow->getSubFlowOrFlowArray("daemon:f:b")->getOwner().getName(), "daemon");

    // An administrator keeps every target's owner.
    Ref<WKFlow> byAdmin = definition("daemon:g", "daemon");
    byAdmin->addDynamicFlow(dynamicItem("daemon:g:b", "erin:b"));
    byAdmin->expandDynamicFlows(WKUser("root"));
    ASSERT_TRUE(byAdmin->getJob("daemon:g:b:j", j));
    EXPECT_EQ(j->getAttribute("UserName"), "erin");

    // The configuration and the manager are shared by the whole process, so the setting is turned
    // off and the manager initialised again with empty queries before other tests run.
    WKCfgMgr::getCfgMgr()->setParam("QN_ENABLE_GROUP_ADMIN", "false");
    WKAdminMgr::cleanup();
    WKAdminMgr::setBatchQueries({});
    WKAdminMgr::init();
}

TEST_F(DynamicFlows, AnExpansionStopsAtTheNestingLimit) {
    // Each target refers to the other by its version in effect: a loop that
    // formed after the definitions were checked.
    submitLoop();
    Ref<WKFlow> flow = definition("daemon:f", "daemon");
    flow->addDynamicFlow(dynamicItem("daemon:f:a", "loop:a"));
    // The definitions are expanded without a check beforehand, so the limit inside the expansion
    // is what ends the loop. Without it, loop:a and loop:b would be inserted into each other
    // forever.
    Failure f = failureOf([&] { flow->expandDynamicFlows(WKUser("root")); });
    EXPECT_EQ(f.code, 2051);
}

TEST_F(DynamicFlows, ResettingJobUsersLeavesAlarmJobsAlone) {
    Ref<WKFlow> flow = definition("carol:f", "carol");
    Ref<WKJob> alarm(new WKJob("alarm"));
    alarm->setName("carol:f:alarm");
    alarm->setAttribute("UserName", "carol");
    flow->addJob(alarm);
    // This job has no user at all, which shows that the reset also fills in a missing name and
    // does not merely replace an existing one.
    Ref<WKJob> unnamed(new WKJob("vyr"));
    unnamed->setName("carol:f:unnamed");
    flow->addJobArray(unnamed, "[1-2]");
    Ref<WKFlow> sub = definition("carol:f:sub", "carol");
    // The sub-flow is added as an array and has a job of its own, so the reset has to reach nested
    // definitions as well as the jobs at the top.
    flow->addFlowArray(sub, "1", "2");
    flow->resetJobUserNames(WKUser("daemon"));
    EXPECT_EQ(flow->getOwner().getName(), "daemon");
    // The alarm job named carol before the call and still does, while the flow around it now
    // belongs to daemon.
    EXPECT_EQ(alarm->getAttribute("UserName"), "carol");
    EXPECT_EQ(unnamed->getAttribute("UserName"), "daemon");
    EXPECT_EQ(sub->getOwner().getName(), "daemon");
    Ref<WKJob> j;
    ASSERT_TRUE(flow->getJob("carol:f:sub:j", j));
    EXPECT_EQ(j->getAttribute("UserName"), "daemon");
}

}  // namespace
