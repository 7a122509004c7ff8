// The names the query calls use for the protocol's reply and request coders
// are those coders: each codes its record byte for byte as the coder's own
// row does, and refuses what the coder refuses.
#include "batchlib/xdr/coderNames.h"

#include <gtest/gtest.h>

#include <string>

#include "support/xdr/XdrHarness.h"
#include "support/xdr/XdrRows.h"

namespace {

using namespace wktest::xdr;

// A call through the other name, as a row's coder.
template <typename T, int (&F)(XDR*, T*, VYRHeader*)>
int byName(XDR* xdrs, void* record, VYRHeader* hdr) {
    // F is a template argument, so each instantiation is an ordinary function whose address fits a
    // row's code field. The cast holds only if T is the type that the row's records are built as,
    // so the two template arguments must match the row named beside them.
    return F(xdrs, static_cast<T*>(record), hdr);
}

// One pairing under test: row is the key given to findRow, name and coder are the two function
// addresses to compare, and code makes the call through the other name.
struct Alias {
    const char* row;
    const void* name;
    const void* coder;
    Coder code;
};

TEST(CoderNames, EachNameIsItsRecordsCoder) {
    const Alias aliases[] = {
        {"xdr_jobInfoReq", reinterpret_cast<const void*>(&xdr_jobInfoOpenReq),
         reinterpret_cast<const void*>(&xdr_jobInfoReq), byName<jobInfoReq, xdr_jobInfoOpenReq>},
        {"xdr_hostInfoReply", reinterpret_cast<const void*>(&xdr_hostEntriesReply),
         reinterpret_cast<const void*>(&xdr_hostInfoReply),
         byName<hostInfoReply, xdr_hostEntriesReply>},
        {"xdr_hostInfoAndGroupReply", reinterpret_cast<const void*>(&xdr_hostGroupsReply),
         reinterpret_cast<const void*>(&xdr_hostInfoAndGroupReply),
         byName<hostInfoAndGroupReply, xdr_hostGroupsReply>},
        {"xdr_groupInfoReplyText", reinterpret_cast<const void*>(&xdr_groupInfoTextReply),
         reinterpret_cast<const void*>(&xdr_groupInfoReplyText),
         byName<groupInfoTextReply, xdr_groupInfoTextReply>},
        {"xdr_rmbCluInfoReply", reinterpret_cast<const void*>(&xdr_clusterEntriesReply),
         reinterpret_cast<const void*>(&xdr_rmbCluInfoReply),
         byName<rmbCluInfoReply, xdr_clusterEntriesReply>},
        {"xdr_rmbCluInfoReplyExt", reinterpret_cast<const void*>(&xdr_clusterEntriesReplyExt),
         reinterpret_cast<const void*>(&xdr_rmbCluInfoReplyExt),
         byName<rmbCluInfoReplyExt, xdr_clusterEntriesReplyExt>},
        {"xdr_guaranteedPoolList", reinterpret_cast<const void*>(&xdr_poolEntriesReply),
         reinterpret_cast<const void*>(&xdr_guaranteedPoolList),
         byName<guaranteedPoolList, xdr_poolEntriesReply>},
        {"xdr_jobExtschInfoList", reinterpret_cast<const void*>(&xdr_jobExtschReply),
         reinterpret_cast<const void*>(&xdr_jobExtschInfoList),
         byName<jobExtschInfoList, xdr_jobExtschReply>},
    };
    for (const Alias& alias : aliases) {
        SCOPED_TRACE(alias.row);
        // Equal addresses mean the name is the coder itself. A wrapper that only forwards the call
        // would pass the byte comparisons below but fail here.
        EXPECT_EQ(alias.name, alias.coder);
        const Row* own = findRow(alias.row);
        // A missing row ends the whole test here, so the copy below never dereferences null.
        ASSERT_NE(own, nullptr);
        // Only the code pointer changes in the copy, so a difference in the bytes can come from
        // nothing but the function called.
        Row named = *own;
        named.code = alias.code;
        Record built(*own);
        built.build(0);
        // Both encodings read the one built record, at the same version 34, which makes their
        // bytes directly comparable.
        Encoded expected = encode(*own, built.get(), 34);
        Encoded got = encode(named, built.get(), 34);
        ASSERT_TRUE(expected.ok);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(hexOf(got.bytes), hexOf(expected.bytes));
        {
            Record decoded(named);
            size_t used = 0;
            // The flags that encoding returned go back into decoding, and used must reach the full
            // size: a decoder that stops early would still return 1.
            ASSERT_EQ(decode(named, got.bytes, decoded.get(), 34, got.flags, &used), 1);
            EXPECT_EQ(used, got.bytes.size());
        }
        // A message cut short is refused under the other name as well.
        Record cut(named);
        // A separate record takes the failed decode, so what is left of it can't mix with the
        // whole record decoded above.
        EXPECT_EQ(decode(named, got.bytes.data(), got.bytes.size() / 2, cut.get(), 34, got.flags),
                  0);
    }
}

}  // namespace
