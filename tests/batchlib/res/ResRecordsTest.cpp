#include "batchlib/res/resRecords.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/res/kvPairs.h"

namespace {

VYRHeader headerOf(int version) {
    VYRHeader hdr{};
    hdr.version = static_cast<uint8_t>(version);
    return hdr;
}

// A memory stream over a buffer; the bytes written are those before getpos.
struct Stream {
    std::vector<char> bytes = std::vector<char>(64 * 1024);
    XDR xdrs{};
    explicit Stream(xdr_op op, size_t size = 0) {
        if (size != 0) {
            bytes.resize(size);
        }
        xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), op);
    }
    Stream(const Stream& from, xdr_op op, size_t length)
        : bytes(from.bytes.begin(), from.bytes.begin() + length) {
        xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), op);
    }
    ~Stream() { xdr_destroy(&xdrs); }
    u_int pos() { return xdr_getpos(&xdrs); }
    Stream decoder() { return Stream(*this, XDR_DECODE, pos()); }
};

int codeLimit(XDR* xdrs, void* limit, VYRHeader*) {
    return xdr_vyrLimit(xdrs, static_cast<vyrLimit*>(limit));
}

}  // namespace

TEST(ResRecords, ConnectFromOldPeersHasDefaults) {
    char data[] = "external";
    resConnect sent{};
    sent.eexec.len = 8;
    sent.eexec.data = data;
    sent.options = 5;
    VYRHeader now = headerOf(34);
    Stream out(XDR_ENCODE);
    ASSERT_EQ(xdr_resConnect(&out.xdrs, &sent, &now), 1);

    struct Case {
        int version;
        int len;
        int options;
    } cases[] = {{2, 0, 0}, {3, 8, 0}, {18, 8, 0}, {19, 8, 5}};
    for (const Case& c : cases) {
        Stream in = out.decoder();
        VYRHeader peer = headerOf(c.version);
        resConnect got{};
        got.options = 77;
        ASSERT_EQ(xdr_resConnect(&in.xdrs, &got, &peer), 1) << c.version;
        EXPECT_EQ(got.eexec.len, c.len) << c.version;
        EXPECT_EQ(got.eexec.data == nullptr, c.len == 0) << c.version;
        EXPECT_EQ(got.options, c.options) << c.version;
        freeResConnect_(&got);
    }
}

TEST(ResRecords, CommandRecordReadsTwelveOfFifteenLimits) {
    Stream out(XDR_ENCODE);
    char port[2] = {'\x12', '\x34'};
    int length = 2;
    int word = 7;
    char* cwd = const_cast<char*>("/tmp/work");
    char* arg = const_cast<char*>("/bin/true");
    int argc = 1;
    int limits = 15;
    ASSERT_TRUE(xdr_int(&out.xdrs, &length) && xdr_opaque(&out.xdrs, port, 2));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(xdr_int(&out.xdrs, &word));
    }
    ASSERT_TRUE(xdr_string(&out.xdrs, &cwd, 4096) && xdr_int(&out.xdrs, &argc) &&
                xdr_var_string(&out.xdrs, &arg) && xdr_int(&out.xdrs, &limits));
    u_int afterTwelve = 0;
    for (unsigned i = 0; i < 15; ++i) {
        vyrLimit limit{i, 0, i + 100, 0};
        ASSERT_TRUE(xdr_arrayElement(&out.xdrs, &limit, nullptr, codeLimit, nullptr));
        if (i == 11) {
            afterTwelve = out.pos();
        }
    }
    Stream in = out.decoder();
    VYRHeader hdr = headerOf(34);
    resCmdBill cmd{};
    ASSERT_EQ(xdr_resCmdBill(&in.xdrs, &cmd, &hdr), 1);
    EXPECT_EQ(in.pos(), afterTwelve) << "the three extra limits stay unread";
    EXPECT_EQ(memcmp(cmd.niosPort, port, 2), 0);
    EXPECT_STREQ(cmd.cwd, "/tmp/work");
    ASSERT_NE(cmd.argv, nullptr);
    EXPECT_STREQ(cmd.argv[0], "/bin/true");
    EXPECT_EQ(cmd.argv[1], nullptr);
    for (unsigned i = 0; i < 12; ++i) {
        EXPECT_EQ(cmd.lims[i].curl, i);
        EXPECT_EQ(cmd.lims[i].maxl, i + 100);
    }
    freeResCmdBill_(&cmd);
}

