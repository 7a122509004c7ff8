// The huge-page request the daemon adds to the C library's settings, and when
// it leaves them alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "daemon/WKHeapPages.h"

// Any setting of the operator counts, even one about another tunable such as arena_max: the result
// is then empty and the settings stay as given. Null and an empty text both mean that nothing was
// set.
TEST(WKHeapPages, AsksForHugePagesOnlyWhereTheOperatorSetNothing) {
    struct Case {
        const char* given;
        std::optional<std::string> wanted;
    };
    const Case cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", std::nullopt},
        {"glibc.malloc.arena_max=4", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WKHeapPages::tunablesAsking(c.given), c.wanted)
            << (c.given != nullptr ? c.given : "(none)");
    }
}

// The kernel lists all modes and brackets the active one, so the brackets decide, not the presence
// of a word.
TEST(WKHeapPages, AsksOnlyAKernelThatGivesHugePagesOnRequest) {
    EXPECT_TRUE(WKHeapPages::offeredOnRequest("always [madvise] never\n"));
    EXPECT_TRUE(WKHeapPages::offeredOnRequest("[always] madvise never\n"));
    EXPECT_FALSE(WKHeapPages::offeredOnRequest("always madvise [never]\n"));
    EXPECT_FALSE(WKHeapPages::offeredOnRequest(""));
}
