// The submission client's master and cluster name cache, in a temporary
// directory of its own, with the library configured from a real vyr.conf.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/confServices.h"
#include "batchlib/submit/nameCache.h"
#include "batchlib/submit/textUtils.h"
#include "support/TempDir.h"

namespace {

// The library configured with load-daemon port 7869, its temporary directory
// in a fresh folder and the host name pinned to "h1".
class CacheConf {
  public:
    // The order matters: the file and both environment variables must be in place before initenv_
    // runs, and resetConfEnv_ comes first so that settings from an earlier test are not kept. The
    // two TempDir members already exist when this body starts, so their paths can be written into
    // vyr.conf.
    CacheConf() {
        m_conf.write("vyr.conf", "VYR_CONFDIR=" + m_conf.path() + "\nVYR_SERVERDIR=" +
                                     m_conf.path() + "\nVYR_ENABLE_UXT=N\nVYR_LIM_PORT=7869\n" +
                                     "VYR_TMPDIR=" + m_tmp.path() + "\n");
        setenv("VYR_ENVDIR", m_conf.path().c_str(), 1);
        setenv("VIRTUAL_HOSTNAME", "h1", 1);
        resetConfEnv_();
        EXPECT_EQ(initenv_(nullptr, nullptr), 0);
    }
    // Runs before the TempDir members are destroyed. The names are library globals that outlive
    // this object, so they are freed here and the configuration is reset for the next test.
    ~CacheConf() {
        clearNames();
        unsetenv("VYR_ENVDIR");
        resetConfEnv_();
    }
    // The object stands for process-wide state, the environment and the library's globals, which a
    // copy's destructor would tear down a second time.
    CacheConf(const CacheConf&) = delete;
    CacheConf& operator=(const CacheConf&) = delete;

    const TempDir& conf() const { return m_conf; }
    const TempDir& tmp() const { return m_tmp; }
    // 48414 is the configured port with its two bytes swapped: 7869 is 0x1EBD, and 0xBD1E is
    // 48414. The user part is the effective user id. A change of port or host name in the
    // constructor has to be matched here.
    std::string prefix() const {
        return m_tmp.path() + "/." + std::to_string(geteuid()) + ".48414.h1.clientCache";
    }
    // The library hands over an allocated string that the caller frees. A null name becomes an
    // empty path. The call also has an effect on disk: it removes a file stored under the bare
    // prefix.
    std::string cacheFile() const {
        char* name = getCacheFileName();
        std::string path = name != nullptr ? name : "";
        free(name);
        return path;
    }
    // Whole seconds, the form in which the cache file records the configuration's modification
    // time.
    long confTime() const {
        struct stat st {};
        EXPECT_EQ(stat(m_conf.file("vyr.conf").c_str(), &st), 0);
        return static_cast<long>(st.st_mtime);
    }
    // Builds by hand the block the library writes: modification time, colon, names, then NUL up to
    // 256 bytes. With a time of 1700000000 and "m1:c1" that is 16 characters and 240 NULs. The
    // text must fit in the block, as the copy is not bounded. The time is read at each call, so
    // the file is current until vyr.conf is touched again.
    void writeCache(const std::string& names) const {
        char block[256] = {};
        std::string text = std::to_string(confTime()) + ":" + names;
        memcpy(block, text.data(), text.size());
        writeFile(cacheFile(), std::string(block, sizeof block));
    }
    // The names must come from strdup because clearNames releases them with free. A null argument
    // leaves that global null, which is how a test expresses an unknown name.
    static void setNames(const char* master, const char* cluster) {
        clearNames();
        subCachedMasterName = master != nullptr ? strdup(master) : nullptr;
        subCachedClusterName = cluster != nullptr ? strdup(cluster) : nullptr;
    }
    // Covers the org names too, since loading the cache sets all four. Each pointer is nulled
    // after the free, so repeated calls are harmless.
    static void clearNames() {
        for (char** name :
             {&subCachedMasterName, &subCachedClusterName, &orgMasterName, &orgClusterName}) {
            free(*name);
            *name = nullptr;
        }
    }

