#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "flow/WKJobDepConstants.h"
#include "support/LogCapture.h"

namespace {

using C = WKJobDepConstants;

struct Condition {
    const char* label;
    int type;
    std::string op;
    std::string value;
    int numDone, numExit, numStart, numEnd, exitCode;
    bool completed;
    bool holds;
};

}  // namespace

TEST(WKJobDepConstants, CheckConditionTable) {
    const std::vector<Condition> cases = {
        // Exit-code lists: "!=" holds for codes not listed, "==" for listed ones.
        {"EXIT != list, other code", C::EXIT, "!=", "1 2", 0, 0, 0, 0, 3, true, true},
        {"EXIT != list, listed code", C::EXIT, "!=", "1 2", 0, 0, 0, 0, 2, true, false},
        {"EXIT != empty list", C::EXIT, "!=", "", 0, 0, 0, 0, 5, true, true},
        {"EXIT == empty list", C::EXIT, "==", "", 0, 0, 0, 0, 0, true, false},
        {"EXIT == padded list, 0", C::EXIT, "==", "  0   255 ", 0, 0, 0, 0, 0, true, true},
        {"EXIT == padded list, 255", C::EXIT, "==", "  0   255 ", 0, 0, 0, 0, 255, true, true},
        {"EXIT == padded list, 1", C::EXIT, "==", "  0   255 ", 0, 0, 0, 0, 1, true, false},
        {"EXIT > one value", C::EXIT, ">", "0", 0, 0, 0, 0, 4, true, true},
        {"EXIT empty operator", C::EXIT, "", "0", 0, 0, 0, 0, 4, true, false},
        // FAIL has no list form: "1 2" reads as 1.
        {"FAIL == reads first value", C::FAIL, "==", "1 2", 0, 0, 0, 0, 1, true, true},
        {"FAIL == second value", C::FAIL, "==", "1 2", 0, 0, 0, 0, 2, true, false},
        {"FAIL empty operator", C::FAIL, "", "", 0, 0, 0, 0, 77, true, true},
        {"FAIL empty operator, running", C::FAIL, "", "", 0, 0, 0, 0, 77, false, false},
        {"FAIL unknown operator", C::FAIL, "=>", "1", 0, 0, 0, 0, 1, true, false},
        // Exit-code conditions wait for completion.
        {"DONE >= 0, running", C::DONE, ">=", "0", 0, 0, 0, 0, 0, false, false},
        {"EXIT != list, running", C::EXIT, "!=", "1", 0, 0, 0, 0, 3, false, false},
        {"DONE == -1", C::DONE, "==", "-1", 0, 0, 0, 0, -1, true, true},
        {"DONE <= 2", C::DONE, "<=", "2", 0, 0, 0, 0, 3, true, false},
        {"DONE empty operator", C::DONE, "", "0", 0, 0, 0, 0, 0, true, false},
        // Counts know ">", ">=" and "==" only, completed or not.
        {"NUMDONE < never", C::NUMDONE, "<", "5", 0, 0, 0, 0, 0, false, false},
        {"NUMDONE <= never", C::NUMDONE, "<=", "5", 0, 0, 0, 0, 0, true, false},
        {"NUMDONE != never", C::NUMDONE, "!=", "5", 0, 0, 0, 0, 0, true, false},
        {"NUMSTART >= 0", C::NUMSTART, ">=", "0", 0, 0, 0, 0, 0, false, true},
        {"NUMEND counts numEnd", C::NUMEND, "==", "2", 1, 1, 2, 0, 0, true, false},
        {"NUMEND == 2", C::NUMEND, "==", "2", 0, 0, 0, 2, 0, true, true},
        {"NUMEXIT > 1", C::NUMEXIT, ">", "1", 0, 2, 0, 0, 0, false, true},
        {"NUMDONE >= 3abc, 3 done", C::NUMDONE, ">=", "3abc", 3, 0, 0, 0, 0, false, true},
        {"NUMDONE >= 3abc, 2 done", C::NUMDONE, ">=", "3abc", 2, 0, 0, 0, 0, false, false},
        {"NUMDONE == letters read 0", C::NUMDONE, "==", "abc", 0, 0, 0, 0, 0, false, true},
        // A value beyond int is held at its edge instead of overflowing.
        {"DONE < huge value", C::DONE, "<", "99999999999", 0, 0, 0, 0, INT_MAX - 1, true, true},
        {"DONE > huge negative", C::DONE, ">", "-99999999999", 0, 0, 0, 0, INT_MIN + 1, true, true},
        // Types decided by the generators themselves, and unknown ones.
        {"START", C::START, "==", "0", 9, 9, 9, 9, 0, true, false},
        {"END", C::END, "", "", 9, 9, 9, 9, 0, true, false},
        {"NEW", C::NEW, "", "", 9, 9, 9, 9, 0, true, false},
        {"9", 9, ">=", "0", 9, 9, 9, 9, 0, true, false},
        {"ELEMENTDONE", C::ELEMENTDONE, ">=", "0", 9, 9, 9, 9, 0, true, false},
        {"99", 99, ">=", "0", 9, 9, 9, 9, 0, true, false},
    };
    for (const Condition& c : cases) {
        EXPECT_EQ(C::checkCondition(c.type, c.op, c.value, c.numDone, c.numExit, c.numStart,
                                    c.numEnd, c.exitCode, c.completed),
                  c.holds)
            << c.label;
    }
}

