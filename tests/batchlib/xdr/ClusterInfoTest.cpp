// The remote cluster records: what each version carries, and the reply
// decoder that keeps its last entries until the next decode.
#include "batchlib/xdr/clusterInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"
#include "support/xdr/XdrRows.h"

using namespace wktest::xdr;

namespace {

// Codes a record at the given version and returns just the bytes written. The coder is passed as a
// function pointer, so one helper serves both the plain and the extended reply.
template <typename T>
Bytes encodeWith(int (*coder)(XDR*, T*, VYRHeader*), T* record, int version) {
    std::vector<char> buffer(1 << 16);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    VYRHeader hdr = headerOf(version, 0);
    EXPECT_EQ(coder(&xdrs, record, &hdr), 1);
    // The position is the count of bytes written and must be read before the stream is destroyed.
    Bytes bytes(buffer.begin(), buffer.begin() + xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return bytes;
}

// The bytes are taken by value, giving the stream a writable copy that is gone on return. Names
// the tests read from the record afterwards therefore cannot point into it.
template <typename T>
int decodeWith(int (*coder)(XDR*, T*, VYRHeader*), Bytes bytes, T* record, int version) {
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(bytes.size()),
                  XDR_DECODE);
    VYRHeader hdr = headerOf(version, 0);
    int ok = coder(&xdrs, record, &hdr);
    xdr_destroy(&xdrs);
    return ok;
}

// The reply of the rows' first variant: two clusters, the first with two
// queue pairs and one application, the second with neither.
struct Built {
    Record record{rmbCluInfoReplyExtRow()};
    Built() { record.build(0); }
    // The pointer belongs to the Record member and is good only while the Built object lives. The
    // cast fits because the record is made from the extended reply's row.
    rmbCluInfoReplyExt* get() { return static_cast<rmbCluInfoReplyExt*>(record.get()); }
};

}  // namespace

TEST(ClusterInfo, AVersion16EntryHasNoApplicationsAndNoPairsGiveNoArray) {
    Built built;
    Bytes bytes = encodeWith(xdr_rmbCluInfoReply, &built.get()->base, 16);
    rmbCluInfoReply reply{};
    ASSERT_EQ(decodeWith(xdr_rmbCluInfoReply, bytes, &reply, 16), 1);
    ASSERT_EQ(reply.numClusters, 2);
    EXPECT_STREQ(reply.clusters[0].cluster, "cluster0");
    EXPECT_EQ(reply.clusters[0].numQueuePairs, 2);
    EXPECT_STREQ(reply.clusters[0].queuePairs[1].secondQueue, "remote1");
    // The sender's first cluster has an application, but version 16 does not carry it; the decoder
    // gives a count of 0 and a null pointer.
    EXPECT_EQ(reply.clusters[0].numApps, 0);
    EXPECT_EQ(reply.clusters[0].apps, nullptr);
    EXPECT_EQ(reply.clusters[1].numQueuePairs, 0);
    EXPECT_EQ(reply.clusters[1].queuePairs, nullptr);

    // The next decode releases the entries that reply points to, so checks on reply must come
    // before it.
    rmbCluInfoReply newer{};
    ASSERT_EQ(decodeWith(xdr_rmbCluInfoReply,
                         encodeWith(xdr_rmbCluInfoReply, &built.get()->base, 26), &newer, 26),
              1);
    // At 26 the application itself arrives, while its key/value pairs are still left out.
    ASSERT_EQ(newer.clusters[0].numApps, 1);
    EXPECT_STREQ(newer.clusters[0].apps[0].name, "blast");
    EXPECT_EQ(newer.clusters[0].apps[0].numKvs, 0) << "pairs travel from 27";
    // Freeing reads and writes no bytes, so the stream needs no buffer, only its operation.
    XDR freeing;
    freeing.x_op = XDR_FREE;
    VYRHeader hdr = headerOf(34, 0);
    xdr_rmbCluInfoReply(&freeing, &newer, &hdr);
}

