// Variable expressions as a table: what each condition evaluates to in a
// scope, and the message each malformed one leaves in the log.
#include "trigger/WKVariableExpression.h"

#include <gtest/gtest.h>

#include <string>

#include "TriggerTestSupport.h"
#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "security/WKUser.h"
#include "support/Watchdog.h"

using trigtest::VariableTest;

namespace {

class VariableExpression : public VariableTest {
  protected:
    VariableExpression() {
        EXPECT_TRUE(mgr()->addAndStoreVariables("12:root:f", "COUNT=12;X=abc;Y=5", WKUser()));
    }
    // The catalogue text of the message with the parameter, as logged.
    static std::string text(int code, const std::string& parameter) {
        return (WKI18NMsg(code, 4) << parameter).getText();
    }
};

struct Case {
    const char* expression;
    bool value;
    // Messages the evaluation must log, with their parameter.
    std::vector<std::pair<int, std::string>> messages;
};

}  // namespace

TEST_F(VariableExpression, ConditionsEvaluateInTheirScope) {
    const Case cases[] = {
        {"#{COUNT} > 10", true, {}},
        {"#{COUNT} >= 12 && #{Y} <= 5", true, {}},
        {"#{COUNT} < 12", false, {}},
        {"\"5\" = 5", false, {}},
        {"\"5\" = \"5\"", true, {}},
        {"1.000001 = 1", true, {}},
        {"1.1 = 1", false, {}},
        {"1.1 != 1", true, {}},
        {"abc = abc", true, {}},
        {"abc = ABC", false, {}},
        {"#{X} != 5", false, {}},
        {"#{X} = 5", false, {}},
        {"#{X} = abc", true, {}},
        {"!(1 = 2)", true, {}},
        {"!!(1 = 1)", true, {}},
        {"1 = 1 && (2 = 2 || 3 = 4)", true, {}},
        {"1 = 2 || 2 = 2 && 3 = 4", false, {}},
        {"(1 = 2) || (2 = 2)", true, {}},
        {"#{X} > 1", false, {{26285, "abc"}}},
        {"!1 = 2", false, {{26286, "!1 = 2"}}},
        {"(1 = 1))", false, {{26289, "(1 = 1))"}}},
        {"(1 = 1", false, {{26286, "(1 = 1"}}},
        {"1 == 1", false, {{26288, "1 == 1"}, {26287, "1 == 1"}, {26286, "1 == 1"}}},
        {"", false, {{26286, ""}}},
        {"1 = 1 &&", false, {{26286, "1 = 1 &&"}}},
        {"#{NONE} = 3 || 1 = 1", true, {{26284, "NONE,"}}},
    };
    for (const Case& c : cases) {
        int before = m_log.count("WKVariableExpression::");
        WKVariableExpression e(c.expression, "12:root:f:sub");
        EXPECT_EQ(e.evaluate(), c.value) << c.expression;
        for (const auto& message : c.messages) {
            std::string logged = message.first == 26285
                                     ? (WKI18NMsg(26285, 4) << message.second << "1").getText()
                                     : text(message.first, message.second);
            EXPECT_GE(m_log.count(logged), 1) << c.expression << ": " << message.first;
        }
        if (c.messages.empty()) {
            EXPECT_EQ(m_log.count("WKVariableExpression::") - before, 0) << c.expression;
        }
    }
}

TEST_F(VariableExpression, TheNumberAndTextOperandsOfAComparison) {
    ASSERT_TRUE(mgr()->addAndStoreVariables("12:root:f", "BAD=12abc", WKUser()));
    WKVariableExpression bad("#{BAD} > 10", "12:root:f");
    EXPECT_FALSE(bad.evaluate());
    EXPECT_EQ(m_log.count((WKI18NMsg(26285, 4) << "12abc"
                                               << "10")
                              .getText()),
              1);
}

