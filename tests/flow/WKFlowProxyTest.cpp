// Dependencies on other users' items: found, listed, registered and given
// the canonical user spelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "support/flow/TestEventModel.h"

namespace {

Ref<WKJob> job(const std::string& name, const std::string& type = "vyr") {
    Ref<WKJob> j(new WKJob(type));
    j->setName(name);
    return j;
}

// The attribute alone makes the event a proxy. The same text without it is an ordinary dependency.
Ref<WKEventDef> proxy(const std::string& text, const std::string& type = "vyr") {
    Ref<WKEventDef> d = testEvent(type, text);
    d->setAttribute("IsProxy", "Yes");
    return d;
}

// Turns each dependant into "instance|item|definition", for example "12|u:f:arr|Start(carol:r)",
// so that a whole list can be compared at once and reads well when it differs.
std::vector<std::string> describe(const std::list<ProxyDependant>& dependants) {
    std::vector<std::string> out;
    for (const ProxyDependant& d : dependants) {
        std::string text;
        d.eventDef->getDefinition(text);
        out.push_back(std::to_string(d.instanceId) + "|" + d.itemName + "|" + text);
    }
    return out;
}

// A match needs the same name or a colon straight after it. "carol:remotely" starts with the same
// letters but is a different item.
TEST(WKFlowProxyTest, ASourceMatchesItselfAndTheItemsBelowIt) {
    struct Case {
        const char* item;
        bool matches;
    };
    const Case cases[] = {
        {"carol:remote", true}, {"carol:remote:j", true}, {"carol:remotely", false}};
    for (const Case& c : cases) {
        Ref<WKFlow> flow(new WKFlow("u:f"));
        flow->addJob(job("u:f:a"), {proxy(std::string("Done(") + c.item + ")")}, "And");
        std::string matched;
        EXPECT_EQ(flow->hasProxyFor("carol:remote", matched), c.matches) << c.item;
        // The name is filled in even when nothing matches, as the third case shows, so only the
        // return value tells whether a proxy was found.
        EXPECT_EQ(matched, c.item);
    }
    // A triggering definition counts whether it is a proxy or not; a
    // sub-flow's definition is searched too.
    Ref<WKFlow> flow(new WKFlow("u:f"));
    std::string matched;
    flow->setTriggeringEvents({testEvent("flow", "Done(carol:remote)")}, "Or");
    EXPECT_TRUE(flow->hasProxyFor("carol:remote", matched));
    Ref<WKFlow> outer(new WKFlow("u:g"));
    Ref<WKFlow> sub(new WKFlow("u:g:sub"));
    sub->addJob(job("u:g:sub:j"), {proxy("Done(carol:remote:k)")}, "And");
    outer->addFlow(sub);
    EXPECT_TRUE(outer->hasProxyFor("carol:remote", matched));
    EXPECT_FALSE(outer->hasProxyFor("carol:other", matched));
}

// Proxies in a trigger, a job's list, a sub-flow's own list, inside the
// sub-flow and in a dynamic item's list.
Ref<WKFlow> proxiesEverywhere() {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    flow->setTriggeringEvents({proxy("Done(carol:t)", "flow")}, "Or");
    // An ordinary event stands beside the proxy, to show that it is left out of the lists.
    flow->addJob(job("u:f:a"), {proxy("Done(carol:r:j)"), testEvent("vyr", "Done(u:f:b)")}, "And");
    flow->addJob(job("u:f:b"));
    Ref<WKFlow> sub(new WKFlow("u:f:sub"));
    sub->addJob(job("u:f:sub:j"), {proxy("Done(dave:s:j)")}, "And");
    flow->addFlow(sub, {proxy("Done(erin:q:j)")}, "And");
    Ref<WKDynamicFlow> dynamic(new WKDynamicFlow());
    dynamic->setName("u:f:dyn");
    flow->addDynamicFlow(dynamic, {proxy("Done(frank:x:j)")}, "And");
    return flow;
}

// The proxy that the sub-flow itself waits on belongs to "u:f", whose list holds it, while the one
// on the job inside belongs to "u:f:sub". The proxies of the trigger and of the dynamic item are
// not listed.
TEST(WKFlowProxyTest, LocationsAreListedWithTheDefinitionThatHoldsThem) {
    Ref<WKFlow> flow = proxiesEverywhere();
    std::list<ProxyLocation> locations;
    flow->collectProxyLocations(locations);
    EXPECT_EQ(locations, (std::list<ProxyLocation>{
                             {"carol:r:j", "u:f"}, {"dave:s:j", "u:f:sub"}, {"erin:q:j", "u:f"}}));
}

// Links never appear as dependants. What waits behind them does, with the definition on the first
// link: the array waits on link2, which waits on link1, so it is listed with "Start(carol:r)".
// Unlike hasProxyFor, the source must match exactly, so the job waiting on "carol:r:j" is missing.
TEST(WKFlowProxyTest, DependantsAreFollowedThroughLinkJobs) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    flow->setTriggeringEvents({testEvent("flow", "Done(carol:r)")}, "Or");
    flow->addJob(job("u:f:direct"), {proxy("Done(carol:r)")}, "And");
    flow->addJob(job("u:f:below"), {proxy("Done(carol:r:j)")}, "And");
    flow->addJob(job("u:f:link1", "link"), {proxy("Start(carol:r)")}, "And");
    flow->addJob(job("u:f:link2", "link"), {testEvent("link", "Done(u:f:link1)")}, "And");
    flow->addJobArray(job("u:f:arr"), "[1-2]", {testEvent("link", "Done(u:f:link2)")}, "And");
    // Two links waiting on each other must not send the walk round for ever.
    flow->addJob(job("u:f:loopA", "link"), {testEvent("link", "Done(u:f:loopB)")}, "And");
    // Waiting on link1 as well brings the walk into the loop. Without that event the pair would
    // never be reached and the test would prove nothing about it.
    flow->addJob(job("u:f:loopB", "link"),
                 {testEvent("link", "Done(u:f:loopA)"), testEvent("link", "Done(u:f:link1)")},
                 "Or");
    Ref<WKFlow> sub(new WKFlow("u:f:sub"));
    sub->addJob(job("u:f:sub:j"), {proxy("Done(carol:r)")}, "And");
    flow->addFlow(sub);
    std::list<ProxyDependant> dependants;
    // The instance number 12 is only carried through to each result.
    flow->collectProxyDependants(dependants, "carol:r", 12, Ref<WKEventDef>());
    EXPECT_EQ(
        describe(dependants),
        (std::vector<std::string>{"12|u:f|Done(carol:r)", "12|u:f:direct|Done(carol:r)",
                                  "12|u:f:arr|Start(carol:r)", "12|u:f:sub:j|Done(carol:r)"}));
}

