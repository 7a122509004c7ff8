// The hosts file reader over real files: Host sections, defaults, ranges,
// partitions and the result across reads.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ClusterFixture.h"
#include "RegexTextHooks.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confPreproc.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/computeUnits.h"
#include "batchlib/conf/confWords.h"
#include "batchlib/conf/hostLookups.h"
#include "batchlib/conf/hostPatterns.h"
#include "batchlib/conf/hostsReader.h"
#include "batchlib/conf/readerFrame.h"
#include "batchlib/conf/readerState.h"
#include "batchlib/conf/userShares.h"
#include "batchlib/conf/usersReader.h"
#include "batchlib/conf/valueConverters.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/xdr/nameLists.h"

// Weak, so the tests also link without a sanitizer runtime. The address is then null and must be
// checked before a call.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// The cluster of the fixture with three more servers h1 to h3 and a host
// that is no server; reads go through a file of the test's own.
struct HostsFile : ClusterFixture {
    HostsFile() {
        for (const char* name : {"h1", "h2", "h3", "hostZ"}) {
            // The last part of the address comes from the second character of the name, which
            // keeps the four apart: h1 gives 49 % 50 + 1 = 50, h2 gives 1, h3 gives 2 and hostZ,
            // with 'o' as 111, gives 12.
            resolver.add(name, std::string("198.51.100.") + std::to_string(name[1] % 50 + 1), name);
        }
        // hostC is the one ARM host, so lines for the X86_64 model pass it by. hostE has 0 in the
        // server column and hostZ is missing here although its name resolves. That leaves seven
        // servers: hostA to hostD and h1 to h3.
        std::string path = dir.write("vyr.cluster.big",
                                     "Begin Host\nHOSTNAME MODEL TYPE server RESOURCES\n"
                                     "hostA X86_64 LINUX64 1 ()\nhostB X86_64 LINUX64 1 ()\n"
                                     "hostC ARM LINUX64 1 ()\nhostD X86_64 LINUX64 1 ()\n"
                                     "hostE X86_64 LINUX64 0 ()\nh1 X86_64 LINUX64 1 ()\n"
                                     "h2 X86_64 LINUX64 1 ()\nh3 X86_64 LINUX64 1 ()\n"
                                     "End Host\n");
        if (shared != nullptr) {
            vy_readcluster(path.c_str(), shared->lsinfo, 0);
        }
    }
    ~HostsFile() {
        // The reader keeps its result in the global hostsConf, so the fixture releases it and
        // tests need not free what read() returns.
        freeHostsConf(hostsConf, 0);
        freeConfHandle_(handle);
    }
    // The result is good until the next read, so values to be compared across reads have to be
    // copied first. With options at 1 names are checked against the cluster; with 0 they are taken
    // as written.
    hostsFileConf* read(const std::string& body, int options = 1) {
        freeConfHandle_(handle);
        handle = vy_getconf(dir.write("vyq.hosts", body).c_str());
        EXPECT_NE(handle, nullptr);
        return vyq_readhost(handle, shared->lsinfo, options, cConf);
    }
    // Gives null for a null result as well as for an unknown host, so tests check the pointer
    // before they use its fields.
    static const hostConfEnt* host(const hostsFileConf* conf, const char* name) {
        for (int i = 0; conf != nullptr && i < conf->numHosts; ++i) {
            // The table holds the official names, which the name service
            // gives in lower case.
            if (strcasecmp(conf->hosts[i].host, name) == 0) {
                return &conf->hosts[i];
            }
        }
        return nullptr;
    }
    confHandle* handle = nullptr;
};

const char kGroupsAndPartition[] =
    "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg1 (hostA hostB)\nEnd HostGroup\n"
    "Begin HostPartition\nHPART_NAME = hp1\nHOSTS = hostC\nUSER_SHARES = [default, 1]\n"
    "End HostPartition\n";

// The missing section sets the error number, yet the result is not null: a caller has to look at
// vyqerrno as well as at the pointer.
TEST(HostsReader, AFileWithoutAHostSectionStillGivesItsGroupsAndPartitions) {
    HostsFile f;
    LibLog log;
    hostsFileConf* conf = f.read(kGroupsAndPartition);
    ASSERT_NE(conf, nullptr) << log.text();
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_TRUE(log.has("vyq_readhost: Host section missing or invalid.")) << log.text();
    EXPECT_EQ(conf->numHosts, 0);
    ASSERT_EQ(conf->numHgroups, 1);
    EXPECT_STREQ(conf->hgroups[0].group, "hg1");
    ASSERT_EQ(conf->numHparts, 1);
    EXPECT_STREQ(conf->hparts[0].name, "hp1");
    EXPECT_STREQ(conf->hparts[0].members, "hostC");
}

// The rows sit on both sides of each limit. For MXJ, "!" gives -1 and 0 is kept as a limit, while
// -1 and 2147483647 are refused. For MIG, 35791393 is the largest value taken here and 35791394 is
// refused. A refused value leaves INT_MAX, the value that stands for no limit, which is why
// INT_MAX itself cannot be asked for.
TEST(HostsReader, SlotAndMigrationLimitsAtTheirBounds) {
    HostsFile f;
    LibLog log;
    hostsFileConf* conf = f.read(
        "Begin Host\nHOST_NAME MXJ MIG\n"
        "hostA ! 35791393\nhostB 0 35791394\nhostC -1 0\nhostD 2147483647 -1\n"
        "h1 4294967297 4294967297\nEnd Host\n");
    ASSERT_NE(conf, nullptr) << log.text();
    EXPECT_EQ(vyqerrno, 98);
    struct Row {
        const char* host;
        int mxj;
        int mig;
    };
    // 4294967297 is 2 to the power of 32 plus 1, so cutting it to 32 bits would leave a believable
    // limit of 1.
    for (const Row& row : {Row{"hostA", -1, 35791393}, Row{"hostB", 0, INT_MAX},
                           Row{"hostC", INT_MAX, 0}, Row{"hostD", INT_MAX, INT_MAX},
                           // Past 32 bits: refused, not wrapped to 1.
                           Row{"h1", INT_MAX, INT_MAX}}) {
        const hostConfEnt* h = HostsFile::host(conf, row.host);
        ASSERT_NE(h, nullptr) << row.host;
        EXPECT_EQ(h->maxJobs, row.mxj) << row.host;
        EXPECT_EQ(h->mig, row.mig) << row.host;
    }
    EXPECT_TRUE(log.has("Invalid value <-1> for key <MXJ>; ignored.")) << log.text();
    EXPECT_TRUE(log.has("Invalid value <2147483647> for key <MXJ>; ignored.")) << log.text();
    EXPECT_TRUE(log.has("Invalid value <35791394> for key <MIG>; no MIG threshold is assumed"))
        << log.text();
    EXPECT_TRUE(log.has("Invalid value <-1> for key <MIG>; no MIG threshold is assumed"));
}

