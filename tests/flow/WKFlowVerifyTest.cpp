// Checking a flow definition: index lists, names, dependencies, job access
// and accounts.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "batch/WKVYRCfgMgr.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "flow/WKDynamicFlow.h"
#include "flow/WKFlow.h"
#include "flow/WKVariableMgr.h"
#include "flow/WKXMLFileSource.h"
#include "flow/WKXMLStringSource.h"
#include "support/flow/FlowTestSupport.h"
#include "support/flow/TestEventModel.h"

namespace {

using flowtest::Failure;
using flowtest::failureOf;

// The macro must expand to a string literal, because it is joined to the path by the concatenation
// of adjacent literals.
const std::string kFixtures = WK_SOURCE_DIR "/tests/fixtures/flows/";

TEST(WKFlowVerifyTest, IndexLists) {
    struct Case {
        const char* list;
        // Code 0 means that nothing was thrown. 24 concerns the brackets, 25 a number that cannot
        // be used, 26 a reversed range, 27 an index named twice and 28 too many indexes.
        int code;
        // The first parameter is the element at fault, or the whole text when the brackets are
        // wrong. For 25 the second one names the part: in "1-4:0" it is the step, in "1-" the end.
        std::vector<std::string> parameters;
    };
    const std::string big = "[1-2147483647]";
    // Empty elements, as in [1,,3] or even [,], are passed over, but [] is refused. A list with a
    // reference is not searched for repeats: [1-#{LAST},1] passes. The bound of 1000000 counts the
    // indexes of the whole list and not their size: [2147483647] names one and passes, while the
    // second half of [1-600000,600001-1200000] would bring the count to 1200000.
    const Case cases[] = {
        {"[1-10:3]", 0, {}},
        {"[5]", 0, {}},
        {"[1,3,5]", 0, {}},
        {"[1,,3]", 0, {}},
        {"[1,3,]", 0, {}},
        {"[,]", 0, {}},
        {"[#{FIRST}-5]", 0, {}},
        {"[1-#{LAST},1]", 0, {}},
        {"[1-#{LAST}:#{STEP}]", 0, {}},
        {"[2147483647]", 0, {}},
        {"[]", 24, {"[]"}},
        {"1-5", 24, {"1-5"}},
        {"[", 24, {"["}},
        {"[1-5", 24, {"[1-5"}},
        {"[0-4]", 25, {"0-4", "start"}},
        {"[1-]", 25, {"1-", "end"}},
        {"[1-4:0]", 25, {"1-4:0", "step"}},
        {"[1:4]", 25, {"1:4", "start"}},
        {"[a]", 25, {"a", "start"}},
        {"[#{X]", 25, {"#{X", "start"}},
        // Numbers beyond the 32-bit range are no numbers; nothing wraps.
        {"[2147483648]", 25, {"2147483648", "start"}},
        {"[1-99999999999999999999]", 25, {"1-99999999999999999999", "end"}},
        {"[1-4:4294967297]", 25, {"1-4:4294967297", "step"}},
        {"[5-1]", 26, {"5-1", "1", "5"}},
        {"[1-5,3]", 27, {"3", "3"}},
        {"[2147483640-2147483647,2147483647]", 27, {"2147483647", "2147483647"}},
        // A list that would name billions of indexes stops at the bound.
        {"[1-2147483647]", 28, {"1-2147483647", "1000000"}},
        {"[1-600000,600001-1200000]", 28, {"600001-1200000", "1000000"}},
        // A step as large as the range names only the start.
        {"[1-2147483647:2147483647]", 0, {}},
    };
    for (const Case& c : cases) {
        Failure f = failureOf([&] { WKFlow::parseIndexList(c.list); });
        EXPECT_EQ(f.code, c.code) << c.list;
        EXPECT_EQ(f.parameters, c.parameters) << c.list;
    }
}

TEST(WKFlowVerifyTest, FlowArrayBounds) {
    struct Case {
        const char* first;
        const char* last;
        // 26500 reports a bound that is not a positive number within range, 26501 reversed bounds,
        // 26502 too many elements and 26503 an empty first bound. An empty last bound has no code
        // of its own and falls under 26500.
        int code;
        std::vector<std::string> parameters;
    };
    // The limit applies to last - first + 1: 1000001 to 2000000 makes exactly 1000000 elements and
    // passes, while 1 to 1000001 makes one too many. Blanks around a number and leading zeros are
    // accepted, a plus sign is not. The first bound is judged before the last, so "a" and "b" are
    // reported as a fault of FirstElement.
    const Case cases[] = {
        {"1", "3", 0, {}},
        {" 2 ", "2", 0, {}},
        {"007", "9", 0, {}},
        {"2147483647", "2147483647", 0, {}},
        {"1", "1000000", 0, {}},
        {"1000001", "2000000", 0, {}},
        // A reference is known only to the instance; the literal bound beside
        // it is still checked.
        {"#{FIRST}", "#{LAST}", 0, {}},
        {"1", "#{N}", 0, {}},
        {"#{N}", "0", 26500, {"LastElement", "0", "root:f:fa"}},
        {"-3", "5", 26500, {"FirstElement", "-3", "root:f:fa"}},
        {"1", "-3", 26500, {"LastElement", "-3", "root:f:fa"}},
        {"0", "3", 26500, {"FirstElement", "0", "root:f:fa"}},
        {"1.5", "2.5", 26500, {"FirstElement", "1.5", "root:f:fa"}},
        {"1", "2.5", 26500, {"LastElement", "2.5", "root:f:fa"}},
        {"a", "b", 26500, {"FirstElement", "a", "root:f:fa"}},
        {"+1", "3", 26500, {"FirstElement", "+1", "root:f:fa"}},
        {"1", "3x", 26500, {"LastElement", "3x", "root:f:fa"}},
        {"1", "", 26500, {"LastElement", "", "root:f:fa"}},
        {"1", "2147483648", 26500, {"LastElement", "2147483648", "root:f:fa"}},
        {"1", "99999999999999999999", 26500, {"LastElement", "99999999999999999999", "root:f:fa"}},
        {"5", "1", 26501, {"root:f:fa", "1", "5"}},
        {"1", "1000001", 26502, {"root:f:fa", "1000001", "1000000"}},
        {"1", "100000000", 26502, {"root:f:fa", "100000000", "1000000"}},
        {"1", "2147483647", 26502, {"root:f:fa", "2147483647", "1000000"}},
        {"", "3", 26503, {"root:f:fa", "3"}},
        {"", "#{N}", 26503, {"root:f:fa", "#{N}"}},
    };
    for (const Case& c : cases) {
        // Adds the two bounds to the message of either expectation, since the codes alone would
        // not tell which row failed.
        SCOPED_TRACE(std::string(c.first) + ".." + c.last);
        Failure f = failureOf([&] { WKFlow::checkFlowArrayBounds("root:f:fa", c.first, c.last); });
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.parameters, c.parameters);
    }
}

