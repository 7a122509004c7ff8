// The built-in variables of flow array elements, as the variable manager
// answers them: what the engine stores for an element (its index, full and
// short name) and for the scopes inside it reads back as stored, through the
// scope chain, after changes by users, in the log, in its rewrite and after
// a restart; the manager keeps them apart from what users and jobs set, but
// no caller can tell.
#include <gtest/gtest.h>

#include <list>
#include <set>
#include <string>
#include <vector>

#include "TriggerTestSupport.h"
#include "security/WKUser.h"

using trigtest::VariableTest;

namespace {

using Map = WKVariableMgr::VariableMap;

// What an array's set-up stores for the element of that index of the array
// named `array`, in the order it does: the index, then the element's
// initialisation.
void setUpElement(const std::string& array, int index) {
    WKVariableMgr* mgr = WKVariableMgr::getVariableMgr();
    const std::string scope = array + "(" + std::to_string(index) + ")";
    ASSERT_TRUE(
        mgr->addAndStoreVariables(scope, "QN_FLOW_INDEX=" + std::to_string(index), WKUser()));
    ASSERT_TRUE(mgr->addAndStoreVariables(
        scope, "QN_FLOW_SHORT_NAME=" + array.substr(array.rfind(':') + 1), WKUser()));
    ASSERT_TRUE(mgr->addAndStoreVariables(scope, "QN_FLOW_FULL_NAME=" + array, WKUser()));
}

Map element(const std::string& array, int index) {
    return Map{{"QN_FLOW_FULL_NAME", array},
               {"QN_FLOW_INDEX", std::to_string(index)},
               {"QN_FLOW_SHORT_NAME", array.substr(array.rfind(':') + 1)}};
}

std::string substitute(const std::string& scope, const std::string& text) {
    std::string result;
    std::list<std::string> missing;
    (void)WKVariableMgr::getVariableMgr()->substituteVariables(scope, text, result, missing, text,
                                                               false, false, false);
    return result;
}

}  // namespace

