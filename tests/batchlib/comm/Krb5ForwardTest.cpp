// The forwarding client's entries of the Kerberos loader against the stand-in
// library sets (real cache files): the directories tried, the optional support
// libraries, a set lacking a required call, the forwarded ticket and its text.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "batchlib/comm/krb5Loader.h"
#include "batchlib/support/LibLog.h"
#include "support/TempDir.h"

namespace {

std::string simDir(const char* name) {
    return std::string(WK_SIM_BIN_DIR) + "/" + name;
}

// The krb5c files of /tmp that hold the token (other processes' files are
// not this test's business).
int tempCachesHolding(const std::string& token) {
    int n = 0;
    DIR* dir = opendir("/tmp");
    while (dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
        std::string name = entry->d_name;
        n +=
            name.rfind("krb5c", 0) == 0 && readFile("/tmp/" + name).find(token) != std::string::npos
                ? 1
                : 0;
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return n;
}

class Krb5Forward : public ::testing::Test {
  protected:
    void SetUp() override {
        base_krb5Unload();
        logclassArray[59] = '1';
    }
    void TearDown() override {
        base_krb5Unload();
        logclassArray[59] = 0;
        unsetenv("KRB5CCNAME");
    }
    LibLog m_log;
};

}  // namespace

TEST_F(Krb5Forward, ListedDirectoriesThenTheDefaultsAreTried) {
    TempDir d1;
    TempDir d2;
    std::string list = d1.path() + ":" + d2.path() + ",relative/dir";
    EXPECT_EQ(base_krb5Init(list.c_str()), -1);
    std::string log = m_log.text();
    size_t first = log.find(d1.path() + "/libcom_err.so");
    size_t second = log.find(d2.path() + "/libcom_err.so");
    size_t lib64 = log.find("/lib64/libcom_err.so");
    size_t usrLib64 = log.find("/usr/lib64/libcom_err.so");
    size_t local = log.find("/usr/local/lib64/libcom_err.so");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(local, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, lib64);
    EXPECT_LT(lib64, usrLib64);
    EXPECT_LT(usrLib64, local);
    EXPECT_EQ(log.find("relative/dir"), std::string::npos) << "a relative entry is never opened";
    EXPECT_TRUE(
        m_log.has("openkrb5Lib: can't load library for Kerberos: " + d1.path() + "/libcom_err.so"));

    std::string good = d1.path() + ";" + simDir("krb5");
    ASSERT_EQ(base_krb5Init(good.c_str()), 0);
    EXPECT_TRUE(m_log.has("krb5Init: load krb5 libs from : " + simDir("krb5") + " successfully"));
    EXPECT_EQ(base_krb5Init(good.c_str()), 1) << "a second call finds the set loaded";
    EXPECT_EQ(base_krb5Unload(), 0);
}

TEST_F(Krb5Forward, SupportLibrariesAreOptionalButEveryCallIsRequired) {
    TempDir folder;
    for (const char* lib : {"libcom_err.so", "libkrb5.so"}) {
        std::filesystem::copy_file(simDir("krb5") + "/" + lib, folder.file(lib));
    }
    EXPECT_EQ(base_krb5Init_real(folder.path().c_str()), 0);
    base_krb5Unload();

    EXPECT_EQ(base_krb5Init_real(simDir("krb5-nodestroy").c_str()), -1);
    EXPECT_TRUE(m_log.has("krb5Init_real: loading function : krb5_cc_destroy error!"));
    EXPECT_EQ(base_krb5Init(simDir("krb5-nodestroy").c_str()), -1);
    EXPECT_EQ(base_krb5Init_real(nullptr), -1);
}

TEST_F(Krb5Forward, TheTicketTravelsAsTheHexOfAFileCache) {
    krbTicketData bytes{2, const_cast<char*>("\x0A\xFF")};
    char* text = vqpeekGetTGTEncoded(&bytes);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "0AFF");
    free(text);
    krbTicketData empty{0, nullptr};
    text = vqpeekGetTGTEncoded(&empty);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    free(text);

    ASSERT_EQ(base_krb5Init(simDir("krb5").c_str()), 0);
    TempDir dir;
    const long now = time(nullptr);
    const std::string token = "FWD-" + std::to_string(getpid());
    std::string tgt = "cred alice@EXAMPLE.ORG krbtgt/EXAMPLE.ORG@EXAMPLE.ORG " +
                      std::to_string(now - 10) + " " + std::to_string(now - 10) + " " +
                      std::to_string(now + 3600) + " " + std::to_string(now + 7200) + " " + token +
                      "\n";
    std::string head = "wk-krb5-cache 1\nprincipal alice@EXAMPLE.ORG\n";
    std::string path = dir.write("cc", head + tgt);
    setenv("KRB5CCNAME", ("FILE:" + path).c_str(), 1);
    krbTicketData ticket{-1, nullptr};
    ASSERT_EQ(base_krb5_getforwardable_ticket(&ticket), 0);
    ASSERT_NE(ticket.data, nullptr);
    EXPECT_EQ(std::string(ticket.data, static_cast<size_t>(ticket.length)), head + tgt)
        << "the bytes of a file cache of the principal and its ticket-granting ticket";
    text = vqpeekGetTGTEncoded(&ticket);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(strlen(text), static_cast<size_t>(ticket.length) * 2);
    EXPECT_EQ(std::string(text, 6), "776B2D") << "\"wk-\"";
    free(text);
    free(ticket.data);
    EXPECT_EQ(tempCachesHolding(token), 0) << "no krb5c file is left in /tmp";
}
