// The ticket helpers against the stand-in Kerberos library, which keeps real
// credential cache files: the forwarded copy of the default cache, the end
// time of a ticket-granting ticket, its renewal, and the walk that keeps the
// last matching credential.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "batchlib/comm/krb5Loader.h"
#include "batchlib/support/LibLog.h"
#include "support/TempDir.h"

namespace {

std::string simDir(const char* name) {
    return std::string(WK_SIM_BIN_DIR) + "/" + name;
}

const char* const kUser = "alice@EXAMPLE.ORG";
const char* const kTgs = "krbtgt/EXAMPLE.ORG@EXAMPLE.ORG";

std::string credLine(const std::string& server, long end, long renewTill, const std::string& ticket,
                     const std::string& client = kUser) {
    const long now = time(nullptr);
    return "cred " + client + " " + server + " " + std::to_string(now - 100) + " " +
           std::to_string(now - 100) + " " + std::to_string(end) + " " + std::to_string(renewTill) +
           " " + ticket + "\n";
}

std::string cacheText(const std::string& creds, const std::string& principal = kUser) {
    return "wk-krb5-cache 1\nprincipal " + principal + "\n" + creds;
}

// The files /tmp holds whose content names the ticket.
int tempCachesHolding(const std::string& ticket) {
    int n = 0;
    DIR* dir = opendir("/tmp");
    if (dir == nullptr) {
        return -1;
    }
    while (struct dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, "krb5c", 5) == 0 &&
            readFile(std::string("/tmp/") + entry->d_name).find(ticket) != std::string::npos) {
            ++n;
        }
    }
    closedir(dir);
    return n;
}

class Krb5Tickets : public ::testing::Test {
  protected:
    void SetUp() override {
        krb5Unload_();
        logclassArray[59] = '1';
        unsetenv("WK_SIM_KRB5_FAIL");
        ASSERT_EQ(krb5Init(simDir("krb5").c_str(), 0), 0);
    }
    void TearDown() override {
        krb5Unload_();
        logclassArray[59] = 0;
        unsetenv("WK_SIM_KRB5_FAIL");
        unsetenv("KRB5CCNAME");
    }
    // The ticket end time the cache holds, read back through the helper.
    long endOf(const std::string& path) { return krb5_getTGTtime(("FILE:" + path).c_str()); }

    LibLog m_log;
    TempDir m_dir;
    // Unique per run: parallel runs never see each other's files.
    std::string m_ticket = "T0KEN-" + std::to_string(getpid());
};

TEST_F(Krb5Tickets, TheForwardedTicketIsAWholeCacheOfTheUsersTgtAndLeavesNoFile) {
    const long now = time(nullptr);
    const std::string tgt = credLine(kTgs, now + 3600, now + 7200, m_ticket);
    const std::string path = m_dir.write(
        "cc", cacheText(credLine("host/x@EXAMPLE.ORG", now + 60, now + 60, "other") + tgt));
    setenv("KRB5CCNAME", ("FILE:" + path).c_str(), 1);
    krbTicketData ticket{-1, nullptr};
    ASSERT_EQ(krb5_getforwardable_ticket(&ticket), 0);
    ASSERT_NE(ticket.data, nullptr);
    EXPECT_EQ(std::string(ticket.data, ticket.length), cacheText(tgt));
    free(ticket.data);
    EXPECT_EQ(tempCachesHolding(m_ticket), 0);

    // Each way of failing says where, and leaves nothing behind either.
    struct Case {
        std::string cache;
        const char* fault;
        const char* message;
    };
    const Case cases[] = {
        {"", nullptr,
         "krb5_getforwardable_ticket: retrieving user principal from krb5 cache error!"},
        {cacheText(credLine("host/x@EXAMPLE.ORG", now + 60, now + 60, m_ticket)), nullptr,
         "krb5_getforwardable_ticket: retrieving TGT from local ccache error!"},
        {cacheText(tgt), "krb5_build_principal_ext",
         "krb5_getforwardable_ticket: building principal for TGS error!"},
        {cacheText(tgt), "krb5_init_context",
         "krb5_getforwardable_ticket: initialize krb5 context error!"},
        {cacheText(tgt), "krb5_cc_default",
         "krb5_getforwardable_ticket: resolving default krb5 cache error!"},
        {cacheText(tgt), "krb5_cc_store_cred", nullptr},
    };
    for (const Case& c : cases) {
        const std::string file =
            c.cache.empty() ? m_dir.file("missing") : m_dir.write("cc", c.cache);
        setenv("KRB5CCNAME", ("FILE:" + file).c_str(), 1);
        if (c.fault != nullptr) {
            setenv("WK_SIM_KRB5_FAIL", c.fault, 1);
        } else {
            unsetenv("WK_SIM_KRB5_FAIL");
        }
        krbTicketData failed{-1, nullptr};
        EXPECT_EQ(krb5_getforwardable_ticket(&failed), -1) << (c.fault ? c.fault : c.cache);
        EXPECT_EQ(failed.length, 0);
        EXPECT_EQ(failed.data, nullptr);
        if (c.message != nullptr) {
            EXPECT_TRUE(m_log.has(c.message)) << c.message;
        }
        EXPECT_EQ(tempCachesHolding(m_ticket), 0) << (c.fault ? c.fault : c.cache);
    }
    // Not loaded: nothing is called.
    krb5Unload_();
    krbTicketData none{-1, nullptr};
    EXPECT_EQ(krb5_getforwardable_ticket(&none), -1);
}