// The second decode releases every name, pair and application of the first
// (the leak checker sees any that stays) and hands out a new array.
TEST(ClusterInfo, ASecondReplyReleasesTheFirst) {
    Built built;
    Bytes two = encodeWith(xdr_rmbCluInfoReply, &built.get()->base, 34);
    rmbCluInfoReply none{};
    // An encoded reply without clusters, kept for the last decode.
    Bytes empty = encodeWith(xdr_rmbCluInfoReply, &none, 34);
    rmbCluInfoReply first{};
    ASSERT_EQ(decodeWith(xdr_rmbCluInfoReply, two, &first, 34), 1);
    ASSERT_EQ(first.numClusters, 2);
    ASSERT_EQ(first.clusters[0].apps[0].numKvs, 2);
    // The first reply's entries go although another struct is passed here, because the decoder
    // itself remembers them. first.clusters must not be read after this decode.
    rmbCluInfoReply second{};
    ASSERT_EQ(decodeWith(xdr_rmbCluInfoReply, two, &second, 34), 1);
    EXPECT_STREQ(second.clusters[0].apps[0].kvs[0].key, "k0");
    rmbCluInfoReply third{};
    // The empty reply comes last so that the second's entries are released too and nothing is left
    // for the leak checker to report.
    ASSERT_EQ(decodeWith(xdr_rmbCluInfoReply, empty, &third, 34), 1);
    EXPECT_EQ(third.numClusters, 0);
    EXPECT_EQ(third.clusters, nullptr);
}

TEST(ClusterInfo, ARequestForNoClustersIsOneWord) {
    cInfoReq none{0, nullptr};
    // xdr_cInfoReq takes no version header, so encodeWith does not fit and the stream is set up by
    // hand. The one word is the count, 0, in 4 bytes.
    std::vector<char> buffer(64);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    ASSERT_EQ(xdr_cInfoReq(&xdrs, &none), 1);
    EXPECT_EQ(xdr_getpos(&xdrs), 4u);
    xdr_destroy(&xdrs);
}

TEST(ClusterInfo, TheExtensionTravelsFromVersion11) {
    Built built;
    // A shallow copy: its clusters and lists still belong to built, so it is only encoded here and
    // never freed.
    rmbCluInfoReplyExt emptyLists = *built.get();
    emptyLists.numFirst = emptyLists.numSecond = 0;
    emptyLists.number = 9;
    Bytes base = encodeWith(xdr_rmbCluInfoReply, &built.get()->base, 11);
    Bytes at11 = encodeWith(xdr_rmbCluInfoReplyExt, &emptyLists, 11);
    // The extension adds three words of 4 bytes each: the number and the two list counts. The
    // bytes checked next are 9, 0 and 0, high byte first.
    ASSERT_EQ(at11.size(), base.size() + 12);
    EXPECT_EQ(Bytes(at11.end() - 12, at11.end()), (Bytes{0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A version-10 sender's reply leaves the extension as the caller set it.
    rmbCluInfoReplyExt older{};
    ASSERT_EQ(decodeWith(xdr_rmbCluInfoReplyExt,
                         encodeWith(xdr_rmbCluInfoReplyExt, built.get(), 10), &older, 10),
              1);
    EXPECT_EQ(older.base.numClusters, 2);
    // These zeros are the ones older was initialised with, not values that were decoded.
    EXPECT_EQ(older.number, 0);
    EXPECT_EQ(older.numFirst, 0);
    EXPECT_EQ(older.first, nullptr);
    EXPECT_EQ(older.second, nullptr);

    rmbCluInfoReplyExt newer{};
    ASSERT_EQ(decodeWith(xdr_rmbCluInfoReplyExt,
                         encodeWith(xdr_rmbCluInfoReplyExt, built.get(), 34), &newer, 34),
              1);
    EXPECT_EQ(newer.number, 7);
    ASSERT_EQ(newer.numFirst, 2);
    EXPECT_STREQ(newer.first[1].name, "first1");
    EXPECT_EQ(newer.first[1].number, 11);
    ASSERT_EQ(newer.numSecond, 1);
    // A negative number comes back with its sign.
    EXPECT_EQ(newer.second[0].number, -5);
    // Freeing releases the names and both lists and leaves the counts 0.
    XDR freeing;
    freeing.x_op = XDR_FREE;
    VYRHeader hdr = headerOf(34, 0);
    ASSERT_EQ(xdr_rmbCluInfoReplyExt(&freeing, &newer, &hdr), 1);
    EXPECT_EQ(newer.numFirst, 0);
    EXPECT_EQ(newer.first, nullptr);
    EXPECT_EQ(newer.numSecond, 0);
    EXPECT_EQ(newer.second, nullptr);
}