// The proxy inside the sub-flow is not registered by the outer flow, nor is that of the dynamic
// item. The trigger is of type "flow", so this generator would not see it in any case.
TEST(WKFlowProxyTest, OnlyTheProxiesThisDefinitionHoldsAreRegistered) {
    auto* generator =
        dynamic_cast<TestGenerator*>(WKEventGeneratorBase::getEventGenerator("vyr").get());
    ASSERT_NE(generator, nullptr);
    // The generator is shared through the registry and keeps what it was given, so it is emptied
    // before the test and again after it.
    generator->proxies.clear();
    Ref<WKFlow> flow = proxiesEverywhere();
    flow->registerProxies();
    std::vector<std::string> registered;
    for (const Ref<WKEventDef>& d : generator->proxies) {
        registered.push_back(d->getItemName());
    }
    EXPECT_EQ(registered, (std::vector<std::string>{"carol:r:j", "erin:q:j"}));
    generator->proxies.clear();
}

// Only the user part changes, and a name already in canonical form comes back as it was. The
// output is overwritten even for an empty name, hence the text left in it at the start.
TEST(WKFlowProxyTest, ProxyNamesTakeTheCanonicalUserSpelling) {
    std::string out = "left over";
    WKFlow::normalizeProxyEventUserName("", out);
    EXPECT_EQ(out, "");
    WKFlow::normalizeProxyEventUserName("DT_BS_carol:remote:j", out);
    EXPECT_EQ(out, "carol:remote:j");
    WKFlow::normalizeProxyEventUserName("carol:remote", out);
    EXPECT_EQ(out, "carol:remote");

    Ref<WKFlow> flow(new WKFlow("u:f"));
    Ref<WKEventDef> trigger = proxy("Done(DT_BS_carol:r)", "flow");
    trigger->setAttribute("Destination", "DT_BS_u:f");
    // Not a proxy, so its spelling has to survive.
    Ref<WKEventDef> plain = testEvent("vyr", "Done(DT_BS_u:f:b)");
    flow->setTriggeringEvents({trigger}, "Or");
    flow->addJob(job("u:f:a"), {proxy("Done(DT_BS_carol:r:j)"), plain}, "And");
    flow->normalizeProxyEvents();
    EXPECT_EQ(trigger->getItemName(), "carol:r");
    EXPECT_EQ(trigger->getAttribute("Destination"), "u:f");
    std::list<std::string> keys;
    trigger->getAttributeNames(keys);
    // The keys are searched because reading an attribute that is missing gives an empty string
    // too, which would not show that it was written.
    EXPECT_NE(std::find(keys.begin(), keys.end(), "Name"), keys.end()) << "written back empty";
    EXPECT_EQ(plain->getItemName(), "DT_BS_u:f:b");
    std::list<ProxyLocation> locations;
    flow->collectProxyLocations(locations);
    // Triggers are not among the locations, so the first entry is the proxy of the job.
    EXPECT_EQ(locations.front().first, "carol:r:j");
}

}  // namespace
