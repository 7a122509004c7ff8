// Resource limit records on the wire: references, resources, the limit
// table, the information record's version gate and the usage's trailing
// number, which follows the sending thread's stored header.
#include "batchlib/xdr/limitInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "batchlib/base/threadLayer.h"
#include "batchlib/comm/threadData.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

// Walks encoded bytes word by word, as a peer would read them.
class WireReader {
  public:
    // Keeps a reference and makes no copy, so the bytes must outlive the reader.
    explicit WireReader(const Bytes& bytes) : m_bytes(bytes) {}
    // Builds the value from the high byte down. At a short end it records a failure but does not
    // read past the bytes: with only 01 02 left it returns 0x0102.
    uint32_t word() {
        EXPECT_LE(m_at + 4, m_bytes.size());
        uint32_t v = 0;
        for (int i = 0; i < 4 && m_at < m_bytes.size(); ++i) {
            v = v << 8 | m_bytes[m_at++];
        }
        return v;
    }
    // Reads a length, that many characters and the padding to the next multiple of four. "USERS"
    // has length 5, so the position moves 4 + 8 bytes. The length is taken as it stands, so the
    // bytes must hold the whole text.
    std::string text() {
        uint32_t length = word();
        std::string out(m_bytes.begin() + static_cast<long>(m_at),
                        m_bytes.begin() + static_cast<long>(m_at + length));
        m_at += (length + 3) & ~3u;
        return out;
    }
    // Copies the bit pattern instead of converting the number, as XDR sends a float as its IEEE
    // bits: 0x40200000 becomes 2.5.
    float real() {
        uint32_t bits = word();
        float value = 0;
        memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A framed element: its length word counts itself.
    void skipFramed() { m_at += word() - 4; }
    // Lets a test prove that nothing follows the last field it read.
    bool atEnd() const { return m_at == m_bytes.size(); }

  private:
    const Bytes& m_bytes;
    size_t m_at = 0;
};

// Runs the table's own coder in its free mode, which releases what the table points to; the table
// itself stays with the caller. The null pointer afterwards shows that the coder clears what it
// frees.
void freeTable(Limit_RL_Table* table) {
    VYRHeader hdr = headerOf(34, 0);
    xdrFreeByFunc(limitTableRow().code, table, &hdr);
    EXPECT_EQ(table->consColNames, nullptr);
}

TEST(LimitConsRef, WithoutNamesIsTheIntZeroAndItsTextAndDecodesANullArray) {
    Limit_RL_ConsRef ref{};
    ref.text = dupText("t");
    Encoded sent = encode(limitConsRefRow(), &ref, 34);
    ASSERT_TRUE(sent.ok);
    // A count of 0 is followed directly by the text: length 1, then 't' (0x74) with three zero
    // bytes of padding.
    EXPECT_EQ(hexOf(sent.bytes), hexOf(words({0, 1, 0x74000000})));
    Record decoded(limitConsRefRow());
    ASSERT_EQ(decode(limitConsRefRow(), sent.bytes, decoded.get(), 34, 0), 1);
    auto* got = static_cast<Limit_RL_ConsRef*>(decoded.get());
    EXPECT_EQ(got->numNames, 0);
    EXPECT_EQ(got->names, nullptr);
    EXPECT_STREQ(got->text, "t");
    // Encoding does not take over the text, so the test that made it frees it.
    free(ref.text);
}

TEST(LimitRsrcInfo, NumberTravelsAsNameNumberTypeAndFloat) {
    Limit_RsrcInfo res{};
    res.name = dupText("r");
    res.number = 9;
    res.type = LIMIT_VALUE_NUMBER;
    res.value.number = 2.5f;
    Encoded sent = encode(limitRsrcInfoRow(), &res, 34);
    ASSERT_TRUE(sent.ok);
    // The words are the name's length, 'r' padded to a word, the number 9, the type 1 and the bits
    // of 2.5.
    EXPECT_EQ(hexOf(sent.bytes), hexOf(words({1, 0x72000000, 9, 1, 0x40200000})));
    Record decoded(limitRsrcInfoRow());
    ASSERT_EQ(decode(limitRsrcInfoRow(), sent.bytes, decoded.get(), 34, 0), 1);
    EXPECT_EQ(static_cast<Limit_RsrcInfo*>(decoded.get())->value.number, 2.5f);
    free(res.name);
}

TEST(LimitRsrcInfo, UnknownTypeFailsBothWaysAndTheDecoderFreesTheName) {
    Limit_RsrcInfo res{};
    res.name = dupText("r");
    res.type = 7;
    // The encoder must refuse the type too, since a receiver could not tell what value follows it.
    EXPECT_FALSE(encode(limitRsrcInfoRow(), &res, 34).ok);
    free(res.name);

    Limit_RsrcInfo got{};
    // A valid name and number come before the unknown type 7, so the name has been read into new
    // memory by the time the decoder fails.
    Bytes wire = words({1, 0x72000000, 9, 7, 0});
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(wire.data()), static_cast<u_int>(wire.size()),
                  XDR_DECODE);
    // The coder is called directly on a plain struct, so the null name checked below is its own
    // work and not a clean-up by the harness.
    EXPECT_EQ(xdr_Limit_RsrcInfo(&xdrs, &got), 0);
    xdr_destroy(&xdrs);
    // Nothing to release: the name read is gone already.
    EXPECT_EQ(got.name, nullptr);
}

