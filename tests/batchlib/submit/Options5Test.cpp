// The fifth option bits, kept as decimal text in the request's extension
// pairs.
#include <gtest/gtest.h>

#include <string>

#include "batchlib/xdr/jobSubReq.h"

namespace {

struct Request {
    jobSubReq req = {};
    ~Request() { freeValuePairs(&req.submitExt); }
    std::string pair() const {
        const char* text = getValuePair(req.submitExt, VYQ_SUB5_PAIR_ID);
        return text != nullptr ? text : "<none>";
    }
};

TEST(Options5, SettingBitsCreatesThePairAndOrsIntoIt) {
    Request r;
    EXPECT_EQ(getOptions5(r.req.submitExt), 0u);
    ASSERT_EQ(setOptions5Bits(&r.req, VYQ_SUB5_JSM), 0);
    EXPECT_EQ(r.pair(), "8");
    EXPECT_EQ(getOptions5(r.req.submitExt), 8u);

    ASSERT_EQ(setOptions5Bits(&r.req, VYQ_SUB5_CN_MEM | VYQ_SUB5_JSM), 0);
    EXPECT_EQ(r.pair(), "12");
    // A reset bit in the top of the word is written unsigned.
    ASSERT_EQ(setOptions5Bits(&r.req, VYQ_SUB5_ALLOC_FLAGS << VYQ_SUB5_RESET_SHIFT), 0);
    EXPECT_EQ(r.pair(), "2147483660");
    EXPECT_EQ(getOptions5(r.req.submitExt), 0x8000000Cu);
    EXPECT_EQ(r.req.submitExt->numPairs, 1);

    // Other pairs are left alone and the bits go beside them.
    Request other;
    addValuePair(&other.req.submitExt, 1049, "Y");
    ASSERT_EQ(setOptions5Bits(&other.req, VYQ_SUB5_CSM), 0);
    EXPECT_EQ(other.pair(), "1");
    EXPECT_STREQ(getValuePair(other.req.submitExt, 1049), "Y");

    EXPECT_EQ(setOptions5Bits(nullptr, 1), -1);
}

TEST(Options5, TextThatIsNotAnUnsignedWordSetsNoBits) {
    struct Case {
        const char* text;
        unsigned int bits;
    } cases[] = {
        {"", 0},   {"0", 0},   {"33", 33}, {"4294967295", 0xFFFFFFFFu},    {"4294967296", 0},
        {"-1", 0}, {"12x", 0}, {"x", 0},   {"99999999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Request r;
        addValuePair(&r.req.submitExt, VYQ_SUB5_PAIR_ID, c.text);
        EXPECT_EQ(getOptions5(r.req.submitExt), c.bits);
        // Setting a bit starts again from what could be read.
        ASSERT_EQ(setOptions5Bits(&r.req, VYQ_SUB5_CSM), 0);
        EXPECT_EQ(getOptions5(r.req.submitExt), c.bits | VYQ_SUB5_CSM);
    }
}

}  // namespace