Ref<WKJob> job(const std::string& name, const std::string& account,
               const std::string& type = "vyr") {
    Ref<WKJob> j(new WKJob(type));
    j->setName(name);
    // The account is written even when it is empty, and verify() then treats the empty string as
    // an account that does not exist.
    j->setAttribute("UserName", account);
    return j;
}

// A small flow whose jobs run as the caller, who may name that account.
Ref<WKFlow> smallFlow(const std::string& name = "root:f") {
    Ref<WKFlow> flow(new WKFlow(name));
    // Owner and user differ on purpose. The accounts of the jobs are judged against the user, here
    // daemon, while the mail destination falls back to the owner, here root.
    flow->setOwner(WKUser("root"));
    flow->setUser(WKUser("daemon"));
    // One job is needed because a flow without items is refused with 2020. Its name is built from
    // the flow's name, so small flows can be nested without two items sharing a name.
    flow->addJob(job(name + ":a", "daemon"));
    return flow;
}

struct VerifyCase {
    const char* what;
    // A function and not a finished flow, so that each flow is built when its row is run. verify()
    // writes owner and user into sub-flows, which makes a fresh flow per row the simpler choice.
    std::function<Ref<WKFlow>()> build;
    int code;
    std::vector<std::string> parameters;
};

TEST(WKFlowVerifyTest, VerificationErrors) {
    // Administrators may name any account. With root as the administrator, daemon remains an
    // ordinary user, and the rows that expect 2065 depend on that.
    WKCfgMgr::getCfgMgr()->setParam("QN_ADMINS", "root");
    const VerifyCase cases[] = {
        {"a well formed flow", [] { return smallFlow(); }, 0, {}},
        {"index list without brackets",
         [] {
             auto f = smallFlow();
             // verify() passes on the error of parseIndexList with the item's name added at the
             // end: {"1-5"} becomes {"1-5", "root:f:arr"}.
             f->addJobArray(job("root:f:arr", "daemon"), "1-5");
             return f;
         },
         24,
         {"1-5", "root:f:arr"}},
        {"index list start",
         [] {
             auto f = smallFlow();
             f->addJobArray(job("root:f:arr", "daemon"), "[0-5]");
             return f;
         },
         25,
         {"0-5", "start", "root:f:arr"}},
        {"index list order",
         [] {
             auto f = smallFlow();
             // The parameters give the end before the start: for 9-2 they are "2" and then "9".
             f->addJobArray(job("root:f:arr", "daemon"), "[9-2]");
             return f;
         },
         26,
         {"9-2", "2", "9", "root:f:arr"}},
        {"index list repeat",
         [] {
             auto f = smallFlow();
             f->addJobArray(job("root:f:arr", "daemon"), "[1-4,2]");
             return f;
         },
         27,
         {"2", "2", "root:f:arr"}},
        {"flow array bounds reversed",
         [] {
             auto f = smallFlow();
             Ref<WKFlow> inner(new WKFlow("root:f:fa"));
             inner->addJob(job("root:f:fa:a", "daemon"));
             f->addFlowArray(inner, "5", "1");
             return f;
         },
         26501,
         {"root:f:fa", "1", "5"}},
        {"flow array inside a sub-flow above the bound",
         [] {
             auto f = smallFlow();
             Ref<WKFlow> sub(new WKFlow("root:f:sub"));
             Ref<WKFlow> inner(new WKFlow("root:f:sub:fa"));
             inner->addJob(job("root:f:sub:fa:a", "daemon"));
             // The bounds are checked at every level that verify() descends to, and the parameters
             // name the inner array, not the sub-flow that holds it.
             sub->addFlowArray(inner, "1", "100000000");
             f->addFlow(sub);
             return f;
         },
         26502,
         {"root:f:sub:fa", "100000000", "1000000"}},
        {"dynamic flow array of letters",
         [] {
             auto f = smallFlow();
             Ref<WKDynamicFlow> dynamic(new WKDynamicFlow());
             dynamic->setName("root:f:da");
             dynamic->setAttribute("TargetFlowDefName", "root:target");
             // Dynamic flow arrays go through the same check of their bounds as flow arrays, with
             // the same codes.
             f->addDynamicFlowArray(dynamic, "a", "b");
             return f;
         },
         26500,
         {"FirstElement", "a", "root:f:da"}},
        {"a job and a sub-flow of one name",
         [] {
             auto f = smallFlow();
             // Names are unique across the kinds of items and not just within one map: the
             // sub-flow here takes the name of the job that smallFlow() has added.
             f->addFlow(smallFlow("root:f:a"));
             return f;
         },
         2008,
         {"root:f:a"}},
        {"a job array named like a job",
         [] {
             auto f = smallFlow();
             f->addJobArray(job("root:f:a", "daemon"), "[1]");
             f->addFlow(Ref<WKFlow>(new WKFlow("root:f:a")));
             return f;
         },
         2008,
         {"root:f:a"}},
        {"brackets in an item name",
         [] {
             auto f = smallFlow();
             f->addJob(job("root:f:job[1]", "daemon"));
             return f;
         },
         2009,
         {"root:f:job[1]"}},
        {"percent in an item name",
         [] {
             auto f = smallFlow();
             f->addJob(job("root:f:50%done", "daemon"));
             return f;
         },
         2009,
         {"root:f:50%done"}},
        {"an empty flow name", [] { return smallFlow(""); }, 2009, {""}},
        {"a slash in the flow name",
         [] { return smallFlow("root:../../etc"); },
         2009,
         {"root:../../etc"}},
        {"a NUL in the flow name",
         [] { return smallFlow(std::string("root:f\0x", 8)); },
         2009,
         {std::string("root:f\0x", 8)}},
        {"no items",
         [] {
             Ref<WKFlow> f(new WKFlow("root:f"));
             // A trigger is not an item, so a flow that has nothing else still counts as empty.
             f->setTriggeringEvents({testEvent("CalendarTime_v1", "daily:0:0@root")}, "Or");
             return f;
         },
         2020,
         {"root:f"}},
        {"a combination type in other letters",
         [] {
             auto f = smallFlow();
             // Combination types are compared with their case, so AND is refused although And is
             // valid.
             f->addJob(job("root:f:b", "daemon"), {testEvent("vyr", "Done(root:f:a)")}, "AND");
             return f;
         },
         2011,
         {"AND"}},
        {"a dependency on a missing item",
         [] {
             auto f = smallFlow();
             // The calendar definition comes first and is passed over, because it names no item.
             // 2009 also serves for malformed names; here its parameter is the item that could not
             // be found.
             f->addJob(job("root:f:b", "daemon"),
                       {testEvent("CalendarTime_v1", "daily:0:0@root"),
                        testEvent("local", "Done(root:f:gone)")},
                       "And");
             return f;
         },
         2009,
         {"root:f:gone"}},
        {"a missing item inside a sub-flow",
         [] {
             auto f = smallFlow();
             auto sub = smallFlow("root:f:sub");
             // root:f:a exists in the parent, but a dependency is resolved among the items of the
             // flow that holds the waiting job, and the sub-flow has no such item.
             sub->addJob(job("root:f:sub:b", "daemon"), {testEvent("vyr", "Done(root:f:a)")},
                         "And");
             f->addFlow(sub);
             return f;
         },
         2009,
         {"root:f:a"}},
        {"a run-as account the user may not name",
         [] {
             auto f = smallFlow();
             // The parameters are the user, the job and the refused account, in this order.
             f->addJob(job("root:f:b", "root"));
             return f;
         },
         2065,
         {"daemon", "root:f:b", "root"}},
        {"a job array's account is checked whatever its type",
         [] {
             auto f = smallFlow();
             // A job array of the type manual is itself refused, with 26620. That 2065 is expected
             // shows that the access check runs before the check of the array's type.
             f->addJobArray(job("root:f:arr", "bin", "manual"), "[1-2]");
             return f;
         },
         2065,
         {"daemon", "root:f:arr", "bin"}},
        {"an account that does not exist",
         [] {
             auto f = smallFlow();
             // As an administrator, root passes the access check, so the verification gets as far
             // as looking up the account. With daemon the row would end in 2065 and not in 2024.
             f->setUser(WKUser("root"));
             f->addJob(job("root:f:b", "no-such-account-xyz", "local"));
             return f;
         },
         2024,
         {"no-such-account-xyz", "root:f:b"}},
        {"a job that names no account names the empty one",
         [] {
             auto f = smallFlow();
             f->setUser(WKUser("root"));
             f->addJob(job("root:f:b", ""));
             return f;
         },
         2024,
         {"", "root:f:b"}},
        {"element dependencies of a sub-flow are not checked here",
         [] {
             auto f = smallFlow();
             f->addJobArray(job("root:f:arr", "daemon"), "[1-3]");
             // verify() accepts a sub-flow that waits for single elements. The refusal comes from
             // getAllJobArrayElementDependencyPair(), with 2066.
             f->addFlow(smallFlow("root:f:sub"), {testEvent("jobarray", "ElementDone(root:f:arr)")},
                        "And");
             return f;
         },
         0,
         {}},
    };
    for (const VerifyCase& c : cases) {
        Ref<WKFlow> flow = c.build();
        Failure f = failureOf([&] { flow->verify(); });
        EXPECT_EQ(f.code, c.code) << c.what;
        EXPECT_EQ(f.parameters, c.parameters) << c.what;
    }
}