TEST_F(VariableExpression, UnsetVariablesBecomeEmptyTextsWhenTheSettingSaysSo) {
    WKVariableMgr::cleanup();
    WKCfgMgr::getCfgMgr()->setParam("QN_DEFAULT_USER_VARIABLE_VALUE_IS_EMPTY", "true");
    WKVariableMgr::init();
    WKVariableExpression e("#{STATE} = \"\"", "12:root:f");
    EXPECT_TRUE(e.evaluate());
    EXPECT_EQ(m_log.count(text(26284, "STATE,")), 1);
}

TEST_F(VariableExpression, ElseIsAMarkAndTheTextIsWhatCompares) {
    WKVariableExpression otherwise("else", "1");
    EXPECT_TRUE(otherwise.isElse());
    EXPECT_FALSE(WKVariableExpression(" else", "1").isElse());
    EXPECT_TRUE(WKVariableExpression("a = 1", "1") == WKVariableExpression("a = 1", "2"));
    EXPECT_FALSE(WKVariableExpression("a = 1", "1") == WKVariableExpression("a = 2", "1"));

    const std::string path = m_work.file("expr.dat");
    {
        WKArchive ar(path, WKArchive::WRITE);
        ar << WKVariableExpression("#{X} > 1", "12:root:f");
        ar.close();
    }
    WKVariableExpression back;
    {
        WKArchive in(path, WKArchive::READ);
        in >> back;
    }
    EXPECT_EQ(back.getExpression(), "#{X} > 1");
    EXPECT_EQ(back.getScope(), "12:root:f");
}

// The form of a condition, judged before any variable has a value: a fault
// that every value leaves in place is named by its message number; a
// reference may stand for any one value or for a whole comparison, and what
// the evaluation passes over is no fault.
TEST_F(VariableExpression, TheFormOfAConditionIsJudgedWithReferencesAsAnyValue) {
    const std::pair<const char*, int> cases[] = {
        {"#{COUNT} > 10", 0},
        {"#{A} = 1 && (#{B} != x || !(#{C} < 2))", 0},
        {"\"#{A}\" = \"\"", 0},
        {"#{A}.txt = name.txt", 0},
        {"#{WHOLE}", 0},
        {"#{WHOLE} || #{A} = 1", 0},
        {"else", 0},
        // Braces and operators where a comparison begins are passed over.
        {"{1 = 1}", 0},
        {"> 1 = 1", 0},
        {"#{A} >>> 2", 26288},
        {"#{A} == 1", 26288},
        {"1 = 1)", 26289},
        {"(#{A} = 1", 26286},
        {"!#{A} = 1", 26286},
        {"#{A} = 1 &&", 26286},
        {"#{A} = 1 #{B} = 2", 26286},
        {"#{A} > 2 || #{B", 26286},
        {"abc", 26287},
        {"\"unclosed = 1", 26286},
    };
    for (const auto& [expression, fault] : cases) {
        const int before = m_log.count("WKVariableExpression::");
        EXPECT_EQ(WKVariableExpression(expression, "12:root:f").formFault(), fault) << expression;
        // Judging logs nothing of the evaluation's.
        EXPECT_EQ(m_log.count("WKVariableExpression::"), before) << expression;
    }
}

// A quote that nothing closes, written or brought by a variable's value,
// ends the scan with the comparison false; the evaluation comes to its end.
TEST_F(VariableExpression, AQuoteNothingClosesEndsTheComparisonFalse) {
    ASSERT_TRUE(mgr()->addAndStoreVariables("12:root:f", "QUOTED=\"abc", WKUser()));
    Watchdog watchdog("an unclosed quote", 30);
    const std::pair<const char*, bool> cases[] = {
        {"\"unclosed = 1", false},
        {"#{QUOTED} = abc", false},
        {"1 = \"open", false},
        {"1 = 1 || #{QUOTED} = abc", true},
    };
    for (const auto& [expression, value] : cases) {
        WKVariableExpression e(expression, "12:root:f");
        EXPECT_EQ(e.evaluate(), value) << expression;
        EXPECT_GE(m_log.count(text(26286, expression)), 1) << expression;
    }
}