TEST_F(Krb5Tickets, TheTgtEndTimeIsReadFromTheNamedCache) {
    const long now = time(nullptr);
    const std::string path =
        m_dir.write("cc", cacheText(credLine(kTgs, now + 1234, now + 9999, m_ticket)));
    EXPECT_EQ(endOf(path), now + 1234);
    EXPECT_EQ(krb5_getTGTtime(m_dir.file("nothing").c_str()), -1);
    EXPECT_TRUE(m_log.has("krb5_getTGTtime: krb5_cc_get_principal() failed."));
    m_dir.write("notgt", cacheText(""));
    EXPECT_EQ(krb5_getTGTtime(m_dir.file("notgt").c_str()), -1);
    EXPECT_TRUE(m_log.has("krb5_getTGTtime: krb5_cc_retrieve_cred() failed."));
    EXPECT_EQ(krb5_getTGTtime(nullptr), -1);
}

TEST_F(Krb5Tickets, ATicketIsRenewedOnlyWhenItEndsWithinTheInterval) {
    const long now = time(nullptr);
    struct Case {
        long end;
        int interval;
        int result;
        bool renewed;
    };
    const Case cases[] = {
        {now + 1000, 100, 0, false},  // ends well after the interval
        {now + 100, 100, 1, true},    // ends exactly at its end: renewed
        {now + 30, 100, 1, true},
        {now - 10, 100, -2, false},  // already over: no attempt
    };
    for (const Case& c : cases) {
        const std::string path =
            m_dir.write("cc", cacheText(credLine(kTgs, c.end, now + 90000, m_ticket)));
        EXPECT_EQ(krb5_trytoNewTicket(path.c_str(), c.interval), c.result) << c.end - now;
        const long end = endOf(path);
        if (c.renewed) {
            EXPECT_GE(end, now + 36000) << c.end - now;
        } else {
            EXPECT_EQ(end, c.end) << c.end - now;
        }
    }
    EXPECT_TRUE(m_log.has("krb5_trytoNewTicket: TGT will not expired during next renew interval"));
    EXPECT_TRUE(
        m_log.has("krb5_trytoNewTicket: TGT " + m_dir.file("cc") + " renewed successfully"));
    EXPECT_TRUE(
        m_log.has("krb5_trytoNewTicket: API call : ticket already expired failed and "
                  "returned error code 0 for file " +
                  m_dir.file("cc")));
    EXPECT_EQ(krb5_trytoNewTicket(nullptr, 10), -1);
    EXPECT_EQ(krb5_trytoNewTicket(m_dir.file("cc").c_str(), -1), -1);
    EXPECT_EQ(krb5_trytoNewTicket(m_dir.file("missing").c_str(), 10), -1);
    EXPECT_TRUE(m_log.has("API call krb5_cc_get_principal failed"));
}

TEST_F(Krb5Tickets, AFailedRenewalFallsBackToTheLibrarysOwnRenewalWhenItHasOne) {
    const long now = time(nullptr);
    setenv("WK_SIM_KRB5_FAIL", "krb5_get_credentials_renew", 1);
    std::string path =
        m_dir.write("cc", cacheText(credLine(kTgs, now + 10, now + 90000, m_ticket)));
    EXPECT_EQ(krb5_trytoNewTicket(path.c_str(), 100), 1);
    EXPECT_GE(endOf(path), now + 36000);
    EXPECT_TRUE(
        m_log.has("krb5_get_credentials_renew failed with <Stand-in fault> and "
                  "krb5_get_renewed_creds will be used"));
    EXPECT_TRUE(m_log.has("krb5_trytoNewTicket: ticket has been successfully renewed."));

    // Both refuse: the ticket stays as it was.
    setenv("WK_SIM_KRB5_FAIL", "krb5_get_credentials_renew,krb5_get_renewed_creds", 1);
    path = m_dir.write("cc", cacheText(credLine(kTgs, now + 10, now + 90000, m_ticket)));
    EXPECT_EQ(krb5_trytoNewTicket(path.c_str(), 100), -1);
    EXPECT_EQ(endOf(path), now + 10);
    EXPECT_TRUE(
        m_log.has("krb5_trytoNewTicket: krb5_get_renewed_creds failed with <Stand-in fault>"));

    // A library without its own renewal gives up at once.
    krb5Unload_();
    ASSERT_EQ(krb5Init_real(simDir("krb5-norenew").c_str(), 0), 0);
    setenv("WK_SIM_KRB5_FAIL", "krb5_get_credentials_renew", 1);
    EXPECT_EQ(krb5_trytoNewTicket(path.c_str(), 100), -1);
    EXPECT_TRUE(m_log.has("API call krb5_get_credentials_renew failed and returned error code"));
    EXPECT_EQ(endOf(path), now + 10);
}