TEST(WKJobDepConstants, CheckConditionTraces) {
    LogCapture log;
    EXPECT_TRUE(C::checkCondition(C::EXIT, "!=", " 1  2 ", 4, 6, 0, 0, 3, true));
    EXPECT_TRUE(log.has(9,
                        "WKJobDepConstants::checkCondition entered: type=1 opStr=\"!=\" "
                        "numStr=\" 1  2 \" num=1 2 exit=6 done=4"));
    EXPECT_TRUE(log.has(10, "WKJobDepConstants::checkCondition: type=\"exit\""));
    EXPECT_TRUE(log.has(10, "WKJobDepConstants::checkCondition: exit op=\"!=\""));
    EXPECT_TRUE(log.has(9, "WKJobDepConstants::checkCondition: Finished..., publish? Yes"));

    EXPECT_TRUE(C::checkCondition(C::FAIL, "", "", 0, 0, 0, 0, 1, true));
    EXPECT_TRUE(log.has(10, "WKJobDepConstants::checkCondition: fail op is null"));
    EXPECT_FALSE(C::checkCondition(C::DONE, "==", "7x", 1, 2, 0, 0, 7, false));
    EXPECT_TRUE(log.has(9,
                        "WKJobDepConstants::checkCondition entered: type=0 opStr=\"==\" "
                        "numStr=\"7x\" num=7 exit=2 done=1"));
    EXPECT_TRUE(log.has(10, "WKJobDepConstants::checkCondition: flow not completed yet"));
    EXPECT_TRUE(log.has(9, "WKJobDepConstants::checkCondition: Finished..., publish? No"));
}

TEST(WKJobDepConstants, TextHelpers) {
    struct ValueList {
        std::string op, value;
        bool accepted;
    };
    for (const ValueList& c : std::vector<ValueList>{{"==", "1 2", true},
                                                     {"!=", " 0 2 ", true},
                                                     {">", "1 2", false},
                                                     {">", "", false},
                                                     {"==", "   ", false},
                                                     {"<=", "3", true},
                                                     {"=>", "1 2", true}}) {
        EXPECT_EQ(C::checkValueList(c.op, c.value), c.accepted) << c.op << " " << c.value;
    }
    for (const char* op : {">", ">=", "==", "!=", "<", "<="}) {
        EXPECT_TRUE(C::isComparisonOperator(op)) << op;
    }
    for (const char* op : {" >", "=>", "=", "", "<>", ">= "}) {
        EXPECT_FALSE(C::isComparisonOperator(op)) << op;
    }
    struct Trim {
        std::string in, out;
    };
    for (const Trim& c : std::vector<Trim>{
             {"  a b  ", "a b"}, {"   ", "   "}, {"", ""}, {"\ta ", "\ta"}, {"x", "x"}}) {
        std::string text = c.in;
        C::trimString(text);
        EXPECT_EQ(text, c.out) << "[" << c.in << "]";
    }
    struct Read {
        std::string text;
        int value;
    };
    for (const Read& c : std::vector<Read>{{"3abc", 3},
                                           {"abc", 0},
                                           {"-1", -1},
                                           {" \t42", 42},
                                           {"+7", 7},
                                           {"99999999999999999999", INT_MAX},
                                           {"-99999999999999999999", INT_MIN}}) {
        EXPECT_EQ(C::readValue(c.text), c.value) << c.text;
    }
}

TEST(WKJobDepConstants, TypeNames) {
    EXPECT_STREQ(C::getTypeName(C::NUMSTART), "NUMSTART");
    EXPECT_STREQ(C::getTypeName(C::ELEMENTSTART), "ELEMENTSTART");
    EXPECT_STREQ(C::getTypeName(9), "UNKNOWN");
    EXPECT_STREQ(C::getTypeName(10), "UNKNOWN");
    std::vector<int> flowTypes;
    for (int code = -1; code <= 16; ++code) {
        if (C::isFlowEventType(code)) {
            flowTypes.push_back(code);
        }
    }
    EXPECT_EQ(flowTypes, (std::vector<int>{0, 1, 4, 5, 6, 7, 11}));
}
