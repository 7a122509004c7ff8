// The variable manager as the instances use it: scopes inside scopes,
// references resolved right to left, the result codes, the three switches of
// a substitution, and input variables.
#include "flow/WKVariableMgr.h"

#include <gtest/gtest.h>

#include "common/WKCfgMgr.h"
#include "security/WKUser.h"
#include "support/instance/InstanceTestSupport.h"

using insttest::InstanceTest;

namespace {

class VariableMgr : public InstanceTest {
  protected:
    WKVariableMgr* mgr() { return WKVariableMgr::getVariableMgr(); }

    // The text substituted in the scope, with the code and the missing names.
    std::string substitute(const std::string& scope, const std::string& text, int* code = nullptr,
                           std::list<std::string>* missing = nullptr, bool restricted = false,
                           bool quote = false, bool keep = false) {
        std::string result;
        std::list<std::string> names;
        int rc =
            mgr()->substituteVariables(scope, text, result, names, text, restricted, quote, keep);
        if (code != nullptr) {
            *code = rc;
        }
        if (missing != nullptr) {
            *missing = names;
        }
        return result;
    }
};

}  // namespace

TEST_F(VariableMgr, ScopesEncloseOneAnother) {
    struct Case {
        const char* scope;
        const char* parent;
    };
    const Case cases[] = {{"17:daily:load(3)", "17:daily:load"},
                          {"17:daily:load", "17:daily"},
                          {"17:daily", "17"},
                          {"12:arr[4]", "12:arr"},
                          {"12:a(2):b", "12:a(2)"},
                          {"(3)", nullptr},
                          {"17", nullptr},
                          {"", nullptr}};
    for (const Case& c : cases) {
        std::string scope = c.scope;
        bool has = WKVariableMgr::getParentScope(scope);
        EXPECT_EQ(has, c.parent != nullptr) << c.scope;
        EXPECT_EQ(scope, c.parent != nullptr ? c.parent : c.scope) << c.scope;
    }
}

TEST_F(VariableMgr, LooksUpThroughEnclosingScopesAndTheGlobalOne) {
    setVariable("17", "X", "/base");
    setVariable("17:daily", "X", "#{X}/sub");
    setVariable("", "G", "global");
    setVariable("", "LOOP", "#{LOOP}/g");
    setVariable("17", "MIX", "#{MIX}#{G}");
    setVariable("17", "A", "#{B}");
    setVariable("17", "B", "#{A}");
    std::string value;
    struct Case {
        const char* scope;
        const char* name;
        bool noGlobal;
        int code;
        const char* value;
    };
    const Case cases[] = {
        {"17:daily:load(3)", "X", false, WKVariableMgr::kResolved, "/base/sub"},
        {"17:daily", "G", false, WKVariableMgr::kResolved, "global"},
        {"17:daily", "G", true, WKVariableMgr::kNotFound, nullptr},
        {"17", "NONE", false, WKVariableMgr::kNotFound, nullptr},
        {"17", "LOOP", false, WKVariableMgr::kGlobalCircular, nullptr},
        {"17", "MIX", false, WKVariableMgr::kSelfAndOthers, nullptr},
        {"17", "A", false, WKVariableMgr::kTooDeep, nullptr},
    };
    for (const Case& c : cases) {
        value.clear();
        EXPECT_EQ(mgr()->getVariableValue(c.scope, c.name, value, c.name, c.noGlobal), c.code)
            << c.scope << " " << c.name;
        if (c.value != nullptr) {
            EXPECT_EQ(value, c.value) << c.scope << " " << c.name;
        }
    }
    // The whole scope text is the scope for a single look-up; a substitution
    // cuts it before its last "%".
    setVariable("17:daily%x", "ONLY", "range");
    EXPECT_EQ(mgr()->getVariableValue("17:daily%x", "ONLY", value, "ONLY", false),
              WKVariableMgr::kResolved);
    int code = 0;
    EXPECT_EQ(substitute("17:daily%x", "#{X}", &code), "/base/sub");
    EXPECT_EQ(substitute("17:daily%x", "#{ONLY}", &code), "#{ONLY}");
    EXPECT_EQ(code, WKVariableMgr::kNotFound);
}

