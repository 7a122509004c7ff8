#include "batchlib/res/remoteFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "ResClientFixture.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/comm/hostName.h"

namespace {

class RemoteFiles : public ResClientFixture {};

std::string batchUser() {
    char user[64] = "";
    return getVYRUser_(user, sizeof user) < 0 ? std::string() : std::string(user);
}

}  // namespace

TEST_F(RemoteFiles, OpenWriteSeekReadStatAndUnlinkRealFiles) {
    std::string path = m_dir.file("remote.txt");
    int fd = vy_ropen("hostA", path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0640);
    ASSERT_EQ(fd, 0) << vyerrno;
    EXPECT_EQ(vy_rwrite(fd, "hello world", 11), 11);
    EXPECT_EQ(readFile(path), "hello world");
    EXPECT_EQ(vy_rlseek(fd, 6, SEEK_SET), 6);
    char text[32] = {};
    EXPECT_EQ(vy_rread(fd, text, sizeof text), 5);
    EXPECT_STREQ(text, "world");
    EXPECT_EQ(vy_rread(fd, text, sizeof text), 0) << "end of file";
    struct stat st {};
    ASSERT_EQ(vy_rfstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 11);
    EXPECT_EQ(vy_rclose(fd), 0);
    ASSERT_EQ(vy_rstat("hostA", path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_STREQ(vy_rgetmnthost("hostA", path.c_str()), "hosta");
    EXPECT_EQ(vy_runlink("hostA", path.c_str()), 0);
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    // The server's errors come back as local error numbers.
    vyerrno = 0;
    EXPECT_EQ(vy_ropen("hostA", m_dir.file("none/x").c_str(), O_RDONLY, 0), -1);
    EXPECT_EQ(vyerrno, 69);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(vy_rstat("hostA", path.c_str(), &st), -1);
    // One file server task for the host, started with option 4.
    auto starts = requestsOf(RES_EXECUTE);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].args, std::vector<std::string>{"_rf_Server_"});
    EXPECT_NE(starts[0].options & 0x4, 0);
}

TEST_F(RemoteFiles, BadDescriptorsSendNothingAndTheTableGrows) {
    char byte;
    for (int fd : {-1, 0, 256}) {
        vyerrno = 0;
        EXPECT_EQ(vy_rread(fd, &byte, 1), -1);
        EXPECT_EQ(vyerrno, 3);
    }
    std::string path = m_dir.write("f", "x");
    std::vector<int> fds;
    for (int i = 0; i < 257; ++i) {
        fds.push_back(vy_ropen("hostA", path.c_str(), O_RDONLY, 0));
        ASSERT_EQ(fds.back(), i) << vyerrno;
    }
    EXPECT_EQ(rfTableSize_(), 512);
    ASSERT_EQ(vy_rclose(fds[3]), 0);
    vyerrno = 0;
    EXPECT_EQ(vy_rclose(fds[3]), -1) << "closed already";
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(vy_rfstat(fds[3], nullptr), -1);
    EXPECT_EQ(vy_ropen("hostA", path.c_str(), O_RDONLY, 0), 3) << "the lowest free slot";
    // Bad descriptors reach no server: only the good read is counted.
    int before = m_server.fileRequests();
    EXPECT_EQ(vy_rread(-1, &byte, 1), -1);
    EXPECT_EQ(vy_rlseek(512, 0, SEEK_SET), -1);
    EXPECT_EQ(vy_rwrite(4096, &byte, 1), -1);
    EXPECT_EQ(vy_rread(fds[256], &byte, 1), 1);
    EXPECT_EQ(m_server.fileRequests(), before + 1);
    for (int fd : fds) {
        EXPECT_EQ(vy_rclose(fd), 0);
    }

    EXPECT_EQ(vy_rfileConfig(1, 3), -1);
    EXPECT_EQ(vy_rfileConfig(0, 0), -1);
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(vy_rfileConfig(2, -7), 0);
    EXPECT_EQ(vy_rfileConfig(2, 0), 0);
    vyerrno = 0;
    EXPECT_EQ(vy_rfileDisconnect("hostB"), -1);
    EXPECT_EQ(vyerrno, 46);
    EXPECT_EQ(vy_rfileDisconnect("hostA"), 0);
    EXPECT_EQ(vy_rread(fds[0], &byte, 1), -1) << "its descriptors went with it";
}

