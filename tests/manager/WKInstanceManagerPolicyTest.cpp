// The removal policies: the count policy keeps the newest instances of each
// definition, the age policy removes those finished longer ago than its days.
#include <gtest/gtest.h>

#include <ctime>
#include <list>

#include "CacheTestSupport.h"
#include "manager/WKInstanceCache.h"
#include "manager/WKInstanceManagerIBPolicy.h"
#include "manager/WKInstanceManagerTBPolicy.h"

namespace {

using cachetest::CacheTest;
using cachetest::record;

using RemovalPolicy = CacheTest;

TEST_F(RemovalPolicy, TheCountPolicyRemovesTheEarliestFinishedBeyondItsNumberPerDefinition) {
    WKInstanceCache cache;
    const time_t ten = 1700000000;
    // Added out of finishing order: 13:00, 10:00, 12:00, 11:00.
    ASSERT_TRUE(cache.add(record(4, "a", 2, ten, ten + 3 * 3600)));
    ASSERT_TRUE(cache.add(record(1, "a", 3, ten, ten)));
    ASSERT_TRUE(cache.add(record(3, "a", 4, ten, ten + 2 * 3600)));
    ASSERT_TRUE(cache.add(record(2, "a", 2, ten, ten + 3600)));
    ASSERT_TRUE(cache.add(record(5, "b", 2, ten, ten)));
    ASSERT_TRUE(cache.add(record(6, "b", 2, ten, ten)));
    WKInstanceManagerIBPolicy policy(2);
    EXPECT_EQ(policy.getPolicyType(), "WK_IM_IPolicy");
    EXPECT_EQ(policy.getPolicyLife(), 2);
    std::list<long> ids;
    ASSERT_TRUE(policy.applyPolicy(cache, ids));
    EXPECT_EQ(ids, (std::list<long>{1, 2}));
}

TEST_F(RemovalPolicy, TheAgePolicyRemovesOnlyWhatIsOlderThanItsDays) {
    WKInstanceCache cache;
    time_t now = time(nullptr);
    const time_t five = 5 * 86400;
    ASSERT_TRUE(cache.add(record(1, "a", 2, 0, now - five - 5)));
    ASSERT_TRUE(cache.add(record(2, "a", 2, 0, now - five + 5)));
    ASSERT_TRUE(cache.add(record(3, "b", 2, 0, now - 60)));
    WKInstanceManagerTBPolicy policy(5);
    EXPECT_EQ(policy.getPolicyType(), "WK_IM_TPolicy");
    std::list<long> ids;
    ASSERT_TRUE(policy.applyPolicy(cache, ids));
    EXPECT_EQ(ids, std::list<long>{1});
    // The lifetime is counted in 64 bits.
    EXPECT_EQ(WKInstanceManagerTBPolicy(2147483647).lifetimeSeconds(), 2147483647LL * 86400);
}

}  // namespace