TEST(LimitResourceSet, NullSetSizesZeroAndAnEmptyOneEight) {
    // A null set and an empty one differ: the first adds nothing to an estimate, the second still
    // needs 8 bytes.
    EXPECT_EQ(xdrsize_Limit_RL_ResourceSet(nullptr), 0u);
    Limit_RL_ResourceSet empty{};
    EXPECT_EQ(xdrsize_Limit_RL_ResourceSet(&empty), 8u);
    EXPECT_EQ(xdrsize_Core_RsrcInfo(nullptr), 0u);
}

// Walks the whole message to fix its order: three counts, the column names, the framed references,
// the values row by row, then the row texts.
TEST(LimitTable, TwoRowsOneConsumerThreeResourceColumnsTravelInOrder) {
    Limit_RL_Table table{};
    buildLimitTable(&table, 2, 1, 3);
    Encoded sent = encode(limitTableRow(), &table, 34);
    ASSERT_TRUE(sent.ok);
    WireReader wire(sent.bytes);
    EXPECT_EQ(wire.word(), 2u);
    EXPECT_EQ(wire.word(), 1u);
    EXPECT_EQ(wire.word(), 3u);
    EXPECT_EQ(wire.text(), "USERS");
    EXPECT_EQ(wire.text(), "SLOTS");
    EXPECT_EQ(wire.text(), "MEM1");
    EXPECT_EQ(wire.text(), "MEM2");
    // Two rows with one consumer column make two framed references; their contents are passed over
    // by their length words.
    wire.skipFramed();
    wire.skipFramed();
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The values run 0, 0.5, 1 in the first row and 5, 5.5, 6 in the second. Halves are
            // exact in a float, so comparing for equality is sound.
            EXPECT_EQ(wire.real(), 0.5f * static_cast<float>(r * 10 + c));
        }
    }
    // The texts go by kind and not by row: both rows' first texts come before both second texts,
    // and the empty one still has its place.
    EXPECT_EQ(wire.text(), "limit0");
    EXPECT_EQ(wire.text(), "limit1");
    EXPECT_EQ(wire.text(), "");
    EXPECT_EQ(wire.text(), "second text 1");
    EXPECT_TRUE(wire.atEnd());
    // Released before the decode, which therefore works from the message alone.
    freeTable(&table);

    Record decoded(limitTableRow());
    ASSERT_EQ(decode(limitTableRow(), sent.bytes, decoded.get(), 34, 0), 1);
    auto* got = static_cast<Limit_RL_Table*>(decoded.get());
    EXPECT_EQ(got->consRefs[1][0].numNames, 1);
    // Row 1, column 2 was built as 0.5 * 12. As the last cell, it would be wrong if rows and
    // columns were swapped or one value were lost.
    EXPECT_EQ(got->rsrcValues[1][2], 6.0f);
}

TEST(LimitTable, RowsWithoutResourceColumnsCarryNoFloatsAndDecodeNoValueArray) {
    Limit_RL_Table table{};
    buildLimitTable(&table, 3, 2, 0);
    Encoded sent = encode(limitTableRow(), &table, 34);
    ASSERT_TRUE(sent.ok);
    WireReader wire(sent.bytes);
    EXPECT_EQ(wire.word(), 3u);
    EXPECT_EQ(wire.word(), 2u);
    EXPECT_EQ(wire.word(), 0u);
    wire.text();
    wire.text();
    // Three rows with two consumer columns give six references.
    for (int i = 0; i < 6; ++i) {
        wire.skipFramed();
    }
    // Straight to the row texts.
    EXPECT_EQ(wire.text(), "limit0");
    freeTable(&table);

    Record decoded(limitTableRow());
    ASSERT_EQ(decode(limitTableRow(), sent.bytes, decoded.get(), 34, 0), 1);
    auto* got = static_cast<Limit_RL_Table*>(decoded.get());
    // No value array exists although there are three rows, so code must go by the number of
    // resource columns before it indexes a row.
    EXPECT_EQ(got->rsrcValues, nullptr);
    EXPECT_NE(got->consRefs, nullptr);
}