TEST(WKFlowVerifyTest, SubFlowsInheritOwnerAndUserAndAreVerified) {
    Ref<WKFlow> root = smallFlow();
    Ref<WKFlow> sub(new WKFlow("root:f:sub"));
    sub->addJob(job("root:f:sub:a", "daemon"));
    Ref<WKFlow> array(new WKFlow("root:f:arr"));
    array->addJob(job("root:f:arr:a", "root"));
    root->addFlow(sub);
    root->addFlowArray(array, "1", "3");
    // Owner and user are handed down while verify() descends, so they can be read from the
    // children below even though the verification fails at the flow array.
    Failure f = failureOf([&] { root->verify(); });
    // The flow array's job names an account its inherited user may not name.
    EXPECT_EQ(f.code, 2065);
    EXPECT_EQ(sub->getOwner().getName(), "root");
    EXPECT_EQ(sub->getUser().getName(), "daemon");
    EXPECT_EQ(array->getUser().getName(), "daemon");
}

TEST(WKFlowVerifyTest, JobAccessAndAccounts) {
    WKCfgMgr::getCfgMgr()->setParam("QN_ADMINS", "root");
    Ref<WKFlow> flow = smallFlow();
    flow->addJob(job("root:f:alarm", "root", "alarm"));
    flow->addJob(job("root:f:var", "#{RUN_AS}"));
    // Alarm jobs and variable accounts are not checked.
    EXPECT_EQ(failureOf([&] { flow->verify(); }).code, 0);

    flow->addJob(job("root:f:root", "root"));
    // Called by itself, checkJobAccess() leaves out the lookup of accounts and the other checks,
    // so the codes below depend on the user and the settings alone.
    EXPECT_EQ(failureOf([&] { flow->checkJobAccess(); }).code, 2065);
    // An administrator may name any account.
    flow->setUser(WKUser("root"));
    EXPECT_EQ(failureOf([&] { flow->checkJobAccess(); }).code, 0);
    // So may every user while impersonation is allowed.
    flow->setUser(WKUser("daemon"));
    WKCfgMgr::getCfgMgr()->setParam("QN_ALLOW_IMPERSONATE_ALL", "true");
    EXPECT_EQ(failureOf([&] { flow->checkJobAccess(); }).code, 0);
    // The setting lives in the shared configuration and has to be turned off again for later
    // tests. The refusal that follows also shows that it is read at each check and not remembered.
    WKCfgMgr::getCfgMgr()->setParam("QN_ALLOW_IMPERSONATE_ALL", "false");
    EXPECT_EQ(failureOf([&] { flow->checkJobAccess(); }).code, 2065);

    // Only script, batch and local jobs must name an existing account, and
    // each account is checked once, against the first job that names it.
    std::map<std::string, std::string> accounts;
    // The map leads from an account to the job that is to be named if the account does not exist.
    // Jobs of other types add nothing to it.
    WKFlow::updateUserNameMap(job("u:manual", "no-such-operator", "manual"), accounts);
    WKFlow::updateUserNameMap(job("u:other", "no-such-operator", "otherbatch"), accounts);
    EXPECT_TRUE(accounts.empty());
    WKFlow::updateUserNameMap(job("u:first", "daemon"), accounts);
    WKFlow::updateUserNameMap(job("u:second", "daemon", "script"), accounts);
    // The second job names the same account and must not replace the first one's entry.
    EXPECT_EQ(accounts, (std::map<std::string, std::string>{{"daemon", "u:first"}}));
}

