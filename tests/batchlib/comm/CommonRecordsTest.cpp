#include "batchlib/comm/commonRecords.h"

#include <gtest/gtest.h>
#include <rpc/xdr.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/confServices.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/procLimits.h"
#include "support/TempDir.h"

namespace {

struct Wire {
    std::vector<char> bytes = std::vector<char>(4096, 0);
    XDR xdrs{};
    Wire() { xdrmem_create(&xdrs, bytes.data(), 4096, XDR_ENCODE); }
    u_int length() { return xdr_getpos(&xdrs); }
    int word(int index) const {
        return static_cast<int>(ntohl(*reinterpret_cast<const uint32_t*>(&bytes[4 * index])));
    }
    // A decoding stream over what was written.
    XDR reader() {
        XDR in{};
        xdrmem_create(&in, bytes.data(), length(), XDR_DECODE);
        return in;
    }
};

VYRHeader headerOf(int version) {
    VYRHeader hdr{};
    hdr.version = static_cast<uint8_t>(version);
    return hdr;
}

}  // namespace

TEST(CommonRecords, SplitTimesTravelByVersion) {
    const int64_t utime = (int64_t{1} << 33) + 5;
    struct Case {
        int version;
        int clientVersion;
        int words;  // of the times: low, then high when it travels
        int64_t decoded;
    } cases[] = {
        {34, -1, 2, utime},
        {33, -1, 1, 5},
        {34, 33, 1, 5},
    };
    for (const Case& c : cases) {
        setClientXdrVersion_(c.clientVersion);
        VYRHeader hdr = headerOf(c.version);
        jRusage sent{};
        sent.utime = utime;
        sent.stime = 7;
        Wire wire;
        ASSERT_EQ(xdr_jRusage(&wire.xdrs, &sent, &hdr), 1);
        // mem, swap, low utime, low stime, npids, npgids, then the high halves.
        EXPECT_EQ(wire.word(2), 5);
        EXPECT_EQ(static_cast<int>(wire.length()), 24 + 4 * 2 * (c.words - 1)) << c.version;
        if (c.words == 2) {
            EXPECT_EQ(wire.word(6), 2);
            EXPECT_EQ(wire.word(7), 0);
        }
        // The decoder reads the halves its own header announces.
        XDR in = wire.reader();
        VYRHeader received = headerOf(c.words == 2 ? 34 : 33);
        jRusage got{};
        ASSERT_EQ(xdr_jRusage(&in, &got, &received), 1);
        EXPECT_EQ(got.utime, c.decoded) << c.version;
        EXPECT_EQ(got.stime, 7);
    }
    setClientXdrVersion_(-1);

    // Bit 31 alone: unsigned from a version-34 peer, signed from an older one.
    for (int version : {34, 33}) {
        Wire wire;
        int low = INT_MIN;
        ASSERT_TRUE(xdr_int(&wire.xdrs, &low));
        int high = 0;
        ASSERT_TRUE(xdr_int(&wire.xdrs, &high));
        XDR in = wire.reader();
        VYRHeader hdr = headerOf(version);
        int64_t value = 0;
        ASSERT_EQ(xdr_rusage_time_low_half(&in, &value, &hdr), 1);
        ASSERT_EQ(xdr_rusage_time_high_half(&in, &value, &hdr), 1);
        EXPECT_EQ(value, version == 34 ? int64_t{2147483648} : int64_t{-2147483648LL});
    }
}