TEST_F(RemoteFiles, ASixthHostClosesTheOldestIdleOneOrIsAddedWhenAllAreBusy) {
    std::string path = m_dir.write("f", "x");
    struct stat st {};
    ASSERT_EQ(vy_rstat("hostA", path.c_str(), &st), 0) << vyerrno;
    // Last use is kept in seconds: hostA's must be older than the others'.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const char* host : {"hostB", "hostC", "hostD", "hostE"}) {
        ASSERT_EQ(vy_rstat(host, path.c_str(), &st), 0) << host << " " << vyerrno;
    }
    EXPECT_EQ(rfConnectionCount_(), 5);
    ASSERT_EQ(vy_rstat("hostF", path.c_str(), &st), 0);
    EXPECT_EQ(rfConnectionCount_(), 5);
    vyerrno = 0;
    EXPECT_EQ(vy_rfileDisconnect("hostA"), -1) << "the oldest idle one was closed";
    EXPECT_EQ(vyerrno, 46);
    EXPECT_EQ(vy_rfileDisconnect("hostE"), 0);
    EXPECT_EQ(rfConnectionCount_(), 4);

    // Every connection busy: the next host is added beyond the limit, and
    // the last close on a host then closes its connection.
    std::vector<int> fds;
    for (const char* host : {"hostA", "hostB", "hostC", "hostF", "hostD"}) {
        fds.push_back(vy_ropen(host, path.c_str(), O_RDONLY, 0));
        ASSERT_GE(fds.back(), 0) << host;
    }
    EXPECT_EQ(rfConnectionCount_(), 5);
    ASSERT_EQ(vy_rstat("hostE", path.c_str(), &st), 0);
    EXPECT_EQ(rfConnectionCount_(), 6);
    EXPECT_EQ(vy_rclose(fds[0]), 0);
    EXPECT_EQ(rfConnectionCount_(), 5);
    EXPECT_EQ(vy_rfileDisconnect("hostA"), -1);
}

TEST_F(RemoteFiles, NamesSplitIntoUserHostAndPath) {
    std::string me = batchUser();
    ASSERT_FALSE(me.empty());
    struct Case {
        const char* name;
        int rc;
        std::string user, host, path;
    } cases[] = {
        {"u@hostA:/p", 0, "u", "hosta", "/p"},
        {"@hostB:/p", 0, me, "hostb", "/p"},
        {"/p", 0, me, "hostself", "/p"},
        {"x@:/p", 0, me, "hostself", "x@:/p"},
        {":rest", 0, me, "hostself", ":rest"},
        {"hostA:", -1, "", "", ""},
        {"", -1, "", "", ""},
        {"-oProxyCommand=x:/p", -1, "", "", ""},
    };
    for (const Case& c : cases) {
        char* user = nullptr;
        char* host = nullptr;
        char* path = nullptr;
        EXPECT_EQ(parseRemoteFileSpec(c.name, &user, &host, &path), c.rc) << c.name;
        if (c.rc == 0) {
            EXPECT_EQ(user, c.user) << c.name;
            EXPECT_EQ(host, c.host) << c.name;
            EXPECT_EQ(path, c.path) << c.name;
        }
        free(user);
        free(host);
        free(path);
    }
}

namespace {

// A request from the two names, as the submission client makes it.
struct Xfer {
    Xfer(const std::string& from, const std::string& to) {
        initXferRequest(&r);
        r.srcSpec = strdup(from.c_str());
        r.dstSpec = strdup(to.c_str());
        ok = parseRemoteFileSpec(from.c_str(), &r.srcUser, &r.srcHost, &r.srcPath) == 0 &&
             parseRemoteFileSpec(to.c_str(), &r.dstUser, &r.dstHost, &r.dstPath) == 0;
    }
    ~Xfer() { freeXferRequest(&r); }
    xferRequest r;
    bool ok = false;
};

}  // namespace