// The default JL/U has two ways of being absent: -1 when the file had no default line, and INT_MAX
// when it had one without a JL/U value. A host's own line beats the default on either side of it.
TEST(HostsReader, DefaultLinesAndExplicitLines) {
    HostsFile f;
    LibLog log;
    EXPECT_EQ(getDefaultUserJobLimit(), -1);  // before any read
    hostsFileConf* conf = f.read("Begin Host\nHOST_NAME MXJ JL/U\nhostA 4 ()\nEnd Host\n");
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(getDefaultUserJobLimit(), -1);  // a read without "default"
    EXPECT_EQ(hasDefaultUserJobLimit(), 0);

    conf = f.read(
        "Begin Host\nHOST_NAME MXJ JL/U\n"
        "hostA 4 ()\n"    // explicit, before the default: kept
        "default 2 ()\n"  // every server gets 2 unless named on its own
        "hostB 7 3\n"     // explicit after the default: replaces it
        "default 9 ()\n"  // a second default: ignored
        "End Host\n");
    ASSERT_NE(conf, nullptr) << log.text();
    EXPECT_TRUE(log.has("Host name <default> multiply specified; ignoring line")) << log.text();
    EXPECT_EQ(getDefaultUserJobLimit(), INT_MAX);  // no JL/U on the default line
    EXPECT_EQ(HostsFile::host(conf, "hostA")->maxJobs, 4);
    EXPECT_EQ(HostsFile::host(conf, "hostB")->maxJobs, 7);
    EXPECT_EQ(HostsFile::host(conf, "hostB")->userJobLimit, 3);
    EXPECT_EQ(HostsFile::host(conf, "hostC")->maxJobs, 2);
    EXPECT_EQ(HostsFile::host(conf, "h2")->maxJobs, 2);
    EXPECT_EQ(HostsFile::host(conf, "hostE"), nullptr);  // no server
    // The models' CPU factors come with the hosts.
    EXPECT_FLOAT_EQ(HostsFile::host(conf, "hostC")->cpuFactor, 2.5f);

    // A later Host section may not give a default again once one was saved.
    conf = f.read(
        "Begin Host\nHOST_NAME MXJ JL/U\ndefault 2 5\nEnd Host\n"
        "Begin Host\nHOST_NAME MXJ\ndefault 3\nhostA 1\nEnd Host\n");
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(getDefaultUserJobLimit(), 5);
    EXPECT_EQ(HostsFile::host(conf, "hostB")->maxJobs, 2);
    EXPECT_EQ(HostsFile::host(conf, "hostA")->maxJobs, 1);
    // The log gathers messages over the whole test: one came from the second default of the file
    // before, one from this file. The count is still two after the next file, which shows that its
    // default was accepted.
    EXPECT_EQ(log.count("Host name <default> multiply specified; ignoring line"), 2);
    // A later section's default stands when no earlier one was saved.
    conf = f.read(
        "Begin Host\nHOST_NAME MXJ\nhostA 1\nEnd Host\n"
        "Begin Host\nHOST_NAME MXJ\ndefault 6\nEnd Host\n");
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(HostsFile::host(conf, "hostB")->maxJobs, 6);
    EXPECT_EQ(HostsFile::host(conf, "hostA")->maxJobs, 1);
    EXPECT_EQ(log.count("Host name <default> multiply specified; ignoring line"), 2);
}

// AnyName is not in the cluster but is accepted with the checks off. The default line then adds no
// servers, so there is one host and not eight, though its JL/U of 3 is still saved.
TEST(HostsReader, WithoutChecksNamesAreTakenAsWritten) {
    HostsFile f;
    LibLog log;
    hostsFileConf* conf =
        f.read("Begin Host\nHOST_NAME MXJ JL/U\ndefault 2 3\nAnyName 5 ()\nEnd Host\n", 0);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(vyqerrno, 0) << log.text();
    ASSERT_EQ(conf->numHosts, 1);
    EXPECT_STREQ(conf->hosts[0].host, "AnyName");
    EXPECT_EQ(conf->hosts[0].maxJobs, 5);
    EXPECT_EQ(getDefaultUserJobLimit(), 3);
}

// A compile hook that hands back a copy of the text. It compiles nothing, so it suits tests that
// need a non-null pattern and do no matching with it.
void* keepText(const char* text) {
    return strdup(text);
}

// The range is kept as written in the pattern text, while each of its hosts also gets a record of
// its own with the values of the line.
TEST(HostsReader, AHostRangeEntersThePatternAndConfiguresEachHost) {
    HostsFile f;
    LibLog log;
    logclass |= LC_TRACE;
    setRegexCompileHook(&keepText, nullptr);
    hostsFileConf* conf = f.read("Begin Host\nHOST_NAME MXJ\nh[1-3] 5\nEnd Host\n");
    // The hook and the trace bit are global. They are put back before the first ASSERT, because a
    // failing ASSERT leaves the test at once and later tests would run with them.
    setRegexCompileHook(nullptr, nullptr);
    logclass &= ~LC_TRACE;
    ASSERT_NE(conf, nullptr) << log.text();
    EXPECT_EQ(vyqerrno, 0) << log.text();
    EXPECT_TRUE(log.has("batch_hosts_pattern: h[1-3] .")) << log.text();
    ASSERT_NE(re_hosts_pattern, nullptr);
    EXPECT_EQ(conf->numHosts, 3);
    for (const char* name : {"h1", "h2", "h3"}) {
        ASSERT_NE(HostsFile::host(conf, name), nullptr) << name;
        EXPECT_EQ(HostsFile::host(conf, name)->maxJobs, 5);
    }
    // The next read without ranges leaves no expression behind.
    conf = f.read("Begin Host\nHOST_NAME MXJ\nhostA 5\nEnd Host\n");
    EXPECT_EQ(re_hosts_pattern, nullptr);
    EXPECT_EQ(hostNamePatterns, nullptr);
}

