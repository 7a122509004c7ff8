/*
 * Checks host name look-ups against a scripted resolver and temporary configuration directories.
 * Where an answer came from is judged by counting resolver calls: an unchanged count means the
 * table or a file answered. The service keeps its state for the whole process, so each test that
 * looks names up creates its ResolverHook, fills in a ServiceOn and calls apply before the first
 * look-up. Address chains are handed to the caller, who frees them with freeAddrChain_. The
 * resolver process test also follows the child that does time-limited look-ups, from its creation
 * to its being killed.
 */
#include "batchlib/comm/nameService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/hostFiles.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/sockAddr.h"
#include "batchlib/support/ResolverHook.h"
#include "support/TempDir.h"

namespace {

// Shared by the whole run and not emptied between tests, so a search is meaningful only for text
// that no earlier test logs.
std::vector<std::string> g_log;

// Formats as printf does and cuts a line at 4095 characters. The leading int is ignored.
void capture(int, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_log.push_back(text);
}

bool logged(const std::string& part) {
    for (const std::string& line : g_log) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The name service set up on a configuration directory of the test's own.
struct ServiceOn {
    // confDir points into the member dir, not into the argument, so a temporary string may be
    // passed. For the same reason a copied ServiceOn would still point into the one it was copied
    // from.
    explicit ServiceOn(const std::string& confDir) : dir(confDir) {
        setup.confDir = dir.c_str();
        setup.logFunc = capture;
        setup.logClass = LC_TRACE;
    }
    // Kept apart from the constructor so that a test can fill in further fields of setup, such as
    // stripDomains or dnsCache, before they are applied.
    int apply() { return initNameService_(&setup); }
    std::string dir;
    NameServiceSetup setup{};
};

// The placeholder for a null chain or a missing name lets a failed look-up show as a mismatch
// instead of a crash.
std::string canonicalOf(const addrinfo* chain) {
    return chain != nullptr && chain->ai_canonname != nullptr ? chain->ai_canonname : "<none>";
}

// Gives the first address of the chain; later ones are reached by passing ai_next. The null test
// comes first because ai_addr is read from the chain.
std::string addressOf(const addrinfo* chain) {
    char text[64];
    return chain != nullptr && addrToStr_(chain->ai_addr, text, sizeof text, 0) != nullptr
               ? text
               : "<none>";
}

// The descriptors of this process that are pipes.
std::vector<int> pipeDescriptors() {
    std::vector<int> fds;
    // Descriptors 0 to 2 are the standard streams and are left out. Numbers that are not open make
    // readlink fail and are skipped.
    for (int fd = 3; fd < 1024; ++fd) {
        char link[64];
        char target[128] = {};
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        // readlink does not terminate its result, so one byte of the zeroed array is held back for
        // the terminator.
        if (readlink(link, target, sizeof target - 1) > 0 && strncmp(target, "pipe:", 5) == 0) {
            fds.push_back(fd);
        }
    }
    return fds;
}

sockaddr_in ipv4(const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

}  // namespace

TEST(NameService, HostsFileEntriesAndLookups) {
    ResolverHook dns;
    TempDir conf;
    // The bracket stands for node1, node2 and node3, which with gw makes four names on one
    // address. Text after a # is dropped, on a line of its own or behind an entry.
    conf.write("hosts", "# the cluster\n10.0.0.5 node[1-3] gw  # all four\n");
    ServiceOn setup(conf.path());
    ASSERT_EQ(setup.apply(), 0);

    struct Case {
        const char* name;
        const char* canonical;
        const char* address;
    };
    // Each name from the bracket is its own canonical name in the table, while the plain alias gw
    // reports node3, the last name the bracket gives.
    const std::vector<Case> cases = {{"node1", "node1", "10.0.0.5"},
                                     {"node3", "node3", "10.0.0.5"},
                                     {"gw", "node3", "10.0.0.5"}};
    for (const Case& c : cases) {
        addrinfo* chain = ns_getAddrinfoByName_(c.name);
        EXPECT_EQ(canonicalOf(chain), c.canonical) << c.name;
        EXPECT_EQ(addressOf(chain), c.address) << c.name;
        freeAddrChain_(chain);
    }
    EXPECT_EQ(dns.calls(), 0);  // the file answered everything

    // Read from the file directly: the line's first name is canonical.
    addrinfo* direct = getAiFromVYRHostFileByName("node2");
    EXPECT_EQ(canonicalOf(direct), "node1");
    EXPECT_EQ(addressOf(direct), "10.0.0.5");
    EXPECT_EQ(direct->ai_next, nullptr);
    freeAddrChain_(direct);

    // A second line gives node2 a second address, in file order; the same
    // line loaded again adds nothing.
    std::string more = conf.write("more", "10.0.0.6 node2\n10.0.0.6 node2\n");
    ASSERT_EQ(makeNameCacheFromFile(more.c_str(), NS_SRC_HOSTS_FILE), 0);
    addrinfo* node2 = ns_getAddrinfoByName_("node2");
    ASSERT_NE(node2, nullptr);
    ASSERT_NE(node2->ai_next, nullptr);
    EXPECT_EQ(addressOf(node2->ai_next), "10.0.0.6");
    // The file holds the line twice, so a third element here would mean that the repeated address
    // had been added again.
    EXPECT_EQ(node2->ai_next->ai_next, nullptr);
    freeAddrChain_(node2);
    char name[1025];
    // The reverse look-up in the file follows the same rule as the direct one: the first name on
    // the line, node1, stands for the address.
    sockaddr_in lineAddress = ipv4("10.0.0.5");
    ASSERT_EQ(getNiFromVYRHostFileBySockaddr(reinterpret_cast<sockaddr*>(&lineAddress), name,
                                             sizeof name),
              0);
    EXPECT_STREQ(name, "node1");
}

TEST(NameService, ResolverAnswersAreKeptAndRefreshed) {
    ResolverHook dns;
    dns.add("far", "192.0.2.10", "far.example.com");
    TempDir conf;
    ServiceOn setup(conf.path());
    ASSERT_EQ(setup.apply(), 0);

    addrinfo* first = ns_getAddrinfoByName_("far");
    EXPECT_EQ(addressOf(first), "192.0.2.10");
    EXPECT_EQ(canonicalOf(first), "far.example.com");
    freeAddrChain_(first);
    // The count is taken after the first look-up instead of being compared with a fixed number, so
    // the test does not depend on how many resolver calls one look-up makes.
    int calls = dns.calls();
    addrinfo* again = ns_getAddrinfoByName_("far");
    EXPECT_EQ(addressOf(again), "192.0.2.10");
    freeAddrChain_(again);
    EXPECT_EQ(dns.calls(), calls);  // answered from the table
    addrinfo* refreshed = ns_refreshEntryByName_("far");
    EXPECT_EQ(addressOf(refreshed), "192.0.2.10");
    freeAddrChain_(refreshed);
    EXPECT_GT(dns.calls(), calls);

    // A failure is answered negatively, with the resolver's code.
    EXPECT_EQ(ns_getAddrinfoByName_("nowhere"), nullptr);
    EXPECT_EQ(ns_getErrno_(), EAI_NONAME);
    calls = dns.calls();
    // The second miss is answered from the stored failure. The error code has to be set again for
    // it, although the resolver is not asked.
    EXPECT_EQ(ns_getAddrinfoByName_("nowhere"), nullptr);
    EXPECT_EQ(ns_getErrno_(), EAI_NONAME);
    EXPECT_EQ(dns.calls(), calls);

    char official[1025];
    EXPECT_STREQ(ns_getHostNameByName_("far", official, sizeof official), "far.example.com");
    EXPECT_EQ(ns_isKnownHost_("far"), 1);
    // The full name shares the short name's key and is prefix-equal to it.
    EXPECT_EQ(isSameHost_("far", "far.example.com"), 1);
    EXPECT_EQ(isSameHost_("far", "nowhere"), 0);
    // Nothing has registered node7, so getting it back shows that names now pass through
    // unresolved. This comes last because it changes how later look-ups answer.
    ns_useNamesAsGiven_();
    EXPECT_STREQ(ns_getHostNameByName_("node7", official, sizeof official), "node7");
}

TEST(NameService, StripDomainsOnlyAtADot) {
    ResolverHook dns;
    dns.add("hosta", "192.0.2.1", "hosta");
    dns.add("random", "192.0.2.2", "random");
    TempDir conf;
    ServiceOn setup(conf.path());
    setup.setup.stripDomains = "dom";
    ASSERT_EQ(setup.apply(), 0);
    char* unified = unifyOfficialName("HostA.Dom");
    EXPECT_STREQ(unified, "hosta");
    free(unified);
    // "random" ends in "dom" too, but without a dot in front. A plain suffix match would cut it to
    // "ran", whereas "HostA.Dom" is lowered and loses ".dom".
    unified = unifyOfficialName("random");
    EXPECT_STREQ(unified, "random");
    free(unified);
    // The resolver knows only "hosta", so an answer means that the stripped, lowered name was the
    // one asked for.
    addrinfo* chain = ns_getAddrinfoByName_("HostA.Dom");
    EXPECT_EQ(addressOf(chain), "192.0.2.1");
    freeAddrChain_(chain);
    int calls = dns.calls();
    chain = ns_getAddrinfoByName_("hosta");  // the same key: from the table
    EXPECT_EQ(addressOf(chain), "192.0.2.1");
    freeAddrChain_(chain);
    EXPECT_EQ(dns.calls(), calls);
    char* copy = copyStripDomains_();
    EXPECT_STREQ(copy, "dom");
    free(copy);
}

TEST(NameService, DnsCacheFileWrittenWholeWithoutLoopback) {
    ResolverHook dns;
    dns.add("far", "192.0.2.10", "far");
    dns.add("self", "127.0.0.1", "self");
    TempDir conf;
    conf.write("hosts", "10.0.0.5 filehost\n");
    ServiceOn setup(conf.path());
    setup.setup.dnsCache = 1;
    ASSERT_EQ(setup.apply(), 0);
    ns_setDnsCacheFileUse_(1);
    // The chains are freed at once because the look-ups serve only to fill the table. Of the three
    // hosts, far alone belongs in the cache file: self is a loopback address and filehost came
    // from the hosts file.
    freeAddrChain_(ns_getAddrinfoByName_("far"));
    freeAddrChain_(ns_getAddrinfoByName_("self"));
    freeAddrChain_(ns_getAddrinfoByName_("filehost"));
    ASSERT_EQ(flushHostDNSNameCacheToFile(), 0);
    std::string text = conf.read(".hosts.dnscache");
    EXPECT_EQ(text, "192.0.2.10\tfar\n");
    // An exact listing also shows that the temporary file used for the rewrite is gone.
    EXPECT_EQ(entryNames(conf.path()), (std::vector<std::string>{".hosts.dnscache", "hosts"}));
    struct stat st {};
    ASSERT_EQ(stat(conf.file(".hosts.dnscache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A link planted at the temporary name is not written through.
    std::string temporary = conf.file(".hosts.dnscache.swap." + std::to_string(getpid()));
    TempDir elsewhere;
    std::string victim = elsewhere.write("victim", "untouched");
    // The link must carry exactly the temporary name that the writer uses, process id included. If
    // that naming changes, it has to change here too, or the writer never meets the link and the
    // test proves nothing.
    ASSERT_EQ(symlink(victim.c_str(), temporary.c_str()), 0);
    ASSERT_EQ(flushHostDNSNameCacheToFile(), 0);
    EXPECT_EQ(readFile(victim), "untouched");
    EXPECT_EQ(conf.read(".hosts.dnscache"), "192.0.2.10\tfar\n");
}

TEST(NameService, LongPathsAreRefused) {
    ResolverHook dns;
    std::string longDir = "/" + std::string(1020, 'd');
    ServiceOn setup(longDir);
    ASSERT_EQ(setup.apply(), 0);
    EXPECT_STREQ(hostsFilePath_(), "");
    // With 2048 bytes there is room for the directory's 1021 characters and the file name, so the
    // refusal comes from the library's own limit and not from this buffer.
    char path[2048];
    EXPECT_EQ(getDnsCacheFilePath_(path, sizeof path), -1);
}

TEST(NameService, RegisteredHosts) {
    ResolverHook dns;
    TempDir share;
    TempDir conf;
    // One usable entry of name, address and a third field, then a comment and a line with a single
    // field. The last two are passed over without failing the setup.
    share.write("reghostscache", "float1 192.0.2.50 t1\n# comment\nbroken\n");
    ServiceOn setup(conf.path());
    setup.setup.shareDir = share.path().c_str();
    setup.setup.regFloatHosts = "Y";
    ASSERT_EQ(setup.apply(), 0);
    addrinfo* chain = ns_getAddrinfoByName_("float1");
    EXPECT_EQ(addressOf(chain), "192.0.2.50");
    freeAddrChain_(chain);
    // Three outcomes: 1 when name and address are already bound to each other, -1 when a known
    // name asks for another address, and 0 when a new name is entered. In the last case float2
    // takes the address and float1 disappears.
    EXPECT_EQ(setRegHostEntry_("float1", "192.0.2.50", "t1"), 1);
    EXPECT_EQ(setRegHostEntry_("float1", "192.0.2.51", "t2"), -1);
    EXPECT_EQ(setRegHostEntry_("float2", "192.0.2.50", nullptr), 0);  // the address moves
    EXPECT_EQ(getAddrFromRegHostsCacheFilebyName("float1"), nullptr);
    ASSERT_EQ(dumpRegHostsCacheFile(), 0);
    // The file is rewritten from the table, so the comment, the broken line and float1 are gone. A
    // null third field adds nothing after the address.
    EXPECT_EQ(share.read("reghostscache"), "float2\t192.0.2.50\n");
}

TEST(ResolverProcess, RequestsAndAStalledLookup) {
    unsigned char request[64];
    // Sixteen bytes are a four-byte length and twelve bytes of content: the four letters ADDR and
    // the eight characters of the address. The length counts only the content, hence 0x0c.
    ASSERT_EQ(ns_resolverRequest_(0, "10.0.0.1", request, sizeof request), 16);
    // The explicit 16 is needed because the text starts with zero bytes. The literal is split
    // after \x0c because the A and Ds of ADDR are hex digits and would be taken into the escape.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(request), 16), std::string("\0\0\0\x0c"
                                                                             "ADDR10.0.0.1",
                                                                             16));
    EXPECT_EQ(ns_resolverRequest_(1, std::string(2000, 'n').c_str(), request, sizeof request), -1);

    ResolverHook dns;
    dns.add("good", "192.0.2.20", "good");
    TempDir conf;
    ServiceOn setup(conf.path());
    ASSERT_EQ(setup.apply(), 0);
    // Without a limit no resolver process is made.
    freeAddrChain_(ns_getAddrinfoByName_("good"));
    EXPECT_EQ(ns_resolverPid_(), -1);

    // A generous limit for a name that answers, so that its verdict comes in
    // time however loaded the machine is; a refresh always asks again.
    std::vector<int> pipesBefore = pipeDescriptors();
    // The pipe list above is taken before this point because the next look-up makes the child;
    // pipes the test runner already had open are thereby left out of the count.
    ns_setLookupTimeout_(60000);
    addrinfo* chain = ns_refreshEntryByName_("good");
    EXPECT_EQ(addressOf(chain), "192.0.2.20");
    freeAddrChain_(chain);
    int first = ns_resolverPid_();
    // Has to stop the test on failure: kill is called on this number below, and 0 or -1 there
    // would mean a group of processes instead of one child.
    ASSERT_GT(first, 0);
    // Its pipes are close-on-exec: a program the daemon starts inherits none.
    int added = 0;
    for (int fd : pipeDescriptors()) {
        if (std::find(pipesBefore.begin(), pipesBefore.end(), fd) == pipesBefore.end()) {
            ++added;
            EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
        }
    }
    // Two pipes have four ends. Two left in this process mean that the ends belonging to the child
    // were closed here.
    EXPECT_EQ(added, 2);

    // A name server that does not answer: no name, error -2, the child killed.
    ns_setLookupTimeout_(200);
    EXPECT_EQ(ns_refreshEntryByName_("stalled.example"), nullptr);
    EXPECT_EQ(ns_getErrno_(), EAI_NONAME);
    // The two blanks before "timeout" are part of the logged text, and the search is literal.
    EXPECT_TRUE(logged("failed to resolve host <stalled.example>: communication  timeout"));
    EXPECT_EQ(ns_resolverPid_(), -1);
    // Signal 0 only asks whether the process exists. A killed child that nobody waited for would
    // still exist as a zombie, so ESRCH shows that it was reaped as well.
    EXPECT_EQ(kill(first, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    // The next look-up makes a new child.
    ns_setLookupTimeout_(60000);
    chain = ns_refreshEntryByName_("good");
    EXPECT_EQ(addressOf(chain), "192.0.2.20");
    freeAddrChain_(chain);
    int second = ns_resolverPid_();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);

    // A limit of a second or more is still a limit.
    ns_setLookupTimeout_(1100);
    // That the call returns at all is part of the check, since a limit that was ignored would
    // leave it waiting.
    EXPECT_EQ(ns_refreshEntryByName_("stalled.example"), nullptr);
    EXPECT_EQ(ns_getErrno_(), EAI_NONAME);
    EXPECT_EQ(kill(second, 0), -1);

    // Without a limit the look-ups are direct again.
    ns_setLookupTimeout_(-1);
    // A name not seen before, so the table cannot answer it and the look-up has to reach the
    // resolver without a child being made.
    dns.add("other", "192.0.2.21", "other");
    freeAddrChain_(ns_getAddrinfoByName_("other"));
    EXPECT_EQ(ns_resolverPid_(), -1);
}

TEST(HostName, VirtualNameAndLoopbackReverseLookup) {
    ResolverHook dns;
    // The zeroed array is one byte larger than the size given to gethostname, so the name is
    // terminated even if it was cut short.
    char local[1026] = {};
    gethostname(local, 1025);
    // The machine's real name is mapped to a fixed official one, which makes the expected texts
    // the same wherever the test runs.
    dns.add(local, "10.9.9.9", "official.example");
    dns.add("official.example", "10.9.9.9", "official.example");
    TempDir conf;
    ServiceOn setup(conf.path());
    ASSERT_EQ(setup.apply(), 0);

    setenv("VIRTUAL_HOSTNAME", "vhost1", 1);
    EXPECT_STREQ(vy_getmyhostname2(), "vhost1");
    unsetenv("VIRTUAL_HOSTNAME");
    // The variable is looked at on each call: once it is removed, the resolver's name comes back
    // within the same process.
    EXPECT_STREQ(vy_getmyhostname2(), "official.example");

    // Loopback answers the local official name without any table.
    sockaddr_in loop = ipv4("127.0.0.1");
    char name[1025];
    ASSERT_NE(ns_getHostNameBySockaddr_(reinterpret_cast<sockaddr*>(&loop), name, sizeof name),
              nullptr);
    EXPECT_STREQ(name, "official.example");
    char* report = nullptr;
    // The loopback answer left no entry behind, so there is nothing to report and the pointer
    // stays null.
    EXPECT_EQ(ns_getHostCacheStr("127", &report), -1);
    EXPECT_EQ(report, nullptr);
}

TEST(NameService, ReverseLookupsAndReports) {
    ResolverHook dns;
    dns.add("far", "192.0.2.10", "far.example.com");
    TempDir conf;
    ServiceOn setup(conf.path());
    ASSERT_EQ(setup.apply(), 0);
    sockaddr_in far = ipv4("192.0.2.10");
    char name[1025];
    // No forward look-up came before, so the name is found from the address alone.
    ASSERT_NE(ns_getHostNameBySockaddr_(reinterpret_cast<sockaddr*>(&far), name, sizeof name),
              nullptr);
    EXPECT_STREQ(name, "far.example.com");
    sockaddr_in nobody = ipv4("192.0.2.99");
    EXPECT_EQ(ns_getHostNameBySockaddr_(reinterpret_cast<sockaddr*>(&nobody), name, sizeof name),
              nullptr);
    EXPECT_NE(ns_getErrno_(), 0);

    char* report = nullptr;
    // Asked for by its full name, the host is found under the short key "far". The report is
    // allocated for the caller, who frees it.
    int length = ns_getHostCacheStr("far.example.com", &report);
    ASSERT_GT(length, 0);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(std::string(report).rfind("KEY HOSTNAME OFFICIALNAME IP\n", 0), 0u);
    EXPECT_NE(std::string(report).find("far far.example.com far.example.com 192.0.2.10\n"),
              std::string::npos)
        << report;
    free(report);
    TempDir out;
    EXPECT_EQ(ns_logHostCache("ALL_HOSTS", out.file("report").c_str()), 0);
    std::string text = out.read("report");
    EXPECT_NE(text.find("Host cache information for all hosts:"), std::string::npos);
    // The expected text stops before the time itself, which differs from run to run.
    EXPECT_NE(text.find("Key:far Host name:far.example.com IP:192.0.2.10 Update time:"),
              std::string::npos)
        << text;
}