TEST(CommonRecords, JobUsageWithProcessesRoundTripsAndRefusesBadCounts) {
    pidInfo pids[2] = {{10, 1, 10, 77}, {11, 10, 10, 77}};
    int pgids[1] = {10};
    jRusage sent{};
    sent.mem = 100;
    sent.swap = 200;
    sent.utime = 3;
    sent.npids = 2;
    sent.pidInfo = pids;
    sent.npgids = 1;
    sent.pgid = pgids;
    sent.nthreads = 4;
    sent.energy = 1.5;
    sent.hwCounters[3] = 9;
    VYRHeader hdr = headerOf(34);
    Wire wire;
    ASSERT_EQ(xdr_jRusage2(&wire.xdrs, &sent, &hdr), 1);
    EXPECT_LE(static_cast<int>(wire.length()), xdrsize_jRusage2_(&sent));
    XDR in = wire.reader();
    jRusage got{};
    ASSERT_EQ(xdr_jRusage2(&in, &got, &hdr), 1);
    EXPECT_EQ(got.npids, 2);
    ASSERT_NE(got.pidInfo, nullptr);
    EXPECT_EQ(got.pidInfo[1].ppid, 10);
    EXPECT_EQ(got.pidInfo[1].jobid, 77);
    ASSERT_EQ(got.npgids, 1);
    EXPECT_EQ(got.pgid[0], 10);
    EXPECT_EQ(got.nthreads, 4);
    EXPECT_DOUBLE_EQ(got.energy, 1.5);
    EXPECT_DOUBLE_EQ(got.hwCounters[3], 9);
    XDR freeing{};
    freeing.x_op = XDR_FREE;
    xdr_jRusage2(&freeing, &got, &hdr);
    EXPECT_EQ(got.pidInfo, nullptr);

    // A third-form peer with bit value 4 in reserved1 sends no energy.
    VYRHeader noEnergy = headerOf(34);
    noEnergy.reserved1 = 4;
    jRusage third = sent;
    Wire plain;
    jRusage base{};
    ASSERT_EQ(xdr_jRusage(&plain.xdrs, &base, &noEnergy), 1);
    XDR thirdIn = plain.reader();
    third.energy = 3;
    third.pidInfo = nullptr;
    third.pgid = nullptr;
    ASSERT_EQ(xdr_jRusage3(&thirdIn, &third, &noEnergy), 1);
    EXPECT_EQ(third.energy, 0);
    EXPECT_EQ(third.hwCounters[3], 0);

    // A process count the message cannot hold is refused before allocating.
    Wire bad;
    int words[] = {1, 2, 3, 4, 1 << 28};
    for (int& w : words) {
        ASSERT_TRUE(xdr_int(&bad.xdrs, &w));
    }
    XDR badIn = bad.reader();
    jRusage refused{};
    EXPECT_EQ(xdr_jRusage(&badIn, &refused, &hdr), 0);
    EXPECT_EQ(refused.pidInfo, nullptr);
    EXPECT_EQ(refused.npids, 0);
}

TEST(CommonRecords, UsageValuesStatusAndParameters) {
    vyrRusage sent{};
    sent.utime = 1.25;
    sent.exutime = -1;
    sent.nivcsw = 42;
    Wire wire;
    ASSERT_EQ(xdr_vyrRusage(&wire.xdrs, &sent, nullptr), 1);
    EXPECT_EQ(wire.length(), 19u * 8);
    XDR in = wire.reader();
    vyrRusage got{};
    ASSERT_EQ(xdr_vyrRusage(&in, &got, nullptr), 1);
    EXPECT_EQ(memcmp(&got, &sent, sizeof got), 0);

    struct stat st {};
    st.st_size = (off_t{1} << 32) + 10;
    st.st_uid = 1000;
    st.st_mtime = -5;
    Wire statWire;
    ASSERT_EQ(xdr_stat(&statWire.xdrs, &st, nullptr), 1);
    XDR statIn = statWire.reader();
    struct stat back {};
    ASSERT_EQ(xdr_stat(&statIn, &back, nullptr), 1);
    EXPECT_EQ(back.st_size, 10);
    EXPECT_EQ(back.st_uid, 1000u);
    EXPECT_EQ(back.st_mtime, -5);

    char name[] = "VYR_X";
    char second[] = "two";
    paramEntry entries[1] = {{0, name, nullptr, second}};
    char stamp[] = "Mon Jan  1 00:00:00 2024";
    paramList list{1, stamp, entries};
    Wire listWire;
    ASSERT_EQ(xdr_paramList(&listWire.xdrs, &list, nullptr), 1);
    EXPECT_EQ(entries[0].flags, 2);
    EXPECT_LE(static_cast<int>(listWire.length()), xdrsize_paramList(&list));
    XDR listIn = listWire.reader();
    paramList gotList{};
    ASSERT_EQ(xdr_paramList(&listIn, &gotList, nullptr), 1);
    ASSERT_EQ(gotList.numParams, 1);
    EXPECT_STREQ(gotList.params[0].key, "VYR_X");
    EXPECT_EQ(gotList.params[0].value, nullptr);
    EXPECT_STREQ(gotList.params[0].extra, "two");
    EXPECT_STREQ(gotList.timeStamp, stamp);
    XDR freeing{};
    freeing.x_op = XDR_FREE;
    xdr_paramList(&freeing, &gotList, nullptr);
    EXPECT_EQ(gotList.params, nullptr);
}

TEST(CommonRecords, UsageExtensionCountsAreBounded) {
    VYRHeader hdr = headerOf(34);
    Wire wire;
    double power = 2.5;
    int counters = 6;
    ASSERT_TRUE(xdr_double(&wire.xdrs, &power));
    ASSERT_TRUE(xdr_int(&wire.xdrs, &counters));
    XDR in = wire.reader();
    jRusageExtension ext{};
    EXPECT_EQ(xdr_jRusageExtension(&in, &ext, &hdr), 0);
    EXPECT_EQ(ext.nHwCounters, 0);
    // Below version 30 nothing travels and the record stays.
    VYRHeader old = headerOf(29);
    ext.power = 7;
    Wire empty;
    XDR none = empty.reader();
    EXPECT_EQ(xdr_jRusageExtension(&none, &ext, &old), 1);
    EXPECT_EQ(ext.power, 7);
}