TEST_F(VariableMgr, SubstitutesFromTheRight) {
    setVariable("12", "a", "1");
    setVariable("12", "b", "2");
    setVariable("12", "a2", "inner");
    int code = 0;
    std::list<std::string> missing;
    EXPECT_EQ(substitute("12", "plain text", &code), "plain text");
    EXPECT_EQ(code, WKVariableMgr::kResolved);
    // A rightmost "#{" without "}" ends the scan before anything is replaced.
    EXPECT_EQ(substitute("12", "#{a} and #{b", &code), "#{a} and #{b");
    EXPECT_EQ(code, WKVariableMgr::kResolved);
    EXPECT_EQ(substitute("12", "#{a}-#{b}", &code), "1-2");
    // Inside out.
    EXPECT_EQ(substitute("12", "#{a#{b}}", &code), "inner");
    EXPECT_EQ(substitute("12", "#{x}#{a}#{y}", &code, &missing), "#{x}1#{y}");
    EXPECT_EQ(code, WKVariableMgr::kNotFound);
    EXPECT_EQ(missing, (std::list<std::string>{"y", "x"}));
    // At most the rightmost twenty references of a text.
    std::string text;
    std::string expected;
    for (int i = 0; i < 25; ++i) {
        text += "#{a}";
        expected += i < 5 ? "#{a}" : "1";
    }
    EXPECT_EQ(substitute("12", text, &code), expected);
    EXPECT_EQ(code, WKVariableMgr::kResolved);
}

TEST_F(VariableMgr, TheThreeSwitchesOfASubstitution) {
    setVariable("12", "path", "a:b");
    setVariable("12", "empty", "");
    int code = 0;
    std::list<std::string> missing;
    // Values with ":" or "%" are refused where names are built.
    EXPECT_EQ(substitute("12", "x#{path}", &code, &missing, true), "x#{path}");
    EXPECT_EQ(missing, (std::list<std::string>{"path"}));
    EXPECT_EQ(code, WKVariableMgr::kNotFound);
    EXPECT_EQ(substitute("12", "x#{path}", &code, &missing, false), "xa:b");
    // Empty values quoted.
    EXPECT_EQ(substitute("12", "v=#{empty}", &code, nullptr, false, true), "v=\"\"");
    EXPECT_EQ(code, WKVariableMgr::kResolved);
    // Unresolved references stay unless the setting empties them; the keep
    // switch keeps them even then.
    EXPECT_EQ(substitute("12", "[#{none}]"), "[#{none}]");
    WKVariableMgr::cleanup();
    WKCfgMgr::getCfgMgr()->setParam("QN_DEFAULT_USER_VARIABLE_VALUE_IS_EMPTY", "true");
    WKVariableMgr::init();
    EXPECT_TRUE(mgr()->isDefaultValueEmpty());
    EXPECT_EQ(substitute("12", "[#{none}]", &code), "[]");
    EXPECT_EQ(code, WKVariableMgr::kNotFound);
    EXPECT_EQ(substitute("12", "[#{none}]", &code, nullptr, false, true), "[\"\"]");
    EXPECT_EQ(substitute("12", "[#{none}]", &code, nullptr, false, false, true), "[#{none}]");
}

TEST_F(VariableMgr, SubstitutesMapsNameAndValueApart) {
    setVariable("12", "N", "name");
    setVariable("12", "V", "value");
    WKVariableMgr::VariableMap map = {{"#{N}", "#{V}"}, {"name", "second"}, {"#{U}", "#{W}"}};
    WKVariableMgr::VariableMap result = mgr()->substituteVariablesInMap("12", map);
    // "#{N}" sorts first and keeps its place; unresolved names stay written.
    EXPECT_EQ(result, (WKVariableMgr::VariableMap{{"name", "value"}, {"#{U}", "#{W}"}}));
}

TEST_F(VariableMgr, InputVariablesKeepWhatIsSetUnlessAskedToOverwrite) {
    setVariable("12", "KEEP", "old");
    setVariable("12", "N", "DYN");
    mgr()->processInputVars(true, "12:sub", "KEEP=new;FRESH=#{N};#{N}=named;bare;#{MISSING}=x");
    std::string value;
    EXPECT_EQ(mgr()->getVariableValues("12:sub"),
              (WKVariableMgr::VariableMap{{"DYN", "named"}, {"FRESH", "#{N}"}}));
    mgr()->processInputVars(false, "12:sub", "KEEP=new");
    EXPECT_EQ(mgr()->getVariableValues("12:sub").at("KEEP"), "new");
    mgr()->processInputVars(true, "12:sub", "");
}

TEST_F(VariableMgr, AddAndStoreTakesTheGlobalScopeUnderZeroAndKeepsEarlierEntries) {
    EXPECT_TRUE(mgr()->addAndStoreVariables("0", "A=1;B=x=y;", WKUser()));
    EXPECT_EQ(mgr()->getVariableValues(""), (WKVariableMgr::VariableMap{{"A", "1"}, {"B", "x=y"}}));
    EXPECT_TRUE(mgr()->getVariableValues("0").empty());
    EXPECT_FALSE(mgr()->addAndStoreVariables("7", "C=1;D;E=2", WKUser()));
    EXPECT_EQ(mgr()->getVariableValues("7"), (WKVariableMgr::VariableMap{{"C", "1"}}));
    EXPECT_TRUE(m_log.has(
        4, "WKVariableMgr::addAndStoreVariables: " + (WKI18NMsg(26148, 4) << "C;D;E").getText()));
}