// Lines read before the end of the file keep their effect, so a missing End line costs a log
// message and not the hosts.
TEST(HostsReader, AHostSectionCutByTheEndOfTheFileCountsAsRead) {
    HostsFile f;
    LibLog log;
    hostsFileConf* conf = f.read("Begin Host\nHOST_NAME MXJ\nhostA 3\n");
    ASSERT_NE(conf, nullptr);
    EXPECT_TRUE(log.has("premature EOF")) << log.text();
    EXPECT_FALSE(log.has("Host section missing")) << log.text();
    ASSERT_NE(HostsFile::host(conf, "hostA"), nullptr);
    EXPECT_EQ(HostsFile::host(conf, "hostA")->maxJobs, 3);
}

// A bad name or a repeated host drops its whole line, while a bad value drops just that value:
// hostB loses CHKPNT and EXIT_RATE but is still configured, which makes two hosts. The first hostA
// line stands, so its MXJ is 1 and not 2. Messages show official names, hence hoste and hosta in
// lower case.
TEST(HostsReader, RefusedNamesAndValuesLeaveTheRestOfTheSection) {
    HostsFile f;
    LibLog log;
    hostsFileConf* conf = f.read(
        "Begin Host\nHOST_NAME MXJ CHKPNT EXIT_RATE r1m\n"
        "nosuchhost 1 () () ()\nhostE 1 () () ()\nhostA 1 C 2.5 0.5/0.9\nhostA 2 () () ()\n"
        "hostB 1 X 0 ()\nEnd Host\n");
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_TRUE(log.has("Invalid host/type/model name <nosuchhost>; ignoring line"));
    EXPECT_TRUE(log.has("Host <hoste> is not a server;ignoring"));
    EXPECT_TRUE(log.has("Host name <hosta> multiply specified; ignoring line"));
    EXPECT_TRUE(log.has("Invalid value <X> for key <CHKPNT>"));
    EXPECT_TRUE(log.has("Invalid value <0> for key <EXIT_RATE>; no job exit rate"));
    const hostConfEnt* a = HostsFile::host(conf, "hostA");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->maxJobs, 1);
    EXPECT_EQ(a->chkSig, -2);
    EXPECT_FLOAT_EQ(a->exitRate, 2.5f);
    // The r1m column is load index 1. The part before the slash is the scheduling threshold and
    // the part after it the stop threshold.
    EXPECT_FLOAT_EQ(a->loadSched[1], 0.5f);
    EXPECT_FLOAT_EQ(a->loadStop[1], 0.9f);
    EXPECT_EQ(conf->numHosts, 2);
}

TEST(HostsReader, AModelLineConfiguresItsServers) {
    HostsFile f;
    LibLog log;
    hostsFileConf* conf = f.read("Begin Host\nHOST_NAME MXJ\nhostC 9\nX86_64 3\nEnd Host\n");
    ASSERT_NE(conf, nullptr) << log.text();
    EXPECT_EQ(HostsFile::host(conf, "hostC")->maxJobs, 9);  // ARM, named on its own
    EXPECT_EQ(HostsFile::host(conf, "hostA")->maxJobs, 3);
    EXPECT_EQ(HostsFile::host(conf, "h3")->maxJobs, 3);
    EXPECT_EQ(HostsFile::host(conf, "hostE"), nullptr);
    // A type or model line leaves the hosts named on lines of their own
    // before it, and a host named after it takes its own line's values.
    conf = f.read(
        "Begin Host\nHOST_NAME MXJ\nhostC 9\nhostA 5\nX86_64 3\nhostB 7\nLINUX64 2\nEnd Host\n");
    ASSERT_NE(conf, nullptr) << log.text();
    // All servers are of type LINUX64, so the last line could reach each of them. hostD and h3
    // still keep 3, because the model line set them first: among type and model lines the earlier
    // one wins.
    struct Case {
        const char* host;
        int maxJobs;
    } cases[] = {{"hostC", 9}, {"hostA", 5}, {"hostB", 7}, {"hostD", 3}, {"h3", 3}};
    for (const Case& c : cases) {
        ASSERT_NE(HostsFile::host(conf, c.host), nullptr) << c.host;
        EXPECT_EQ(HostsFile::host(conf, c.host)->maxJobs, c.maxJobs) << c.host;
    }
}

// The mark wins over the host's own line: hostB asks for 4 and still gets -1, the value "!" gives.
// hostB is entry 1 because the cluster file lists it second.
TEST(HostsReader, AMarkedClusterHostTakesOneSlotPerProcessor) {
    HostsFile f;
    cConf->hosts[1].mark = 1;  // hostB
    hostsFileConf* conf = f.read("Begin Host\nHOST_NAME MXJ\nhostA 4\nhostB 4\nEnd Host\n");
    ASSERT_NE(conf, nullptr);
    const hostConfEnt* b = HostsFile::host(conf, "hostB");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->maxJobs, -1);
    EXPECT_TRUE(b->attr & HOST_ATTR_MARKED);
}

// The predicate takes no host. It just switches job VM handling on, and the jobvm resource decides
// which hosts it concerns.
int jobVmOn() {
    return 1;
}

TEST(HostsReader, JobVmHostsAreTheReadersOwn) {
    HostsFile f;
    LibLog log;
    // h3 carries the resource that makes it a job VM.
    clusterHostEntry* vm = nullptr;
    for (int i = 0; i < cConf->numHosts; ++i) {
        if (strcmp(cConf->hosts[i].hostName, "h3") == 0) {
            vm = &cConf->hosts[i];
        }
    }
    ASSERT_NE(vm, nullptr);
    // The array and its word are both allocated, because the cluster entry takes them over and
    // this test does not free them.
    char** resources = static_cast<char**>(calloc(1, sizeof(char*)));
    resources[0] = strdup("jobvm");
    vm->resList = resources;
    vm->nRes = 1;
    setJobVmPredicate(&jobVmOn);
    hostsFileConf* conf = f.read("Begin Host\nHOST_NAME MXJ\nh3 4\ndefault 2\nhostA 1\nEnd Host\n");
    // The predicate is global, so it is taken back right after the read, before a failing check
    // can leave the test.
    setJobVmPredicate(nullptr);
    ASSERT_NE(conf, nullptr);
    EXPECT_TRUE(log.has("jobvm <h3> cannot be specified. Ignoring line.")) << log.text();
    // The default passes it by; the End line adds it with a slot per processor.
    const hostConfEnt* h3 = HostsFile::host(conf, "h3");
    ASSERT_NE(h3, nullptr);
    EXPECT_EQ(h3->maxJobs, -1);
    EXPECT_EQ(HostsFile::host(conf, "h2")->maxJobs, 2);
    // Without the predicate the host is an ordinary one.
    conf = f.read("Begin Host\nHOST_NAME MXJ\nh3 4\nEnd Host\n");
    EXPECT_EQ(HostsFile::host(conf, "h3")->maxJobs, 4);
}

