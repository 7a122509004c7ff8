// The stage option's text: storage bounds and the input and output paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "batchlib/submit/dataStaging.h"

// A single storage number sets both bounds, so 5 gives 5 and 5. Keywords match in any case, and
// blanks around "=" and "," are dropped, but one inside a path stays, as in "/b c". The largest
// bound taken is 2147483645; one more is refused.
TEST(StageReq, ValidAndMalformedTexts) {
    struct Case {
        const char* text;
        int result;
        int minimum;
        int maximum;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"storage=5:in=/a:out=/b", 0, 5, 5, "/a", "/b"},
        {"storage=2,8", 0, 2, 8, nullptr, nullptr},
        {"  STORAGE = 3 , 4  ", 0, 3, 4, nullptr, nullptr},
        {"IN=/a", 0, 0, 0, "/a", nullptr},
        {"out = /b c", 0, 0, 0, nullptr, "/b c"},
        {"storage=10,5", -2, 0, 0, nullptr, nullptr},
        {"storage=0", -2, 0, 0, nullptr, nullptr},
        {"storage=2147483646", -2, 0, 0, nullptr, nullptr},
        {"storage=2147483645", 0, 2147483645, 2147483645, nullptr, nullptr},
        {"storage=x", -2, 0, 0, nullptr, nullptr},
        {"in=/a:in=/b", -2, 0, 0, nullptr, nullptr},
        {"in=/a:size=1", -2, 0, 0, nullptr, nullptr},
        {"in=", -2, 0, 0, nullptr, nullptr},
        {"in", -2, 0, 0, nullptr, nullptr},
        {":in=/a", -2, 0, 0, nullptr, nullptr},
        {"in=/a:", -2, 0, 0, nullptr, nullptr},
        {"in=/a::out=/b", -2, 0, 0, nullptr, nullptr},
        {"   ", -2, 0, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // No row expects -7, so a success that leaves a bound unwritten shows up: "IN=/a" must set
        // both to 0.
        int minimum = -7;
        int maximum = -7;
        char* in = nullptr;
        char* out = nullptr;
        EXPECT_EQ(parseStageReq(c.text, &minimum, &maximum, &in, &out), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(minimum, c.minimum) << c.text;
            EXPECT_EQ(maximum, c.maximum) << c.text;
        }
        // Checked after failures too: "in=/a:in=/b" must hand back no path although its first half
        // is well formed. EXPECT_STREQ treats two nulls as equal.
        EXPECT_STREQ(in, c.in) << c.text;
        EXPECT_STREQ(out, c.out) << c.text;
        free(in);
        free(out);
    }
}

TEST(StageReq, MissingArgumentsAndNoPathSlots) {
    int minimum = 0;
    int maximum = 0;
    // A missing argument gives -1, apart from the -2 of a malformed text. Null path slots are
    // allowed, and the bounds are still set.
    EXPECT_EQ(parseStageReq(nullptr, &minimum, &maximum, nullptr, nullptr), -1);
    EXPECT_EQ(parseStageReq("storage=1", nullptr, &maximum, nullptr, nullptr), -1);
    EXPECT_EQ(parseStageReq("storage=1:in=/a:out=/b", &minimum, &maximum, nullptr, nullptr), 0);
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(maximum, 1);
}