TEST(ProcLimits, LimitsOnTheWire) {
    struct rlimit in {};
    in.rlim_cur = RLIM_INFINITY;
    in.rlim_max = (rlim_t{1} << 32) + 7;
    vyrLimit limit{};
    rlimitEncode_(&limit, &in, VY_RLIMIT_FSIZE);
    EXPECT_EQ(static_cast<int>(limit.curl), -1);
    EXPECT_EQ(limit.curh, 2147483647u);
    EXPECT_EQ(limit.maxl, 7u);
    EXPECT_EQ(limit.maxh, 1u);
    Wire wire;
    ASSERT_EQ(xdr_vyrLimit(&wire.xdrs, &limit), 1);
    EXPECT_EQ(wire.word(0), -1);
    EXPECT_EQ(wire.word(1), 2147483647);
    EXPECT_EQ(wire.word(2), 7);
    EXPECT_EQ(wire.word(3), 1);
    struct rlimit out {};
    rlimitDecode_(&limit, &out, VY_RLIMIT_FSIZE);
    EXPECT_EQ(out.rlim_cur, RLIM_INFINITY);
    EXPECT_EQ(out.rlim_max, (rlim_t{1} << 32) + 7);

    // Low -1 with high 0 is a number, not unlimited.
    vyrLimit large{0xffffffffu, 0, 0xffffffffu, 0};
    rlimitDecode_(&large, &out, VY_RLIMIT_DATA);
    EXPECT_EQ(out.rlim_cur, rlim_t{4294967295u});

    // Open files are capped at the system's maximum, at least 1024 in the
    // plain form.
    setOpenFileMax_(256);
    vyrLimit files{};
    rlimitEncode_(&files, &in, VY_RLIMIT_NOFILE);
    rlimitDecode_(&files, &out, VY_RLIMIT_NOFILE);
    EXPECT_EQ(out.rlim_cur, 1024u);
    struct rlimit64 out64 {};
    rlimitDecode64_(&files, &out64, VY_RLIMIT_NOFILE);
    EXPECT_EQ(out64.rlim_cur, 256u);
    setOpenFileMax_(0);
}

TEST(ProcLimits, TheProcessLimitsFillTheirSlots) {
    struct vyrLimit slots[VY_RLIMIT_COUNT];
    memset(slots, 0, sizeof slots);
    ASSERT_EQ(getProcessRLimits(slots), 0);
    struct rlimit64 value;
    // The slots without a system limit hold the wire's unlimited (which
    // the decoder caps for the open-file slots).
    for (int slot : {7, 9, 11}) {
        EXPECT_EQ(slots[slot].curl, 0xffffffffu) << slot;
        EXPECT_EQ(slots[slot].curh, 2147483647u) << slot;
        EXPECT_EQ(slots[slot].maxl, 0xffffffffu) << slot;
        EXPECT_EQ(slots[slot].maxh, 2147483647u) << slot;
    }
    struct {
        int slot;
        __rlimit_resource resource;
    } read[] = {{VY_RLIMIT_STACK, RLIMIT_STACK},
                {VY_RLIMIT_SWAP, RLIMIT_AS},
                {VY_RLIMIT_PROCESS, RLIMIT_NPROC}};
    for (const auto& one : read) {
        struct rlimit64 system;
        ASSERT_EQ(getrlimit64(one.resource, &system), 0);
        rlimitDecode64_(&slots[one.slot], &value, one.slot);
        EXPECT_EQ(value.rlim_cur, system.rlim_cur) << one.slot;
        EXPECT_EQ(value.rlim_max, system.rlim_max) << one.slot;
    }
}

TEST(ProcLimits, AggregateJobsWithoutTheLibraryAndWorkingDirectory) {
    if (access("/usr/lib/libjob.so", F_OK) == 0) {
        GTEST_SKIP() << "this host has the process-aggregate library";
    }
    EXPECT_EQ(initPAGGHandler(), -1);
    EXPECT_EQ(paggAvailable_(), 0);
    EXPECT_EQ(createPAGGJob("root"), -1);
    EXPECT_EQ(createPAGGJob(nullptr), -1);
    EXPECT_EQ(getPAGGJob(getpid()), -1);
    EXPECT_EQ(getPAGGJob(0), -1);
    EXPECT_EQ(killPAGGJob(5, SIGCONT), -1);
    EXPECT_EQ(killPAGGJob(5, SIGTERM), -1);

    TempDir dir;
    std::string real = dir.file("real");
    ASSERT_EQ(mkdir(real.c_str(), 0755), 0);
    ASSERT_EQ(symlink(real.c_str(), dir.file("link").c_str()), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(real.c_str()), 0);
    char buffer[4096];
    setenv("PWD", dir.file("link").c_str(), 1);
    EXPECT_STREQ(mygetwd_(buffer), dir.file("link").c_str());
    setenv("PWD", "/", 1);  // stale
    char resolved[4096];
    ASSERT_NE(realpath(real.c_str(), resolved), nullptr);
    EXPECT_STREQ(mygetwd_(buffer), resolved);
    ASSERT_EQ(chdir(here), 0);
}