// Each key in the text must end with a newline of its own, or the End line would run into the last
// value.
std::string partition(const std::string& keys) {
    return "Begin HostPartition\n" + keys + "End HostPartition\n";
}

TEST(HostsReader, HostPartitions) {
    HostsFile f;
    LibLog log;
    // The two lengths straddle the limit: a name of 59 characters is taken and one of 60 is
    // refused.
    std::string name59(59, 'p');
    std::string name60(60, 'q');
    std::string hosts = "Begin Host\nHOST_NAME MXJ\nhostA 1\nhostB 1\nhostC 1\nhostD 1\nEnd Host\n";
    // Neither section has a HOSTS key, which then means "all". The second one therefore claims
    // hosts that the first already holds and is dropped.
    hostsFileConf* conf =
        f.read(hosts + partition("HPART_NAME = first\nUSER_SHARES = [default, 1]\n") +
               partition("HPART_NAME = second\nUSER_SHARES = [default, 1]\n"));
    ASSERT_NE(conf, nullptr);
    ASSERT_EQ(conf->numHparts, 1);
    EXPECT_STREQ(conf->hparts[0].members, "all");
    EXPECT_STREQ(conf->hparts[0].hostSpec, "all");
    ASSERT_EQ(conf->hparts[0].numShares, 1);
    EXPECT_STREQ(conf->hparts[0].shares[0].name, "default");
    EXPECT_TRUE(log.has("Hosts are repeatedly used; ignoring section")) << log.text();

    // The sections use different hosts, so that each refusal comes from the fault under test and
    // not from a host used twice. hostC can appear in the last two because a refused section does
    // not hold its hosts.
    conf = f.read(
        hosts +
        partition("HPART_NAME = " + name59 + "\nHOSTS = hostA\nUSER_SHARES = [default, 1]\n") +
        partition("HPART_NAME = " + name60 + "\nHOSTS = hostB\nUSER_SHARES = [default, 1]\n") +
        partition("HPART_NAME = brackets\nHOSTS = hostC\nUSER_SHARES = default, 1]\n") +
        partition("HPART_NAME = noshares\nHOSTS = hostC\n"));
    ASSERT_NE(conf, nullptr) << log.text();
    EXPECT_EQ(vyqerrno, 98);
    ASSERT_EQ(conf->numHparts, 1) << log.text();
    EXPECT_STREQ(conf->hparts[0].name, name59.c_str());
    EXPECT_TRUE(log.has("Host partition name <" + name60 + "> too long; ignoring section"));
    EXPECT_TRUE(
        log.has("USER_SHARES syntax not valid. <default, 1]> in USER_SHARES has missing "
                "or mismatched square brackets; ignoring section"));
    EXPECT_TRUE(log.has("No valid host and/or user are defined; ignoring section"));
    conf = f.read(hosts + partition("HPART_NAME = exclude\nHOSTS = all ~hostA\n"
                                    "USER_SHARES = [default, 2]\n"));
    ASSERT_NE(conf, nullptr);
    ASSERT_EQ(conf->numHparts, 1) << log.text();
    // "all ~hostA" is resolved into the other hosts before the words are
    // checked, so "all" no longer stands for every host.
    EXPECT_TRUE(log.has("resolveBatchNegHosts in do_hPartition: 'exclude':the string is replaced"))
        << log.text();
    // hostSpec keeps the words as written in the file, while members holds the hosts they were
    // resolved into.
    EXPECT_STREQ(conf->hparts[0].hostSpec, "all ~hostA");
    std::string members = conf->hparts[0].members;
    std::transform(members.begin(), members.end(), members.begin(), ::tolower);
    EXPECT_EQ(members.find("hosta"), std::string::npos) << members;
    EXPECT_NE(members.find("hostb"), std::string::npos) << members;
}

// Each section breaks one naming rule. "all" is reserved, hostA is a host and hg1 a group, which
// accounts for the count of two conflicts, and p[1] contains a bracket. The last two sections give
// no name at all and column heads in place of KEY = value lines. They all may ask for hostA, since
// no refused section ever takes it.
TEST(HostsReader, NamesThatAPartitionMayNotTake) {
    HostsFile f;
    LibLog log;
    std::string body =
        "Begin Host\nHOST_NAME MXJ\nhostA 1\nEnd Host\n"
        "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg1 (hostA)\nEnd HostGroup\n";
    for (const char* name : {"all", "hostA", "hg1", "p[1]"}) {
        body += partition(std::string("HPART_NAME = ") + name +
                          "\nHOSTS = hostA\nUSER_SHARES = [default, 1]\n");
    }
    body += partition("HOSTS = hostA\nUSER_SHARES = [default, 1]\n");
    body += "Begin HostPartition\nHPART_NAME HOSTS\nEnd HostPartition\n";
    hostsFileConf* conf = f.read(body);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(conf->numHparts, 0);
    EXPECT_TRUE(log.has("Host partition name <all> conflicts whith reserved word"));
    EXPECT_EQ(log.count("conflicts with host name or other group name"), 2) << log.text();
    EXPECT_TRUE(log.has("Invalid character <[> is used in partation name <p[1]>"));
    EXPECT_TRUE(log.has("Host partition name is not given; ignoring section"));
    EXPECT_TRUE(log.has("Vertical format not supported; use horizontal format; section ignored"));
}

// Without a sanitizer this gives 0 at both measurements, and the memory check below then compares
// 0 with 4096 and passes.
size_t allocatedBytes() {
    return __sanitizer_get_current_allocated_bytes != nullptr
               ? __sanitizer_get_current_allocated_bytes()
               : 0;
}

