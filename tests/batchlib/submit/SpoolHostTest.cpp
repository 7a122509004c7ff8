// The spool host named by a spool path's copy folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/submit/spoolFiles.h"

namespace {

std::string spoolHostOf(const char* path) {
    vyqerrno = 0;
    const char* host = getSpoolHostBySpoolFile(path);
    return host != nullptr ? host : "<null:" + std::to_string(vyqerrno) + ">";
}

}  // namespace

TEST(SpoolHost, TheHostAfterThisHostsNameInTheCopyFolder) {
    setenv("VIRTUAL_HOSTNAME", "a.x", 1);
    ASSERT_STREQ(vy_getmyhostname2(), "a.x");
    EXPECT_EQ(spoolHostOf("/s/vyr_indir/a.x.b.x.1700000000.42/f"), "b.x");
    // Names with different numbers of dots.
    EXPECT_EQ(spoolHostOf("/s/vyr_indir/a.x.b.1700000000.42/data.txt"), "b");
    EXPECT_EQ(spoolHostOf("/s/vyr_cmddir/A.X.c.d.e.1700000000.42/job"), "c.d.e");
    // Paths not of the spool layout.
    EXPECT_EQ(spoolHostOf("/s/vyr_indir/nodots/f"), "<null:35>");
    EXPECT_EQ(spoolHostOf("/s/vyr_indir/a.x.1/f"), "<null:35>");
    EXPECT_EQ(spoolHostOf("/s/vyr_indir/other.b.1700000000.42/f"), "<null:35>");
    EXPECT_EQ(spoolHostOf("a.x.b.1.2/f"), "<null:35>");
    EXPECT_EQ(spoolHostOf("no-slash"), "<null:35>");
    EXPECT_EQ(spoolHostOf(nullptr), "<null:35>");
}