// The library's own calls, for a context and a cache the test opens.
struct Library {
    explicit Library(const std::string& dir) {
        handle = dlopen((dir + "/libkrb5.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    ~Library() {
        if (handle != nullptr) {
            dlclose(handle);
        }
    }
    template <class F>
    F call(const char* name) const {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    void* handle;
};

TEST_F(Krb5Tickets, TheCacheWalkKeepsTheLastMatchingCredential) {
    const long now = time(nullptr);
    const std::string path = m_dir.write(
        "cc", cacheText(credLine(kTgs, now + 100, now + 100, "first") +
                        credLine("host/x@EXAMPLE.ORG", now + 100, now + 100, "host") +
                        credLine(kTgs, now + 100, now + 100, "other", "bob@EXAMPLE.ORG") +
                        credLine(kTgs, now + 200, now + 200, "last")));
    for (const char* dir : {"krb5", "krb5-norenew"}) {
        krb5Unload_();
        ASSERT_EQ(krb5Init_real(simDir(dir).c_str(), 0), 0);
        Library lib(simDir(dir));
        ASSERT_NE(lib.handle, nullptr);
        krb5_context context = nullptr;
        krb5_ccache cache = nullptr;
        ASSERT_EQ(lib.call<krb5_error_code (*)(krb5_context*)>("krb5_init_context")(&context), 0);
        ASSERT_EQ(lib.call<krb5_error_code (*)(krb5_context, const char*, krb5_ccache*)>(
                      "krb5_cc_resolve")(context, path.c_str(), &cache),
                  0);
        auto parse = lib.call<krb5_error_code (*)(krb5_context, krb5_principal*, unsigned int,
                                                  const char*, ...)>("krb5_build_principal_ext");
        auto freeContents =
            lib.call<void (*)(krb5_context, krb5_creds*)>("krb5_free_cred_contents");
        auto freePrincipal =
            lib.call<void (*)(krb5_context, krb5_principal)>("krb5_free_principal");
        krb5_creds match{};
        ASSERT_EQ(parse(context, &match.client, 11, "EXAMPLE.ORG", 5, "alice", 0), 0);
        ASSERT_EQ(
            parse(context, &match.server, 11, "EXAMPLE.ORG", 6, "krbtgt", 11, "EXAMPLE.ORG", 0), 0);
        krb5_creds found{};
        ASSERT_EQ(vyr_retrieve_last_matched_cred_from_cache(context, cache, 0, &match, &found), 0)
            << dir;
        // Walking, the last match wins; the library's own retrieval takes the first.
        const std::string expected = std::string(dir) == "krb5" ? "last" : "first";
        EXPECT_EQ(std::string(found.ticket.data, found.ticket.length), expected) << dir;
        freeContents(context, &found);

        freePrincipal(context, match.client);
        ASSERT_EQ(parse(context, &match.client, 11, "EXAMPLE.ORG", 5, "carol", 0), 0);
        EXPECT_NE(vyr_retrieve_last_matched_cred_from_cache(context, cache, 0, &match, &found), 0);
        EXPECT_EQ(vyr_retrieve_last_matched_cred_from_cache(context, cache, 0, nullptr, &found),
                  -1);
        freePrincipal(context, match.client);
        freePrincipal(context, match.server);
        lib.call<krb5_error_code (*)(krb5_context, krb5_ccache)>("krb5_cc_close")(context, cache);
        lib.call<void (*)(krb5_context)>("krb5_free_context")(context);
    }
    EXPECT_TRUE(m_log.has("vyr_retrieve_last_matched_cred_from_cache(): got 2 credential(s)"));
    EXPECT_TRUE(m_log.has("vyr_retrieve_last_matched_cred_from_cache(): got 0 credential(s)"));
    EXPECT_TRUE(
        m_log.has("vyr_retrieve_last_matched_cred_from_cache(): got record - server's "
                  "principle <host/x@EXAMPLE.ORG>, client's principle <alice@EXAMPLE.ORG>"));
    EXPECT_TRUE(m_log.has("vyr_retrieve_last_matched_cred_from_cache(): Invalid parameter"));
}

}  // namespace