TEST(WKFlowVerifyTest, MailDestinationAndLocalJobs) {
    Ref<WKFlow> flow = smallFlow();
    EXPECT_EQ(flow->getMailDestination(), "root");
    flow->setAttribute("MailDestination", "ops@example.com");
    EXPECT_EQ(flow->getMailDestination(), "ops@example.com");

    EXPECT_FALSE(flow->hasLocalJob());
    Ref<WKFlow> inner(new WKFlow("root:f:inner"));
    inner->addJob(job("root:f:inner:l", "daemon", "local"));
    Ref<WKFlow> sub(new WKFlow("root:f:sub"));
    // The local job lies inside a flow array inside a sub-flow, so it can be found only if the
    // search goes through both kinds.
    sub->addFlowArray(inner, "1", "2");
    Ref<WKDynamicFlow> dynamic(new WKDynamicFlow());
    dynamic->setName("root:f:dyn");
    flow->addDynamicFlow(dynamic);
    flow->addJobArray(job("root:f:arr", "daemon", "local"), "[1]");
    EXPECT_FALSE(flow->hasLocalJob());  // job arrays and dynamic items do not count
    flow->addFlow(sub);
    EXPECT_TRUE(flow->hasLocalJob());
}

TEST(WKFlowVerifyTest, ElementDependencies) {
    Ref<WKFlow> flow = smallFlow();
    flow->addJobArray(job("root:f:src", "daemon"), "[1-4]");
    flow->addJobArray(job("root:f:dst", "daemon"), "[1-4]",
                      {testEvent("jobarray", "ElementExit(root:f:src,>,0)")}, "And");
    // Two of the three conditions concern single elements. The third, Done, waits for the array as
    // a whole and must not produce a pair.
    flow->addJob(job("root:f:link", "daemon", "link"),
                 {testEvent("jobarray", "ElementDone(root:f:src)"),
                  testEvent("jobarray", "ElementStart(root:f:src)"),
                  testEvent("jobarray", "Done(root:f:src)")},
                 "And");
    std::list<std::pair<std::string, std::string>> pairs;
    flow->getAllJobArrayElementDependencyPair(pairs);
    // Each pair holds the array and then the item that waits for it. The link appears twice, once
    // for each element condition, so repeats are not removed. It comes before dst although it was
    // added later, because jobs are gathered before job arrays.
    EXPECT_EQ(pairs,
              (std::list<std::pair<std::string, std::string>>{{"root:f:src", "root:f:link"},
                                                              {"root:f:src", "root:f:link"},
                                                              {"root:f:src", "root:f:dst"}}));

    auto texts = [&](const WKEventDefList& definitions, const std::string& combination) {
        WKEventsDefListType events(combination);
        events.m_eventDefs = definitions;
        std::list<ElementDependencyText> out;
        flow->getJobArrayElementDependency(events, out);
        std::vector<std::string> joined;
        for (const auto& t : out) {
            // The job's name in the batch system belongs between the last two pieces: "exit(" and
            // ", > 0)" enclose it.
            joined.push_back(t.arrayName + "|" + t.condition + "|" + t.closing);
        }
        return joined;
    };
    EXPECT_EQ(texts({testEvent("jobarray", "ElementExit(root:f:src,>,0)")}, "And"),
              (std::vector<std::string>{"root:f:src|exit(|, > 0)"}));
    EXPECT_EQ(texts({testEvent("jobarray", "ElementEnd(root:f:src)")}, "And"),
              (std::vector<std::string>{"root:f:src|ended(|)"}));
    // Through a link: every element condition of the link's own list.
    EXPECT_EQ(texts({testEvent("link", "Done(root:f:link)")}, "And"),
              (std::vector<std::string>{"root:f:src|done(|)", "root:f:src|started(|)"}));
    // A text is produced only for a list with a single definition under And. Two definitions, or
    // one under Or, give an empty result and not an error.
    EXPECT_TRUE(texts({testEvent("jobarray", "ElementDone(root:f:src)"),
                       testEvent("jobarray", "ElementEnd(root:f:src)")},
                      "And")
                    .empty());
    EXPECT_TRUE(texts({testEvent("jobarray", "ElementDone(root:f:src)")}, "Or").empty());

    // A sub-flow has no elements that could be paired with those of the array, so collecting the
    // pairs is refused with the array's name.
    flow->addFlow(smallFlow("root:f:sub"), {testEvent("jobarray", "ElementDone(root:f:src)")},
                  "And");
    pairs.clear();
    Failure f = failureOf([&] { flow->getAllJobArrayElementDependencyPair(pairs); });
    EXPECT_EQ(f.code, 2066);
    EXPECT_EQ(f.parameters, (std::vector<std::string>{"root:f:src"}));
}

