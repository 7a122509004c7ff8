// Guaranteed resource pools, the job group and service class readers, and
// what each version carries.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/xdr/guarPools.h"
#include "batchlib/xdr/jobGroupLists.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"
#include "support/xdr/XdrRows.h"

using namespace wktest::xdr;

namespace {

// Bytes written with the XDR primitives, as a master would send them.
class Writer {
  public:
    Writer() : m_buffer(1 << 16) {
        xdrmem_create(&m_xdrs, m_buffer.data(), static_cast<u_int>(m_buffer.size()), XDR_ENCODE);
    }
    ~Writer() { xdr_destroy(&m_xdrs); }
    Writer& i(int value) {
        EXPECT_TRUE(xdr_int(&m_xdrs, &value));
        return *this;
    }
    Writer& f(float value) {
        EXPECT_TRUE(xdr_float(&m_xdrs, &value));
        return *this;
    }
    Writer& s(const char* text) {
        char* t = const_cast<char*>(text);
        EXPECT_TRUE(xdr_string(&m_xdrs, &t, 1 << 20));
        return *this;
    }
    Writer& ints(int count, int value = 0) {
        for (int k = 0; k < count; ++k) {
            i(value + k);
        }
        return *this;
    }
    // A coder's record, framed as a list element.
    template <typename T>
    Writer& framed(int (*coder)(XDR*, T*, VYRHeader*), T* record, int version) {
        VYRHeader hdr = headerOf(version, 0);
        EXPECT_TRUE(
            xdr_arrayElement(&m_xdrs, record, &hdr, reinterpret_cast<vyXdrFunc_>(coder), nullptr));
        return *this;
    }
    Bytes bytes() { return Bytes(m_buffer.begin(), m_buffer.begin() + xdr_getpos(&m_xdrs)); }

  private:
    std::vector<char> m_buffer;
    XDR m_xdrs;
};

// One service class: its name, one goal per kind given, counters by version.
void writeClass(Writer& w, const char* name, const std::vector<int>& kinds, int version) {
    w.s(name).f(1.5f).s("t1").s("t2").s("t3").ints(8).i(static_cast<int>(kinds.size())).f(2.5f);
    for (int kind : kinds) {
        w.i(11).i(kind).s("goal").i(12).i(13).i(14);
        if (version >= 15 && (kind == 1 || kind == 2)) {
            w.i(15);
        }
    }
    if (version >= 19) {
        w.ints(6, 100);
    }
    if (version >= 24) {
        w.s("late").i(24);
    }
}

template <typename T>
T* readWith(T* (*reader)(XDR*, int*, VYRHeader*), Bytes bytes, int version, int* count) {
    static Bytes kept;
    kept = std::move(bytes);
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(kept.data()), static_cast<u_int>(kept.size()),
                  XDR_DECODE);
    VYRHeader hdr = headerOf(version, 0);
    return reader(&xdrs, count, &hdr);
}

Bytes poolListBytes(int version, const std::function<void(guaranteedPoolList*)>& shape) {
    guaranteedPoolList list{2, zeroed<guaranteedResourcePoolEnt>(2)};
    buildPool(&list.pools[0], 0, "pool0");
    buildPool(&list.pools[1], 0, "pool1");
    shape(&list);
    Encoded encoded = encode(guaranteedPoolListRow(), &list, version);
    for (int p = 0; p < 2; ++p) {
        releaseGuaranteedPoolEnt_(&list.pools[p]);
    }
    free(list.pools);
    EXPECT_TRUE(encoded.ok);
    return encoded.bytes;
}

}  // namespace