TEST(LimitTable, CountsWhoseCellsTheBytesCannotHoldAreRefusedBeforeAllocating) {
    // 65536 x 65536 references overflow 32 bits; 3 x 0x7fffffff values
    // overflow nothing in size_t but cannot be in 12 bytes.
    for (Bytes wire : {words({0x10000, 0x10000, 0, 0}), words({3, 0, 0x7fffffff, 0}),
                       words({0xffffffff, 1, 1})}) {
        Record decoded(limitTableRow());
        EXPECT_EQ(decode(limitTableRow(), wire, decoded.get(), 34, 0), 0);
        // A refused table claims no rows, so a later release does not walk cells that were never
        // allocated. The last message's row count, 0xffffffff, is -1 as a signed int.
        EXPECT_EQ(static_cast<Limit_RL_Table*>(decoded.get())->numRows, 0);
    }
}

TEST(LimitInfo, VersionFourteenCarriesNoClusterInformation) {
    Record built(limitInfoRow());
    built.build(0);
    Encoded old = encode(limitInfoRow(), built.get(), 14);
    Encoded current = encode(limitInfoRow(), built.get(), 15);
    ASSERT_TRUE(old.ok);
    ASSERT_TRUE(current.ok);
    Record decoded(limitInfoRow());
    size_t used = 0;
    ASSERT_EQ(decode(limitInfoRow(), old.bytes, decoded.get(), 14, 0, &used), 1);
    // The whole message was read, so the version-14 decoder neither expects the cluster part nor
    // stops early.
    EXPECT_EQ(used, old.bytes.size());
    auto* info = static_cast<Limit_RL_Info*>(decoded.get());
    EXPECT_EQ(info->clusterInfo.nRes, 0);
    EXPECT_EQ(info->clusterInfo.nModels, 0);
    EXPECT_EQ(info->groups1.numGroups, 0);
    // The table still arrives: the version gate leaves out the cluster information and the groups,
    // not the rest of the record.
    EXPECT_EQ(info->table.numRows, 2);

    Record fresh(limitInfoRow());
    ASSERT_EQ(decode(limitInfoRow(), current.bytes, fresh.get(), 15, 0), 1);
    EXPECT_EQ(static_cast<Limit_RL_Info*>(fresh.get())->clusterInfo.nRes, 2);
    EXPECT_EQ(static_cast<Limit_RL_Info*>(fresh.get())->groups1.numGroups, 2);
}

// Encodes an empty usage whose trailing number is 77 and returns just the bytes written. The
// result depends on the header passed and on the calling thread's stored one, so the tests run it
// on new threads to control both.
Bytes usageOnThisThread(int headerVersion) {
    Limit_RL_RsrcUsage usage{};
    usage.trailer = 77;
    char buffer[64];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    VYRHeader hdr = headerOf(headerVersion, 0);
    EXPECT_EQ(xdr_Limit_RL_RsrcUsage(&xdrs, &usage, &hdr), 1);
    // The position is the number of bytes encoded, and it must be read before the stream is
    // destroyed.
    Bytes out(buffer, buffer + xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return out;
}

TEST(LimitRsrcUsage, AVersion34RecordDecodesFromItsOwnEncodingOnAnyThread) {
    // A new thread has no stored header: the message's version decides.
    Bytes fresh;
    // The join comes before the bytes are read, so the thread has finished writing them.
    std::thread([&] { fresh = usageOnThisThread(34); }).join();
    EXPECT_EQ(hexOf(fresh), hexOf(words({0, 77})));
    Record again(limitRsrcUsageRow());
    size_t read = 0;
    ASSERT_EQ(decode(limitRsrcUsageRow(), fresh, again.get(), 34, 0, &read), 1);
    EXPECT_EQ(read, fresh.size());
    EXPECT_EQ(static_cast<Limit_RL_RsrcUsage*>(again.get())->trailer, 77);
    Bytes old;
    std::thread([&] { old = usageOnThisThread(23); }).join();
    // At version 23 the trailer is left out and just the count of 0 remains.
    EXPECT_EQ(hexOf(old), hexOf(words({0})));

    Bytes stored;
    std::thread([&] {
        // The stored header says 24 while the message's header says 0. The trailer is still sent,
        // so the stored version counts here; the thread then ends, and its header does not reach
        // other tests.
        xdrThreadHeader_()->version = 24;
        stored = usageOnThisThread(0);
    }).join();
    EXPECT_EQ(hexOf(stored), hexOf(words({0, 77})));

    // The receiver goes by the message's version: 23 reads no trailer.
    Record decoded(limitRsrcUsageRow());
    size_t used = 0;
    ASSERT_EQ(decode(limitRsrcUsageRow(), stored, decoded.get(), 23, 0, &used), 1);
    // Four of the eight bytes are read. The trailer stays behind in the message, which is no error
    // for the decoder.
    EXPECT_EQ(used, 4u);
    ASSERT_EQ(decode(limitRsrcUsageRow(), stored, decoded.get(), 24, 0, &used), 1);
    EXPECT_EQ(static_cast<Limit_RL_RsrcUsage*>(decoded.get())->trailer, 77);
}

}  // namespace