// The pieces of the batch condition for each element type, with and without
// a comparison: only an exit condition compares, and a bare one asks for any
// exit, with nothing after the name that the batch language cannot read.
TEST(WKFlowVerifyTest, ElementTextsOfTheFourTypes) {
    Ref<WKFlow> flow = smallFlow();
    flow->addJobArray(job("root:f:src", "daemon"), "[1-4]");
    const struct {
        std::string event;
        std::string condition;
        std::string closing;
    } cases[] = {
        {"ElementDone(root:f:src)", "done(", ")"},
        {"ElementDone(root:f:src,>,0)", "done(", ")"},
        {"ElementExit(root:f:src)", "exit(", ")"},
        {"ElementExit(root:f:src,>,0)", "exit(", ", > 0)"},
        {"ElementExit(root:f:src,==,7)", "exit(", ", == 7)"},
        {"ElementStart(root:f:src)", "started(", ")"},
        {"ElementStart(root:f:src,==,1)", "started(", ")"},
        {"ElementEnd(root:f:src)", "ended(", ")"},
        {"ElementEnd(root:f:src,!=,2)", "ended(", ")"},
    };
    for (const auto& c : cases) {
        // The combination has to be And: under Or the same definition yields no text and the size
        // check below would fail.
        WKEventsDefListType events("And");
        events.m_eventDefs = {testEvent("jobarray", c.event)};
        std::list<ElementDependencyText> texts;
        flow->getJobArrayElementDependency(events, texts);
        // Must be fatal, since front() is called on the list right after it.
        ASSERT_EQ(texts.size(), 1U) << c.event;
        EXPECT_EQ(texts.front().arrayName, "root:f:src") << c.event;
        EXPECT_EQ(texts.front().condition, c.condition) << c.event;
        EXPECT_EQ(texts.front().closing, c.closing) << c.event;
    }
}