TEST(GuaranteedPools, OlderSendersAndTheExtensionFlag) {
    const Row& row = guaranteedResourcePoolEntRow();
    Record built(row);
    built.build(0);
    Encoded at24 = encode(row, built.get(), 24);
    Record older(row);
    ASSERT_EQ(decode(row, at24.bytes, older.get(), 24, 0), 1);
    auto* pool = static_cast<guaranteedResourcePoolEnt*>(older.get());
    EXPECT_STREQ(pool->secondNames[0], "second");
    EXPECT_EQ(pool->numHosts, 0);
    EXPECT_EQ(pool->hosts, nullptr);
    EXPECT_EQ(pool->numNamed, 0);
    EXPECT_EQ(pool->n10, 0);
    EXPECT_EQ(pool->extension.admins, nullptr);

    // At 34 the encoder raises the flag; without it a reader takes no
    // extension and the bytes that carry it stay unread.
    Encoded at34 = encode(row, built.get(), 34);
    EXPECT_EQ(at34.flags & GPOOL_HDR_EXTENSION, GPOOL_HDR_EXTENSION);
    Record withFlag(row);
    ASSERT_EQ(decode(row, at34.bytes, withFlag.get(), 34, at34.flags), 1);
    EXPECT_STREQ(static_cast<guaranteedResourcePoolEnt*>(withFlag.get())->extension.admins,
                 "admin1 admin2");
    EXPECT_EQ(static_cast<guaranteedResourcePoolEnt*>(withFlag.get())->hosts[1].name,
              std::string("host1"));
    Record noFlag(row);
    size_t used = 0;
    ASSERT_EQ(decode(row, at34.bytes, noFlag.get(), 34, 0, &used), 1);
    EXPECT_LT(used, at34.bytes.size());
    EXPECT_EQ(static_cast<guaranteedResourcePoolEnt*>(noFlag.get())->extension.admins, nullptr);

    // A version-25 request has no text.
    const Row& req = guaranteedResourcePoolInfoReqRow();
    Record asked(req);
    asked.build(0);
    Encoded req25 = encode(req, asked.get(), 25);
    Record got(req);
    ASSERT_EQ(decode(req, req25.bytes, got.get(), 25, 0), 1);
    EXPECT_EQ(static_cast<guaranteedResourcePoolInfoReq*>(got.get())->numPools, 2);
    EXPECT_EQ(static_cast<guaranteedResourcePoolInfoReq*>(got.get())->text, nullptr);

    // A power policy reply without lists is two ints.
    powerPolicyReply none{5, 0, nullptr};
    Encoded two = encode(powerPolicyReplyRow(), &none, 34);
    EXPECT_EQ(two.bytes, (Bytes{0, 0, 0, 5, 0, 0, 0, 0}));
}

TEST(JobGroupList, AVersion16ListGetsTheLaterFieldsDefaults) {
    Writer w;
    w.i(2);
    for (const char* name : {"/g1", "/g2"}) {
        w.s(name).s("second").ints(8, 1);
    }
    int count = -1;
    jobGroupInfoEnt* groups = readWith(decodeJobGroupInfo_, w.bytes(), 16, &count);
    ASSERT_NE(groups, nullptr) << vyqerrno;
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(groups[1].firstName, "/g2");
    EXPECT_STREQ(groups[1].secondName, "second");
    EXPECT_EQ(groups[1].counters[7], 8);
    EXPECT_STREQ(groups[1].text, "");
    EXPECT_EQ(groups[1].jobLimit, INT_MAX);
    EXPECT_EQ(groups[1].lateText, nullptr);
    EXPECT_EQ(groups[1].counters[13], 0);

    Writer newer;
    newer.i(1).s("/g3").s("s").ints(8).s("text").i(50).s("late").ints(6, 1);
    groups = readWith(decodeJobGroupInfo_, newer.bytes(), 19, &count);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups[0].jobLimit, 50);
    EXPECT_STREQ(groups[0].lateText, "late");
    EXPECT_EQ(groups[0].counters[13], 6);

    Writer empty;
    empty.i(0);
    vyqerrno = 99;
    EXPECT_EQ(readWith(decodeJobGroupInfo_, empty.bytes(), 19, &count), nullptr);
    EXPECT_EQ(vyqerrno, 0);
    EXPECT_EQ(count, 0);
    Writer cut;
    cut.i(2).s("/g1");
    EXPECT_EQ(readWith(decodeJobGroupInfo_, cut.bytes(), 19, &count), nullptr);
    EXPECT_EQ(vyqerrno, 61);
    EXPECT_EQ(count, 0);
}

TEST(ServiceClassList, GoalsByVersionAndKind) {
    Writer w;
    w.i(1);
    writeClass(w, "sla1", {2, 3}, 15);
    // Before 17 no control entries; the pool list is read whatever the version.
    w.i(0);
    int count = 0;
    serviceClassInfoEnt* classes = readWith(decodeServiceClassInfo_, w.bytes(), 15, &count);
    ASSERT_NE(classes, nullptr) << vyqerrno;
    ASSERT_EQ(count, 1);
    ASSERT_EQ(classes[0].numGoals, 2);
    EXPECT_EQ(classes[0].goals[0].e, 15) << "a kind-2 goal carries a sixth int";
    EXPECT_EQ(classes[0].goals[1].e, 0);
    EXPECT_EQ(classes[0].goals[1].kind, 3);
    EXPECT_EQ(classes[0].control, nullptr);
    EXPECT_FLOAT_EQ(classes[0].float2, 2.5f);
}