TEST(ResRecords, CommandRecordRoundTripAndPortBytes) {
    char* argv[] = {const_cast<char*>("a"), const_cast<char*>(""), const_cast<char*>("ccc"),
                    nullptr};
    resCmdBill sent{};
    sent.niosPort[0] = '\x80';
    sent.niosPort[1] = '\x01';
    sent.rpid = 3;
    sent.priority = -2;
    strcpy(sent.cwd, "/home");
    sent.argv = argv;
    VYRHeader hdr = headerOf(34);
    Stream out(XDR_ENCODE);
    ASSERT_EQ(xdr_resCmdBill(&out.xdrs, &sent, &hdr), 1);
    // The port: length 2, the two bytes, two bytes of padding.
    const unsigned char expected[] = {0, 0, 0, 2, 0x80, 0x01, 0, 0};
    EXPECT_EQ(memcmp(out.bytes.data(), expected, 8), 0);
    Stream in = out.decoder();
    resCmdBill got{};
    ASSERT_EQ(xdr_resCmdBill(&in.xdrs, &got, &hdr), 1);
    EXPECT_EQ(got.rpid, 3);
    EXPECT_EQ(got.priority, -2);
    ASSERT_NE(got.argv, nullptr);
    EXPECT_STREQ(got.argv[2], "ccc");
    EXPECT_EQ(got.argv[3], nullptr);
    freeResCmdBill_(&got);
}

TEST(ResRecords, CountsBeyondTheBytesLeftAllocateNothing) {
    // An argument count of a million in a short message.
    Stream out(XDR_ENCODE);
    int length = 2;
    char port[2] = {0, 0};
    int word = 0;
    char* cwd = const_cast<char*>("/");
    int argc = 1000000;
    ASSERT_TRUE(xdr_int(&out.xdrs, &length) && xdr_opaque(&out.xdrs, port, 2));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(xdr_int(&out.xdrs, &word));
    }
    ASSERT_TRUE(xdr_string(&out.xdrs, &cwd, 4096) && xdr_int(&out.xdrs, &argc));
    Stream in = out.decoder();
    resCmdBill cmd{};
    VYRHeader hdr = headerOf(34);
    EXPECT_EQ(xdr_resCmdBill(&in.xdrs, &cmd, &hdr), 0);
    EXPECT_EQ(cmd.argv, nullptr);

    // An environment and a key-value list whose counts overrun the message.
    for (int count : {-1, 5, 1 << 30}) {
        Stream raw(XDR_ENCODE);
        ASSERT_TRUE(xdr_int(&raw.xdrs, &count));
        Stream envIn = raw.decoder();
        char** env = nullptr;
        EXPECT_EQ(xdr_resSetenv(&envIn.xdrs, &env), 0) << count;
        EXPECT_EQ(env, nullptr);
        Stream kvIn = raw.decoder();
        niosReplyKVP reply{};
        EXPECT_EQ(xdr_niosReplyKVP(&kvIn.xdrs, &reply, &hdr), 0) << count;
        EXPECT_EQ(reply.entries, nullptr);
        EXPECT_EQ(reply.count, 0);
    }
}

TEST(ResRecords, LongOpenPathTravelsAsFieldTwentyOne) {
    std::string path(300, 'p');
    path[0] = '/';
    ropenReq sent{const_cast<char*>(path.c_str()), O_WRONLY | O_CREAT, 0600};
    VYRHeader now = headerOf(34);
    Stream out(XDR_ENCODE);
    ASSERT_EQ(xdr_ropenReq(&out.xdrs, &sent, &now), 1);

    // On the wire: "" (length 0), flags, mode, then the list: 1 entry of field 21.
    Stream raw = out.decoder();
    int words[6] = {};
    for (int& w : words) {
        ASSERT_TRUE(xdr_int(&raw.xdrs, &w));
    }
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(words[1], 0x1 | 0x20);
    EXPECT_EQ(words[2], 0600);
    EXPECT_EQ(words[3], 1);
    EXPECT_EQ(words[4], 21);
    EXPECT_EQ(words[5], 300);

    Stream in = out.decoder();
    ropenReq got{};
    ASSERT_EQ(xdr_ropenReq(&in.xdrs, &got, &now), 1);
    EXPECT_EQ(std::string(got.fn), path);
    EXPECT_EQ(got.flags, O_WRONLY | O_CREAT);
    freeRopenReq_(&got);

    // A peer of version 16 reads no list: it receives the empty path.
    VYRHeader old = headerOf(16);
    Stream oldOut(XDR_ENCODE);
    ASSERT_EQ(xdr_ropenReq(&oldOut.xdrs, &sent, &old), 1);
    Stream oldIn = oldOut.decoder();
    ASSERT_EQ(xdr_ropenReq(&oldIn.xdrs, &got, &old), 1);
    EXPECT_STREQ(got.fn, "");
    EXPECT_EQ(oldIn.pos(), oldOut.pos());
    freeRopenReq_(&got);
}

