// The success exit value list and the conversion of byte limits to the
// wire's units.
#include <gtest/gtest.h>

#include <string>

#include "batchlib/calls/batchErrors.h"
#include "batchlib/submit/commonParams.h"

namespace {

TEST(CommonParams, SuccessExitValuesAreDistinctBytes) {
    struct Case {
        const char* text;
        int vyqerr;  // 0 when accepted
        const char* printed;
    } cases[] = {
        {"0", 0, ""},          {"0 3 255", 0, ""},
        {"  7\t9\n", 0, ""},   {"0 3 3", 297, ""},
        {"256", 296, "256: "}, {"1 -1", 296, "-1: "},
        {"1 2x", 296, "2x: "}, {"99999999999", 296, "99999999999: "},
        {"", 298, ": "},       {"   ", 298, "   : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        vyqerrno = 0;
        testing::internal::CaptureStderr();
        int rc = checkSuccessExitValues(c.text);
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.vyqerr == 0 ? 0 : -1);
        EXPECT_EQ(vyqerrno, c.vyqerr);
        EXPECT_EQ(printed, c.printed);
    }
    vyqerrno = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(checkSuccessExitValues(nullptr), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(vyqerrno, 298);
    // A long list of distinct values passes whole.
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += std::to_string(i) + " ";
    }
    EXPECT_EQ(checkSuccessExitValues(all.c_str()), 0);
}

TEST(CommonParams, LimitsInBytesBecomeTheWireUnitRoundedUp) {
    const rlim_t kib = 1024;
    struct Case {
        rlim_t bytes;
        int unit;
        int wire;
    } cases[] = {
        {0, 1, 0},
        {1, 1, 1},
        {kib, 1, 1},
        {kib + 1, 1, 2},
        {kib, 0, 1},
        {kib * kib, 2, 1},
        {kib * kib + 1, 2, 2},
        {3 * kib * kib * kib, 3, 3},
        {2147483647ULL * kib, 1, 2147483647},
        {2147483648ULL * kib, 1, -1},
        {2147483648ULL * kib, 2, 2097152},
        {RLIM_INFINITY, 1, -1},
        {RLIM_INFINITY, 3, -1},
        // Past 64 bits of divisor every finite limit is one unit or none.
        {RLIM_INFINITY - 1, 7, 1},
        {0, 7, 0},
        {1ULL << 62, 6, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " unit " + std::to_string(c.unit));
        EXPECT_EQ(limitToKB(c.bytes, c.unit), c.wire);
    }
}

}  // namespace
