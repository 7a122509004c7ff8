#pragma once

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

// The accounts and the group scripts/test.sh creates (as root): an
// administrator, a control administrator, a plain user, and a group holding
// the last two.
inline bool haveTestAccounts() {
    for (const char* user : {"wkadmin", "wkctl", "wkuser"}) {
        if (getpwnam(user) == nullptr) {
            return false;
        }
    }
    return getgrnam("wkgroup") != nullptr;
}

#define WK_REQUIRE_TEST_ACCOUNTS()                                               \
    if (!haveTestAccounts()) {                                                   \
        GTEST_SKIP() << "the test accounts of scripts/test.sh (wkadmin, wkctl, " \
                        "wkuser, group wkgroup) are missing";                    \
    }

// A test that asks as the test accounts and as nobody, whose processes only
// root can make.
#define WK_REQUIRE_ROOT_AND_OTHER_ACCOUNTS()                  \
    if (getuid() != 0) {                                      \
        GTEST_SKIP() << "asks as other accounts: needs root"; \
    }                                                         \
    WK_REQUIRE_TEST_ACCOUNTS();                               \
    if (getpwnam("nobody") == nullptr) {                      \
        GTEST_SKIP() << "the account nobody is missing";      \
    }