TEST_F(RemoteFiles, CopiesToAndFromAHostAndRefusesWhatItCannotDo) {
    std::vector<char> buffer(1 << 20);
    std::string content(3 * 1048576 + 17, 'q');
    std::string source = m_dir.write("src", content);
    chmod(source.c_str(), 0640);
    {
        Xfer x(source, "hostA:" + m_dir.file("there"));
        ASSERT_TRUE(x.ok);
        ASSERT_EQ(copyFile(&x.r, buffer.data(), XF_NEWFILE), 0) << vyerrno;
        EXPECT_EQ(readFile(m_dir.file("there")), content);
        struct stat st {};
        ASSERT_EQ(stat(m_dir.file("there").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        // An existing destination needs the load daemon to tell whether it is
        // the source itself; without one the copy is refused.
        EXPECT_EQ(copyFile(&x.r, buffer.data(), XF_NEWFILE), -1);
        EXPECT_EQ(readFile(m_dir.file("there")), content);
    }
    {
        Xfer x("hostA:" + m_dir.file("there"), m_dir.file("back"));
        ASSERT_TRUE(x.ok);
        ASSERT_EQ(copyFile(&x.r, buffer.data(), 0), 0) << vyerrno;
        EXPECT_EQ(readFile(m_dir.file("back")), content);
    }
    {
        // A file onto itself: the message, nothing copied, success.
        Xfer x(source, source);
        ASSERT_TRUE(x.ok);
        testing::internal::CaptureStderr();
        EXPECT_EQ(copyFile(&x.r, buffer.data(), 0), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  source + " and " + source + " are identical\n");
        EXPECT_EQ(readFile(source), content);
    }
    {
        Xfer x("u1@hostA:/a", "u2@hostA:/b");
        ASSERT_TRUE(x.ok);
        EXPECT_EQ(copyFile(&x.r, buffer.data(), 0), -1);
        EXPECT_EQ(x.r.srcAddr, nullptr) << "refused before any look-up";
    }
    {
        Xfer x("hostA:" + source, "hostB:" + m_dir.file("third"));
        ASSERT_TRUE(x.ok);
        vyerrno = 0;
        EXPECT_EQ(copyFile(&x.r, buffer.data(), 0), -1);
        EXPECT_EQ(vyerrno, 69);
        EXPECT_NE(access(m_dir.file("third").c_str(), F_OK), 0);
    }
}

TEST_F(RemoteFiles, RemoteShellCopyRunsTheQuotedCommandOnTheHost) {
    // The stand-in remote shell runs the command here and notes its words.
    std::string log = m_dir.file("rsh.log");
    std::string rsh =
        m_dir.write("rsh", "#!/bin/sh\nhost=$1\nshift\nprintf '%s|%s\\n' \"$host\" \"$*\" >> " +
                               log + "\nexec /bin/sh -c \"$*\"\n");
    chmod(rsh.c_str(), 0755);
    setenv("UXT_RSH", rsh.c_str(), 1);
    std::string source = m_dir.write("src", "line\n");
    std::string target = m_dir.file("it's new");
    {
        Xfer x(source, "hostA:" + target);
        ASSERT_TRUE(x.ok);
        EXPECT_EQ(doXferRcp(&x.r, XF_NEWFILE), 0);
        EXPECT_EQ(readFile(target), "line\n");
        EXPECT_EQ(readFile(log), "hosta|cat > '" + m_dir.file("it'\\''s new") + "'\n");
        // Appending goes through sh on the host, whatever the login shell.
        x.r.openFlags = O_APPEND;
        EXPECT_EQ(doXferRcp(&x.r, 0), 0);
        EXPECT_EQ(readFile(target), "line\nline\n");
    }
    {
        Xfer x(source, "hostA:" + m_dir.file("a\nb"));
        ASSERT_TRUE(x.ok);
        EXPECT_EQ(doXferRcp(&x.r, XF_NEWFILE), -1) << "no newline in a remote path";
    }
    // A remote shell that fails silently is a failed copy.
    writeFile(rsh, "#!/bin/sh\nexit 3\n");
    {
        Xfer x(source, "hostA:" + m_dir.file("never"));
        ASSERT_TRUE(x.ok);
        EXPECT_EQ(doXferRcp(&x.r, XF_NEWFILE), -1);
    }
    unsetenv("UXT_RSH");

    // The copy command gets both names as they were written.
    std::string rcp =
        m_dir.write("rcp", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + m_dir.file("rcp.log") + "\n");
    chmod(rcp.c_str(), 0755);
    setenv("VYR_REMOTE_COPY_CMD", rcp.c_str(), 1);
    {
        Xfer x(source, "hostA:/x");
        ASSERT_TRUE(x.ok);
        EXPECT_EQ(doXferRcp(&x.r, 0), 0);
        EXPECT_EQ(readFile(m_dir.file("rcp.log")), source + "\nhostA:/x\n");
    }
    unsetenv("VYR_REMOTE_COPY_CMD");
}

TEST(RemoteCopyFolders, DestinationFolderTwoLevelsAtMostAndTreeRemoval) {
    TempDir dir;
    mode_t before = umask(022);
    EXPECT_EQ(createDestDir(dir.file("a/b/file").c_str()), 0);
    struct stat st {};
    ASSERT_EQ(stat(dir.file("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    ASSERT_EQ(stat(dir.file("a/b").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(createDestDir(dir.file("a/b/other").c_str()), 0) << "there already";
    EXPECT_EQ(createDestDir(dir.file("x/y/z/file").c_str()), -1);
    EXPECT_NE(access(dir.file("x").c_str(), F_OK), 0) << "nothing made";
    EXPECT_EQ(createDestDir("file"), 0);
    EXPECT_EQ(createDestDir(nullptr), -1);
    EXPECT_EQ(umask(before), 022u) << "the mask is restored";

    // Files and empty folders go; a folder with content stays.
    dir.write("t/f1", "1");
    dir.write("t/sub/keep", "2");
    mkdir(dir.file("t/empty").c_str(), 0700);
    symlink(dir.file("a").c_str(), dir.file("t/link").c_str());
    EXPECT_EQ(removeTreeLocal(dir.file("t").c_str()), -1);
    EXPECT_EQ(entryNames(dir.file("t")), std::vector<std::string>{"sub"});
    ASSERT_EQ(stat(dir.file("a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 01777u) << "a link's target keeps its mode";
    unlink(dir.file("t/sub/keep").c_str());
    EXPECT_EQ(removeTreeLocal(dir.file("t").c_str()), 0);
    EXPECT_NE(access(dir.file("t").c_str(), F_OK), 0);
}
