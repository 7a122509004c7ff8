// Index lists of job arrays, array element lists, flow-array names and job names.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "common/WKUtils.h"

namespace {

std::string rangesText(const std::vector<WKIndexRange>& ranges) {
    std::string text;
    for (const WKIndexRange& r : ranges) {
        text += "(" + std::to_string(r.start) + "," + std::to_string(r.end) + "," +
                std::to_string(r.step) + ")";
    }
    return text;
}

std::string joined(const std::list<std::string>& list) {
    std::string text;
    for (const std::string& s : list) {
        text += (text.empty() ? "" : " ") + s;
    }
    return text;
}

}  // namespace

TEST(WKUtilsNames, IndexListsParseIntoRanges) {
    struct Case {
        std::string list;
        std::string ranges;
    };
    const Case cases[] = {
        {"[1-10:3,12]", "(1,10,3)(12,12,1)"},
        {"[ 5 ]", "(5,5,1)"},
        {"[1,,3]", "(1,1,1)(3,3,1)"},
        {"[2-4]", "(2,4,1)"},
        {"[1-10:2,2-10:2]", "(1,10,2)(2,10,2)"},
        {"[1-2147483647:1000000000]", "(1,2147483647,1000000000)"},
        {"[1-1000000000,1000000001]", "(1,1000000000,1)(1000000001,1000000001,1)"},
    };
    for (const Case& c : cases) {
        std::vector<WKIndexRange> ranges;
        EXPECT_NO_THROW(parseIndexList(c.list, ranges)) << c.list;
        EXPECT_EQ(rangesText(ranges), c.ranges) << c.list;
    }
}

TEST(WKUtilsNames, MalformedIndexListsThrowTheirNumberWithParameters) {
    struct Case {
        std::string list;
        int code;
        std::vector<std::string> parameters;
    };
    const Case cases[] = {
        {"", 24, {""}},
        {"[", 24, {"["}},
        {"[]", 24, {"[]"}},
        {"1-3", 24, {"1-3"}},
        {"[1-3", 24, {"[1-3"}},
        {"[ ]", 25, {" ", "start"}},
        {"[1-10:3, 12]", 25, {" 12", "start"}},
        {"[0-3]", 25, {"0-3", "start"}},
        {"[a]", 25, {"a", "start"}},
        {"[99999999999]", 25, {"99999999999", "start"}},
        {"[1-0]", 25, {"1-0", "end"}},
        {"[1-]", 25, {"1-", "end"}},
        {"[1-3:0]", 25, {"1-3:0", "step"}},
        {"[1-3:x]", 25, {"1-3:x", "step"}},
        {"[3-1]", 26, {"3-1", "1", "3"}},
        {"[1-5,4]", 27, {"4", "4"}},
        {"[1-10:3,4]", 27, {"4", "4"}},
        {"[1-10:3,2-20:2]", 27, {"2-20:2", "4"}},
        {"[5,1-9:2]", 27, {"1-9:2", "5"}},
        {"[1-1000000000,999999999]", 27, {"999999999", "999999999"}},
        {"[7-2000000000:7,3-2000000000:5]", 27, {"3-2000000000:5", "28"}},
    };
    for (const Case& c : cases) {
        std::vector<WKIndexRange> ranges;
        try {
            parseIndexList(c.list, ranges);
            ADD_FAILURE() << c.list << " was accepted";
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), c.code) << c.list;
            EXPECT_EQ(e.getSeverity(), 3) << c.list;
            EXPECT_EQ(e.getParameters(), c.parameters) << c.list;
        }
    }
}

TEST(WKUtilsNames, RangesBeforeTheFailingEntryStay) {
    std::vector<WKIndexRange> ranges;
    EXPECT_THROW(parseIndexList("[1,2,1]", ranges), WKCommonException);
    EXPECT_EQ(rangesText(ranges), "(1,1,1)(2,2,1)");
}

TEST(WKUtilsNames, CountsAndShapesOfIndexLists) {
    EXPECT_EQ(WKUtils::countIndexes("1-10:3"), 4);
    EXPECT_EQ(WKUtils::countIndexes("1-10"), 10);
    EXPECT_EQ(WKUtils::countIndexes("7"), 1);
    EXPECT_EQ(WKUtils::countIndexes("1-10:0"), 0);
    EXPECT_TRUE(WKUtils::sameArrayShape("[1-10]", "[11-20]"));
    EXPECT_FALSE(WKUtils::sameArrayShape("[1-10]", "[1-10:2]"));
    EXPECT_TRUE(WKUtils::sameArrayShape("[1-#{N}]", "[1-10]"));
    EXPECT_FALSE(WKUtils::sameArrayShape("[1,2]", "[1]"));
    EXPECT_TRUE(WKUtils::sameArrayShape("[1-4,9]", "[5-8,1]"));
    EXPECT_EQ(WKUtils::parseIndexNumber(0, 2, "12a"), 12);
    EXPECT_EQ(WKUtils::parseIndexNumber(0, 3, "12a"), -1);
    EXPECT_EQ(WKUtils::parseIndexNumber(1, 1, "12a"), 0);
}

TEST(WKUtilsNames, ArrayElementListsExpandTheirRanges) {
    struct Case {
        std::string text;
        std::string elements;
    };
    const Case cases[] = {
        {"1-3,x", "1 2 3 x"},
        {"1,,2", ""},
        {"3-1,a", "a"},
        {"a-b-c", ""},
        {"job1", "job1"},
        // Ranges at the top of int run exactly to their end.
        {"2147483646-2147483647", "2147483646 2147483647"},
        {"2147483647-2147483647", "2147483647"},
        {"2147483647-2147483648", ""},
        {"1-99999999999999999999", ""},
    };
    for (const Case& c : cases) {
        std::list<std::string> out;
        WKUtils::parseArrayElements(c.text, out);
        EXPECT_EQ(joined(out), c.elements) << c.text;
    }
}

TEST(WKUtilsNames, FlowArrayIndexesAreStripped) {
    EXPECT_EQ(stripFlowArrayIndex("a(1):b(2):c"), "a:b:c");
    EXPECT_EQ(stripFlowArrayIndex("a(1"), "a");
    EXPECT_EQ(stripFlowArrayIndex("plain"), "plain");
    EXPECT_EQ(stripFlowArrayIndex("a(1)b(22)"), "ab");
}

TEST(WKUtilsNames, JobNames) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"job-1.a_b{c}#", true}, {"caf\\u00e9", true}, {"", false},         {"job 1", false},
        {"a/b", false},          {"a\\u00e", false},   {"a\\x00e9", false}, {"#{var}", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WKUtils::isValidJobName(c.name), c.valid) << c.name;
    }
}

// An id a request writes names an instance only as a whole number an int
// holds: anything larger reads as 0, the id of no instance, however many
// digits it has, and is told apart from a text that is no number at all.
TEST(WKUtilsNames, InstanceIdsAboveTheLargestIntNameNoInstance) {
    struct Case {
        const char* written;
        int64_t read;
        bool tooLarge;
    };
    const Case cases[] = {
        {"12", 12, false},
        {" 12 ", 12, false},
        {"0007", 7, false},
        {"2147483647", 2147483647, false},
        {"2147483648", 0, true},
        {"4294967297", 0, true},
        {"00004294967297", 0, true},
        {"9223372036854775807", 0, true},
        {"99999999999999999999999", 0, true},
        {"12abc", 0, false},
        {"-1", 0, false},
        {"", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(WKUtils::readInstanceId(c.written), c.read);
        EXPECT_EQ(WKUtils::isInstanceIdTooLarge(c.written), c.tooLarge);
    }
}
