// The configuration services, the identity mapping and the function profiler.
#include "batchlib/base/confServices.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/funcProfile.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/support/ProfileCapture.h"
#include "batchlib/support/ResolverHook.h"
#include "support/TempDir.h"

namespace {

void freshConfiguration() {
    resetConfEnv_();
    resetConfServices_();
    resetUserIdentity_();
}

}  // namespace

TEST(ConfServices, SwitchWordsOfHpcExtensions) {
    struct Case {
        const char* value;
        int bits;
    } cases[] = {
        {"NO_HOST_RUSAGE", 0x8},
        {"tv_sgipam NO_CUMULATIVE_RUSAGE", 0x8004},
        {nullptr, 0x8008},
        {"", 0x8008},
        {"CUMULATIVE_RUSAGE NO_CUMULATIVE_RUSAGE no_host_rusage", 0x8},
        {"short_pidlist UNKNOWN_WORD pam_res_ping_enh", 0xC009},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readBatchConfKeys_(c.value), c.bits) << (c.value != nullptr ? c.value : "null");
    }
}

TEST(ConfServices, MasterListDropsLocalhostUnknownAndRepeatedNames) {
    freshConfiguration();
    ResolverHook resolver;
    resolver.add("m1", "10.9.0.1", "m1.example");
    resolver.add("m1.example", "10.9.0.1", "m1.example");
    setenv("VIRTUAL_HOSTNAME", "m1.example", 1);

    ASSERT_EQ(setGenParam_("UXT_MASTER_LIST", "localhost nosuch"), 0);
    vyerrno = 0;
    EXPECT_EQ(initMasterList_(), -1);
    EXPECT_EQ(vyerrno, 10);
    EXPECT_EQ(getMasterListCount_(), 0);
    // The name array exists now: the list stays as built.
    EXPECT_EQ(initMasterList_(), 0);

    resetConfServices_();
    ASSERT_EQ(setGenParam_("UXT_MASTER_LIST", "\"m1 nosuch m1.example\""), 0);
    EXPECT_EQ(initMasterList_(), 0);
    ASSERT_EQ(getMasterListCount_(), 1);
    EXPECT_STREQ(getMasterListEntry_(0), "m1.example");
    EXPECT_EQ(getMasterListEntry_(1), nullptr);
    EXPECT_EQ(isLocalMasterCandidate_(), 1);
    EXPECT_EQ(masterListIndex_("M1.EXAMPLE"), 0);
    EXPECT_EQ(isFirstMasterCandidate_("m1"), 1);

    // Without a list every host is a candidate.
    resetConfServices_();
    setGenParam_("UXT_MASTER_LIST", nullptr);
    EXPECT_EQ(initMasterList_(), 0);
    EXPECT_EQ(isLocalMasterCandidate_(), 1);
    unsetenv("VIRTUAL_HOSTNAME");
}

