// The protocol coders of the fan-out records over XDR memory streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "batchlib/comm/hostRecords.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/events/fanoutHosts.h"

namespace {

class Wire {
  public:
    explicit Wire(xdr_op op, std::vector<char> bytes = std::vector<char>(4096, 0))
        : m_bytes(std::move(bytes)) {
        xdrmem_create(&m_xdrs, m_bytes.data(), static_cast<u_int>(m_bytes.size()), op);
    }
    ~Wire() { xdr_destroy(&m_xdrs); }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;
    XDR* get() { return &m_xdrs; }
    u_int pos() { return xdr_getpos(&m_xdrs); }
    std::vector<char> written() {
        return std::vector<char>(m_bytes.begin(), m_bytes.begin() + pos());
    }

  private:
    std::vector<char> m_bytes;
    XDR m_xdrs;
};

VYRHeader header(int version) {
    VYRHeader hdr{};
    hdr.version = static_cast<uint8_t>(version);
    return hdr;
}

uint16_t* cpuList(std::initializer_list<uint16_t> cpus) {
    auto* list = static_cast<uint16_t*>(calloc(cpus.size(), sizeof(uint16_t)));
    std::copy(cpus.begin(), cpus.end(), list);
    return list;
}

// Two tasks, one with three CPUs, and two pairs.
fanoutInfo sample() {
    fanoutInfo info{};
    info.numTaskAffSpecs = 2;
    info.taskAffSpecs = static_cast<taskAffSpec*>(calloc(2, sizeof(taskAffSpec)));
    info.taskAffSpecs[0] = {1, 3, 2, 2, 3, cpuList({0, 1, 65})};
    info.taskAffSpecs[1] = {0, 0, 1, 1, 0, nullptr};
    info.extra = -7;
    info.numKeyVals = 2;
    info.keyVals = static_cast<keyVal*>(calloc(2, sizeof(keyVal)));
    info.keyVals[0] = {strdup("NGPUS_NEW_TASK_LIST"), strdup("0 1")};
    info.keyVals[1] = {strdup("k"), strdup("")};
    return info;
}

}  // namespace

TEST(FanoutCoders, TheFanoutInformationTravelsWhole) {
    VYRHeader hdr = header(34);
    fanoutInfo sent = sample();
    Wire out(XDR_ENCODE);
    ASSERT_EQ(xdr_fanoutInfo(out.get(), &sent, &hdr), 1);
    EXPECT_LE(static_cast<int>(out.pos()), xdrsize_fanoutInfo(&sent));
    EXPECT_EQ(xdrsize_fanoutInfo(&sent) % 4, 0);

    Wire in(XDR_DECODE, out.written());
    fanoutInfo got{};
    got.taskAffSpecs = reinterpret_cast<taskAffSpec*>(&got);  // decode does not trust it
    ASSERT_EQ(xdr_fanoutInfo(in.get(), &got, &hdr), 1);
    EXPECT_EQ(in.pos(), out.pos());
    ASSERT_EQ(got.numTaskAffSpecs, 2);
    EXPECT_EQ(got.extra, -7);
    EXPECT_EQ(got.taskAffSpecs[0].memPolicy, 1);
    EXPECT_EQ(got.taskAffSpecs[0].numaNode, 3);
    ASSERT_EQ(got.taskAffSpecs[0].numCpus, 3);
    EXPECT_EQ(got.taskAffSpecs[0].cpus[2], 65);
    EXPECT_EQ(got.taskAffSpecs[1].cpus, nullptr);
    ASSERT_EQ(got.numKeyVals, 2);
    EXPECT_STREQ(got.keyVals[0].key, "NGPUS_NEW_TASK_LIST");
    EXPECT_STREQ(got.keyVals[0].value, "0 1");
    EXPECT_STREQ(got.keyVals[1].value, "");

    // The freeing stream releases the record through its free routine.
    Wire release(XDR_FREE);
    EXPECT_EQ(xdr_fanoutInfo(release.get(), &got, &hdr), 1);
    EXPECT_EQ(got.taskAffSpecs, nullptr);
    EXPECT_EQ(got.keyVals, nullptr);
    EXPECT_EQ(got.numTaskAffSpecs, 0);
    freeFanoutInfo(&sent);
    freeFanoutInfo(&sent);
    EXPECT_EQ(sent.taskAffSpecs, nullptr);
}

TEST(FanoutCoders, ATruncatedOrOverstatedMessageFailsAndKeepsNothing) {
    VYRHeader hdr = header(34);
    fanoutInfo sent = sample();
    Wire out(XDR_ENCODE);
    ASSERT_EQ(xdr_fanoutInfo(out.get(), &sent, &hdr), 1);
    std::vector<char> whole = out.written();
    freeFanoutInfo(&sent);
    for (size_t cut = 0; cut < whole.size(); cut += 4) {
        Wire in(XDR_DECODE, std::vector<char>(whole.begin(), whole.begin() + cut));
        fanoutInfo got{};
        EXPECT_EQ(xdr_fanoutInfo(in.get(), &got, &hdr), 0) << cut;
        EXPECT_EQ(got.taskAffSpecs, nullptr) << cut;
        EXPECT_EQ(got.keyVals, nullptr) << cut;
    }
    // A task count far past what the message holds allocates nothing.
    std::vector<char> huge = whole;
    huge[0] = 0x7f;
    Wire in(XDR_DECODE, huge);
    fanoutInfo got{};
    EXPECT_EQ(xdr_fanoutInfo(in.get(), &got, &hdr), 0);
    EXPECT_EQ(got.taskAffSpecs, nullptr);
}