// A class whose single goal has kind 3 and which two pools name as consumer
// gets both, in pool order; a class with two goals gets none. A control
// entry for a class the list does not hold is read and dropped.
TEST(ServiceClassList, PoolReferencesAndControlEntries) {
    const int version = 34;
    Writer w;
    w.i(2);
    writeClass(w, "sla1", {3}, version);
    writeClass(w, "sla2", {3, 1}, version);
    w.i(2);
    w.s("ghost").s("ctlX").ints(3, 7).s("dropped");
    w.s("sla1").s("ctl1").ints(3, 1).s("control text");
    slaControlExt ghost{{70, 71}, const_cast<char*>("g")};
    slaControlExt ext{{5, 6}, const_cast<char*>("ext")};
    w.framed(xdr_slaControlExt, &ghost, version);
    w.framed(xdr_slaControlExt, &ext, version);
    Bytes pools = poolListBytes(version, [](guaranteedPoolList* list) {
        // Both pools list sla1 and sla2 as consumers.
        free(list->pools[1].consumers[0].name);
        list->pools[1].consumers[0].name = strdup("sla2");
        free(list->pools[1].consumers[1].name);
        list->pools[1].consumers[1].name = strdup("sla1");
    });
    Bytes bytes = w.bytes();
    bytes.insert(bytes.end(), pools.begin(), pools.end());
    int count = 0;
    // The pools' extension travels under the header flag the encoder set.
    static Bytes kept;
    kept = bytes;
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(kept.data()), static_cast<u_int>(kept.size()),
                  XDR_DECODE);
    VYRHeader hdr = headerOf(version, GPOOL_HDR_EXTENSION);
    serviceClassInfoEnt* classes = decodeServiceClassInfo_(&xdrs, &count, &hdr);
    ASSERT_NE(classes, nullptr) << vyqerrno;
    ASSERT_EQ(count, 2);
    serviceClassInfoEnt& sla1 = classes[0];
    ASSERT_EQ(sla1.numPoolRefs, 2);
    EXPECT_STREQ(sla1.poolRefs[0].poolName, "pool0");
    EXPECT_STREQ(sla1.poolRefs[1].poolName, "pool1");
    EXPECT_EQ(sla1.poolRefs[0].n1, 12);
    EXPECT_STREQ(sla1.poolRefs[0].text3, "slots");
    // The consumer's third, fifth and fourth figures.
    EXPECT_EQ(sla1.poolRefs[0].integers[0], 2);
    EXPECT_EQ(sla1.poolRefs[0].integers[1], 4);
    EXPECT_EQ(sla1.poolRefs[0].integers[2], 3);
    EXPECT_EQ(classes[1].numPoolRefs, 0);
    ASSERT_NE(sla1.control, nullptr);
    EXPECT_STREQ(sla1.controlName, "ctl1");
    EXPECT_STREQ(sla1.control->controlText, "control text");
    EXPECT_EQ(sla1.control->integers[2], 3);
    ASSERT_NE(sla1.controlExt, nullptr);
    EXPECT_EQ(sla1.controlExt->integers[1], 6);
    EXPECT_STREQ(sla1.controlExt->text, "ext");
    EXPECT_EQ(classes[1].control, nullptr);
    EXPECT_EQ(classes[1].controlExt, nullptr);
}

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

// A list read only in part leaves its whole pools to whoever frees it; one
// that frees each pool through the coder's free mode gets everything back.
TEST(GuaranteedPools, FreeModeReleasesAPoolWholeAfterAListReadInPart) {
    auto heap = [] {
        return __sanitizer_get_current_allocated_bytes != nullptr
                   ? __sanitizer_get_current_allocated_bytes()
                   : 0;
    };
    for (int version : {24, 25, 33, 34}) {
        SCOPED_TRACE(version);
        const Row& row = guaranteedPoolListRow();
        Record built(row);
        built.build(0);
        Encoded encoded = encode(row, built.get(), version);
        ASSERT_TRUE(encoded.ok);
        // Every prefix, and the whole: the first pool read whole, the second
        // cut anywhere, or both read.
        for (size_t length = 0; length <= encoded.bytes.size(); length += 4) {
            std::vector<char> bytes(encoded.bytes.begin(), encoded.bytes.begin() + length);
            const size_t before = heap();
            guaranteedPoolList list{};
            XDR in;
            xdrmem_create(&in, bytes.data(), static_cast<u_int>(length), XDR_DECODE);
            VYRHeader hdr = headerOf(version, encoded.flags);
            EXPECT_EQ(xdr_guaranteedPoolList(&in, &list, &hdr),
                      length == encoded.bytes.size() ? 1 : 0)
                << length;
            xdr_destroy(&in);
            XDR freeing;
            freeing.x_op = XDR_FREE;
            for (int p = 0; list.pools != nullptr && p < list.numPools; ++p) {
                EXPECT_EQ(xdr_guaranteedResourcePoolEnt(&freeing, &list.pools[p], &hdr), 1);
                // Freeing again finds nothing left.
                EXPECT_EQ(xdr_guaranteedResourcePoolEnt(&freeing, &list.pools[p], &hdr), 1);
            }
            free(list.pools);
            EXPECT_EQ(heap(), before) << "a prefix of " << length << " bytes";
        }
    }
}
