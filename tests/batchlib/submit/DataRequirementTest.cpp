// The checks a data requirement's words pass: tag names, paths, the host and
// path split and the data specification file's marker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "batchlib/submit/dataStaging.h"
#include "batchlib/support/ResolverHook.h"
#include "support/TempDir.h"

TEST(DataRequirement, TagNames) {
    for (const char* good : {"t1", "a@b", "x-y.z_1", "..a"}) {
        EXPECT_EQ(dataTagNameOk_(good), 1) << good;
    }
    for (const char* bad : {"@ab", "ab@", "a@b@c", "..", ".", "-a", "", "a b", "a/b", "a:b"}) {
        EXPECT_EQ(dataTagNameOk_(bad), 0) << bad;
    }
    EXPECT_EQ(dataTagNameOk_(nullptr), 0);
}

TEST(DataRequirement, PathTest) {
    struct Case {
        std::string path;
        int result;
    };
    const Case cases[] = {
        {"/d/f", 0},
        {"/d/*", 0},
        {"/d/f%I", 0},
        {"/d/./f", 708},
        {"d/f", 708},
        {"/d/../f", 708},
        {"/d/.", 708},
        {"/d/.. ", 708},
        {"/d/f*", 710},
        {"/d/*/f", 710},
        {"/d/%Jx", 712},
        {"/d/f%", 712},
        {"/d/a b", 711},
        {"/d/a;b", 711},
        {"/d/$x", 711},
        {"", 697},
        {"/" + std::string(8192, 'a'), 697},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dataPathTest_(c.path.c_str()), c.result) << c.path.substr(0, 40);
    }
    EXPECT_EQ(dataPathTest_(nullptr), 697);
}

TEST(DataRequirement, HostAndPathSplit) {
    ResolverHook resolver;
    resolver.add("hostA", "10.1.2.3", "hostA.example");
    resolver.add("localhost", "127.0.0.1", "localhost");
    struct Case {
        const char* text;
        const char* host;
        const char* path;
    };
    const Case cases[] = {
        {"hostA:/d//f", "hostA", "/d/f"},
        {"localhost:/d/f", "localhost", "/d/f"},
        {":/d/f", "", "/d/f"},
        {"unknown9:/d/f", nullptr, "unknown9:/d/f"},
        {"//d///f", nullptr, "/d/f"},
    };
    for (const Case& c : cases) {
        char* host = nullptr;
        char* path = nullptr;
        ASSERT_EQ(splitDataHostPath_(c.text, &host, &path), 0) << c.text;
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_STREQ(path, c.path) << c.text;
        free(host);
        free(path);
    }
}

TEST(DataRequirement, ASpecificationFileBeginsWithItsMarker) {
    TempDir dir;
    dir.write("spec", "\n   \n  #@dataspec\n/d/f abc 1.5\n");
    dir.write("plain", "#@dataspec more\n/d/f\n");
    dir.write("sub/x", "");
    dir.write("f%I", "#@dataspec\n");
    EXPECT_EQ(isDataSpecFile(dir.file("spec").c_str()), 1);
    EXPECT_EQ(isDataSpecFile(dir.file("plain").c_str()), 0);
    EXPECT_EQ(isDataSpecFile(dir.file("sub").c_str()), 0);
    EXPECT_EQ(isDataSpecFile(dir.file("sub/").c_str()), 0);
    EXPECT_EQ(isDataSpecFile(dir.file("f%I").c_str()), 0);
    EXPECT_EQ(isDataSpecFile(dir.file("missing").c_str()), 0);
    EXPECT_EQ(isDataSpecFile(nullptr), 0);
    // A named pipe is no specification, and asking does not wait for a writer.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    EXPECT_EQ(isDataSpecFile(dir.file("pipe").c_str()), 0);
}
