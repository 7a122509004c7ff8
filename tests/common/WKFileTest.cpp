/*
 * Exercises file reading, writing, renaming and pattern search against real files in a temporary
 * directory made for each test. Contents are put in place or read back through helpers outside the
 * tested class, so a fault in its reading cannot hide one in its writing. The last test also
 * changes the working directory, which the whole process shares, and puts it back before it checks
 * any result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "common/WKFile.h"
#include "support/TempDir.h"

namespace {
// The order in which a directory yields its entries is unspecified, so results are sorted before
// they are compared.
std::vector<std::string> sorted(const std::list<std::string>& list) {
    std::vector<std::string> v(list.begin(), list.end());
    std::sort(v.begin(), v.end());
    return v;
}
}  // namespace

TEST(WKFile, ReadLineKeepsNewlinesReadsLongLinesWholeAndTheLastLineWithoutNewline) {
    TempDir dir;
    std::string longLine(5000, 'x');
    std::string path = dir.write("lines.txt", "first\n" + longLine + "\nlast");
    WKFile file;
    ASSERT_TRUE(file.open(path, WKFile::READ));
    std::string line;
    ASSERT_TRUE(file.readLine(line));
    EXPECT_EQ(line, "first\n");
    ASSERT_TRUE(file.readLine(line));
    EXPECT_EQ(line, longLine + "\n");
    // The second line ends with its newline, so the end has not been met yet. Reading "last" runs
    // into the end while looking for a newline, and only then does eof turn true.
    EXPECT_FALSE(file.eof());
    ASSERT_TRUE(file.readLine(line));
    EXPECT_EQ(line, "last");
    EXPECT_TRUE(file.eof());
    // A read with nothing left fails and also empties the string, so "last" does not linger in it.
    EXPECT_FALSE(file.readLine(line));
    EXPECT_EQ(line, "");
}

TEST(WKFile, ClosedObjectAnswersWithoutAStream) {
    WKFile file;
    EXPECT_TRUE(file.isClosed());
    EXPECT_FALSE(file.eof());
    EXPECT_TRUE(file.flush());
    EXPECT_EQ(file.tell(), -1);
    EXPECT_FALSE(file.seek(0, SEEK_SET));
    EXPECT_TRUE(file.close());
}

TEST(WKFile, UnknownModeFailsAndLeavesTheObjectClosed) {
    TempDir dir;
    std::string path = dir.write("a.txt", "content\n");
    WKFile file;
    ASSERT_TRUE(file.open(path, WKFile::READ));
    // The object is still open on the same path here. The failed open therefore has to give up the
    // earlier stream too, not just refuse the new one.
    EXPECT_FALSE(file.open(path, 3));
    EXPECT_TRUE(file.isClosed());
    EXPECT_FALSE(file.open(dir.file("missing/b.txt"), WKFile::READ));
    EXPECT_TRUE(file.isClosed());
}

TEST(WKFile, WriteAppendAndRawAccess) {
    TempDir dir;
    std::string path = dir.file("out.txt");
    {
        WKFile file;
        ASSERT_TRUE(file.open(path, WKFile::WRITE));
        EXPECT_TRUE(file.writeString("one"));
        EXPECT_FALSE(file.writeString(nullptr));
        // The raw write passes its bytes on as they are, so the newline is part of the four.
        // writeString adds one itself, which is why "one" ends up as a full line in the file.
        EXPECT_EQ(file.write("two\n", 4), 4);
        EXPECT_EQ(file.write(nullptr, 4), 0);
        EXPECT_EQ(file.write("x", 0), 0);
    }  // the destructor flushes and closes
    EXPECT_EQ(readFile(path), "one\ntwo\n");
    {
        WKFile file;
        ASSERT_TRUE(file.open(path, WKFile::APPEND));
        EXPECT_TRUE(file.writeString("three"));
        // Append mode reads anywhere and still writes at the end.
        ASSERT_TRUE(file.seek(0, SEEK_SET));
        char buffer[3] = {};
        EXPECT_EQ(file.read(buffer, 3), 3);
        EXPECT_EQ(std::string(buffer, 3), "one");
        // Three bytes were read from offset 0, so the position is 3, right on the newline that
        // ends "one".
        EXPECT_EQ(file.tell(), 3);
        EXPECT_EQ(file.peek(), '\n');
        EXPECT_EQ(file.read(nullptr, 3), 0);
        // The stream must be positioned between a read and a write.
        ASSERT_TRUE(file.seek(0, SEEK_CUR));
        // The position is 3 at this point, yet the text lands after "three" because append mode
        // moves each write to the end.
        EXPECT_TRUE(file.writeString("four"));
        EXPECT_TRUE(file.close());
    }
    EXPECT_EQ(readFile(path), "one\ntwo\nthree\nfour\n");
    // The four lines take 4 + 4 + 6 + 5 = 19 bytes, newlines included.
    EXPECT_EQ(WKFile::fileSize(path), 19);
    EXPECT_EQ(WKFile::fileSize(dir.file("missing")), -1);
    EXPECT_TRUE(WKFile::isRegularFile(path));
    EXPECT_FALSE(WKFile::isRegularFile(dir.path()));
}

TEST(WKFile, RenameWithBackupMovesTheTargetAsideUnderADatedName) {
    TempDir dir;
    std::string source = dir.write("x.dat.update", "new");
    std::string target = dir.write("x.dat", "old");
    ASSERT_EQ(WKFile::renameFile(source, target, true), 0);
    EXPECT_EQ(readFile(target), "new");
    EXPECT_FALSE(std::filesystem::exists(source));
    std::vector<std::string> backups;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::string name = entry.path().filename().string();
        // Anything besides the target counts as a backup, so a source left behind would also show
        // up and break the count below.
        if (name != "x.dat") {
            backups.push_back(name);
        }
    }
    ASSERT_EQ(backups.size(), 1u);
    const std::string prefix = "x.dat.old.";
    // Has to stop the test on failure, since substr below throws when the name is shorter than the
    // prefix.
    ASSERT_EQ(backups[0].compare(0, prefix.size(), prefix), 0) << backups[0];
    std::string stamp = backups[0].substr(prefix.size());
    ASSERT_EQ(stamp.size(), 14u) << stamp;
    EXPECT_TRUE(std::all_of(stamp.begin(), stamp.end(), [](char c) { return isdigit(c); }));
    EXPECT_EQ(readFile(dir.file(backups[0])), "old");
}

TEST(WKFile, RenameWithoutTargetOrWithEqualNames) {
    TempDir dir;
    std::string source = dir.write("a", "A");
    // Equal names succeed without touching the file. A backup made here would be found by the
    // entry count further down.
    EXPECT_EQ(WKFile::renameFile(source, source, true), 0);
    EXPECT_EQ(readFile(source), "A");
    std::string target = dir.file("b");
    EXPECT_EQ(WKFile::renameFile(source, target, true), 0);
    EXPECT_EQ(readFile(target), "A");
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no backup without an existing target";
    EXPECT_EQ(WKFile::renameFile(dir.file("gone"), target, false), -1);
    // Checked straight after the failing call, because later library calls may overwrite errno.
    EXPECT_EQ(errno, ENOENT);
}

TEST(WKFile, FindfilesListsFullPathsOfMatchingRegularFiles) {
    TempDir dir;
    dir.write("a.pid", "1");
    dir.write("b.pid", "2");
    dir.write(".hidden.pid", "3");
    dir.write("c.txt", "4");
    std::filesystem::create_directory(dir.file("d.pid"));  // a directory never qualifies

    // The old entry must vanish, as a search of an existing directory replaces the list instead of
    // adding to it.
    std::list<std::string> found = {"stale"};
    // Unlike in a shell, the star also matches a leading dot, so .hidden.pid is found.
    ASSERT_TRUE(WKFile::findfiles(dir.path() + "/*.pid", found));
    std::vector<std::string> expected = {dir.file(".hidden.pid"), dir.file("a.pid"),
                                         dir.file("b.pid")};
    EXPECT_EQ(sorted(found), expected);

    ASSERT_TRUE(WKFile::findfiles(dir.path() + "/?.txt", found));
    EXPECT_EQ(sorted(found), std::vector<std::string>{dir.file("c.txt")});

    // A plain name is one path when it is a regular file, nothing otherwise.
    ASSERT_TRUE(WKFile::findfiles(dir.path() + "/c.txt", found));
    EXPECT_EQ(sorted(found), std::vector<std::string>{dir.file("c.txt")});
    // Read as a set, the brackets would match a.pid and b.pid. Taken literally they name a file
    // that does not exist, which gives an empty list and still returns true.
    ASSERT_TRUE(WKFile::findfiles(dir.path() + "/[ab].pid", found));
    EXPECT_TRUE(found.empty()) << "brackets alone do not make a wildcard";

    // A directory that does not exist: true, list untouched.
    std::list<std::string> untouched = {"keep"};
    EXPECT_TRUE(WKFile::findfiles(dir.file("nowhere") + "/*.pid", untouched));
    EXPECT_EQ(untouched, std::list<std::string>{"keep"});
    // Here the directory part names a regular file, and the outcome is the same as for a missing
    // directory.
    EXPECT_TRUE(WKFile::findfiles(dir.file("c.txt") + "/*.pid", untouched));
    EXPECT_EQ(untouched, std::list<std::string>{"keep"});
}

TEST(WKFile, FindfilesWithoutSlashLooksInTheWorkingDirectory) {
    TempDir dir;
    dir.write("here.log", "x");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    std::list<std::string> found;
    bool ok = WKFile::findfiles("*.log", found);
    // Goes back before ok is checked, since a failed assertion returns at once and would leave
    // later tests in a directory that is about to be removed.
    ASSERT_EQ(chdir(previous), 0);
    ASSERT_TRUE(ok);
    char real[4096];
    // The temporary path may lead through symbolic links, while the working directory is reported
    // with them resolved, so the expected path is resolved as well.
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(found, std::list<std::string>{std::string(real) + "/here.log"});
}