TEST(HostsReader, EveryReadReplacesTheLastWithoutLeakingOrKeepingIt) {
    HostsFile f;
    LibLog log;
    // The body touches each kind of text a host record can own: names, windows and affinities,
    // some from the default line and some from a host's own, with a range and the groups and
    // partition added.
    std::string body = std::string("Begin Host\nHOST_NAME MXJ RUN_WINDOW AFFINITY\n") +
                       "default 2 () Y\nhostA 1 (8:00-18:00) ()\nh[1-2] 3 () ()\nEnd Host\n" +
                       kGroupsAndPartition;
    setRegexCompileHook(&keepText, nullptr);
    size_t settled = 0;
    for (int i = 0; i < 100; ++i) {
        hostsFileConf* conf = f.read(body);
        ASSERT_NE(conf, nullptr);
        // Every text of the result is alive (the sanitizer stops at a freed one).
        size_t total = 0;
        for (int h = 0; h < conf->numHosts; ++h) {
            total += strlen(conf->hosts[h].host);
            total += conf->hosts[h].windows != nullptr ? strlen(conf->hosts[h].windows) : 0;
            total += conf->hosts[h].affinity != nullptr ? strlen(conf->hosts[h].affinity) : 0;
        }
        for (int g = 0; g < conf->numHgroups; ++g) {
            total += strlen(conf->hgroups[g].group) + strlen(conf->hgroups[g].memberList);
        }
        for (int p = 0; p < conf->numHparts; ++p) {
            total += strlen(conf->hparts[p].members) + strlen(conf->hparts[p].hostSpec);
        }
        EXPECT_GT(total, 0u);
        // The default line brings in all seven servers. hostA, h1 and h2 also have lines of their
        // own but are not counted twice.
        EXPECT_EQ(conf->numHosts, 7);
        // The first ten reads let tables that grow on demand reach their size. After that, losing
        // 46 bytes a read would come to 4140 over ninety reads and exceed the 4096 allowed below.
        if (i == 9) {
            settled = allocatedBytes();
        }
    }
    setRegexCompileHook(nullptr, nullptr);
    // Ninety more reads hold no more memory than the tenth did.
    EXPECT_LT(allocatedBytes(), settled + 4096);
}

// What a read gave of one host, kept past the next read.
struct HostValues {
    std::string host, windows, affinity;
    // The flags tell a null text from an empty one, which the strings alone cannot do.
    bool hasWindows = false, hasAffinity = false;
    int maxJobs = 0, userJobLimit = 0, mig = 0, chkSig = 0, attr = 0, nIdx = 0;
    float cpuFactor = 0, exitRate = 0;
    std::vector<float> loadSched, loadStop;
    // A field added to this struct must go into both lists here, in the same place, and into
    // hostValues(), or a difference in it goes unnoticed.
    bool operator==(const HostValues& o) const {
        return std::tie(host, windows, affinity, hasWindows, hasAffinity, maxJobs, userJobLimit,
                        mig, chkSig, attr, nIdx, cpuFactor, exitRate, loadSched, loadStop) ==
               std::tie(o.host, o.windows, o.affinity, o.hasWindows, o.hasAffinity, o.maxJobs,
                        o.userJobLimit, o.mig, o.chkSig, o.attr, o.nIdx, o.cpuFactor, o.exitRate,
                        o.loadSched, o.loadStop);
    }
};

std::vector<HostValues> hostValues(const hostsFileConf* conf) {
    std::vector<HostValues> all;
    for (int i = 0; conf != nullptr && i < conf->numHosts; ++i) {
        const hostConfEnt& h = conf->hosts[i];
        HostValues v;
        v.host = h.host != nullptr ? h.host : "";
        v.hasWindows = h.windows != nullptr;
        v.windows = v.hasWindows ? h.windows : "";
        v.hasAffinity = h.affinity != nullptr;
        v.affinity = v.hasAffinity ? h.affinity : "";
        v.maxJobs = h.maxJobs;
        v.userJobLimit = h.userJobLimit;
        v.mig = h.mig;
        v.chkSig = h.chkSig;
        v.attr = h.attr;
        v.nIdx = h.nIdx;
        v.cpuFactor = h.cpuFactor;
        v.exitRate = h.exitRate;
        // Both threshold arrays hold nIdx values. A missing array gives an empty vector, which
        // differs from an array filled with unset values.
        if (h.loadSched != nullptr) {
            v.loadSched.assign(h.loadSched, h.loadSched + h.nIdx);
        }
        if (h.loadStop != nullptr) {
            v.loadStop.assign(h.loadStop, h.loadStop + h.nIdx);
        }
        all.push_back(v);
    }
    return all;
}

// Whatever the last file gave a host (a longer window, an affinity, a
// threshold, another name in its place), a new read gives exactly what a
// first read of the same file gives, with more hosts or fewer than before.
TEST(HostsReader, AReadAfterAnotherGivesWhatAFirstReadGives) {
    HostsFile f;
    LibLog log;
    const std::string head = "Begin Host\nHOST_NAME MXJ JL/U RUN_WINDOW AFFINITY EXIT_RATE r1m\n";
    // Each file is read after each of the others and after itself, 25 pairs in all. The files give
    // 7, 2, 7, 1 and 7 hosts, so the table both shrinks and grows between reads. Fields set in one
    // file are left as () in another, which would show a value carried over from an old record.
    const std::vector<std::string> bodies = {
        head + "default 2 () (8:00-18:00 20:00-23:00) Y 4.5 0.7/1.5\n" +
            "hostA 1 3 () () () ()\nh[1-3] 3 () (1:00-2:00) () () 2.0/3.0\nEnd Host\n",
        head + "hostB 5 () () Y () ()\nh2 ! 1 (0:00-1:00) () 2.5 ()\nEnd Host\n",
        head + "default ! 4 () () () ()\nhostC 6 () (5:00-6:00 7:00-8:00) Y () 1.0/2.0\n" +
            "End Host\n",
        "Begin Host\nHOST_NAME MXJ\nhostD 1\nEnd Host\n",
        head + "default 2 () (8:00-18:00) Y 4.5 0.7/1.5\nEnd Host\n",
    };
    for (size_t before = 0; before < bodies.size(); ++before) {
        for (size_t after = 0; after < bodies.size(); ++after) {
            // The reference: the second file read with no records to fill.
            freeHostsConf(hostsConf, 0);
            freeHostTables(1);
            // The values are copied out at once, as the two reads that follow replace the records
            // they come from.
            std::vector<HostValues> first = hostValues(f.read(bodies[after]));
            ASSERT_FALSE(first.empty()) << after << log.text();
            ASSERT_NE(f.read(bodies[before]), nullptr);
            std::vector<HostValues> again = hostValues(f.read(bodies[after]));
            ASSERT_EQ(again.size(), first.size()) << before << " then " << after;
            for (size_t i = 0; i < first.size(); ++i) {
                EXPECT_TRUE(again[i] == first[i])
                    << before << " then " << after << ": host " << first[i].host << " came as "
                    << again[i].host << " window <" << again[i].windows << "> affinity <"
                    << again[i].affinity << "> MXJ " << again[i].maxJobs;
            }
            // The hosts of the table are the result's, found by their names.
            for (const HostValues& v : again) {
                const hostConfEnt* entry = findHostEntry(v.host.c_str());
                ASSERT_NE(entry, nullptr) << v.host;
                EXPECT_STREQ(entry->host, v.host.c_str());
            }
        }
    }
}