TEST(WKFlowVerifyTest, ADependencyWhoseGeneratorNeverHearsItsItemIsRefused) {
    // A link "root:f:w" waits for the item through the generator.
    auto verified = [](const std::string& generator, const std::string& item) {
        // Every call builds a new flow with one item of nearly every kind, so a row of the table
        // needs to give just the generator and the awaited item.
        Ref<WKFlow> flow = smallFlow();
        flow->addJob(job("root:f:l", "daemon", "link"));
        flow->addJob(job("root:f:h", "daemon", "local"));
        flow->addJob(job("root:f:m", "daemon", "manual"));
        flow->addJob(job("root:f:v", "daemon", "variable"));
        flow->addJobArray(job("root:f:arr", "daemon"), "[1-2]");
        flow->addFlow(smallFlow("root:f:sub"));
        flow->addFlowArray(smallFlow("root:f:fa"), "1", "2");
        Ref<WKDynamicFlow> dynamic(new WKDynamicFlow());
        dynamic->setName("root:f:dyn");
        flow->addDynamicFlow(dynamic);
        // The waiting job is itself a link and has the only dependency in the top flow, so a
        // refusal can be traced to the generator and item of the row.
        flow->addJob(job("root:f:w", "daemon", "link"),
                     {testEvent(generator, "Done(" + item + ")")}, "And");
        return failureOf([&] { flow->verify(); });
    };
    struct Case {
        const char* generator;
        const char* item;
        int code;
        // For 26511 the parameters are the item, its kind in words, the generator that reports it
        // and the generator that was given. 26440, for a link generator on a job that is no link,
        // leaves out the last.
        std::vector<std::string> parameters;
    };
    const std::string batch = "job of the execution type vyr";
    // flow and dynamicflow stand in for each other in both directions, as the rows for root:f:sub
    // and root:f:dyn show, but flowarray is kept apart. vyr also serves for local and variable
    // jobs, though not for manual ones or links.
    const Case cases[] = {
        {"vyr", "root:f:a", 0, {}},
        // A local job stands in for a batch job, not the other way round.
        {"local", "root:f:a", 26511, {"root:f:a", batch, "vyr", "local"}},
        {"vyr", "root:f:h", 0, {}},
        {"manual", "root:f:m", 0, {}},
        {"link", "root:f:l", 0, {}},
        {"variable", "root:f:v", 0, {}},
        {"vyr", "root:f:v", 0, {}},
        {"jobarray", "root:f:arr", 0, {}},
        {"flow", "root:f:sub", 0, {}},
        {"dynamicflow", "root:f:sub", 0, {}},
        {"flowarray", "root:f:fa", 0, {}},
        {"flow", "root:f:dyn", 0, {}},
        {"manual", "root:f:a", 26511, {"root:f:a", batch, "vyr", "manual"}},
        {"variable", "root:f:a", 26511, {"root:f:a", batch, "vyr", "variable"}},
        {"jobarray", "root:f:a", 26511, {"root:f:a", batch, "vyr", "jobarray"}},
        {"flow", "root:f:a", 26511, {"root:f:a", batch, "vyr", "flow"}},
        {"link", "root:f:a", 26440, {"root:f:a", batch, "vyr"}},
        {"vyr",
         "root:f:m",
         26511,
         {"root:f:m", "job of the execution type manual", "manual", "vyr"}},
        {"vyr", "root:f:l", 26511, {"root:f:l", "job of the execution type link", "link", "vyr"}},
        {"local",
         "root:f:l",
         26511,
         {"root:f:l", "job of the execution type link", "link", "local"}},
        {"flow", "root:f:arr", 26511, {"root:f:arr", "job array", "jobarray", "flow"}},
        // An array's elements tell of themselves under the array's
        // submissions, never under the array's name.
        {"vyr", "root:f:arr", 26511, {"root:f:arr", "job array", "jobarray", "vyr"}},
        {"local", "root:f:arr", 26511, {"root:f:arr", "job array", "jobarray", "local"}},
        {"manual", "root:f:arr", 26511, {"root:f:arr", "job array", "jobarray", "manual"}},
        {"vyr", "root:f:sub", 26511, {"root:f:sub", "sub-flow", "flow", "vyr"}},
        {"flowarray", "root:f:sub", 26511, {"root:f:sub", "sub-flow", "flow", "flowarray"}},
        {"flow", "root:f:fa", 26511, {"root:f:fa", "flow array", "flowarray", "flow"}},
        {"vyr", "root:f:dyn", 26511, {"root:f:dyn", "dynamic sub-flow", "dynamicflow", "vyr"}},
    };
    for (const Case& c : cases) {
        Failure f = verified(c.generator, c.item);
        EXPECT_EQ(f.code, c.code) << c.generator << " on " << c.item;
        EXPECT_EQ(f.parameters, c.parameters) << c.generator << " on " << c.item;
    }
}

