/*
 * Checks how sizes are converted between units, as text and as numbers, and also base64 coding,
 * exit status texts, bit sets and string pairs. The chosen unit is process-wide state:
 * setUnifiedUnit_ changes nothing once a unit is set, so a test that wants its own unit calls
 * resetUnifiedUnit_ first.
 */
#include "batchlib/base/sizeUnits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/base64.h"
#include "batchlib/base/bitSet.h"
#include "batchlib/base/miscUtil.h"
#include "batchlib/base/vyErrno.h"

TEST(SizeUnits, LimitsInTheConfiguredUnit) {
    ASSERT_EQ(setUnifiedUnit_("GB"), 0);
    EXPECT_EQ(unifiedUnit, 3);
    struct Case {
        const char* text;
        int value;
    };
    // With GB set, 1536M is 1.5 GB and rounds up to 2, and 3TB is 3 * 1024 = 3072. A fraction, a
    // missing suffix, a sign or a suffix alone gives -1.
    const std::vector<Case> cases = {{"1536M", 2}, {"2G", 2}, {"1.5g", -1}, {"10", -1},
                                     {"-1G", -1},  {"M", -1}, {"3TB", 3072}};
    for (const Case& c : cases) {
        EXPECT_EQ(limitToUnits_(c.text, 0), c.value) << c.text;
    }
    EXPECT_EQ(setUnifiedUnit_("MB"), 0);  // already set: no change
    EXPECT_EQ(unifiedUnit, 3);
    resetUnifiedUnit_();
    EXPECT_EQ(limitToUnits_("1M", 0), 1024);  // unset: KB
    double value = 0;
    EXPECT_EQ(limitToUnitsDouble_("1G", 0, &value), 0);
    EXPECT_DOUBLE_EQ(value, 1024.0);  // unset: MB
    // A refused name reports through vyerrno and leaves the unit unset, at 0.
    EXPECT_EQ(setUnifiedUnit_("MBX"), -1);
    EXPECT_EQ(vyerrno, 25);
    EXPECT_EQ(unifiedUnit, 0);
}

TEST(SizeUnits, ResourceRequirementRewrite) {
    resetUnifiedUnit_();
    ASSERT_EQ(setUnifiedUnit_("MB"), 0);
    struct Case {
        const char* in;
        const char* out;
    };
    // Only amounts with a suffix are rewritten, in MB with two decimals: 2G becomes 2048.00 and
    // 1024K becomes 1.00, while a bare 2048 keeps its form.
    const std::vector<Case> cases = {
        {"rusage[mem=2G]", "rusage[mem=2048.00]"},
        {"rusage[mem=2048]", "rusage[mem=2048]"},
        {"select[type==any] rusage[swp=1G:tmp=1024K]",
         "select[type==any] rusage[swp=1024.00:tmp=1.00]"},
        {"order[ut]", "order[ut]"},
    };
    for (const Case& c : cases) {
        // The call gets the address of the pointer, so the text must be on the heap; free then
        // takes whatever pointer is there afterwards.
        char* text = strdup(c.in);
        convertCusValInResreq(&text);
        EXPECT_STREQ(text, c.out) << c.in;
        free(text);
    }
}

TEST(SizeUnits, ScalingAndTexts) {
    int value = 0;
    int unit = 0;
    // 3 * 1024 * 1024 in unit 1 is divided by 1024 twice, which ends at 3 in unit 3.
    scaleIntForDisplay_(3 * 1024 * 1024, 1, &value, &unit);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(unit, 3);
    // 1536 / 1024 = 1.5 gives 2, but 3000000 / 1024 = 2929.69 gives 2929.
    EXPECT_EQ(unitDown_(1536, 1), 2);
    EXPECT_EQ(unitDown_(3000000, 1), 2929);
    EXPECT_DOUBLE_EQ(unitScale_(3, 1, 1.0), 1048576.0);
    // The product would overflow 64 bits, so the result stays at the maximum instead of wrapping.
    EXPECT_EQ(unitConvertU64_(UINT64_MAX / 2, 1, 0), UINT64_MAX);
    EXPECT_STREQ(sizeText_(2048, 1), "2 MB");
    EXPECT_STREQ(sizeText_(100, 0), "100 B");
    // 4 * 2^30 bytes is above the limit in the last argument, so the limit comes back.
    EXPECT_DOUBLE_EQ(convUnifiedUnit2Bytes(4.0, 3, 1e9), 1e9);
}

TEST(SizeUnits, Base64) {
    char out[16];
    // The result counts the terminator: four characters and a NUL make 5. A buffer of exactly 5
    // bytes is still refused below.
    EXPECT_EQ(base64Encode_(reinterpret_cast<const unsigned char*>("abc"), 3, out, sizeof out), 5);
    EXPECT_STREQ(out, "YWJj");
    EXPECT_EQ(base64Encode_(reinterpret_cast<const unsigned char*>("a"), 1, out, sizeof out), 5);
    EXPECT_STREQ(out, "YQ==");
    EXPECT_EQ(base64Encode_(reinterpret_cast<const unsigned char*>("abc"), 3, out, 5), -1);
    unsigned char bytes[8];
    EXPECT_EQ(base64Decode_("YWJj", bytes, sizeof bytes), 3);
    EXPECT_EQ(base64Decode_("YW*j", bytes, sizeof bytes), -1);
    EXPECT_EQ(base64Decode_("YQ=", bytes, sizeof bytes), -1);
}

TEST(SizeUnits, ExitStatusBitSetsAndPairs) {
    struct Case {
        int status;
        const char* text;
    };
    // The low seven bits hold the signal and the high byte the exit code. A low byte of 0x7f means
    // stopped, with the signal above it (0x13 = 19), and bit 0x80 marks a core dump.
    const std::vector<Case> cases = {{0x0100, "Exited with code 1"},
                                     {9, "Terminated by signal 9"},
                                     {0x137f, "Stopped by signal 19"},
                                     {0x0185, "Core dump"},
                                     {0x0105, "Invalid status 261"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(exitStatusText_(c.status), c.text) << c.status;
    }

    vyBitSet_* set = bitSetNew_(64);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->numWords, 2);
    // Bit 5000 is outside the 64 asked for: testing it reads 0, while adding it grows the word
    // array.
    EXPECT_EQ(bitSetTest_(set, 5000), 0);
    EXPECT_EQ(bitSetAdd_(set, 5000), 0);
    EXPECT_EQ(set->numWords, 159);
    EXPECT_NE(bitSetTest_(set, 5000), 0);
    EXPECT_EQ(bitSetTest_(set, 4999), 0);
    EXPECT_EQ(bitSetAdd_(set, -1), -1);
    EXPECT_EQ(bitSetClear_(set, 5000), 0);
    EXPECT_EQ(bitSetTest_(set, 5000), 0);
    EXPECT_EQ(bitSetClear_(nullptr, 1), 1);
    bitSetFree_(set);

    char a[] = "a";
    char b[] = "b";
    // The source and its strings are on the stack, so only the copy may go to freeStrPairs_.
    vyStrPair_ source[] = {{a, nullptr}, {nullptr, b}};
    vyStrPairs_ from{2, source};
    vyStrPairs_ to{0, nullptr};
    copyStrPairs_(&to, &from);
    ASSERT_EQ(to.count, 2);
    EXPECT_STREQ(to.pairs[0].first, "a");
    EXPECT_EQ(to.pairs[0].second, nullptr);
    EXPECT_STREQ(to.pairs[1].second, "b");
    freeStrPairs_(&to);
    EXPECT_EQ(to.count, 0);
}