TEST_F(VariableTest, AnElementsBuiltInsAnswerAsStoredFromItsScopeAndTheScopesBelow) {
    const std::string array = "17:root:fa:part";
    for (int index = 1; index <= 12; ++index) {
        setUpElement(array, index);
    }
    // A sub-flow inside element 3, and an array inside element 2.
    ASSERT_TRUE(mgr()->addAndStoreVariables(array + "(3):sub", "QN_FLOW_SHORT_NAME=sub", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables(array + "(3):sub",
                                            "QN_FLOW_FULL_NAME=" + array + "(3):sub", WKUser()));
    setUpElement(array + "(2):inner", 4);
    // A replaced definition stores the id and name of its element as well.
    ASSERT_TRUE(mgr()->addAndStoreVariables(
        array + "(5)", "QN_FLOW_ID=17;QN_FLOW_NAME=" + array + "(5)", WKUser()));

    struct Case {
        std::string scope;
        Map variables;
    };
    Map fifth = element(array, 5);
    fifth.emplace("QN_FLOW_ID", "17");
    fifth.emplace("QN_FLOW_NAME", array + "(5)");
    const std::vector<Case> cases = {
        {array + "(1)", element(array, 1)},
        {array + "(10)", element(array, 10)},
        {array + "(12)", element(array, 12)},
        {array + "(5)", fifth},
        {array + "(3):sub",
         Map{{"QN_FLOW_FULL_NAME", array + "(3):sub"}, {"QN_FLOW_SHORT_NAME", "sub"}}},
        {array + "(2):inner(4)", element(array + "(2):inner", 4)},
        // Elements that were never set up, and the scopes around them.
        {array + "(13)", Map{}},
        {array + "(0)", Map{}},
        {array + "(3):other", Map{}},
        {array, Map{}},
        {"18:root:fa:part(1)", Map{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        EXPECT_EQ(mgr()->getVariableValues(c.scope), c.variables);
    }
    // A job of an element finds them through the scope chain.
    EXPECT_EQ(substitute(array + "(7):step", "#{QN_FLOW_INDEX}/#{QN_FLOW_SHORT_NAME}"), "7/part");
    EXPECT_EQ(substitute(array + "(3):sub:step", "#{QN_FLOW_INDEX} #{QN_FLOW_FULL_NAME}"),
              "3 " + array + "(3):sub");
    EXPECT_EQ(substitute(array + "(2):inner(4):step", "#{QN_FLOW_INDEX}"), "4");
    std::string value;
    EXPECT_EQ(mgr()->getVariableValue(array + "(11)", "QN_FLOW_INDEX", value, "", true),
              WKVariableMgr::kResolved);
    EXPECT_EQ(value, "11");
    EXPECT_EQ(mgr()->getVariableValue(array + "(13)", "QN_FLOW_INDEX", value, "", true),
              WKVariableMgr::kNotFound);
    // Each stored list is one record of the log, as written.
    const std::string log = logText();
    EXPECT_NE(log.find("add " + array + "(10) QN_FLOW_VARIABLE_LIST=QN_FLOW_INDEX=10\n"),
              std::string::npos);
    EXPECT_NE(
        log.find("add " + array + "(10) QN_FLOW_VARIABLE_LIST=QN_FLOW_FULL_NAME=" + array + "\n"),
        std::string::npos);
}

TEST_F(VariableTest, ABuiltInAUserChangesOrRemovesIsWhatTheUserLeft) {
    const std::string array = "17:root:fa:part";
    for (int index = 1; index <= 9; ++index) {
        setUpElement(array, index);
    }
    WKUser root("root");
    const std::string four = array + "(4)";
    const std::string six = array + "(6)";
    // A value of the user's own stays as set, beside the other built-ins.
    ASSERT_TRUE(mgr()->addAndStoreVariables(four, "QN_FLOW_INDEX=forty;OWN=x", root));
    Map expected = element(array, 4);
    expected["QN_FLOW_INDEX"] = "forty";
    expected["OWN"] = "x";
    EXPECT_EQ(mgr()->getVariableValues(four), expected);
    EXPECT_EQ(substitute(four + ":step", "#{QN_FLOW_INDEX}"), "forty");
    // Removed, it is gone, not back to the index.
    ASSERT_TRUE(mgr()->removeAndEraseVariables(four, "QN_FLOW_INDEX", root));
    expected.erase("QN_FLOW_INDEX");
    EXPECT_EQ(mgr()->getVariableValues(four), expected);
    EXPECT_EQ(substitute(four + ":step", "#{QN_FLOW_INDEX}"), "#{QN_FLOW_INDEX}");
    // Set to the index again, it is the index.
    ASSERT_TRUE(mgr()->addAndStoreVariables(four, "QN_FLOW_INDEX=4", root));
    EXPECT_EQ(substitute(four + ":step", "#{QN_FLOW_INDEX}"), "4");

    // Every built-in of element 6 removed: the scope stays, empty, and a
    // second removal fails as for any name the scope does not hold.
    ASSERT_TRUE(mgr()->removeAndEraseVariables(
        six, "QN_FLOW_INDEX;QN_FLOW_SHORT_NAME;QN_FLOW_FULL_NAME", root));
    EXPECT_TRUE(mgr()->getVariableValues(six).empty());
    EXPECT_FALSE(mgr()->removeAndEraseVariables(six, "QN_FLOW_INDEX", root));
    // The neighbours keep theirs.
    EXPECT_EQ(mgr()->getVariableValues(array + "(5)"), element(array, 5));
    EXPECT_EQ(mgr()->getVariableValues(array + "(7)"), element(array, 7));

    // What only looks like an index, or does not match its scope, is kept as
    // given.
    const std::vector<std::pair<std::string, std::string>> kept = {
        {"17:x(05)", "QN_FLOW_INDEX=05"},       {"17:x(5)", "QN_FLOW_INDEX=6"},
        {"17:x(5):y", "QN_FLOW_INDEX=5"},       {"17:x(5)", "QN_FLOW_FULL_NAME=17:x(5)"},
        {"17:x(7)", "QN_FLOW_SHORT_NAME=x(7)"}, {"(3)", "QN_FLOW_INDEX=3"},
    };
    for (const auto& [scope, list] : kept) {
        SCOPED_TRACE(scope + " " + list);
        ASSERT_TRUE(mgr()->addAndStoreVariables(scope, list, WKUser()));
        const std::string name = list.substr(0, list.find('='));
        EXPECT_EQ(mgr()->getVariableValues(scope).at(name), list.substr(list.find('=') + 1));
    }
    // The history records the users' changes as it always did.
    EXPECT_EQ(m_history->records().front(),
              "3|root|" + four + "|Add user variables QN_FLOW_INDEX=forty;OWN=x");
}

TEST_F(VariableTest, TheRewriteAndARestartGiveTheElementsBuiltInsBackInScopeOrder) {
    const std::string array = "17:f:a";
    for (int index = 1; index <= 11; ++index) {
        setUpElement(array, index);
    }
    for (int index = 1; index <= 2; ++index) {
        setUpElement("18:f:a", index);
    }
    ASSERT_TRUE(mgr()->addAndStoreVariables(array + "(1):sub", "QN_FLOW_SHORT_NAME=sub", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables(array + "(2)", "OWN=y;QN_FLOW_SHORT_NAME=b", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables(array, "WHOLE=1", WKUser()));
    ASSERT_TRUE(mgr()->removeAndEraseVariables(
        array + "(3)", "QN_FLOW_INDEX;QN_FLOW_SHORT_NAME;QN_FLOW_FULL_NAME", WKUser()));
    ASSERT_TRUE(mgr()->removeAndEraseVariables(array + "(4)", "QN_FLOW_SHORT_NAME", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables("", "G=1", WKUser()));

    // A restart from the log as appended answers the same.
    auto everyScope = [&] {
        std::vector<Map> all;
        for (int index = 0; index <= 12; ++index) {
            all.push_back(mgr()->getVariableValues(array + "(" + std::to_string(index) + ")"));
        }
        all.push_back(mgr()->getVariableValues(array + "(1):sub"));
        all.push_back(mgr()->getVariableValues(array));
        all.push_back(mgr()->getVariableValues("18:f:a(2)"));
        all.push_back(mgr()->getVariableValues(""));
        return all;
    };
    const std::vector<Map> before = everyScope();
    EXPECT_EQ(before[2], (Map{{"OWN", "y"},
                              {"QN_FLOW_FULL_NAME", array},
                              {"QN_FLOW_INDEX", "2"},
                              {"QN_FLOW_SHORT_NAME", "b"}}));
    restart();
    EXPECT_EQ(everyScope(), before);

    // The rewrite holds one record per scope, the scopes in the order of
    // their texts (")" before the digits), the names in theirs.
    mgr()->compressLog(nullptr, false);
    const std::string full = "QN_FLOW_FULL_NAME=" + array + ";";
    auto record = [](const std::string& scope, const std::string& list) {
        return "add " + scope + " QN_FLOW_VARIABLE_LIST=" + list + "\n";
    };
    std::string expected =
        "add 0 QN_GLOBAL_VARIABLE_LIST=G=1\n" + record(array, "WHOLE=1;") +
        record(array + "(1)", full + "QN_FLOW_INDEX=1;QN_FLOW_SHORT_NAME=a;") +
        record(array + "(1):sub", "QN_FLOW_SHORT_NAME=sub;") +
        record(array + "(10)", full + "QN_FLOW_INDEX=10;QN_FLOW_SHORT_NAME=a;") +
        record(array + "(11)", full + "QN_FLOW_INDEX=11;QN_FLOW_SHORT_NAME=a;") +
        record(array + "(2)", "OWN=y;" + full + "QN_FLOW_INDEX=2;QN_FLOW_SHORT_NAME=b;") +
        record(array + "(3)", "") + record(array + "(4)", full + "QN_FLOW_INDEX=4;");
    for (int index = 5; index <= 9; ++index) {
        const std::string text = std::to_string(index);
        expected += record(array + "(" + text + ")",
                           full + "QN_FLOW_INDEX=" + text + ";QN_FLOW_SHORT_NAME=a;");
    }
    expected +=
        record("18:f:a(1)", "QN_FLOW_FULL_NAME=18:f:a;QN_FLOW_INDEX=1;QN_FLOW_SHORT_NAME=a;");
    expected +=
        record("18:f:a(2)", "QN_FLOW_FULL_NAME=18:f:a;QN_FLOW_INDEX=2;QN_FLOW_SHORT_NAME=a;");
    EXPECT_EQ(logText(), expected);
    restart();
    EXPECT_EQ(everyScope(), before);

    // Dropping instance 17 takes its elements with it; 18 keeps its own.
    std::set<std::string> ids = {"17"};
    mgr()->compressLog(&ids, false);
    EXPECT_EQ(
        logText(),
        "add 0 QN_GLOBAL_VARIABLE_LIST=G=1\n" +
            record("18:f:a(1)", "QN_FLOW_FULL_NAME=18:f:a;QN_FLOW_INDEX=1;QN_FLOW_SHORT_NAME=a;") +
            record("18:f:a(2)", "QN_FLOW_FULL_NAME=18:f:a;QN_FLOW_INDEX=2;QN_FLOW_SHORT_NAME=a;"));
    for (int index = 0; index <= 12; ++index) {
        EXPECT_TRUE(mgr()->getVariableValues(array + "(" + std::to_string(index) + ")").empty());
    }
    EXPECT_EQ(mgr()->getVariableValues("18:f:a(2)"), element("18:f:a", 2));
    // A scope of an instance that is no number's keeps its own rule: the
    // whole text up to its first ":" is its instance.
    ASSERT_TRUE(mgr()->addAndStoreVariables("fa(1)", "QN_FLOW_INDEX=1", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables("fa(2)", "QN_FLOW_INDEX=2", WKUser()));
    ids = {"18", "fa(2)"};
    mgr()->compressLog(&ids, true);
    EXPECT_TRUE(mgr()->getVariableValues("fa(1)").empty());
    EXPECT_EQ(mgr()->getVariableValues("fa(2)"), (Map{{"QN_FLOW_INDEX", "2"}}));
    EXPECT_EQ(mgr()->getVariableValues("18:f:a(1)"), element("18:f:a", 1));
}

// Whether a scope already holds a variable as it would be set: an element's
// built-ins held as marks and a value a user set both answer as stored, a
// value changed since, one removed, one only an enclosing scope or the
// global scope holds and an unresolved reference do not.
TEST_F(VariableTest, AScopeHoldsAVariableOnlyAsItWasLastSet) {
    const std::string array = "21:root:fa:part";
    setUpElement(array, 3);
    ASSERT_TRUE(mgr()->addAndStoreVariables("21:root:fa", "OWN=a;REF=#{OWN}", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables("", "WIDE=g", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables(array + "(3)", "QN_FLOW_SHORT_NAME=renamed", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables(array + "(3)", "QN_FLOW_SHORT_NAME=part", WKUser()));
    ASSERT_TRUE(mgr()->removeAndEraseVariables(array + "(3)", "QN_FLOW_INDEX", WKUser()));

    struct Case {
        std::string scope;
        std::string name;
        std::string value;
        bool held;
    };
    const std::vector<Case> cases = {
        {array + "(3)", "QN_FLOW_FULL_NAME", array, true},
        {array + "(3)", "QN_FLOW_FULL_NAME", array + "(3)", false},
        {array + "(3)", "QN_FLOW_SHORT_NAME", "part", true},
        {array + "(3)", "QN_FLOW_SHORT_NAME", "renamed", false},
        {array + "(3)", "QN_FLOW_INDEX", "3", false},
        {array + "(4)", "QN_FLOW_FULL_NAME", array, false},
        {"21:root:fa", "OWN", "a", true},
        {"21:root:fa", "OWN", "b", false},
        {"21:root:fa", "REF", "#{OWN}", true},
        {"21:root:fa", "REF", "a", false},
        {array + "(3)", "OWN", "a", false},
        {"21:root:fa", "WIDE", "g", false},
        {"", "WIDE", "g", true},
        {"", "OWN", "a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mgr()->holdsVariable(c.scope, c.name, c.value), c.held)
            << "<" << c.scope << "> " << c.name << "=" << c.value;
    }
}
