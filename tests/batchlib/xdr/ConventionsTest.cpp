// The rules every coder follows: framed elements, long texts, null texts,
// 64-bit halves and times.
#include "batchlib/xdr/xdrConventions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "batchlib/support/LibLog.h"
#include "batchlib/xdr/groupInfo.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

// A record of long-capable texts with bound 256, each its own field id.
struct LongTexts {
    // Number of texts in use, at most 41. The array has one place more than the 40 long texts that
    // a list accepts, so that the overflow can be tried.
    int count;
    char* texts[41];
};

// Codes the texts in two passes: each field goes through xdr_longCapableString_, which puts an
// over-long text in the list, and then the list itself follows the fields. Returns 1 on success
// and 0 on failure, and the list is freed on each path that has reached the list coding or failed
// before it.
int xdrLongTexts(XDR* xdrs, LongTexts* rec) {
    longStringList list{};
    longStringField fields[41];
    for (int i = 0; i < rec->count; ++i) {
        // The id i + 1 must be the same here and in the call below, because takeLongStrings_ uses
        // it to match a list entry to its field.
        fields[i] = {i + 1, &rec->texts[i]};
        if (!xdr_longCapableString_(xdrs, &rec->texts[i], 256, &list, i + 1)) {
            freeLongStringList_(&list);
            return 0;
        }
    }
    // Freeing concerns the fields alone; there is no list in the record to code, so the work ends
    // after the loop.
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (!xdr_longStringList(xdrs, &list)) {
        freeLongStringList_(&list);
        return 0;
    }
    // This has to come before the list is freed, since the long texts are still held by the list
    // until they are handed to their fields.
    if (xdrs->x_op == XDR_DECODE) {
        takeLongStrings_(&list, fields, rec->count);
    }
    freeLongStringList_(&list);
    return 1;
}

