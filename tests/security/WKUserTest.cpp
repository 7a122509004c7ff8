#include <dlfcn.h>
#include <pwd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batchlib/comm/hostName.h"
#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKUtils.h"
#include "security/WKUser.h"
#include "support/TempDir.h"

namespace {

// This machine has no account with a password entry larger than the first
// look-up buffer, and tests create no users: the look-up below stands in for
// one such account and passes every other name on to the system.
const char* const kLargeEntryName = "wk-large-entry";
constexpr size_t kLargeEntrySize = 1800;
std::mutex g_sizesLock;
std::vector<size_t> g_largeEntryBufferSizes;

}  // namespace

extern "C" int getpwnam_r(const char* name, struct passwd* entry, char* buffer, size_t length,
                          struct passwd** result) {
    if (strcmp(name, kLargeEntryName) == 0) {
        {
            std::lock_guard<std::mutex> guard(g_sizesLock);
            g_largeEntryBufferSizes.push_back(length);
        }
        *result = nullptr;
        if (length < kLargeEntrySize) {
            return ERANGE;
        }
        memset(buffer, 0, length);
        strcpy(buffer, kLargeEntryName);
        char* gecos = buffer + 64;
        memset(gecos, 'g', kLargeEntrySize - 200);
        *entry = passwd{};
        entry->pw_name = buffer;
        entry->pw_gecos = gecos;
        entry->pw_uid = 4242;
        entry->pw_gid = 4343;
        *result = entry;
        return 0;
    }
    using Lookup = int (*)(const char*, struct passwd*, char*, size_t, struct passwd**);
    static Lookup system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getpwnam_r"));
    return system(name, entry, buffer, length, result);
}

namespace {

void setUserDomain(const char* domain) {
    if (domain != nullptr) {
        WKCfgMgr::getCfgMgr()->setParam("VYR_USER_DOMAIN", domain);
    }
    WKUser::initVyrUserDomain();
}

// The local host's short name as the user code sees it, in the case given.
std::string shortHostName(bool lower) {
    std::string name = vy_getmyhostname2() != nullptr ? vy_getmyhostname2() : "";
    name = name.substr(0, name.find('.'));
    return lower ? WKUtils::toLower(name) : WKUtils::toUpper(name);
}

struct Expected {
    std::string name;
    std::string domain;
    std::string userPart;
    std::string domainPart;
    bool valid;
    int uid;
};

void expectUser(const WKUser& user, const Expected& e, const std::string& input) {
    EXPECT_EQ(user.getName(), e.name) << input;
    EXPECT_EQ(user.getDomain(), e.domain) << input;
    EXPECT_EQ(user.getUserPart(), e.userPart) << input;
    EXPECT_EQ(user.getDomainPart(), e.domainPart) << input;
    EXPECT_EQ(user.isValid(), e.valid) << input;
    EXPECT_EQ(user.getUid(), e.uid) << input;
    EXPECT_EQ(user.getGid(), e.uid) << input;  // root and nobody have their own groups
}

}  // namespace

TEST(WKUser, EmptyIdentity) {
    WKUser user;
    expectUser(user, {"", "", "", "", false, INT_MAX}, "(default)");
    EXPECT_EQ(user.toString(), "");
    EXPECT_FALSE(user.isGuest());
    EXPECT_FALSE(user.isAll());
}