TEST(ResRecords, PortableOpenFlagsAndSeekOrigins) {
    EXPECT_EQ(openFlagsToWire_(O_RDONLY), 0);
    EXPECT_EQ(openFlagsToWire_(O_NONBLOCK), 0x80C);
    EXPECT_EQ(openFlagsToWire_(O_RDWR | O_APPEND | O_TRUNC | O_EXCL | O_NOCTTY), 0x1D2);
    EXPECT_EQ(openFlagsFromWire_(0x8), O_NONBLOCK);
    EXPECT_EQ(openFlagsFromWire_(0x1D2), O_RDWR | O_APPEND | O_TRUNC | O_EXCL | O_NOCTTY);

    struct Case {
        int wire;
        int local;
    } cases[] = {{0, SEEK_SET}, {2, SEEK_CUR}, {4, SEEK_END}, {6, 3}};
    for (const Case& c : cases) {
        Stream out(XDR_ENCODE);
        int fd = 4;
        int offset = 9;
        int wire = c.wire;
        ASSERT_TRUE(xdr_int(&out.xdrs, &fd) && xdr_int(&out.xdrs, &wire) &&
                    xdr_int(&out.xdrs, &offset));
        Stream in = out.decoder();
        rlseekReq got{};
        ASSERT_EQ(xdr_rlseekReq(&in.xdrs, &got), 1);
        EXPECT_EQ(got.whence, c.local) << c.wire;
        EXPECT_EQ(got.offset, 9);
    }
}

TEST(ResRecords, UsageEntryCarriesPairsFromVersionThirtyFour) {
    jRusage usage{};
    usage.mem = 1024;
    KVPair pair{const_cast<char*>("gpu"), const_cast<char*>("2")};
    usageEntry sent{};
    sent.first = 1;
    sent.second = 2;
    sent.usage = &usage;
    sent.extension.numKVP = 1;
    sent.extension.array = &pair;
    for (int version : {33, 34}) {
        VYRHeader hdr = headerOf(version);
        Stream out(XDR_ENCODE);
        ASSERT_EQ(xdr_usageEntry_(&out.xdrs, &sent, &hdr), 1);
        Stream in = out.decoder();
        usageEntry got{};
        ASSERT_EQ(xdr_usageEntry_(&in.xdrs, &got, &hdr), 1) << version;
        EXPECT_EQ(in.pos(), out.pos());
        ASSERT_NE(got.usage, nullptr);
        EXPECT_EQ(got.usage->mem, 1024);
        if (version == 33) {
            EXPECT_EQ(got.extension.numKVP, 0);
        } else {
            ASSERT_EQ(got.extension.numKVP, 1);
            EXPECT_STREQ(got.extension.array[0].key, "gpu");
            EXPECT_STREQ(got.extension.array[0].val, "2");
        }
        XDR freeing{};
        freeing.x_op = XDR_FREE;
        EXPECT_EQ(xdr_usageEntry_(&freeing, &got, &hdr), 1);
        EXPECT_EQ(got.usage, nullptr);
    }
}

TEST(ResRecords, SizesAndNiosKeyValues) {
    resSignalList none{0, nullptr};
    EXPECT_EQ(xdrsize_resSignalList_(&none), 4u);
    resSignal two[2] = {{1, 2}, {3, 4}};
    resSignalList list{2, two};
    EXPECT_EQ(xdrsize_resSignalList_(&list), 28u);
    EXPECT_EQ(xdrsize_resSignalList_(nullptr), 0u);

    niosKVEntry entries[2] = {{const_cast<char*>("key"), nullptr},
                              {const_cast<char*>("longer key"), const_cast<char*>("v")}};
    niosConnectKVP rec{{1, 2, 3}, 2, entries};
    VYRHeader hdr = headerOf(34);
    Stream out(XDR_ENCODE);
    ASSERT_EQ(xdr_niosConnectKVP(&out.xdrs, &rec, &hdr), 1);
    EXPECT_GE(xdrsize_niosConnectKVP(&rec), out.pos());
    EXPECT_EQ(xdrsize_niosConnectKVP(&rec), 16u + (4 + 12 + 8) + (4 + 16 + 8));
    Stream in = out.decoder();
    niosConnectKVP got{};
    ASSERT_EQ(xdr_niosConnectKVP(&in.xdrs, &got, &hdr), 1);
    EXPECT_EQ(got.words[2], 3);
    ASSERT_EQ(got.count, 2);
    EXPECT_STREQ(got.entries[0].value, "") << "a null value travels as empty";
    EXPECT_STREQ(got.entries[1].key, "longer key");
    freeNiosConnectKVP_(&got);
    EXPECT_EQ(got.entries, nullptr);
}

