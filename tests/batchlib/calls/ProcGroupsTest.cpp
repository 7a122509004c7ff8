#include "batchlib/calls/procGroups.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "batchlib/support/LibLog.h"
#include "batchlib/xdr/valuePairs.h"

namespace {

// Runs the body in a child process, whose groups and identity may change,
// and gives its exit status.
template <typename Body>
int inChild(Body body) {
    pid_t child = fork();
    if (child == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

std::string heldGroups() {
    int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? count : 0);
    if (count > 0) {
        getgroups(count, groups.data());
    }
    std::string text;
    for (gid_t id : groups) {
        text += std::to_string(id) + " ";
    }
    return text;
}

}  // namespace

TEST(SupplementaryGroups, OnlyGroupsTheUserHoldsAreSet) {
    LibLog log;
    EXPECT_EQ(setSpecifiedGroups("4000001"), -1);
    EXPECT_TRUE(
        log.has("The execution user does not belong to the user group <4000001> on the "
                "execution host."));
    EXPECT_EQ(setSpecifiedGroups(nullptr), -1);
    EXPECT_TRUE(log.has("setSpecifiedGroups: Invalid argument."));

    userGroupsPair pairs[] = {{const_cast<char*>("alice"), nullptr},
                              {const_cast<char*>("bob"), const_cast<char*>("4000002")}};
    EXPECT_EQ(setSupplementaryGroups(2, pairs, "alice"), 0);
    EXPECT_EQ(setSupplementaryGroups(2, pairs, "carol"), 0);
    EXPECT_EQ(setSupplementaryGroups(2, pairs, "bob"), -1);
    EXPECT_EQ(setSupplementaryGroups(0, pairs, "bob"), -1);
    valuePairList* list = nullptr;
    addValuePair(&list, 7, "4000003");
    EXPECT_EQ(setSupplementaryGroupsById(list, 8), 0);
    EXPECT_EQ(setSupplementaryGroupsById(list, 7), -1);
    EXPECT_EQ(setSupplementaryGroupsById(nullptr, 7), -1);
    freeValuePairs(&list);

    if (geteuid() == 0) {
        // As root: hold one group, act as another user, and ask for more
        // groups than the system allows. The effective root taken for the
        // change is given back when the change is refused.
        int status = inChild([] {
            gid_t one = 4000005;
            if (setgroups(1, &one) != 0 || seteuid(65534) != 0) {
                return 2;
            }
            std::string many;
            for (int i = 0; i < 70000; ++i) {
                many += "4000005 ";
            }
            int refused = setSpecifiedGroups(many.c_str());
            if (refused != -1 || geteuid() != 65534) {
                return 1;
            }
            // Groups held are set, as root again.
            return setSpecifiedGroups("4000005") == 0 && heldGroups() == "4000005 " ? 0 : 3;
        });
        EXPECT_EQ(status, 0);
        return;
    }
    std::string held = heldGroups();
    if (held.empty()) {
        GTEST_SKIP() << "this process holds no supplementary groups";
    }
    uid_t user = geteuid();
    // Without the right to set groups the change is refused and the caller
    // keeps its identity.
    int status = inChild([&] {
        int result = setSpecifiedGroups(held.c_str());
        return result == -1 && geteuid() == user ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(ProcessStartTimes, StartTimesAndReusedIds) {
    int64_t now = static_cast<int64_t>(time(nullptr));
    int64_t started = getProcessStartTime_(getpid());
    EXPECT_GT(started, 0);
    EXPECT_LE(started, now + 1);
    EXPECT_EQ(getProcessStartTime_(2147483646), -1);

    int64_t stamp = 0;
    EXPECT_EQ(checkPidTimeStamp_(getpid(), &stamp, 0), 1);
    EXPECT_GE(stamp, now);
    // A stamp older than the process belongs to the id's earlier owner.
    stamp = 1;
    EXPECT_EQ(checkPidTimeStamp_(getpid(), &stamp, 0), 0);
    EXPECT_EQ(stamp, 1);
    stamp = now + 5;
    EXPECT_EQ(checkPidTimeStamp_(getpid(), &stamp, 42), 1);
    EXPECT_EQ(stamp, 42);
    EXPECT_EQ(checkPidTimeStamp_(1, &stamp, 0), 0);
    EXPECT_EQ(checkPidTimeStamp_(getpid(), nullptr, 0), 0);
}