namespace {

// A token buffer: n = 2 bytes not carried, the clear-token length, the clear
// token, an int and the cell name.
std::vector<char> tokenBuffer(int clearLength, const char* cell) {
    std::vector<char> buffer(4 + 2 + 4 + 24 + 4 + strlen(cell) + 1, 0);
    int n = 2;
    memcpy(&buffer[0], &n, 4);
    memcpy(&buffer[6], &clearLength, 4);
    int kvno = 7;
    memcpy(&buffer[10], &kvno, 4);
    memcpy(&buffer[14], "KEYBYTES", 8);
    int words[4] = {11, 12, 13, 14};
    memcpy(&buffer[22], words, 16);
    memcpy(&buffer[38], cell, strlen(cell) + 1);
    return buffer;
}

}  // namespace

TEST(CommonRecords, AfsTokensTicketsAndDebugRequests) {
    std::vector<char> buffer = tokenBuffer(24, "cell.example");
    char extra[] = "xyz";
    afsToken_ token{buffer.data(), extra, static_cast<int>(buffer.size()), 3};
    afsTokenList_ list{1, &token};
    Wire wire;
    ASSERT_EQ(xdr_afstokens(&wire.xdrs, &list, nullptr), 1);
    XDR in = wire.reader();
    afsTokenList_ got{};
    ASSERT_EQ(xdr_afstokens(&in, &got, nullptr), 1);
    ASSERT_EQ(got.count, 1);
    ASSERT_EQ(got.tokens[0].firstLen, static_cast<int>(buffer.size()));
    EXPECT_EQ(memcmp(got.tokens[0].first + 6, buffer.data() + 6, buffer.size() - 6), 0);
    EXPECT_STREQ(got.tokens[0].first + 38, "cell.example");
    EXPECT_EQ(std::string(got.tokens[0].second, 3), "xyz");
    freeAfsTokens_(&got);

    std::vector<char> wrong = tokenBuffer(20, "cell");
    afsToken_ bad{wrong.data(), nullptr, static_cast<int>(wrong.size()), 0};
    afsTokenList_ badList{1, &bad};
    Wire badWire;
    EXPECT_EQ(xdr_afstokens(&badWire.xdrs, &badList, nullptr), 0);

    ktext ticket{};
    ticket.length = 5;
    memcpy(ticket.dat, "abcde", 5);
    ticket.mbz = 9;
    Wire ticketWire;
    ASSERT_EQ(xdr_ktext(&ticketWire.xdrs, &ticket, nullptr), 1);
    XDR ticketIn = ticketWire.reader();
    ktext back{};
    back.mbz = 3;
    ASSERT_EQ(xdr_ktext(&ticketIn, &back, nullptr), 1);
    EXPECT_EQ(back.length, 5);
    EXPECT_EQ(memcmp(back.dat, "abcde", 5), 0);
    EXPECT_EQ(back.mbz, 0u);
    Wire longWire;
    int tooLong = 1251;
    ASSERT_TRUE(xdr_int(&longWire.xdrs, &tooLong));
    XDR longIn = longWire.reader();
    EXPECT_EQ(xdr_ktext(&longIn, &back, nullptr), 0);

    char host[] = "hostA";
    char module[] = "mbd";
    debugReq req{};
    req.opCode = 3;
    req.level = 7;
    req.hostName = host;
    strcpy(req.logFileName, "/var/log/x");
    req.moduleName = module;
    req.flags = 5;
    for (int version : {34, 23}) {
        VYRHeader hdr = headerOf(version);
        Wire reqWire;
        ASSERT_EQ(xdr_debugReq(&reqWire.xdrs, &req, &hdr), 1);
        XDR reqIn = reqWire.reader();
        debugReq out{};
        ASSERT_EQ(xdr_debugReq(&reqIn, &out, &hdr), 1);
        EXPECT_EQ(out.opCode, 3);
        EXPECT_EQ(out.level, 7);
        EXPECT_STREQ(out.hostName, "hostA");
        EXPECT_STREQ(out.logFileName, "/var/log/x");
        EXPECT_STREQ(out.moduleName, version >= 24 ? "mbd" : "");
        EXPECT_EQ(out.flags, version >= 34 ? 5 : 0);
    }
}
