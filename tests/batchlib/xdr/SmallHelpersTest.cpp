#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/containers.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/xdr/nameLists.h"

namespace {

std::string owned(char* text) {
    std::string copy = text != nullptr ? text : "(null)";
    free(text);
    return copy;
}

}  // namespace

TEST(SmallParsers, NumbersPercentagesAndLimits) {
    struct Percent {
        const char* text;
        int value;
    };
    const std::vector<Percent> percents = {
        {"50%", 50},      {"0%", INT_MAX},        {"100%", INT_MAX}, {"50", INT_MAX},
        {"5x%", INT_MAX}, {"12345678%", INT_MAX}, {"%", INT_MAX},    {nullptr, INT_MAX}};
    for (const Percent& p : percents) {
        EXPECT_EQ(parsePercentValue(p.text, 100, 0), p.value) << (p.text ? p.text : "null");
    }

    EXPECT_EQ(numberAfterKey("mem=512 swap=64", "swap="), 64);
    EXPECT_EQ(numberAfterKey("mem=512", "cpu="), 0);
    EXPECT_EQ(numberAfterKey("", "cpu="), 0);
    EXPECT_EQ(numberAfterKey(nullptr, "cpu="), 0);

    EXPECT_TRUE(floatNearlyEqual(1.00005f, 1.0f));
    EXPECT_FALSE(floatNearlyEqual(1.001f, 1.0f));

    int limits[VYR_RLIM_NLIMITS] = {};
    EXPECT_TRUE(rLimitsFitBytes(limits));
    limits[0] = 5000000;  // not a size limit
    limits[8] = 2097151;
    EXPECT_TRUE(rLimitsFitBytes(limits));
    limits[8] = 2097152;
    EXPECT_FALSE(rLimitsFitBytes(limits));

    EXPECT_EQ(checkWildcardUse("/a/*/b*"), 0);
    EXPECT_EQ(checkWildcardUse("/a/**"), 0);
    EXPECT_EQ(checkWildcardUse("/a/**x"), -1);
    EXPECT_EQ(checkWildcardUse("/a/*x"), -1);

    const int values[] = {2, 4, 9};
    EXPECT_EQ(rangeInValueList(4, 4, 3, values), 1);
    EXPECT_EQ(rangeInValueList(5, 5, 3, values), 0);
    EXPECT_EQ(rangeInValueList(4, 9, 3, values), 0);
    EXPECT_EQ(rangeInValueList(10, 10, 3, values), 0);
    EXPECT_EQ(rangeInValueList(7, 8, 0, nullptr), 1);

    int ints[] = {3, 1, 3, 2, 1};
    int count = 5;
    EXPECT_EQ(dedupeInts(ints, &count), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<int>(ints, ints + 3), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(dedupeInts(ints, &count), 0);
    int a = 2, b = 1;
    EXPECT_EQ(intGreater(&a, &b), 1);
    EXPECT_EQ(intGreater(&b, &a), 0);

    EXPECT_EQ(countWords("  a b\tc  "), 3);
    EXPECT_EQ(countWords(""), 0);
    EXPECT_EQ(countWords(nullptr), -1);
}

TEST(StringHelpers, TrimReplaceRemoveAndAppend) {
    char blanks[] = "  \t a b \n";
    trimBlanks(blanks);
    EXPECT_STREQ(blanks, "a b");
    char only[] = " \t ";
    trimBlanks(only);
    EXPECT_STREQ(only, "");

    char input[] = "aXXbXXXc";
    char* replaced = replaceAll(input, "XX", "X-X");
    ASSERT_NE(replaced, input);
    // Replaced text is not scanned again.
    EXPECT_STREQ(replaced, "aX-XbX-XXc");
    free(replaced);

    char removing[] = "a--b---c";
    EXPECT_EQ(removeAll(removing, "--"), 1);
    EXPECT_STREQ(removing, "ab-c");
    EXPECT_EQ(removeAll(removing, ""), 0);

    char* text = nullptr;
    EXPECT_EQ(appendFormatted(&text, "%s=%d", "a", 1), 0);
    EXPECT_EQ(appendFormatted(&text, ";%s", "b"), 0);
    EXPECT_EQ(owned(text), "a=1;b");
    EXPECT_EQ(appendFormatted(nullptr, "x"), -1);

    char* old = static_cast<char*>(malloc(4));
    char* wide = dupString256(old, "abc");
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide, "abc");
    EXPECT_EQ(wide[255], '\0');
    EXPECT_EQ(dupString256(wide, nullptr), nullptr);  // wide is left alone
    free(wide);

    char slashes[] = "a/b\\c";
    convertSlashes(slashes, 1);
    EXPECT_STREQ(slashes, "a\\b\\c");
    convertSlashes(slashes, 0);
    EXPECT_STREQ(slashes, "a/b/c");
}

