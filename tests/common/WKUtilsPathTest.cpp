// The path helpers: temporary files, variable files, working directories and
// directory trees, on real files in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>

#include "common/WKCfgMgr.h"
#include "common/WKUtils.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

bool isDir(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string takeName(char* name) {
    std::string text = name != nullptr ? name : "";
    free(name);
    return text;
}

}  // namespace

TEST(WKUtilsPath, TempFileWithoutWorkDirectoryIsRefused) {
    LogCapture log;
    unsetenv("TMPDIR");
    EXPECT_EQ(generateTempFileName(nullptr, "job"), nullptr);
    EXPECT_NE(log.text().find("generateTempFileName: QN_WORK_DIR is not configured."),
              std::string::npos)
        << log.text();
}

TEST(WKUtilsPath, TempFilesAreMadeUniqueAndPrivateUnderTheWorkDirectory) {
    TempDir dir;
    unsetenv("TMPDIR");
    ASSERT_EQ(mkdir(dir.file("tmp").c_str(), 01777), 0);
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", dir.path());
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string name = takeName(generateTempFileName(nullptr, "jobscript"));
        ASSERT_FALSE(name.empty());
        // Under work/tmp, the prefix cut to five characters.
        EXPECT_EQ(name.rfind(dir.file("tmp/jobsc"), 0), 0u) << name;
        struct stat st {};
        ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 20u);
    // A "/" in the prefix leads nowhere else; a given directory is used.
    std::string other = takeName(generateTempFileName(dir.path().c_str(), "../x"));
    EXPECT_EQ(other.rfind(dir.file(".._x"), 0), 0u) << other;
    EXPECT_TRUE(exists(other));
}

TEST(WKUtilsPath, TmpdirWinsOverTheGivenDirectory) {
    TempDir dir;
    TempDir tmp;
    setenv("TMPDIR", tmp.path().c_str(), 1);
    std::string name = takeName(generateTempFileName(dir.path().c_str(), "x"));
    EXPECT_EQ(name.rfind(tmp.file("x"), 0), 0u) << name;
    // A TMPDIR that is no directory is passed over.
    setenv("TMPDIR", tmp.file("missing").c_str(), 1);
    name = takeName(generateTempFileName(dir.path().c_str(), "x"));
    EXPECT_EQ(name.rfind(dir.file("x"), 0), 0u) << name;
    unsetenv("TMPDIR");
}

TEST(WKUtilsPath, VariableFilesStayInTheirDirectory) {
    struct Case {
        std::string name;
        int kind;
        std::string file;
    };
    const Case cases[] = {
        {"a:b(1)", 0, "D/flowvar.a@b_1_"},
        {"x\\y%z", 1, "D/globalvar.x_y_z"},
        {"p", 2, "D/parentflowvar.p"},
        {"a:b(1)", 3, "D/a@b_1_"},
        {"../../etc/passwd", 0, "D/flowvar..._.._etc_passwd"},
        {"..", 3, "D/_.."},
        {".", 7, "D/_."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WKUtils::getVariableFilePath(c.name, "D", c.kind), c.file) << c.name;
    }
}

TEST(WKUtilsPath, ResolveDirFillsTheFirstPlaceHolders) {
    struct Case {
        std::string in;
        time_t seconds;
        std::string user;
        std::string out;
    };
    const Case cases[] = {
        {"/home/%u/run_%t_%t", 42, "ann", "/home/ann/run_42_%t"},
        {"/home/%u/run_%t_%t", 0, "ann", "/home/ann/run_%t_%t"},
        {"/w/%u/%u", 42, "", "/w/%u/%u"},
        {"", 42, "ann", ""},
    };
    for (const Case& c : cases) {
        std::string dir = c.in;
        resolveDir(&c.seconds, c.user, dir);
        EXPECT_EQ(dir, c.out) << c.in;
    }
    std::string dir = "/a/%t";
    resolveDir(nullptr, "ann", dir);
    EXPECT_EQ(dir, "/a/%t");
}

TEST(WKUtilsPath, MakeDirectoriesCreatesEveryLevel) {
    TempDir dir;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(WKUtils::makeDirectories("a/b/c"), 0);
    EXPECT_TRUE(isDir(dir.file("a/b/c")));
    EXPECT_EQ(WKUtils::makeDirectories("/"), 0);
    EXPECT_EQ(WKUtils::makeDirectories(nullptr), -2);
    EXPECT_EQ(WKUtils::makeDirectories(""), -2);
    dir.write("f", "x");
    EXPECT_EQ(WKUtils::makeDirectories("f/g"), -1);
    EXPECT_EQ(WKUtils::makeDirectories(dir.file("x/y/").c_str()), 0);
    EXPECT_TRUE(isDir(dir.file("x/y")));
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(WKUtilsPath, SetDirectoryMovesAFileAsideAndCreatesTheDirectory) {
    TempDir dir;
    std::string path = dir.write("d", "file content");
    dir.write("d.bak", "old backup");
    setDirectory(path.c_str());
    EXPECT_TRUE(isDir(path));
    EXPECT_EQ(dir.read("d.bak"), "file content");
    setDirectory(dir.file("new").c_str());
    EXPECT_TRUE(isDir(dir.file("new")));
    dir.write("new/keep", "k");
    setDirectory(dir.file("new").c_str());
    EXPECT_EQ(dir.read("new/keep"), "k");
    setDirectory(nullptr);
    setDirectory("");
}

TEST(WKUtilsPath, VerifyDirectoryTellsDirectoriesApart) {
    LogCapture log;
    TempDir dir;
    std::string file = dir.write("f", "x");
    EXPECT_EQ(verifyDirectory(dir.path().c_str()), 0);
    EXPECT_EQ(verifyDirectory(file.c_str()), -1);
    EXPECT_EQ(verifyDirectory(nullptr), -1);
    EXPECT_EQ(verifyDirectory(dir.file("missing").c_str()), -1);
    EXPECT_NE(log.text().find("verifyDirectory: Unable to read the status of the file " +
                              dir.file("missing")),
              std::string::npos)
        << log.text();
}

TEST(WKUtilsPath, DeleteDirectoryRemovesTheTreeButNotWhatLinksPointAt) {
    LogCapture log;
    TempDir dir;
    TempDir outside;
    outside.write("keep/precious", "p");
    dir.write("tree/a/b/file", "x");
    dir.write("tree/top", "y");
    ASSERT_EQ(symlink(outside.file("keep").c_str(), dir.file("tree/a/link").c_str()), 0);
    EXPECT_EQ(deleteDirectory(dir.file("tree").c_str()), 0);
    EXPECT_FALSE(exists(dir.file("tree")));
    EXPECT_EQ(outside.read("keep/precious"), "p");
    EXPECT_EQ(deleteDirectory(dir.file("tree").c_str()), -1);
    EXPECT_NE(log.text().find("deleteDirectory: Unable to open the directory " + dir.file("tree")),
              std::string::npos);
    EXPECT_EQ(deleteDirectory(nullptr), -1);
}