TEST(ConfServices, SingleParameterServices) {
    freshConfiguration();
    struct Case {
        const char* value;
        int timeout;
    } timeouts[] = {{nullptr, 5}, {"-1", 5}, {"word", 5}, {"7", 7}, {"0", 0}, {"3x", 5}};
    for (const Case& c : timeouts) {
        setGenParam_("VYR_MG_TIMEOUT", c.value);
        EXPECT_EQ(getMgTimeout_(), c.timeout) << (c.value != nullptr ? c.value : "null");
    }

    EXPECT_EQ(setGenParam_("NO_SUCH_ROW", "x"), -1);
    char buffer[16];
    EXPECT_EQ(getGenParam_("VYR_MG_TIMEOUT", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "3x");
    EXPECT_EQ(getGenParam_("VYR_LOGDIR", buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(getGenParam_("NO_SUCH_ROW", buffer, sizeof buffer), 0);

    setGenParam_("UXT_LIM_PORT", "7869");
    EXPECT_EQ(getLimPort_(), htons(7869));
    EXPECT_STREQ(genParams_[GP_VYR_LIM_PORT].paramValue, "7869");
    setUxtLimPort_("8000");
    EXPECT_EQ(getLimPort_(), htons(7869));  // kept once computed

    setGenParam_("VYR_NON_PRIVILEGED_PORTS", "maybe");
    EXPECT_EQ(nonPrivilegedPorts(), 1);
    resetConfServices_();
    setGenParam_("VYR_NON_PRIVILEGED_PORTS", "n");
    EXPECT_EQ(nonPrivilegedPorts(), 0);
}

TEST(UserIdentity, DefaultsMapUidsAndDomains) {
    freshConfiguration();
    char name[64];
    ASSERT_EQ(getVYRUserByUid_(0, name, sizeof name), 0);
    EXPECT_STREQ(name, "root");
    EXPECT_EQ(getVYRUserByUid_(0, name, 3), -1);
    EXPECT_EQ(vyerrno, 3);

    // Without user domains a domain-qualified name has no account.
    EXPECT_EQ(getOSUserName_("DOM\\alice", name, sizeof name), -1);
    EXPECT_EQ(vyerrno, 29);

    setGenParam_("VYR_USER_DOMAIN", "DOM");
    struct Case {
        const char* vyrName;
        const char* account;
    } cases[] = {{"DOM\\alice", "alice"},
                 {"dom\\alice", "alice"},
                 {"OTHER\\alice", "OTHER\\alice"},
                 {"alice", "alice"}};
    for (const Case& c : cases) {
        ASSERT_EQ(getOSUserName_(c.vyrName, name, sizeof name), 0) << c.vyrName;
        EXPECT_STREQ(name, c.account) << c.vyrName;
    }
    EXPECT_STREQ(stripUserDomain_("DOM\\root"), "root");
    uid_t uid = 99;
    ASSERT_EQ(getOSUid_("DOM\\root", &uid), 0);
    EXPECT_EQ(uid, 0u);

    setGenParam_("VYR_USER_DOMAIN", "other:dom");
    setenv("VYR_EXECUTE_DOMAIN", "DOM", 1);
    EXPECT_EQ(setExecDomainMode_(1), 0);
    ASSERT_EQ(getVYRUserByUid_(0, name, sizeof name), 0);
    EXPECT_STREQ(name, "DOM\\root");
    EXPECT_EQ(setExecDomainMode_(2), 3);
    unsetenv("VYR_EXECUTE_DOMAIN");
}

TEST(UserIdentity, UnsafeIdentityLibraryFailsEveryMapping) {
    TempDir serverDir;
    std::string library = serverDir.write("dudodoro.so", "not loaded before it is trusted");
    ASSERT_EQ(chmod(library.c_str(), 0664), 0);
    freshConfiguration();
    setGenParam_("VYR_SERVERDIR", serverDir.path().c_str());
    char name[64];
    uid_t uid = 0;
    EXPECT_EQ(getVYRUserByUid_(0, name, sizeof name), -1);
    EXPECT_EQ(vyerrno, 83);
    EXPECT_EQ(getVYRUser_(name, sizeof name), -1);
    EXPECT_EQ(vyerrno, 83);
    EXPECT_EQ(getVYRUserByName_("root", name, sizeof name), -1);
    EXPECT_EQ(vyerrno, 83);
    EXPECT_EQ(getOSUserName_("root", name, sizeof name), -1);
    EXPECT_EQ(vyerrno, 83);
    EXPECT_EQ(getOSUid_("root", &uid), -1);
    EXPECT_EQ(vyerrno, 83);
    EXPECT_EQ(getpwvyruser_("root"), nullptr);
    EXPECT_EQ(vyerrno, 83);

    // A link to the library is refused as well, whatever it points at.
    freshConfiguration();
    TempDir linked;
    ASSERT_EQ(chmod(library.c_str(), 0644), 0);
    ASSERT_EQ(symlink(library.c_str(), linked.file("dudodoro.so").c_str()), 0);
    setGenParam_("VYR_SERVERDIR", linked.path().c_str());
    EXPECT_EQ(getVYRUserByUid_(0, name, sizeof name), -1);
    EXPECT_EQ(vyerrno, 83);

    // No library at all: the defaults.
    freshConfiguration();
    setGenParam_("VYR_SERVERDIR", TempDir().path().c_str());
    ASSERT_EQ(getVYRUserByUid_(0, name, sizeof name), 0);
    EXPECT_STREQ(name, "root");
}

TEST(UserIdentity, CachedLookupsKeepFoundAndMissingUsers) {
    freshConfiguration();
    int before = nPERF_Getpwvyruser;
    struct passwd* first = getpwvyruserEnh("root");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pw_uid, 0u);
    EXPECT_EQ(getpwvyruserEnh("root"), first);  // from the cache
    EXPECT_EQ(getpwvyruserEnh("no-such-user-here"), nullptr);
    EXPECT_EQ(getpwvyruserEnh("no-such-user-here"), nullptr);
    EXPECT_EQ(nPERF_Getpwvyruser - before, 6);  // every call counts, two reached the database

    // The thread-safe lookup refuses to run before the library is thread-safe.
    EXPECT_EQ(getpwvyruserEnh_mt("root"), nullptr);
    ASSERT_EQ(initUserTable(), 0);
    EXPECT_STREQ(getpwvyruserEnh("root")->pw_name, "root");
}

TEST(FunctionProfile, SettingTexts) {
    struct Case {
        const char* text;
        int result;
        const char* message;
        int flags;
    } cases[] = {
        {"n", 0, nullptr, 0},
        {"Y", 0, nullptr, FP_ENABLE},
        {"TIME_LEVEL[3] INTERVAL[60]", 0, nullptr, FP_ENABLE | FP_TIME_LEVEL | FP_INTERVAL},
        {"threshold[0.5] log_level[LOG_DEBUG]", 0, nullptr,
         FP_ENABLE | FP_THRESHOLD | FP_LOG_LEVEL},
        {"THRESHOLD[1.0]", -1, "THRESHOLD must be a number less than 1.0, and no less than 0.0", 0},
        {"TIME_LEVEL[0]", -1, "TIME_LEVEL must be an integer greater than 0", 0},
        {"INTERVAL[-5]", -1, "INTERVAL must be an integer (seconds) greater than 0", 0},
        {"LOG_LEVEL[LOUD]", -1, "unknown value for LOG_LEVEL", 0},
        {"TIME_LEVEL", -1, "cannot parse this expression", 0},
        {"COLOUR[red]", -1, "cannot parse this expression", 0},
    };
    for (const Case& c : cases) {
        funcProfileConf conf{};
        conf.flags = 0x7f;
        const char* message = nullptr;
        EXPECT_EQ(parseFuncProfileConf_(c.text, &conf, &message), c.result) << c.text;
        EXPECT_EQ(conf.flags, c.flags) << c.text;
        if (c.message != nullptr) {
            ASSERT_NE(message, nullptr) << c.text;
            EXPECT_STREQ(message, c.message) << c.text;
        }
    }
}

TEST(FunctionProfile, PathsAreTimedAndListedPerCallPath) {
    EXPECT_EQ(funcProfile_isOn(0), 0);
    funcProfileConf bad{FP_ENABLE | FP_THRESHOLD, 0, 0, 1.0f, 0, nullptr};
    EXPECT_EQ(funcProfile_init(&bad), -1);

    funcProfileConf conf{
        FP_ENABLE | FP_INTERVAL | FP_THRESHOLD | FP_LOG_FUNC, 0, 3600, 0.0f, 0, captureProfile};
    ASSERT_EQ(funcProfile_init(&conf), 0);
    EXPECT_EQ(funcProfile_isOn(4), 1);
    EXPECT_EQ(funcProfile_isOn(5), 0);

    static int outerA = 0;
    static int outerB = 0;
    static int inner = 0;
    for (int* outer : {&outerA, &outerB}) {
        funcProfile_begin(outer);
        funcProfile_begin(&inner);
        funcProfile_end(&inner, "read job#2", 3000, 1000, 0);
        funcProfile_end(outer, outer == &outerA ? "caller a" : "caller b", 5000, 2000, 1000);
    }
    profileLines().clear();
    ASSERT_EQ(funcProfile_dump(), 0);
    EXPECT_EQ(profileLinesWith("PROFILE \"read_job!2\": 1 3 3 3 3 1 1 1 1 0 0 0 0"), 2);
    EXPECT_EQ(profileLinesWith("\"caller_a#read_job!2\""), 1);
    EXPECT_EQ(profileLinesWith("\"caller_b#read_job!2\""), 1);
    EXPECT_EQ(profileLinesWith("PROFILE \"caller_a\": 1 5 5 5 5 2 2 2 2 1 1 1 1"), 1);
    // Each dump starts a new interval.
    profileLines().clear();
    ASSERT_EQ(funcProfile_dump(), 0);
    EXPECT_EQ(profileLinesWith("PROFILE"), 0);

    // Profiling cannot be switched off, and a forked child does not profile.
    funcProfileConf off{};
    EXPECT_EQ(funcProfile_init(&off), 0);
    EXPECT_EQ(funcProfile_isOn(0), 1);
    pid_t child = fork();
    if (child == 0) {
        _exit(funcProfile_isOn(0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