TEST(ResRecords, TerminalSettingsTravelAsPortableBits) {
    resStty sent{};
    sent.termattr.c_iflag = ICRNL | IXON;
    sent.termattr.c_oflag = OPOST | ONLCR;
    sent.termattr.c_cflag = CS8 | CREAD;
    sent.termattr.c_lflag = ISIG | ICANON | ECHO;
    cfsetospeed(&sent.termattr, B9600);
    sent.termattr.c_cc[VINTR] = 3;
    sent.termattr.c_cc[VEOL] = 9;
    sent.ws.ws_row = 24;
    sent.ws.ws_col = 80;
    Stream out(XDR_ENCODE);
    ASSERT_EQ(xdr_resStty(&out.xdrs, &sent), 1);
    EXPECT_EQ(out.pos(), 108u);
    Stream raw = out.decoder();
    int words[5];
    for (int& w : words) {
        ASSERT_TRUE(xdr_int(&raw.xdrs, &w));
    }
    EXPECT_EQ(words[0], (1 << 8) | (1 << 10));  // ICRNL, IXON
    EXPECT_EQ(words[2] & (1 << 6), 1 << 6);     // CS8
    EXPECT_EQ(words[4], 13);                    // B9600's place

    Stream in = out.decoder();
    resStty got{};
    got.termattr.c_cc[VKILL] = 21;  // cleared by the decoder
    ASSERT_EQ(xdr_resStty(&in.xdrs, &got), 1);
    EXPECT_EQ(got.termattr.c_iflag, tcflag_t{ICRNL | IXON});
    EXPECT_EQ(got.termattr.c_cflag & (CSIZE | CREAD), tcflag_t{CS8 | CREAD});
    EXPECT_EQ(got.termattr.c_lflag, tcflag_t{ISIG | ICANON | ECHO});
    EXPECT_EQ(cfgetospeed(&got.termattr), speed_t{B9600});
    EXPECT_EQ(got.termattr.c_cc[VINTR], 3);
    EXPECT_EQ(got.termattr.c_cc[VEOL], 9);
    EXPECT_EQ(got.termattr.c_cc[VKILL], 0);
    EXPECT_EQ(got.ws.ws_col, 80);

    // A speed the table does not hold is sent as place 0.
    cfsetospeed(&sent.termattr, B115200);
    Stream fast(XDR_ENCODE);
    ASSERT_EQ(xdr_resStty(&fast.xdrs, &sent), 1);
    Stream fastRaw = fast.decoder();
    for (int& w : words) {
        ASSERT_TRUE(xdr_int(&fastRaw.xdrs, &w));
    }
    EXPECT_EQ(words[4], 0);
}

TEST(ResRecords, LocalDisplayIsSentWithThisHostsName) {
    char* env[] = {const_cast<char*>("DISPLAY=:0.0"), const_cast<char*>("DISPLAY=far:1"), nullptr};
    char** vector = env;
    Stream out(XDR_ENCODE);
    ASSERT_EQ(xdr_resSetenv(&out.xdrs, &vector), 1);
    Stream in = out.decoder();
    char** got = nullptr;
    ASSERT_EQ(xdr_resSetenv(&in.xdrs, &got), 1);
    ASSERT_NE(got, nullptr);
    std::string local = got[0];
    EXPECT_EQ(local.rfind("DISPLAY=", 0), 0u);
    EXPECT_GT(local.size(), strlen("DISPLAY=:0.0")) << local;
    EXPECT_EQ(local.substr(local.size() - 4), ":0.0");
    EXPECT_STREQ(got[1], "DISPLAY=far:1");
    EXPECT_EQ(got[2], nullptr);
    freeTextVector_(&got);
}