TEST(WKUser, NamesAreParsedByTheirSpelling) {
    setUserDomain("corp");
    ASSERT_EQ(WKUser::getVyrUserDomain(), "CORP");
    const std::string host = shortHostName(true);
    const int none = INT_MAX;
    struct Case {
        std::string input;
        bool setIds;
        Expected expected;
    };
    const std::vector<Case> cases = {
        {"  root  ", false, {"root", "", "root", "", false, none}},
        {"  root  ", true, {"root", "", "root", "", true, 0}},
        {"nobody", true, {"nobody", "", "nobody", "", true, 65534}},
        {"no-such-user-wk", true, {"no-such-user-wk", "", "no-such-user-wk", "", false, none}},
        // The batch system's own domain is looked up locally.
        {"corp\\root", true, {"root", "CORP", "root", "corp", true, 0}},
        {"corp__BS__root", true, {"root", "CORP", "root", "corp", true, 0}},
        // A foreign domain is never looked up, even where the account exists.
        {"other\\root", true, {"root", "OTHER", "root", "other", false, none}},
        {"other__BS__root", true, {"root", "OTHER", "root", "other", false, none}},
        // The local host, spelled out or by its short name, is ".".
        {"anythingDT_BS_root", true, {"root", ".", "root", ".", false, none}},
        {host + "\\root", true, {"root", ".", "root", host, false, none}},
        // The first spelling in the order backslash, DT_BS_, __BS__ decides.
        {"a\\b__BS__c", false, {"b__BS__c", "A", "b__BS__c", "a", false, none}},
        {"a__BS__bDT_BS_c", false, {"c", ".", "c", ".", false, none}},
        // An empty domain before the backslash is no domain.
        {"\\root", true, {"root", "", "root", "", true, 0}},
        // Special names stay whole and are never looked up.
        {"  guest  ", true, {"guest", "", "", "", false, none}},
        {"all", true, {"all", "", "", "", false, none}},
        {"Sys", true, {"Sys", "", "", "", false, none}},
        {"corp\\#{owner}", true, {"corp\\#{owner}", "", "", "", false, none}},
        // Case matters for special names: this is an ordinary (unknown) user.
        {"ALL", true, {"ALL", "", "ALL", "", false, none}},
    };
    for (const Case& c : cases) {
        expectUser(WKUser(c.input, c.setIds, false), c.expected, c.input);
    }
    EXPECT_TRUE(WKUser(" guest ").isGuest());
    EXPECT_TRUE(WKUser("all").isAll());
}

TEST(WKUser, WithoutBatchDomainEveryQualifiedNameIsForeign) {
    setUserDomain(nullptr);
    ASSERT_EQ(WKUser::getVyrUserDomain(), "");
    const std::string host = shortHostName(false);
    expectUser(WKUser("corp\\root", true, false), {"root", "CORP", "root", "corp", false, INT_MAX},
               "corp\\root");
    expectUser(WKUser(host + "\\root", true, false), {"root", ".", "root", host, false, INT_MAX},
               host + "\\root");
    expectUser(WKUser("root", true, false), {"root", "", "root", "", true, 0}, "root");
}

TEST(WKUser, StrictRefusesQualifiedNames) {
    setUserDomain("corp");
    for (const std::string input : {"corp\\root", "corp__BS__root", "xDT_BS_root"}) {
        WKUser user;
        try {
            user.setName(input, true, true);
            ADD_FAILURE() << "accepted " << input;
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), 37);
            EXPECT_EQ(e.getSeverity(), 3);
            EXPECT_EQ(e.getParameters(), std::vector<std::string>{input});
        }
        // What parsing wrote stays; nothing was looked up.
        EXPECT_EQ(user.getName(), "root") << input;
        EXPECT_FALSE(user.getDomain().empty()) << input;
        EXPECT_FALSE(user.isValid()) << input;
        EXPECT_EQ(user.getUid(), INT_MAX) << input;
    }
    expectUser(WKUser(" root ", true, true), {"root", "", "root", "", true, 0}, "root strict");
    expectUser(WKUser("guest", true, true), {"guest", "", "", "", false, INT_MAX}, "guest strict");
}

TEST(WKUser, ComparisonUsesTheNameOnly) {
    setUserDomain("corp");
    WKUser qualified("corp\\root", true, false);
    WKUser plain("root");
    WKUser other("nobody");
    EXPECT_TRUE(qualified == plain);
    EXPECT_FALSE(qualified != plain);
    EXPECT_TRUE(plain != other);
    EXPECT_TRUE(other < plain);
    EXPECT_FALSE(plain < qualified);
    EXPECT_FALSE(qualified < plain);

    WKUser copy(qualified);
    expectUser(copy, {"root", "CORP", "root", "corp", true, 0}, "copy");
    WKUser assigned;
    assigned = qualified;
    expectUser(assigned, {"root", "CORP", "root", "corp", true, 0}, "assigned");
}

TEST(WKUser, ForeignDomainDropsTheIdsOfAnEarlierName) {
    setUserDomain("corp");
    WKUser user("root", true, false);
    ASSERT_TRUE(user.isValid());
    user.setName("other\\root", true, false);
    EXPECT_FALSE(user.isValid());
    EXPECT_EQ(user.getUid(), INT_MAX);
    EXPECT_EQ(user.getGid(), INT_MAX);
}

TEST(WKUser, LargePasswordEntryIsFoundByGrowingTheBuffer) {
    WKUser user(kLargeEntryName, true, false);
    EXPECT_TRUE(user.isValid());
    EXPECT_EQ(user.getUid(), 4242);
    EXPECT_EQ(user.getGid(), 4343);
    EXPECT_EQ(g_largeEntryBufferSizes, (std::vector<size_t>{512, 1024, 1536, 2048}));
}

