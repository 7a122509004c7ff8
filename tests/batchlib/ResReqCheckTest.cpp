// The form of a resource requirement and the global same section.
#include <gtest/gtest.h>

#include <string>

#include "batchlib/submit/resReqCheck.h"

namespace {

TEST(ResReqCheck, TheFormOfARequirement) {
    struct Case {
        const char* text;
        int form;
    } cases[] = {
        {"select[mem>10] rusage[mem=200:swp=50]", 0},
        {"select[a] rusage[mem=10 || mem=20]", 0},
        {"", 0},
        {"2 * {select[a]} + {select[b]}", 1},
        {"{select[a] rusage[mem=1||mem=2]}", 1},
        {"{select[a]} || {select[b]}", 2},
        {"{select[a]}||   {select[b]}", 2},
        {"{select[a] rusage[mem=1||mem=2]} + {select[b]}", 1},
        {"select[a|b]", 3},
        {"select[a] ||| select[b]", 3},
        {"select[a&b]", 4},
        {"select[a&&b]", 0},
        {"{{select[a]}", -1},
        {"{select[a]}}", -1},
        // A "|" inside an affinity section chooses a placement.
        {"affinity[core(1)|socket(1)] select[a]", 0},
        {"select[a] affinity [core(1)|socket(1)]", 0},
        {"affinity select[a|b]", 3},
        // An affinity section left open hides nothing and skips the "|" check.
        {"affinity[core(1)|socket(1) select[a]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string before = c.text;
        EXPECT_EQ(checkResReqStr_r(c.text), c.form);
        EXPECT_EQ(before, c.text);
    }
    // Long requirements are checked whole.
    std::string longText = "{select[" + std::string(100000, 'a') + "]} || {select[b]}";
    EXPECT_EQ(checkResReqStr_r(longText.c_str()), 2);
}

TEST(ResReqCheck, AGlobalSameSection) {
    struct Case {
        const char* text;
        int same;
    } cases[] = {
        {"same[type]", 1}, {"  same [type:model]  ", 1},
        {"same[ ]", 0},    {"same[:]", 0},
        {"same[ : ]", 0},  {"same[type] x", 0},
        {"same type", 0},  {"same[type", 0},
        {"select[a]", 0},  {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isSameSection_r(c.text), c.same);
    }
    EXPECT_EQ(isSameSection_r(nullptr), 0);
}

}  // namespace