// Encodes one text and returns just the bytes written, with the coder's result in ok. The coder
// gets the address of the local parameter, so a null text arrives as a valid field address holding
// null. The buffer takes 64 bytes, enough for the short cases here.
Bytes encodeWith(int (*coder)(XDR*, char**), char* text, int* ok) {
    char buffer[64];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    *ok = coder(&xdrs, &text);
    Bytes out(buffer, buffer + xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return out;
}

TEST(Conventions, ElementWithTwelveUnknownTrailingBytesIsSkipped) {
    Record built(groupInfoReplyRow());
    built.build(0);
    Bytes sent = encode(groupInfoReplyRow(), built.get(), 34).bytes;
    // A newer sender's first element: its length word counts 12 more bytes.
    uint32_t length = static_cast<uint32_t>(sent[4]) << 24 | sent[5] << 16 | sent[6] << 8 | sent[7];
    // The length word counts itself: the first element starts at offset 4 and ends at 4 + length.
    // The extra bytes must go in exactly there, ahead of the second element, and word 1 must grow
    // by the same 12, or the decoder would look for the next element in the wrong place.
    Bytes newer(sent.begin(), sent.begin() + 4 + length);
    Bytes extra = words({0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC});
    newer.insert(newer.end(), extra.begin(), extra.end());
    newer.insert(newer.end(), sent.begin() + 4 + length, sent.end());
    newer = withWord(newer, 1, length + 12);

    Record decoded(groupInfoReplyRow());
    size_t used = 0;
    ASSERT_EQ(decode(groupInfoReplyRow(), newer, decoded.get(), 34, 0, &used), 1);
    EXPECT_EQ(used, newer.size());
    // Encoding the decoded record gives the shorter original message again, so the unknown bytes
    // were dropped and not carried along.
    EXPECT_EQ(hexOf(encode(groupInfoReplyRow(), decoded.get(), 34).bytes), hexOf(sent));
    auto* reply = static_cast<groupInfoReply*>(decoded.get());
    ASSERT_EQ(reply->numGroups, 3);
    EXPECT_STREQ(reply->groups[1].group, "g1");
}

TEST(Conventions, LongTextTravelsEmptyWithAListEntryAndArrivesWhole) {
    std::string text = letters(300);
    LongTexts rec{1, {dupText(text)}};
    char buffer[1024];
    XDR out;
    xdrmem_create(&out, buffer, sizeof buffer, XDR_ENCODE);
    ASSERT_EQ(xdrLongTexts(&out, &rec), 1);
    Bytes sent(buffer, buffer + xdr_getpos(&out));
    // The empty text, then the list: one entry, field 1, the 300 characters.
    Bytes head = words({0, 1, 1, 300});
    EXPECT_EQ(hexOf(Bytes(sent.begin(), sent.begin() + 16)), hexOf(head));
    // 300 is a multiple of 4, so XDR adds no padding and the size is exactly the four head words
    // plus the characters.
    EXPECT_EQ(sent.size(), 16u + 300u);

    LongTexts back{1, {nullptr}};
    XDR in;
    xdrmem_create(&in, buffer, static_cast<u_int>(sent.size()), XDR_DECODE);
    ASSERT_EQ(xdrLongTexts(&in, &back), 1);
    EXPECT_EQ(back.texts[0], text);
    free(back.texts[0]);
    free(rec.texts[0]);
}

TEST(Conventions, FortyOneLongTextsFailToEncode) {
    // 40 is the last count that encodes. A text of 256 characters already counts as long, or 41 of
    // them would pass too.
    for (int count : {40, 41}) {
        LongTexts rec{count, {}};
        for (int i = 0; i < count; ++i) {
            rec.texts[i] = dupText(letters(256, static_cast<size_t>(i)));
        }
        // 41 texts with their words need about 11 KB, so the failure at 41 can't be a lack of
        // buffer space.
        std::vector<char> buffer(64 * 1024);
        XDR out;
        xdrmem_create(&out, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
        EXPECT_EQ(xdrLongTexts(&out, &rec), count == 40 ? 1 : 0) << count;
        for (int i = 0; i < count; ++i) {
            free(rec.texts[i]);
        }
    }
}

TEST(Conventions, NullTextIsEmptyForTheLenientCodersAndAFailureForTheStrictOne) {
    int ok = 0;
    EXPECT_EQ(hexOf(encodeWith(xdr_stringOrEmpty, nullptr, &ok)), hexOf(words({0})));
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(hexOf(encodeWith(xdr_VAR_stringA, nullptr, &ok)), hexOf(words({0})));
    EXPECT_EQ(ok, 1);
    encodeWith(xdr_var_string, nullptr, &ok);
    EXPECT_EQ(ok, 0);
    // A null field address is refused outright.
    XDR xdrs;
    char buffer[8];
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    // Here the char** itself is null, unlike the calls above, where it pointed to a null text.
    EXPECT_EQ(xdr_stringOrEmpty(&xdrs, nullptr), 0);
}

TEST(Conventions, VarStringADecodesZeroFilledAndNullsTheFieldOnFailure) {
    // Length 3, then the bytes 61 62 63 for "abc" and one zero byte that pads the text to a full
    // word.
    Bytes sent = words({3, 0x61626300});
    char* text = nullptr;
    XDR in;
    xdrmem_create(&in, reinterpret_cast<char*>(sent.data()), static_cast<u_int>(sent.size()),
                  XDR_DECODE);
    ASSERT_EQ(xdr_VAR_stringA(&in, &text), 1);
    EXPECT_STREQ(text, "abc");
    XDR freeing;
    // An XDR_FREE stream reads and writes nothing, so it needs no buffer.
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    EXPECT_EQ(xdr_VAR_stringA(&freeing, &text), 1);
    EXPECT_EQ(text, nullptr);
    // A length beyond the message.
    Bytes cut = words({9, 0x61626300});
    XDR short_;
    xdrmem_create(&short_, reinterpret_cast<char*>(cut.data()), static_cast<u_int>(cut.size()),
                  XDR_DECODE);
    // The log must exist before the failing call so that the message is there to be counted.
    LibLog log;
    EXPECT_EQ(xdr_VAR_stringA(&short_, &text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(log.count(" 3 10.1 xdr_VAR_stringA: xdr_string() failed.\n"), 1) << log.text();
    setSyslogMask_(0);
}

TEST(Conventions, SixtyFourBitValueTravelsLowWordFirst) {
    // The high half is 5 and the low half is 7, so the words sent are 7, 5. XDR's own hyper type
    // puts the high half first, so it can't stand in for this coder.
    uint64_t value = 0x500000007ULL;
    char buffer[8];
    XDR out;
    xdrmem_create(&out, buffer, sizeof buffer, XDR_ENCODE);
    ASSERT_EQ(xdr_int64Halves(&out, &value), 1);
    EXPECT_EQ(hexOf(Bytes(buffer, buffer + 8)), hexOf(words({7, 5})));
    uint64_t back = 0;
    XDR in;
    xdrmem_create(&in, buffer, sizeof buffer, XDR_DECODE);
    ASSERT_EQ(xdr_int64Halves(&in, &back), 1);
    EXPECT_EQ(back, value);
}

TEST(Conventions, TimeBeyondThirtyTwoBitsIsSentAndKeptAsTheMaximum) {
    // 2 to the power 32 has only zeros in its low 32 bits, so plain truncation would send 0. The
    // coder sends 2147483647 instead, and writes that into the caller's variable even though it is
    // encoding.
    time_t value = static_cast<time_t>(1) << 32;
    char buffer[4];
    XDR out;
    xdrmem_create(&out, buffer, sizeof buffer, XDR_ENCODE);
    ASSERT_EQ(xdr_time_t(&out, &value), 1);
    EXPECT_EQ(hexOf(Bytes(buffer, buffer + 4)), hexOf(words({0x7FFFFFFF})));
    EXPECT_EQ(value, 2147483647);
}

}  // namespace
