// The key-value list through the described-structure coder, and what its
// decoder refuses or releases when a sender's description and objects do
// not agree.
#include <gtest/gtest.h>

#include <string>

#include "batchlib/res/kvPairs.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

Bytes encodeList(KVPairList* list) {
    std::vector<char> buffer(4096);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), 4096, XDR_ENCODE);
    VYRHeader hdr = headerOf(34, 0);
    EXPECT_EQ(xdr_KVPair(&xdrs, list, &hdr), 1);
    Bytes bytes(buffer.begin(), buffer.begin() + xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    EXPECT_GE(xdrsize_KVPair(list), bytes.size());
    return bytes;
}

int decodeList(const Bytes& bytes, KVPairList* list) {
    Bytes copy = bytes;
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(copy.data()), static_cast<u_int>(copy.size()),
                  XDR_DECODE);
    VYRHeader hdr = headerOf(34, 0);
    int ok = xdr_KVPair(&xdrs, list, &hdr);
    xdr_destroy(&xdrs);
    return ok;
}

// One pair: the type table (the list: count and array; the pair: two
// texts), the list object (count 1, reference 1), the pair object.
Bytes onePair() {
    KVPairList list{1, zeroed<KVPair>(1)};
    list.array[0].key = dupText("k0");
    list.array[0].val = dupText("v0");
    Bytes bytes = encodeList(&list);
    freeKVPairList_(&list);
    return bytes;
}

TEST(KVPair, PairsRoundTripAndDecodeIntoAListThatHeldSome) {
    KVPairList got{};
    ASSERT_EQ(decodeList(onePair(), &got), 1);
    ASSERT_EQ(got.numKVP, 1);
    EXPECT_STREQ(got.array[0].key, "k0");
    EXPECT_STREQ(got.array[0].val, "v0");
    // Decoding again releases what the list held first.
    ASSERT_EQ(decodeList(onePair(), &got), 1);
    EXPECT_EQ(got.numKVP, 1);
    freeKVPairList_(&got);
    EXPECT_EQ(got.array, nullptr);
    freeKVPairList_(&got);

    KVPairList empty{};
    Bytes bytes = encodeList(&empty);
    ASSERT_EQ(decodeList(bytes, &got), 1);
    EXPECT_EQ(got.numKVP, 0);
    EXPECT_EQ(got.array, nullptr);
}

TEST(KVPair, ADescriptionThatDisagreesWithItsObjectsIsRefusedOrLeftClean) {
    Bytes bytes = onePair();
    std::vector<uint32_t> w = wordsOf(bytes);
    // Two types; the list's fields 0 (an int, 4 bytes) and 1 (a reference
    // to type 1); then the list object: number 0, type 0, one, 8 bytes,
    // count 1, reference 1.
    ASSERT_EQ(w[0], 2U);
    ASSERT_EQ(w[3], 0U);
    ASSERT_EQ(w[4], 4U);
    ASSERT_EQ(w[6], 1U);
    ASSERT_EQ(w[21], 1U);
    ASSERT_EQ(w[22], 1U);

    KVPairList got{};
    // A type that describes one field twice.
    EXPECT_EQ(decodeList(withWord(bytes, 6, 0), &got), 0);
    EXPECT_EQ(got.array, nullptr);
    // A count that disagrees with the array's object.
    EXPECT_EQ(decodeList(withWord(bytes, 21, 0), &got), 0);
    EXPECT_EQ(got.numKVP, 0);
    EXPECT_EQ(got.array, nullptr);
    // The count described with a size the sender's object does not hold:
    // the count is skipped, nothing points to the pair's object, and it is
    // released rather than lost (the sanitizer's leak check sees it).
    ASSERT_EQ(decodeList(withWord(bytes, 4, 41), &got), 1);
    EXPECT_EQ(got.numKVP, 0);
    EXPECT_EQ(got.array, nullptr);
}

}  // namespace