// A job array runs where its agent runs each element once with its index;
// the other types are refused by name, with the types that can, also inside
// a sub-flow.
TEST(WKFlowVerifyTest, AJobArrayOfATypeWhoseAgentCannotRunOneIsRefused) {
    // The text is a parameter of the error and is compared as a whole, so a new type that can run
    // arrays has to be added here in the right place and to the table below.
    const std::string able = "vyr, kymos, script, local, link";
    struct Case {
        const char* type;
        int code;
    };
    const Case cases[] = {
        {"vyr", 0},
        {"kymos", 0},
        {"script", 0},
        {"local", 0},
        {"link", 0},
        {"manual", 26620},
        {"variable", 26620},
        {"alarm", 26620},
        {"submissionForm", 26620},
        {"otherbatch", 26620},
    };
    for (const Case& c : cases) {
        for (bool nested : {false, true}) {
            Ref<WKFlow> flow = smallFlow();
            // Without nesting, inner is the same object as flow, so the array goes straight into
            // the top flow and its name starts with root:f.
            Ref<WKFlow> inner = nested ? smallFlow("root:f:sub") : flow;
            inner->addJobArray(job(inner->getName() + ":arr", "daemon", c.type), "[1-3]");
            // Unless nested, inner is the flow itself, and adding it would make the flow its own
            // sub-flow.
            if (nested) {
                flow->addFlow(inner);
            }
            Failure f = failureOf([&] { flow->verify(); });
            EXPECT_EQ(f.code, c.code) << c.type << (nested ? " in a sub-flow" : "");
            if (c.code != 0) {
                EXPECT_EQ(f.parameters,
                          (std::vector<std::string>{inner->getName() + ":arr", c.type, able}))
                    << c.type;
            }
        }
    }
}