TEST(FanoutCoders, AnOlderPeersTaskDecodesToZerosAndConsumesNothing) {
    taskAffSpec sent = {2, 1, 4, 2, 2, cpuList({7, 8})};
    VYRHeader current = header(34);
    Wire out(XDR_ENCODE);
    ASSERT_EQ(xdr_taskAffSpec(out.get(), &sent, &current), 1);
    // Five integers and two 16-bit numbers padded to four bytes.
    EXPECT_EQ(static_cast<int>(out.pos()), xdrsize_taskAffSpec(&sent));
    EXPECT_EQ(xdrsize_taskAffSpec(&sent), 24);

    VYRHeader older = header(26);
    Wire in(XDR_DECODE, out.written());
    taskAffSpec got = {9, 9, 9, 9, 9, nullptr};
    ASSERT_EQ(xdr_taskAffSpec(in.get(), &got, &older), 1);
    EXPECT_EQ(in.pos(), 0u);
    EXPECT_EQ(got.memPolicy, 0);
    EXPECT_EQ(got.numaNode, 0);
    EXPECT_EQ(got.threadUnits, 0);
    EXPECT_EQ(got.threadsPerUnit, 0);
    EXPECT_EQ(got.numCpus, 0);
    EXPECT_EQ(got.cpus, nullptr);

    VYRHeader first = header(27);
    ASSERT_EQ(xdr_taskAffSpec(in.get(), &got, &first), 1);
    ASSERT_EQ(got.numCpus, 2);
    EXPECT_EQ(got.cpus[0], 7);
    EXPECT_EQ(got.cpus[1], 8);
    freeTaskAffSpec(&got);
    freeTaskAffSpec(&sent);
    EXPECT_EQ(sent.cpus, nullptr);
    // The wrappers want their stream, record and header.
    EXPECT_EQ(xdr_taskAffSpec(in.get(), &got, nullptr), 0);
    EXPECT_EQ(xdr_taskAffSpec(in.get(), nullptr, &first), 0);
}

TEST(FanoutCoders, TheRequestIsTheJobNumberAndIndex) {
    VYRHeader hdr = header(34);
    for (int64_t id : {int64_t{-1}, (int64_t{5} << 32) | 123, int64_t{42}}) {
        Wire out(XDR_ENCODE);
        int64_t sent = id;
        ASSERT_EQ(xdr_fanoutInfoReq(out.get(), &sent, &hdr), 1);
        EXPECT_EQ(out.pos(), 8u);
        Wire in(XDR_DECODE, out.written());
        int64_t got = 0;
        ASSERT_EQ(xdr_fanoutInfoReq(in.get(), &got, &hdr), 1);
        EXPECT_EQ(got, id);
    }
    int64_t id = 1;
    EXPECT_EQ(xdrsize_fanoutInfoReq(&id), 8);
    EXPECT_EQ(xdrsize_fanoutInfoReq(nullptr), 0);
}

TEST(FanoutCoders, SizesAndFreeRoutines) {
    EXPECT_EQ(xdrsize_taskAffSpec(nullptr), 0);
    EXPECT_EQ(xdrsize_fanoutInfo(nullptr), 0);
    EXPECT_EQ(xdrsize_fanoutHostSpec(nullptr), 0);
    taskAffSpec three = {0, 0, 1, 1, 3, nullptr};
    EXPECT_EQ(xdrsize_taskAffSpec(&three), 28);
    fanoutInfo info = sample();
    fanoutHostSpec host{};
    host.hostName = strdup("hA");
    host.numTaskAffSpecs = info.numTaskAffSpecs;
    host.taskAffSpecs = info.taskAffSpecs;
    host.numKeyVals = info.numKeyVals;
    host.keyVals = info.keyVals;
    info = fanoutInfo{};
    // The host name's text and two counts in place of the three integers.
    fanoutInfo same{2, host.taskAffSpecs, 0, 2, host.keyVals};
    EXPECT_EQ(xdrsize_fanoutHostSpec(&host), xdrsize_fanoutInfo(&same) - 12 + 8 + 8);

    auto* hosts = static_cast<fanoutHostSpec*>(calloc(1, sizeof(fanoutHostSpec)));
    hosts[0] = host;
    int count = 1;
    freeFanoutHostSpecArray(&count, &hosts);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(hosts, nullptr);
    // Nothing happens for no entries.
    freeFanoutHostSpecArray(&count, &hosts);
    int none = 0;
    keyVal* pairs = nullptr;
    freeKeyValArray(&none, &pairs);
    freeTaskAffSpecLists(-1, nullptr);
    freeFanoutHostSpecs(0, nullptr);
}
