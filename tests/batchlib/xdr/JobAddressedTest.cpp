// Records that address one job: host lists whose long names travel apart,
// the array index's version gate, named values and the resize request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "batchlib/xdr/jobAddressed.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

// Holds one request for a test. The destructor frees rec through the record's own XDR routine, so
// the same cleanup serves a record filled by the constructor and one filled by decode.
struct HostList {
    jobHostListReq rec{};
    // An empty record, to decode into.
    HostList() = default;
    explicit HostList(std::initializer_list<std::string> hosts) {
        // The array index sits in the high 32 bits and the job number in the low 32, so this id is
        // job 77, index 3. The two halves travel as separate words.
        rec.jobId = int64_t{3} << 32 | 77;
        rec.a = 1;
        rec.numHosts = static_cast<int>(hosts.size());
        rec.hosts = dupTexts(hosts);
        rec.b = 5;
        rec.text = dupText("t");
    }
    ~HostList() { xdrFreeByFunc(code, &rec, nullptr); }
    // Adapts the typed routine to the void pointer signature that xdrFreeByFunc calls.
    static int code(XDR* xdrs, void* record, VYRHeader* hdr) {
        return xdr_jobHostListReq(xdrs, static_cast<jobHostListReq*>(record), hdr);
    }
};

}  // namespace

TEST(JobHostListReq, LongNamesTravelApartWithTheirPlace) {
    std::string longName = letters(70);
    HostList sent({"h1", longName, "h3", "h4"});
    Encoded encoded = encode(jobHostListReqRow(), &sent.rec, 34);
    ASSERT_TRUE(encoded.ok);
    // The first 3 counts the short names, not the four hosts. After the short names come the array
    // index 3, one long name and its place 1, then the long name itself, b and the text. The
    // reader needs the place to put the long name back between h1 and h3.
    Bytes expected = joined({words({77, 1, 3}), xdrText("h1"), xdrText("h3"), xdrText("h4"),
                             words({3, 1, 1}), xdrText(longName), words({5}), xdrText("t")});
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(expected));

    HostList got;
    ASSERT_EQ(decode(jobHostListReqRow(), encoded.bytes, &got.rec, 34, 0), 1);
    ASSERT_EQ(got.rec.numHosts, 4);
    EXPECT_STREQ(got.rec.hosts[0], "h1");
    EXPECT_EQ(std::string(got.rec.hosts[1]), longName);
    EXPECT_STREQ(got.rec.hosts[2], "h3");
    EXPECT_STREQ(got.rec.hosts[3], "h4");
    EXPECT_EQ(got.rec.jobId, sent.rec.jobId);
}

TEST(JobHostListReq, OlderSendersDefaults) {
    HostList sent({"h1", letters(70)});
    // The three versions fall on different sides of the gates: 21 drops the long name, 25 carries
    // it but not b, and 28 carries both. The text "t" arrives empty at all three, although the
    // sender had it.
    for (int version : {21, 25, 28}) {
        SCOPED_TRACE(version);
        Encoded encoded = encode(jobHostListReqRow(), &sent.rec, version);
        HostList got;
        ASSERT_EQ(decode(jobHostListReqRow(), encoded.bytes, &got.rec, version, 0), 1);
        // Before 22 a long name cannot travel at all.
        EXPECT_EQ(got.rec.numHosts, version < 22 ? 1 : 2);
        // A missing b is read as -1 and not 0, so the decoder sets it even though the record
        // started zeroed.
        EXPECT_EQ(got.rec.b, version < 26 ? -1 : 5);
        EXPECT_STREQ(got.rec.text, "");
    }
}

TEST(JobHostListReq, LongNamePlacesOutsideTheListAreRefused) {
    // Two short names and one long one placed at 0, 2 (the end) or 5.
    for (uint32_t place : {0u, 2u, 5u, 0xffffffffu}) {
        SCOPED_TRACE(place);
        // The list has two short names and one long, three in total, so places 0 to 2 exist. Place
        // 2 appends after "b"; place 5 lies beyond the end, and 0xffffffff would be -1 if read as
        // a signed int.
        Bytes bytes = joined({words({77, 1, 2}), xdrText("a"), xdrText("b"), words({0, 1, place}),
                              xdrText(letters(70)), words({5}), xdrText("t")});
        HostList got;
        int ok = decode(jobHostListReqRow(), bytes, &got.rec, 34, 0);
        EXPECT_EQ(ok, place <= 2 ? 1 : 0);
        if (ok) {
            EXPECT_EQ(std::string(got.rec.hosts[place]), letters(70));
        } else {
            // The short names were already in the stream before the bad place. A refused decode
            // must still leave no array and no count, because the destructor of got runs over this
            // record next.
            EXPECT_EQ(got.rec.hosts, nullptr);
            EXPECT_EQ(got.rec.numHosts, 0);
        }
    }
}