TEST(StringHelpers, PathPairsPlaceholdersAndQueueUrls) {
    struct Case {
        const char* text;
        const char* unix;
        const char* windows;
    };
    const std::vector<Case> cases = {
        {"/home/u  |  C:\\u", "/home/u", "C:\\u"},
        {"/home/u", "/home/u", "(null)"},
        {"C:\\u", "(null)", "C:\\u"},
        {"\\\\srv\\u", "(null)", "\\\\srv\\u"},
        {"%U/out", "%U/out", "%U/out"},
        {"%JG", "%JG", "%JG"},
        {"relative", "(null)", "(null)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(owned(unixPathOf(c.text)), c.unix) << c.text;
        EXPECT_EQ(owned(windowsPathOf(c.text)), c.windows) << c.text;
    }
    EXPECT_EQ(owned(pathPairLeft("plain")), "plain");
    EXPECT_EQ(owned(pathPairRight("plain")), "plain");
    EXPECT_FALSE(isPathPlaceholder("%X"));

    char url[32];
    EXPECT_EQ(nqsQueueUrl("batch@hostA", url, sizeof url), 0);
    EXPECT_STREQ(url, "nqs://hostA:batch");
    EXPECT_TRUE(isNqsUrl(url));
    EXPECT_FALSE(isNqsUrl("batch@hostA"));
    char tight[17];  // one short of the text plus 7
    EXPECT_EQ(nqsQueueUrl("batch@hostA", tight, sizeof tight), -1);
}

TEST(KeyValueArrays, AppendMergeAndRemove) {
    keyValue* pairs = nullptr;
    int count = 0;
    EXPECT_EQ(mergeKeyValue(&pairs, &count, "a", "1"), -1);  // empty array refused
    EXPECT_EQ(appendKeyValuePair(&pairs, &count, "a", "1"), 0);
    EXPECT_EQ(appendKeyValuePair(&pairs, &count, "b", "2"), 0);
    EXPECT_EQ(appendKeyValuePair(&pairs, &count, "c", nullptr), -1);
    EXPECT_EQ(mergeKeyValue(&pairs, &count, "a", "10"), 0);
    EXPECT_EQ(mergeKeyValue(&pairs, &count, "c", "3"), 0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(pairs[0].value, "10");
    EXPECT_STREQ(pairs[2].key, "c");

    EXPECT_EQ(removeKeyValue(&pairs, &count, "zz"), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(removeKeyValue(&pairs, &count, "a"), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(pairs[0].key, "b");
    EXPECT_STREQ(pairs[1].key, "c");
    EXPECT_EQ(removeKeyValue(&pairs, &count, "b"), 0);
    EXPECT_EQ(removeKeyValue(&pairs, &count, "c"), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pairs, nullptr);
    EXPECT_EQ(removeKeyValue(&pairs, &count, "c"), -1);

    EXPECT_EQ(appendKeyValuePair(&pairs, &count, "d", "4"), 0);
    EXPECT_EQ(freeKeyValuePairs(pairs, count), 0);
    EXPECT_EQ(freeKeyValuePairs(nullptr, 1), -1);
    free(pairs);
}

TEST(JobUsage, MergeAddsMissingProcessesGroupsAndAmounts) {
    pidInfo targetPids[] = {{10, 1, 100, 7}};
    pidInfo sourcePids[] = {{10, 1, 100, 7}, {11, 10, 101, 7}};
    int targetGroups[] = {100};
    int sourceGroups[] = {100, 101};
    jRusage target{};
    target.mem = 1;
    target.swap = 2;
    target.utime = 3;
    target.stime = 4;
    target.nthreads = 5;
    target.npids = 1;
    target.pidInfo = static_cast<pidInfo*>(malloc(sizeof targetPids));
    memcpy(target.pidInfo, targetPids, sizeof targetPids);
    target.npgids = 1;
    target.pgid = static_cast<int*>(malloc(sizeof targetGroups));
    memcpy(target.pgid, targetGroups, sizeof targetGroups);
    jRusage source{};
    source.mem = 10;
    source.swap = 20;
    source.utime = 30;
    source.stime = 40;
    source.nthreads = 50;
    source.npids = 2;
    source.pidInfo = sourcePids;
    source.npgids = 2;
    source.pgid = sourceGroups;

    EXPECT_EQ(mergeJUsage(&target, &source), 0);
    ASSERT_EQ(target.npids, 2);
    EXPECT_EQ(target.pidInfo[1].pid, 11);
    EXPECT_EQ(target.pidInfo[1].pgid, 101);
    ASSERT_EQ(target.npgids, 2);
    EXPECT_EQ(target.pgid[1], 101);
    EXPECT_EQ(target.mem, 11);
    EXPECT_EQ(target.swap, 22);
    EXPECT_EQ(target.utime, 33);
    EXPECT_EQ(target.stime, 44);
    EXPECT_EQ(target.nthreads, 55);
    EXPECT_EQ(mergeJUsage(&target, nullptr), 0);
    EXPECT_EQ(target.mem, 11);
    free(target.pidInfo);
    free(target.pgid);
}

TEST(UserAndPeers, AdminPasswordPromptAndConnections) {
    if (geteuid() == 0) {
        EXPECT_EQ(isAdmin(), 1);
        // An ordinary user is an administrator only by the cluster's list;
        // with no load daemon to give it the answer is unknown, not "no"
        // (the answers of a daemon are LimQueriesTest's).
        pid_t plain = fork();
        ASSERT_GE(plain, 0);
        if (plain == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) {
                _exit(2);
            }
            _exit(isAdmin() == -1 ? 0 : 1);
        }
        int plainStatus = 0;
        ASSERT_EQ(waitpid(plain, &plainStatus, 0), plain);
        EXPECT_TRUE(WIFEXITED(plainStatus) && WEXITSTATUS(plainStatus) == 0);
    }
    // Standard input of a test is no terminal: nothing is prompted.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        _exit(promptPassword() == nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    int port = ntohs(address.sin_port);
    ASSERT_EQ(listen(listener, 1), 0);

    int fd = connectHostPort("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    int accepted = accept(listener, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    ASSERT_EQ(write(fd, "x", 1), 1);
    char got = 0;
    EXPECT_EQ(read(accepted, &got, 1), 1);
    EXPECT_EQ(got, 'x');
    close(accepted);
    close(fd);
    close(listener);  // the port now refuses

    EXPECT_EQ(connectHostPort("127.0.0.1", port), -1);
    EXPECT_EQ(vyerrno, 70);
    EXPECT_EQ(connectHostPort("", port), -1);
    EXPECT_EQ(vyerrno, 46);
}