TEST(WKFlowVerifyTest, TheNightlyFixtureVerifiesForAUserWhoMayNameItsAccounts) {
    WKXMLFileSource source(kFixtures + "nightly-etl.xml");
    Ref<WKFlow> flow;
    source.CreateFlow("temp", flow);
    flow->setOwner(WKUser("daemon"));
    flow->setUser(WKUser("daemon"));
    EXPECT_EQ(failureOf([&] { flow->verify(); }).code, 0);
    // The same flow is verified again after a change of user, so a first successful run must leave
    // nothing behind that hides the second result.
    flow->setUser(WKUser("bin"));
    Failure f = failureOf([&] { flow->verify(); });
    EXPECT_EQ(f.code, 2065);
    // bin may not use the account daemon, and the job named is the first one at which the access
    // check stops.
    EXPECT_EQ(f.parameters, (std::vector<std::string>{"bin", "daemon:nightly:approve", "daemon"}));
}

TEST(WKFlowVerifyTest, VariableReferencesAreReplacedFromTheRightWithinTheLimit) {
    WKVariableMgr* mgr = WKVariableMgr::getVariableMgr();
    EXPECT_EQ(mgr->replaceReferences("[#{A}-#{B}:2]", "9"), "[9-9:2]");
    // The rightmost opening is taken first: #{b} becomes X, which leaves #{aX}, and that is
    // replaced in turn. Working from the left would pair the outer opening with the wrong closing.
    EXPECT_EQ(mgr->replaceReferences("#{a#{b}}", "X"), "X");
    // An opening without its closing ends the scan there.
    EXPECT_EQ(mgr->replaceReferences("#{A}-#{B", "9"), "#{A}-#{B");
    EXPECT_EQ(mgr->replaceReferences("", "9"), "");

    // The limit takes effect when the manager is made, so the old one is ended, the setting
    // changed and a new one made, in this order. The pointer must be fetched again because the old
    // object is gone.
    WKVariableMgr::cleanup();
    WKCfgMgr::getCfgMgr()->setParam("QN_MAX_VAR_SUBSTITUTIONS", "2");
    WKVariableMgr::init();
    mgr = WKVariableMgr::getVariableMgr();
    // With a limit of two, #{C} and #{B} are replaced and #{A} is left standing.
    EXPECT_EQ(mgr->replaceReferences("#{A},#{B},#{C}", "1"), "#{A},1,1");
    // With the rightmost references left alone, the list names no numbers.
    EXPECT_EQ(failureOf([] { WKFlow::parseIndexList("[#{A},#{B},#{C}]"); }).code, 25);
    WKVariableMgr::cleanup();
    WKCfgMgr::getCfgMgr()->setParam("QN_MAX_VAR_SUBSTITUTIONS", "20");
    // The manager has to exist again for later tests, since reading an index list with references
    // fails with code 2 without it.
    WKVariableMgr::init();
}

// Reading and checking a definition ask the variables (an index list's
// references) and the batch system's configuration (a job priority against
// its maximum) through whichever of them exists: with its owner gone such a
// definition is refused as before the owner was made (2), and the owner's
// answer is back once it is made again.
TEST(WKFlowVerifyTest, ChecksThatNeedTheVariablesOrTheBatchSystemAskTheirOwnerWhileItExists) {
    const std::string priorityDocument =
        R"(<TaskweaveReq MainEntry="u:f"><JobDef ExecutionType="vyr" Name="u:f:j"/>)"
        R"(<TaskweaveDef Name="u:f"><ActivityDef ImplementType="Job" ImplementRefer="u:f:j" )"
        R"(JobPriority="5"/></TaskweaveDef></TaskweaveReq>)";
    struct Owner {
        const char* what;
        std::function<void()> check;
        std::function<void()> make;
        std::function<void()> end;
        // The code expected while the owner exists. It need not be 0, but it must differ from 2,
        // or the missing owner could not be told from the ordinary answer.
        int present;
    };
    const Owner owners[] = {
        {"variables", [] { WKFlow::parseIndexList("[1-#{LAST},1]"); },
         [] { WKVariableMgr::init(); }, [] { WKVariableMgr::cleanup(); }, 0},
        // The batch system reports no maximum here: a priority is refused.
        {"batch configuration",
         [&priorityDocument] {
             // The source takes a pointer to a string that is not const, so each run gets its own
             // copy, which lives until CreateFlow has returned.
             std::string document = priorityDocument;
             Ref<WKFlow> flow;
             WKXMLStringSource source(&document);
             source.CreateFlow("temp", flow);
         },
         [] { WKVYRCfgMgr::init(); }, [] { WKVYRCfgMgr::cleanup(); }, 52},
    };
    for (const Owner& owner : owners) {
        // The first call shows that the owner exists at the start, so that the 2 after end() can
        // be put down to its removal.
        EXPECT_EQ(failureOf(owner.check).code, owner.present) << owner.what;
        owner.end();
        EXPECT_EQ(failureOf(owner.check).code, 2) << owner.what << " gone";
        // Besides preparing the last check, making the owner again leaves the process as the
        // following rows and tests expect it.
        owner.make();
        EXPECT_EQ(failureOf(owner.check).code, owner.present) << owner.what << " made again";
    }
}

}  // namespace
