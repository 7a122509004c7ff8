#include "batchlib/res/accessPath.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/TempDir.h"

namespace {

bool isDir(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs the check in a child whose effective ids are nobody's while the real
// user stays root; the child's exit status is the answer.
int accessAsNobody(const std::string& path, int mode, gid_t extraGroup) {
    pid_t pid = fork();
    if (pid == 0) {
        gid_t groups[] = {extraGroup};
        if (setgroups(1, groups) != 0 || setegid(65534) != 0 || seteuid(65534) != 0) {
            _exit(99);
        }
        _exit(my_access(path.c_str(), mode, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// Creates a folder with mode 0600 in a folder of /tmp that anyone may
// write, as nobody when the test runs as root; the answer and the text.
std::string closedFolderAttempt(std::string* folder) {
    char base[] = "/tmp/closedXXXXXX";
    if (mkdtemp(base) == nullptr) {
        return "no folder";
    }
    chmod(base, 0777);
    *folder = std::string(base) + "/closed";
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return "no pipe";
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 ||
                              setuid(65534) != 0)) {
            _exit(99);
        }
        char text[16384] = "";
        int rc = createFullPathEx_(folder->c_str(), text, 0600);
        std::string out = std::to_string(rc) + " " + text;
        (void)!write(pipeFds[1], out.data(), out.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string out;
    char chunk[512];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) {
        out.append(chunk, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    rmdir(folder->c_str());
    rmdir(base);
    return out;
}

}  // namespace

TEST(AccessPath, EffectiveIdsDecideByTheFirstClassThatApplies) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to change the effective ids";
    }
    // A folder in /tmp every user may search, whatever the work folder's mode.
    char folder[] = "/tmp/accessXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    chmod(folder, 0755);
    std::string file = std::string(folder) + "/f";
    writeFile(file, "x");
    ASSERT_EQ(chown(file.c_str(), 65534, 0), 0);
    ASSERT_EQ(chmod(file.c_str(), 0070), 0);
    // Owner class first: no owner bits, so refused though the group allows.
    EXPECT_EQ(accessAsNobody(file, 4, 0), 1);
    EXPECT_EQ(accessAsNobody(file, 0, 0), 0) << "existence only";
    // Not the owner, in the file's group through a supplementary group.
    ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(file.c_str(), 0060), 0);
    EXPECT_EQ(accessAsNobody(file, 6, 0), 0);
    EXPECT_EQ(accessAsNobody(file, 1, 0), 1);
    // Neither owner nor group: the other bits.
    EXPECT_EQ(accessAsNobody(file, 4, 12345), 1);
    ASSERT_EQ(chmod(file.c_str(), 0004), 0);
    EXPECT_EQ(accessAsNobody(file, 4, 12345), 0);
    EXPECT_EQ(accessAsNobody(std::string(folder) + "/none", 0, 0), 1);
    unlink(file.c_str());
    rmdir(folder);
}

TEST(AccessPath, CreatesMissingLevelsAndUndoesThemWhenUnusable) {
    TempDir dir;
    char text[16384] = "stale";
    std::string two = dir.file("a/b");
    EXPECT_EQ(createFullPathEx_((two + "/").c_str(), text, 0700), 2);
    EXPECT_STREQ(text, "");
    EXPECT_TRUE(isDir(two));
    EXPECT_EQ(createFullPathEx_(two.c_str(), text, 0700), 0) << "all there";
    EXPECT_EQ(createFullPath_(dir.file("c").c_str(), text), 1);

    // Mode 0600 gives no search right: made, refused, removed again. Root
    // may search any folder, so the check runs as nobody there.
    std::string closed;
    std::string closedText = closedFolderAttempt(&closed);
    EXPECT_FALSE(isDir(closed));
    EXPECT_EQ(closedText, "-1 createFullPathEx_: my_access(" + closed +
                              ") failed, error=" + strerror(EACCES));

    // Making the second of two missing levels fails: the first goes again.
    std::string first = dir.file("n");
    std::string second = first + "/" + std::string(300, 'x');
    EXPECT_EQ(createFullPathEx_((second + "/z").c_str(), text, 0700), -1);
    EXPECT_FALSE(isDir(first));
    EXPECT_EQ(std::string(text),
              "createFullPathEx_: mkdir() failed, error=" + std::string(strerror(ENAMETOOLONG)) +
                  ", " + second + " mode=448");

    // A file in the way: a prefix says so, the whole path says nothing.
    writeFile(dir.file("file"), "");
    EXPECT_EQ(createFullPathEx_(dir.file("file/y").c_str(), text, 0700), -1);
    EXPECT_EQ(std::string(text), "createFullPathEx_: stat failed, error=" +
                                     std::string(strerror(ENOTDIR)) + ", " + dir.file("file"));
    EXPECT_EQ(createFullPathEx_(dir.file("file").c_str(), text, 0700), -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(createFullPathEx_("", text, 0700), -1);
    EXPECT_EQ(createFullPathEx_(std::string(8193, 'a').c_str(), text, 0700), -1);
}

TEST(AccessPath, TextCutters) {
    struct Case {
        const char* text;
        const char* marker;
        const char* before;
        const char* after;
    } cases[] = {
        {"  key = value  ", "=", "key", "value"},
        {"=value", "=", "", "value"},
        {"no marker ", "=", "no marker ", "no marker "},
        {"a ## b ## c", "##", "a", "b ## c"},
        {"   =   ", "=", "", ""},
    };
    for (const Case& c : cases) {
        char before[64];
        char after[64];
        strcpy(before, c.text);
        strcpy(after, c.text);
        textBeforeMarker_(before, c.marker);
        textAfterMarker_(after, c.marker);
        EXPECT_STREQ(before, c.before) << c.text;
        EXPECT_STREQ(after, c.after) << c.text;
    }
}
