#include "batchlib/comm/krb5Loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "batchlib/support/LibLog.h"
#include "support/TempDir.h"

namespace {

std::string simDir(const char* name) {
    return std::string(WK_SIM_BIN_DIR) + "/" + name;
}

}  // namespace

TEST(Krb5Loader, ListedDirectoriesAreTriedInOrderAndTheSetStaysLoaded) {
    LibLog log;
    krb5Unload_();
    TempDir empty;
    std::string list = empty.path() + ":" + simDir("krb5");
    ASSERT_EQ(krb5Init(list.c_str(), 0), 0);
    EXPECT_TRUE(log.has("unable to load libkrb5support.so from <" + empty.path() +
                        ">, trying libkrb5support.so.0"));
    EXPECT_TRUE(log.has("krb5Init: successfully loaded krb5 symbols from " + simDir("krb5")));
    EXPECT_EQ(krb5HasOptionalCalls_(), 1);
    EXPECT_EQ(krb5Init(empty.path().c_str(), 0), 1);  // already loaded
    EXPECT_EQ(krb5Unload_(), 0);
    EXPECT_EQ(krb5HasOptionalCalls_(), 0);

    // Nothing in the list nor in the system's directories: every one is tried.
    EXPECT_EQ(krb5Init(empty.path().c_str(), 0), -1);
    EXPECT_TRUE(log.has("trying libkrb5support.so.0"));
    EXPECT_TRUE(log.has("from </usr/local/lib64>"));
}

TEST(Krb5Loader, VersionedNamesOptionalAndMissingEntryPoints) {
    LibLog log;
    krb5Unload_();
    // Only the versioned file names: the second try finds them.
    TempDir versioned;
    const struct {
        const char* lib;
        int major;
    } names[] = {{"libkrb5support", 0}, {"libk5crypto", 3}, {"libcom_err", 2}, {"libkrb5", 3}};
    for (const auto& name : names) {
        std::filesystem::copy_file(
            simDir("krb5") + "/" + name.lib + ".so",
            versioned.file(std::string(name.lib) + ".so." + std::to_string(name.major)));
    }
    EXPECT_EQ(krb5Init_real(versioned.path().c_str(), 0), 0);
    krb5Unload_();

    // A library without the renewal call still loads, without the optional calls.
    EXPECT_EQ(krb5Init_real(simDir("krb5-norenew").c_str(), 0), 0);
    EXPECT_EQ(krb5HasOptionalCalls_(), 0);
    EXPECT_TRUE(log.has("krb5Init_real: loading function : krb5_get_renewed_creds error!"));
    krb5Unload_();

    // A libkrb5 lacking a required call is refused as a whole.
    TempDir lacking;
    for (const auto& name : names) {
        std::string from = std::string(name.lib) == "libkrb5"
                               ? simDir("krb5") + "/libk5crypto.so"
                               : simDir("krb5") + "/" + name.lib + ".so";
        std::filesystem::copy_file(from, lacking.file(std::string(name.lib) + ".so"));
    }
    EXPECT_EQ(krb5Init_real(lacking.path().c_str(), 0), -1);
    EXPECT_TRUE(log.has("krb5Init_real: loading function : krb5_init_context error!"));
    EXPECT_EQ(krb5HasOptionalCalls_(), 0);
    EXPECT_EQ(krb5Init_real(nullptr, 0), -1);
}