TEST(ResRecords, HostEntryInterleavesItsTwoLists) {
    VYRHeader hdr = headerOf(34);
    int first[2] = {1, 2};
    int second[2] = {10, 20};
    resHostEntry sent{};
    strcpy(sent.hostName, "hostA");
    strcpy(sent.text, "text");
    sent.count = 2;
    sent.first = first;
    sent.second = second;
    sent.time = 1000;
    sent.values[2] = 7;
    Stream out(XDR_ENCODE);
    ASSERT_EQ(xdr_resHostEntry_(&out.xdrs, &sent, &hdr), 1);
    EXPECT_LE(out.pos(), xdrsize_resHostEntry_(&sent));
    EXPECT_EQ(xdrsize_resHostEntry_(&sent), 1644u + 24u);
    Stream in = out.decoder();
    resHostEntry got{};
    ASSERT_EQ(xdr_resHostEntry_(&in.xdrs, &got, &hdr), 1);
    ASSERT_EQ(got.count, 2);
    EXPECT_EQ(got.first[1], 2);
    EXPECT_EQ(got.second[0], 10);
    EXPECT_EQ(got.time, 1000);
    EXPECT_EQ(got.values[2], 7);
    EXPECT_STREQ(got.hostName, "hostA");
    freeResHostEntry_(&got);

    sent.count = 0;
    Stream none(XDR_ENCODE);
    ASSERT_EQ(xdr_resHostEntry_(&none.xdrs, &sent, &hdr), 1);
    EXPECT_EQ(none.pos(), out.pos() - 2 * 2 * 8) << "no pairs on the wire";
    Stream noneIn = none.decoder();
    ASSERT_EQ(xdr_resHostEntry_(&noneIn.xdrs, &got, &hdr), 1);
    EXPECT_EQ(got.first, nullptr);
    EXPECT_EQ(got.second, nullptr);

    // A count the message cannot hold allocates nothing.
    Stream bad(XDR_ENCODE);
    sent.count = 2;
    ASSERT_EQ(xdr_resHostEntry_(&bad.xdrs, &sent, &hdr), 1);
    Stream cut(bad, XDR_DECODE, bad.pos() - 20);
    EXPECT_EQ(xdr_resHostEntry_(&cut.xdrs, &got, &hdr), 0);
    EXPECT_EQ(got.first, nullptr);
    EXPECT_EQ(got.count, 0);
}

TEST(ResRecords, IntTripleListRoundTripAndOverrun) {
    VYRHeader hdr = headerOf(34);
    intTriple triples[2] = {{{1, 2, 3}}, {{4, 5, 6}}};
    intTripleList sent{2, triples};
    Stream out(XDR_ENCODE);
    ASSERT_EQ(xdr_intTripleList_(&out.xdrs, &sent, &hdr), 1);
    Stream in = out.decoder();
    intTripleList got{};
    ASSERT_EQ(xdr_intTripleList_(&in.xdrs, &got, &hdr), 1);
    ASSERT_EQ(got.count, 2);
    EXPECT_EQ(got.entries[1].values[2], 6);
    XDR freeing{};
    freeing.x_op = XDR_FREE;
    xdr_intTripleList_(&freeing, &got, &hdr);
    EXPECT_EQ(got.entries, nullptr);

    Stream raw(XDR_ENCODE);
    int count = 1000;
    ASSERT_TRUE(xdr_int(&raw.xdrs, &count));
    Stream overrun = raw.decoder();
    EXPECT_EQ(xdr_intTripleList_(&overrun.xdrs, &got, &hdr), 0);
    EXPECT_EQ(got.entries, nullptr);
    EXPECT_EQ(got.count, 0);
}

TEST(ResRecords, UsageFollowsOnlyStatusOne) {
    VYRHeader hdr = headerOf(34);
    resRusageStatus sent{};
    sent.status = 1;
    sent.value = 42;
    sent.usage.ru_utime.tv_sec = 3;
    sent.usage.ru_maxrss = 2048;
    Stream out(XDR_ENCODE);
    ASSERT_EQ(xdr_resRusageStatus_(&out.xdrs, &sent, &hdr), 1);
    Stream in = out.decoder();
    resRusageStatus got{};
    ASSERT_EQ(xdr_resRusageStatus_(&in.xdrs, &got, &hdr), 1);
    EXPECT_EQ(in.pos(), out.pos());
    EXPECT_EQ(got.value, 42);
    EXPECT_EQ(got.usage.ru_utime.tv_sec, 3);
    EXPECT_EQ(got.usage.ru_maxrss, 2048);

    sent.status = 2;
    Stream other(XDR_ENCODE);
    ASSERT_EQ(xdr_resRusageStatus_(&other.xdrs, &sent, &hdr), 1);
    EXPECT_EQ(other.pos(), 4u) << "other statuses carry nothing more";
}