  private:
    TempDir m_conf;
    TempDir m_tmp;
};

// lstat looks at the entry itself, so a symbolic link counts as existing even when its target is
// gone.
bool exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Sets access and modification time alike, counted back from now.
void ageFile(const std::string& path, long seconds) {
    struct timeval times[2] = {};
    times[0].tv_sec = times[1].tv_sec = time(nullptr) - seconds;
    ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// Makes null and empty names distinguishable in comparisons, and compares contents where two char
// pointers would compare addresses.
std::string text(const char* name) {
    return name != nullptr ? name : "<null>";
}

}  // namespace

TEST(NameCache, TheNameTellsUserPortHostAndConfigurationDirectory) {
    CacheConf cache;
    ASSERT_EQ(setGenParam_("VYR_CONFDIR", "/c"), 0);
    // The digest is the MD5 of "/c" with its terminating NUL.
    EXPECT_EQ(cache.cacheFile(), cache.prefix() + ".846ff8de9b868a216d96a59a9c65efd4");
    // With no configuration directory the digest part is empty, but its leading dot stays.
    ASSERT_EQ(setGenParam_("VYR_CONFDIR", nullptr), 0);
    EXPECT_EQ(cache.cacheFile(), cache.prefix() + ".");
}

TEST(NameCache, AnOlderFormFileIsRemovedWhenTheNameIsFormed) {
    CacheConf cache;
    writeFile(cache.prefix(), "0:old:form");
    ASSERT_TRUE(exists(cache.prefix()));
    // Called for its side effect: forming the name is what deletes the older file.
    std::string name = cache.cacheFile();
    EXPECT_FALSE(exists(cache.prefix()));
    EXPECT_NE(name, cache.prefix());
}

TEST(NameCache, TheNamesAreWrittenAsOneBlockAndLoadedBack) {
    CacheConf cache;
    CacheConf::setNames("m1", "c1");
    // Setting the names in memory creates nothing on disk; the file appears with the update call.
    EXPECT_EQ(checkCachedFileExist(), 0);
    updateMasterAndClusterNameForCache();
    ASSERT_EQ(checkCachedFileExist(), 1);

    std::string path = cache.cacheFile();
    std::string content = readFile(path);
    ASSERT_EQ(content.size(), 256u);
    std::string expected = std::to_string(cache.confTime()) + ":m1:c1";
    EXPECT_EQ(content.substr(0, expected.size()), expected);
    // npos means that no byte after the text differs from NUL, so the padding is checked to the
    // end of the block.
    EXPECT_EQ(content.find_first_not_of('\0', expected.size()), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // Without this the comparisons below would pass on the names still in memory, whether or not
    // the file was read.
    CacheConf::clearNames();
    getMasterAndClusterNameFromCache();
    EXPECT_EQ(text(subCachedMasterName), "m1");
    EXPECT_EQ(text(subCachedClusterName), "c1");
    EXPECT_EQ(text(orgMasterName), "m1");
    EXPECT_EQ(text(orgClusterName), "c1");
    EXPECT_TRUE(exists(path));

    delCachedFile();
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(checkCachedFileExist(), 0);
}

TEST(NameCache, ALongerFileIsCutToTheBlockAndEmptyNamesAreNotWritten) {
    CacheConf cache;
    std::string path = cache.cacheFile();
    // Longer than a block, so that a write without truncation would leave 744 old bytes behind and
    // show up in the size.
    writeFile(path, std::string(1000, 'x'));
    CacheConf::setNames("m1", "c1");
    updateMasterAndClusterNameForCache();
    EXPECT_EQ(readFile(path).size(), 256u);

    delCachedFile();
    // The last pair spells out its types because nullptr would otherwise deduce another pair type,
    // and the braced list needs a single one.
    for (auto names : {std::make_pair("", "c1"), std::make_pair("m1", ""),
                       std::make_pair<const char*, const char*>("m1", nullptr)}) {
        CacheConf::setNames(names.first, names.second);
        updateMasterAndClusterNameForCache();
        EXPECT_FALSE(exists(path)) << text(names.first) << "/" << text(names.second);
    }
}

TEST(NameCache, AFileADayOldIsDeletedUnread) {
    CacheConf cache;
    cache.writeCache("m1:c1");
    std::string path = cache.cacheFile();
    // Exactly 24 * 3600 seconds, so the limit itself already counts as too old.
    ageFile(path, 86400);
    getMasterAndClusterNameFromCache();
    EXPECT_EQ(subCachedMasterName, nullptr);
    EXPECT_EQ(subCachedClusterName, nullptr);
    EXPECT_FALSE(exists(path));

    // A little younger, it is used.
    cache.writeCache("m1:c1");
    // 400 seconds short of a day, a margin that keeps a slow run from crossing the limit.
    ageFile(path, 86000);
    getMasterAndClusterNameFromCache();
    EXPECT_EQ(text(subCachedMasterName), "m1");
    EXPECT_TRUE(exists(path));
}

TEST(NameCache, AChangedConfigurationOrAnIncompleteBlockLoadsAndDropsTheFile) {
    CacheConf cache;
    std::string path = cache.cacheFile();
    struct Case {
        const char* label;
        std::string block;
        bool touchConf;
        const char* master;
        const char* cluster;
    };
    // "m2" gives "<time>:m2", which has no cluster field, so the cluster stays null. ":c3" gives
    // "<time>::c3", whose master is present but empty and is loaded as "", not null.
    const Case cases[] = {
        {"vyr.conf touched", "m1:c1", true, "m1", "c1"},
        {"two fields", "m2", false, "m2", nullptr},
        {"empty master", ":c3", false, "", "c3"},
    };
    for (const Case& c : cases) {
        CacheConf::clearNames();
        cache.writeCache(c.block);
        // Must follow writeCache: the block holds the old time and vyr.conf then moves an hour
        // back, so the two differ. Later rows read the new time and match again, leaving the
        // incomplete block as their sole reason for deletion.
        if (c.touchConf) {
            ageFile(cache.conf().file("vyr.conf"), 3600);
        }
        getMasterAndClusterNameFromCache();
        EXPECT_EQ(text(subCachedMasterName), text(c.master)) << c.label;
        EXPECT_EQ(text(subCachedClusterName), text(c.cluster)) << c.label;
        EXPECT_FALSE(exists(path)) << c.label;
    }
}

TEST(NameCache, OnlyTheUsersOwnRegularFileIsUsed) {
    CacheConf cache;
    std::string path = cache.cacheFile();
    // A symbolic link under the name is neither followed for writing nor read.
    std::string target = cache.tmp().write("target", "keep");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    CacheConf::setNames("m1", "c1");
    updateMasterAndClusterNameForCache();
    EXPECT_EQ(readFile(target), "keep");
    CacheConf::clearNames();
    getMasterAndClusterNameFromCache();
    EXPECT_EQ(subCachedMasterName, nullptr);
    // Removes the link, not its target, so that the next part can put a regular file under the
    // name.
    ASSERT_EQ(unlink(path.c_str()), 0);

    // The symbolic link checks above have already run for every user; the rest needs chown.
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    cache.writeCache("m9:c9");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    // The file is fresh and complete, so its owner is the one reason left for not loading it.
    getMasterAndClusterNameFromCache();
    EXPECT_EQ(subCachedMasterName, nullptr);
    CacheConf::setNames("m1", "c1");
    updateMasterAndClusterNameForCache();
    delCachedFile();
    // Past the one-day limit, where the user's own file would be deleted on reading. Writing,
    // deleting and expiry must all leave the foreign file in place with its old names.
    ageFile(path, 90000);
    getMasterAndClusterNameFromCache();
    ASSERT_TRUE(exists(path));
    EXPECT_NE(readFile(path).find(":m9:c9"), std::string::npos);
}

TEST(NameCache, AFileAnotherProcessHoldsLockedIsLeftAlone) {
    CacheConf cache;
    cache.writeCache("m1:c1");
    std::string path = cache.cacheFile();
    std::string before = readFile(path);
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    // fcntl locks belong to a process and do not conflict within it, so the holder has to be a
    // separate one. The ready pipe reports to the parent and the release pipe tells the child to
    // finish.
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        int fd = open(path.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // Start and length are zero, which locks the whole file. F_SETLK fails at once instead of
        // waiting, and the result travels back as 'y' or 'n'.
        char done = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &done, 1);
        (void)!read(release[0], &done, 1);
        // Skips destructors and exit handlers, so the child does not remove the temporary
        // directories the parent still uses. Exiting also drops the lock.
        _exit(0);
    }
    char locked = 0;
    // Blocks until the child has tried the lock; without it the calls below could run before the
    // file is held.
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    ASSERT_EQ(locked, 'y');

    getMasterAndClusterNameFromCache();
    EXPECT_EQ(subCachedMasterName, nullptr);
    // Names other than those in the file, so that a write despite the lock would change its bytes.
    CacheConf::setNames("m2", "c2");
    updateMasterAndClusterNameForCache();
    EXPECT_EQ(readFile(path), before);

    char go = 'g';
    ASSERT_EQ(write(release[1], &go, 1), 1);
    int status = 0;
    // Once the child is reaped its lock is certainly gone, so the next update cannot race with it.
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) {
        close(fd);
    }
    // Once the lock is free the cache is used again.
    updateMasterAndClusterNameForCache();
    CacheConf::clearNames();
    getMasterAndClusterNameFromCache();
    EXPECT_EQ(text(subCachedMasterName), "m2");
}