TEST(HostsReader, TheHostsPatternIsHandedOutUntilTheNextRead) {
    HostsFile f;
    LibLog log;
    setRegexCompileHook(&keepText, nullptr);
    ASSERT_NE(f.read("Begin Host\nHOST_NAME MXJ\nh[1-3] 5\nEnd Host\n"), nullptr) << log.text();
    setRegexCompileHook(nullptr, nullptr);
    ASSERT_NE(vyq_getReHostsPattern(), nullptr);
    EXPECT_EQ(vyq_getReHostsPattern(), re_hosts_pattern);
    // This read has no range and no compile hook is set any more, but it still has to drop the
    // expression of the read before.
    ASSERT_NE(f.read("Begin Host\nHOST_NAME MXJ\nhostA 5\nEnd Host\n"), nullptr);
    EXPECT_EQ(vyq_getReHostsPattern(), nullptr);
}

}  // namespace

namespace {

// Group names keep the case of the file, so they are compared exactly, unlike the host names in
// HostsFile::host().
const groupConfEnt* groupOf(const hostsFileConf* conf, const char* name) {
    for (int i = 0; i < conf->numHgroups; ++i) {
        if (strcmp(conf->hgroups[i].group, name) == 0) {
            return &conf->hgroups[i];
        }
    }
    return nullptr;
}

TEST(HostsReader, ComputeUnitSectionsGiveTheUnitsAndTheirMembers) {
    HostsFile f;
    LibLog log;
    RegexTextHooks hooks;
    // The unit types and the member table are global, so they are reset before and after the test.
    resetCU_config();
    // The order of the words sets the levels: enclosure becomes level 1 and rack level 2, the
    // numbers expected in cuType below.
    ASSERT_EQ(parseCU_types("enclosure rack", nullptr), 0);
    hostsFileConf* conf =
        f.read(readFile(std::string(WK_SOURCE_DIR) + "/tests/fixtures/batchlib/conf/vyq.hosts.cu"));
    ASSERT_NE(conf, nullptr) << log.text();
    struct Unit {
        const char* name;
        int level;
        const char* members;
    };
    // Member texts keep the reader's word order; the names are official.
    const Unit units[] = {
        {"en1", 1, "hgAB"}, {"en2", 1, "hostC hostD"}, {"en3", 1, "h1 h2"},
        {"en4", 1, "h3"},   {"rk1", 2, "en1 en2"},     {"rk4", 2, "en3 en4"},
    };
    for (const Unit& u : units) {
        const groupConfEnt* g = groupOf(conf, u.name);
        ASSERT_NE(g, nullptr) << u.name << "\n" << log.text();
        EXPECT_TRUE(g->flags & GROUP_FLAG_COMPUTE_UNIT) << u.name;
        EXPECT_EQ(g->cuType, u.level) << u.name;
        std::vector<std::string> got = confWords(g->memberList);
        std::vector<std::string> want = confWords(u.members);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << u.name << ": " << g->memberList;
        EXPECT_TRUE(isCU_name(u.name)) << u.name;
    }
    EXPECT_NE(groupOf(conf, "hgAB"), nullptr);
    EXPECT_FALSE(groupOf(conf, "hgAB")->flags & GROUP_FLAG_COMPUTE_UNIT);
    // A pattern that meets a unit another rack holds drops its line; a host
    // offered to a rack drops the host, and the rack with nothing left.
    EXPECT_EQ(groupOf(conf, "rk2"), nullptr);
    EXPECT_EQ(groupOf(conf, "rk3"), nullptr);
    EXPECT_TRUE(log.has("multiply specified. Ignoring line.")) << log.text();
    EXPECT_TRUE(
        log.has("The compute unit cannot contain host or host group <hostA> as a member. "
                "This compute unit can only contain <enclosure> type."))
        << log.text();
    EXPECT_TRUE(log.has("<hostA> appears in more than one compute unit of type <enclosure>"))
        << log.text();
    EXPECT_EQ(vyqerrno, 98);
    // Every host and enclosure belongs to the unit that took it first.
    const std::pair<const char*, const char*> holders[] = {
        {"hostA", "en1"}, {"hostB", "en1"}, {"hostC", "en2"}, {"h1", "en3"},
        {"h3", "en4"},    {"en1", "rk1"},   {"en4", "rk4"},
    };
    for (const auto& [member, unit] : holders) {
        // Hosts are entered in the member table under their official names. A name that has none,
        // as may be the case for a unit such as en1, is looked up as it stands. The official name
        // is an allocated copy, released once the lookup is done.
        char* official = generateHostOfficialName(member);
        hEnt* held = h_getEnt_(getCU_memberTable(), official != nullptr ? official : member);
        free(official);
        ASSERT_NE(held, nullptr) << member;
        EXPECT_STREQ(static_cast<char*>(held->hData), unit) << member;
    }
    resetCU_config();
}

}  // namespace