TEST(WKUser, LookUpsRunConcurrently) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 200; ++i) {
                WKUser user(t % 2 == 0 ? "root" : "nobody", true, false);
                int expected = t % 2 == 0 ? 0 : 65534;
                if (!user.isValid() || user.getUid() != expected) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
}

TEST(WKUser, HostTextsComeFromTheBatchLibrary) {
    setUserDomain("Corp");
    EXPECT_EQ(WKUser::getVyrUserDomain(), "CORP");
    const char* official = vy_getmyhostname2();
    ASSERT_NE(official, nullptr);
    EXPECT_EQ(WKUser::getLocalHostName(), official);
    EXPECT_EQ(WKUser::getLocalHostShortName(), shortHostName(false));
    EXPECT_EQ(WKUser::getLocalHostShortName().find('.'), std::string::npos);
}

TEST(WKUser, NoHostNameGivesUnknown) {
    // An empty virtual host name makes the batch library report none without
    // asking any name service.
    setenv("VIRTUAL_HOSTNAME", "", 1);
    setUserDomain(nullptr);
    EXPECT_EQ(WKUser::getLocalHostName(), "UNKNOWN");
    EXPECT_EQ(WKUser::getLocalHostShortName(), "UNKNOWN");
    // The short name decides what "." stands for, whatever it is.
    EXPECT_EQ(WKUser("unknown\\root").getDomain(), ".");
}

TEST(WKUser, ArchiveFormRoundTrips) {
    setUserDomain("corp");
    TempDir dir;
    std::string path = dir.file("u.arc");
    {
        WKArchive out(path, WKArchive::WRITE);
        out << WKUser("corp\\root") << WKUser("other\\root", true, false) << WKUser("Sys")
            << WKUser("nobody");
        out.close();
    }
    std::string text = readFile(path);
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              "8\n<WKUser>\n4\nroot\n4\ncorp\n9\n</WKUser>\n"
              "8\n<WKUser>\n4\nroot\n5\nother\n9\n</WKUser>\n"
              "8\n<WKUser>\n3\nSys\n0\n\n9\n</WKUser>\n"
              "8\n<WKUser>\n6\nnobody\n0\n\n9\n</WKUser>\n");

    WKArchive in(path, WKArchive::READ);
    WKUser corp, foreign, sys, nobody;
    in >> corp >> foreign >> sys >> nobody;
    // Reading looks the account up whether or not the writer had.
    expectUser(corp, {"root", "CORP", "root", "corp", true, 0}, "corp");
    // A foreign domain stays foreign after the round trip.
    expectUser(foreign, {"root", "OTHER", "root", "other", false, INT_MAX}, "foreign");
    EXPECT_EQ(sys.getName(), "Sys");
    EXPECT_FALSE(sys.isValid());
    expectUser(nobody, {"nobody", "", "nobody", "", true, 65534}, "nobody");
}

TEST(WKUser, OldArchivesHaveNoDomain) {
    setUserDomain("corp");
    TempDir dir;
    std::string path =
        dir.write("old.arc", "#5.000000 1000     \n8\n<WKUser>\n4\nroot\n9\n</WKUser>\n1\n");
    WKArchive in(path, WKArchive::READ);
    WKUser user("corp\\nobody", true, false);
    int after = 0;
    in >> user >> after;
    expectUser(user, {"root", "", "root", "", true, 0}, "5.0");
    EXPECT_EQ(after, 1);
}

TEST(WKUser, ArchiveTagsAreChecked) {
    TempDir dir;
    struct Case {
        const char* content;
        int code;
    };
    const std::vector<Case> cases = {
        {"6\n<User>\n4\nroot\n0\n\n9\n</WKUser>\n", 6026},
        {"8\n<WKUser>\n4\nroot\n0\n\n8\n<WKUser>\n", 6027},
    };
    for (const Case& c : cases) {
        std::string path = dir.write(std::to_string(c.code) + ".arc",
                                     std::string("#10.201000 1     \n") + c.content);
        WKArchive in(path, WKArchive::READ);
        WKUser user;
        try {
            in >> user;
            ADD_FAILURE() << c.code;
        } catch (const WKStorageException& e) {
            EXPECT_EQ(e.getCode(), c.code);
            EXPECT_EQ(e.getSeverity(), 3);
        }
    }
}