TEST(JobIdRecords, ArrayIndexFromVersion8) {
    jobIdName sent{};
    sent.jobId = int64_t{5} << 32 | 1234;
    strcpy(sent.name, "n");
    for (int version : {7, 8}) {
        Encoded encoded = encode(jobIdNameRow(), &sent, version);
        // At version 7 the record is the job number (4 bytes), the name's length (4) and "n"
        // padded to 4, which makes 12. Version 8 adds a 4-byte array index for 16.
        EXPECT_EQ(encoded.bytes.size(), version < 8 ? 12u : 16u);
        jobIdName got{};
        ASSERT_EQ(decode(jobIdNameRow(), encoded.bytes, &got, version, 0), 1);
        // A version 7 stream has no index, so 5 << 32 | 1234 comes back as plain 1234.
        EXPECT_EQ(got.jobId, version < 8 ? 1234 : sent.jobId);
        EXPECT_LE(encoded.bytes.size(), xdrsize_jobIdName());
    }
    // A name longer than the record's room is refused.
    Bytes tooLong = joined({words({1}), xdrText(letters(61)), words({0})});
    jobIdName got{};
    EXPECT_EQ(decode(jobIdNameRow(), tooLong, &got, 34, 0), 0);

    jobIdNumbers numbers{4, int64_t{2} << 32 | 9, -4};
    Encoded encoded = encode(jobIdNumbersRow(), &numbers, 34);
    // The array index does not follow the job number here. It goes last, after -4, which travels
    // as 0xfffffffc.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({4, 9, 0xfffffffcu, 2})));
}

TEST(JobNameValueReq, NoNamesAndTheEstimate) {
    jobNameValueReq sent{};
    sent.jobId = int64_t{1} << 32 | 8;
    sent.options = 2;
    sent.text = dupText(letters(200));
    Encoded encoded = encode(jobNameValueReqRow(), &sent, 34);
    ASSERT_TRUE(encoded.ok);
    // Job number 8, index 1, options 2 and a name count of 0, with the text straight after the
    // count.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(joined({words({8, 1, 2, 0}), xdrText(letters(200))})));
    // The text counts even without names.
    EXPECT_GE(xdrsize_jobNameValueReq(&sent), encoded.bytes.size());
    jobNameValueReq got{};
    ASSERT_EQ(decode(jobNameValueReqRow(), encoded.bytes, &got, 34, 0), 1);
    // A count of zero leaves both arrays null, so readers must go by the count before touching
    // them.
    EXPECT_EQ(got.names, nullptr);
    EXPECT_EQ(got.values, nullptr);
    EXPECT_EQ(got.jobId, sent.jobId);
    xdrFreeByFunc(jobNameValueReqRow().code, &got, nullptr);
    // The text is the one allocation in sent, so it is freed by hand, while got goes through the
    // record's routine.
    free(sent.text);
}

TEST(ReasonRefEntry, NoReferencesAndTheEstimate) {
    reasonRefEntry entry{nullptr, 0, 1, 2, 3};
    Encoded encoded = encode(reasonRefEntryRow(), &entry, 34);
    // The zero count comes first, then the three numbers: four words, which the estimate below
    // matches exactly at 16 bytes.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({0, 1, 2, 3})));
    EXPECT_EQ(xdrsize_reasonRefEntry(&entry), 16u);
    EXPECT_EQ(xdrsize_reasonRefEntry(nullptr), 0u);
    VYRHeader hdr = headerOf(34, 0);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(encoded.bytes.data()),
                  static_cast<u_int>(encoded.bytes.size()), XDR_DECODE);
    // A null header is refused before a byte is consumed. The next call decodes from the same
    // stream and needs all 16 bytes, so it would fail if this one had moved the position.
    EXPECT_EQ(xdr_reasonRefEntry(&xdrs, &entry, nullptr), 0);
    EXPECT_EQ(xdr_reasonRefEntry(&xdrs, &entry, &hdr), 1);
    xdr_destroy(&xdrs);
}

TEST(JobResizeRequest, DescribedStructureOfTheFiveFields) {
    // The 8-byte id and the three ints end at offset 20. Four bytes of padding then align the
    // pointer at 24, which brings the size to 32. Adding or reordering a field shifts the offsets
    // checked below.
    EXPECT_EQ(sizeof(job_resize_request), 32u);
    const char* names[] = {"jobId", "options", "min", "max", "notifyCmd"};
    const int offsets[] = {0, 8, 12, 16, 24};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(_structinfo_job_resize_request[i].name, names[i]);
        EXPECT_EQ(_structinfo_job_resize_request[i].offset, offsets[i]);
    }
    // The entry after the five fields marks the end. freeComplex_ is handed the table without a
    // count, so the table itself has to say where it stops.
    EXPECT_EQ(_structinfo_job_resize_request[5].kind, FIELDTYPE_END);
    job_resize_request sent{int64_t{2} << 32 | 10, 1, 2, 8, dupText("notify me")};
    Encoded encoded = encode(jobResizeRequestRow(), &sent, 34);
    ASSERT_TRUE(encoded.ok);
    // Here the estimate must equal the encoded size, where other records in these tests need only
    // reach it.
    EXPECT_EQ(static_cast<size_t>(xdrsize_job_resize_request(&sent)), encoded.bytes.size());
    job_resize_request got{};
    ASSERT_EQ(decode(jobResizeRequestRow(), encoded.bytes, &got, 34, 0), 1);
    EXPECT_EQ(got.jobId, sent.jobId);
    EXPECT_EQ(got.max, 8);
    EXPECT_STREQ(got.notifyCmd, "notify me");
    // Frees the decoded command by way of the field table instead of the XDR routine.
    freeComplex_(&got, _structinfo_job_resize_request);
    free(sent.notifyCmd);
}