namespace {

// Lookups ignore case, and a domain matters only when both names have one: ALPHA finds
// alpha.example and beta.example finds Beta, while alpha.other does not find alpha.example.
TEST(HostLookups, TheIndexesFollowTheirTables) {
    HostsFile f;
    for (const char* name : {"alpha.example", "Beta", "gamma"}) {
        addHostEntry(name);
    }
    EXPECT_STREQ(findHostEntry("ALPHA")->host, "alpha.example");
    EXPECT_STREQ(findHostEntry("beta.example")->host, "Beta");
    EXPECT_EQ(findHostEntry("alph"), nullptr);
    EXPECT_EQ(findHostEntry("alpha.other"), nullptr);
    // A table emptied and filled again, to the same count, is indexed anew.
    freeHostTables(1);
    // There are three names again, so an index that compared nothing but the count would still
    // answer for alpha.
    for (const char* name : {"delta", "epsilon", "zeta"}) {
        addHostEntry(name);
    }
    EXPECT_EQ(findHostEntry("alpha"), nullptr);
    EXPECT_STREQ(findHostEntry("Epsilon")->host, "epsilon");
    // Entries addHost appends are found at once.
    hostConfEnt host;
    initHostConf(&host);
    host.host = strdup("eta");
    // addHost makes its own copy: the local record is freed right after the call and the entry is
    // still found.
    ASSERT_EQ(addHost(&host, nullptr, 0), 1);
    freeHostConf(&host);
    EXPECT_NE(findHostEntry("ETA"), nullptr);
    EXPECT_EQ(numofhosts, 4);

    // Many entries, the index grown on the way: each is found by any case
    // and domain, a name given twice finds its first entry, and a name
    // that only shares a prefix finds none.
    freeHostTables(1);
    for (int i = 0; i < 3000; ++i) {
        addHostEntry(("Node" + std::to_string(i) + ".site").c_str());
    }
    addHostEntry("node7");
    for (int i = 0; i < 3000; ++i) {
        std::string name = "NODE" + std::to_string(i);
        hostConfEnt* found = findHostEntry(name.c_str());
        ASSERT_NE(found, nullptr) << name;
        // Comparing pointers and not names shows which entry was found. For NODE7 it must be entry
        // 7 and not the node7 appended after the loop.
        ASSERT_EQ(found, hostEntries[i]) << name;
    }
    // "Node7.site" is of another domain; the bare "node7" after it matches.
    EXPECT_EQ(findHostEntry("node7.other"), hostEntries[3000]);
    EXPECT_EQ(findHostEntry("node30000"), nullptr);
    EXPECT_EQ(findHostEntry("node"), nullptr);

    ASSERT_NE(cConf, nullptr);
    // Cluster hosts are found by the same rules, in any case and with a domain added. An unknown
    // name and a null cluster both give null.
    EXPECT_STREQ(findClusterHostEntry(cConf, "h2")->hostName, "h2");
    EXPECT_STRCASEEQ(findClusterHostEntry(cConf, "HOSTC.example")->hostName, "hostC");
    EXPECT_EQ(findClusterHostEntry(cConf, "h4"), nullptr);
    EXPECT_EQ(findClusterHostEntry(nullptr, "h2"), nullptr);
}

}  // namespace

namespace {

TEST(HostsReader, ANameSetHoldsEachNameOnceAsWritten) {
    // The set is made with 4 but has to take 5000 names. In the second round add() must answer
    // false for each of them, so a name lost while the set grew would show up as new.
    NameSet names(4);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5000; ++i) {
            std::string name = "n" + std::to_string(i);
            EXPECT_EQ(names.add(name.c_str()), round == 0) << name;
        }
    }
    for (int i = 0; i < 5000; ++i) {
        EXPECT_TRUE(names.has(("n" + std::to_string(i)).c_str()));
    }
    // Names compare as written: no case folding, no domain cut.
    EXPECT_FALSE(names.has("N1"));
    EXPECT_FALSE(names.has("n1.site"));
    // The empty text is a name like any other, absent until it is added. A null is refused by
    // add() and is not found by has().
    EXPECT_FALSE(names.has(""));
    EXPECT_TRUE(names.add(""));
    EXPECT_TRUE(names.has(""));
    EXPECT_FALSE(names.has(nullptr));
    EXPECT_FALSE(names.add(nullptr));
}

}  // namespace

namespace {

TEST(HostsReader, SectionsAreTimedWhenAsked) {
    HostsFile f;
    LibLog log;
    // The level is global. It is on for both reads and goes back to 0 before the first ASSERT, so
    // that a failure does not leave later tests timing their sections.
    timinglevel = 2;
    confHandle* users = vy_getconf(
        f.dir
            .write("vyq.users", "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\ng (u1)\nEnd UserGroup\n")
            .c_str());
    EXPECT_NE(vyq_readuser(users, 0, cConf), nullptr);
    hostsFileConf* conf =
        f.read(std::string("Begin Host\nHOST_NAME MXJ\nhostA 1\nEnd Host\n") + kGroupsAndPartition);
    timinglevel = 0;
    ASSERT_NE(conf, nullptr);
    // The labels stop before the measured time, which differs from run to run. Both readers time a
    // do_Groups, and the prefix tells them apart.
    for (const char* label :
         {"L1 vyq_readuser_ex/do_Groups rtime ", "L1 vyq_readhost/do_Hosts rtime ",
          "L1 vyq_readhost/do_Groups rtime "}) {
        EXPECT_TRUE(log.has(label)) << label << "\n" << log.text();
    }
    // The destructor of HostsFile covers the hosts result and its handle, so the users result and
    // its handle are released here.
    freeUsersConf(usersConf, 0);
    freeConfHandle_(users);
}

}  // namespace

TEST(HostsReader, AJobVmIsNoHostGroupMember) {
    HostsFile f;
    LibLog log;
    clusterHostEntry* vm = nullptr;
    for (int i = 0; i < cConf->numHosts; ++i) {
        if (strcmp(cConf->hosts[i].hostName, "h3") == 0) {
            vm = &cConf->hosts[i];
        }
    }
    ASSERT_NE(vm, nullptr);
    char** resources = static_cast<char**>(calloc(1, sizeof(char*)));
    resources[0] = strdup("jobvm");
    vm->resList = resources;
    vm->nRes = 1;
    // The same text is read twice, with the predicate and without it, so the missing h3 can be put
    // down to the predicate alone. Only h3 drops out of the group; h2 on the same line stays.
    const std::string file =
        "Begin Host\nHOST_NAME MXJ\ndefault 2\nEnd Host\n"
        "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg (h2 h3)\nEnd HostGroup\n";
    setJobVmPredicate(&jobVmOn);
    hostsFileConf* conf = f.read(file);
    setJobVmPredicate(nullptr);
    ASSERT_NE(conf, nullptr);
    ASSERT_EQ(conf->numHgroups, 1);
    EXPECT_STREQ(conf->hgroups[0].memberList, "h2") << log.text();
    EXPECT_TRUE(log.has("check_if_member_is_a_jobvm: File ")) << log.text();
    EXPECT_TRUE(log.has("jobvm <h3> cannot be specified. Ignoring line.")) << log.text();
    // Without the predicate h3 is an ordinary static server and a member.
    conf = f.read(file);
    ASSERT_EQ(conf->numHgroups, 1);
    EXPECT_STREQ(conf->hgroups[0].memberList, "h2 h3");
}

TEST(HostsReader, ANewReadKnowsOnlyTheClustersAndHostsOfItsOwnPass) {
    HostsFile f;
    LibLog log;
    // This turns on the name index that hostNameIndex points to, and nameIndexOff() at the end
    // goes with it.
    nameIndexOn(0);
    // The fixture gave the clusters as the users reader does for a pass.
    const std::string groups =
        "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg (hostA h9@clB)\nEnd HostGroup\n";
    hostsFileConf* conf =
        f.read("Begin Host\nHOST_NAME MXJ\nhostA 1\nhostB 1\nEnd Host\n" + groups);
    ASSERT_NE(conf, nullptr);
    ASSERT_EQ(conf->numHgroups, 1);
    // h9 is no host of this cluster. It stays because clB is among the clusters known to this
    // pass.
    EXPECT_STREQ(conf->hgroups[0].memberList, "hostA h9@clB");
    EXPECT_EQ(isRemoteClusterName("u@clB"), 1);
    // A look-up through the host table teaches the readers' name index.
    char* hosts = nullptr;
    // The exclusion makes the call resolve its words to hosts, and that is what enters hostB in
    // the index. The call is made for this effect as much as for its result.
    resolveBatchNegHosts("hostA hostB ~hostA", &hosts, 0, nullptr);
    EXPECT_STREQ(hosts, "hostB");
    free(hosts);
    ASSERT_NE(hostNameIndex, nullptr);
    EXPECT_NE(h_getEnt_(hostNameIndex, "hostB"), nullptr);

    // Read again with no users read before it: the last pass's clusters are
    // gone, and so is hostB with its line.
    conf = f.read("Begin Host\nHOST_NAME MXJ\nhostA 1\nEnd Host\n" + groups);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(isRemoteClusterName("u@clB"), 0);
    ASSERT_EQ(conf->numHgroups, 1);
    // With clB unknown, h9@clB can no longer be accepted and drops out of the group, while hostA
    // stays.
    EXPECT_STREQ(conf->hgroups[0].memberList, "hostA");
    EXPECT_EQ(findHostEntry("hostB"), nullptr);
    ASSERT_NE(hostNameIndex, nullptr);
    EXPECT_EQ(h_getEnt_(hostNameIndex, "hostB"), nullptr);

    // A users read gives this pass's clusters: those it was given now.
    confHandle* users = vy_getconf(
        f.dir
            .write("vyq.users", "Begin UserGroup\nGROUP_NAME GROUP_MEMBER\ng (u1)\nEnd UserGroup\n")
            .c_str());
    char* clusters[] = {const_cast<char*>("clA"), const_cast<char*>("clC")};
    remoteClusterList remote{const_cast<char*>("clA"), 2, clusters};
    // The users read has to come before the hosts read, as it supplies the cluster names that the
    // group members are checked against. It is given clA and clC, so clB stays unknown.
    EXPECT_NE(vyq_readuser_ex(users, 0, cConf, &remote), nullptr);
    conf = f.read("Begin Host\nHOST_NAME MXJ\nhostA 1\nEnd Host\n" + groups);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(isRemoteClusterName("u@clB"), 0);
    EXPECT_EQ(isRemoteClusterName("u@clC"), 1);
    freeUsersConf(usersConf, 0);
    freeConfHandle_(users);
    nameIndexOff();
}

// A compile hook whose values only its own release may free (they come from
// new): free() of one is a mismatch the sanitizer reports.
int liveCompiled = 0;
void* compileCounted(const char* text) {
    ++liveCompiled;
    return new std::string(text);
}
void releaseCounted(void* compiled) {
    --liveCompiled;
    delete static_cast<std::string*>(compiled);
}

TEST(HostsReader, HostPatternsGoBackToTheHookThatCompiledThem) {
    HostsFile f;
    LibLog log;
    setRegexCompileHook(&compileCounted, &releaseCounted);
    const std::string hosts = "Begin Host\nHOST_NAME MXJ\ndefault 1\nEnd Host\n";
    // A plain pattern, one with an exclusion, and one the conversion must
    // rewrite before the hook takes it.
    hostsFileConf* conf =
        f.read(hosts +
               "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg1 (h[1-3])\nhg2 (h* ~h[2-3])\n"
               "hg3 (h[1,3])\nEnd HostGroup\n");
    ASSERT_NE(conf, nullptr);
    // Shows that the hook was used at all; without this a final count of 0 would prove nothing.
    EXPECT_GT(liveCompiled, 0);
    // A second read and the end of the tables release them all.
    conf =
        f.read(hosts + "Begin HostGroup\nGROUP_NAME GROUP_MEMBER\nhg1 (h[1-2])\nEnd HostGroup\n");
    ASSERT_NE(conf, nullptr);
    freeHostsConf(hostsConf, 0);
    freeHostTables(1);
    EXPECT_EQ(liveCompiled, 0);
    // The release hook has to stay in place until the result and the tables are freed, so it is
    // unset last.
    setRegexCompileHook(nullptr, nullptr);
}

// The vnode resource in the cluster file is what sets the mark, and the reader acts on the mark.
// The tests above set that field by hand; here it comes all the way from the file.
TEST(HostsReader, AVirtualNodeOfTheClusterFileIsMarked) {
    HostsFile f;
    LibLog log;
    std::string path = f.dir.write("vyr.cluster.vnode",
                                   "Begin Host\nHOSTNAME MODEL TYPE server RESOURCES\n"
                                   "hostA X86_64 LINUX64 1 ()\nvn1 X86_64 LINUX64 1 (vnode)\n"
                                   "End Host\n");
    ASSERT_NE(vy_readcluster(path.c_str(), f.shared->lsinfo, 0), nullptr) << log.text();
    // The new cluster file replaces the fixture's cluster, so hostA and vn1 are the only hosts
    // left and entry 1 is vn1.
    ASSERT_EQ(cConf->numHosts, 2);
    EXPECT_EQ(cConf->hosts[0].mark, 0);
    EXPECT_EQ(cConf->hosts[1].mark, 1);
    hostsFileConf* conf = f.read("Begin Host\nHOST_NAME MXJ\nhostA 3\nEnd Host\n");
    ASSERT_NE(conf, nullptr);
    // The mark makes the first line configure every server once, not
    // explicitly: the virtual node gets its slot per processor.
    const hostConfEnt* vn = HostsFile::host(conf, "vn1");
    ASSERT_NE(vn, nullptr) << log.text();
    EXPECT_EQ(vn->maxJobs, -1);
    EXPECT_TRUE(vn->attr & HOST_ATTR_MARKED);
    // hostA has no mark, so its own line still applies and gives it 3.
    EXPECT_EQ(HostsFile::host(conf, "hostA")->maxJobs, 3);
}
