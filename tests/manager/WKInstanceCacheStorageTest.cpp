// The finished-instance cache files: the archive's first line, entries that
// read back as written, files of older releases, damaged files, and what a
// snapshot's commit and abort leave behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>

#include "CacheTestSupport.h"
#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "manager/WKInstanceManagerCacheStorage.h"

namespace {

using cachetest::CacheTest;
using cachetest::record;
namespace fs = std::filesystem;

using CacheStorage = CacheTest;

TEST_F(CacheStorage, ANewFileBeginsWithTheArchiveLineAndEntriesReadBackAsWritten) {
    WKInstanceManagerCacheStorage storage("Cache", "cache");
    EXPECT_FALSE(storage.cacheFileExists());
    WKCachedInstance added = record(7, "payroll", 4, 1000, 2000);
    added.definitionRemoved = true;
    added.flowVersion.setComments("second");
    storage.writeCachedInstance(added, WKCacheEntry::kAdd);
    storage.writeCachedInstance(record(7, "payroll", 4, 1000, 2000), WKCacheEntry::kRemove);

    std::vector<std::string> lines = readLines(cacheFile());
    ASSERT_GE(lines.size(), 3u);
    time_t now = time(nullptr);
    std::string first = lines[0];
    ASSERT_EQ(first.substr(0, 11), "#10.201000 ");
    EXPECT_NEAR(std::stol(first.substr(11)), now, 5);
    EXPECT_EQ(first.substr(first.size() - 5), "     ");
    EXPECT_EQ(lines[1], "7");  // the length of the text "<CACHE>"
    EXPECT_EQ(lines[2], "<CACHE>");

    std::list<WKCacheEntry> entries;
    EXPECT_EQ(storage.readCache(entries), WKInstanceManagerCacheStorage::kReadToEnd);
    ASSERT_EQ(entries.size(), 2u);
    const WKCachedInstance& back = entries.front().instance;
    EXPECT_EQ(entries.front().kind, WKCacheEntry::kAdd);
    EXPECT_EQ(back.id, 7);
    EXPECT_EQ(back.instanceName, "7:alice:payroll");
    EXPECT_EQ(back.flowName, "alice:payroll");
    EXPECT_EQ(back.descriptor.getOwner().getName(), "alice");
    EXPECT_EQ(back.state, 4);
    EXPECT_EQ(back.startTime.getTime(), 1000);
    EXPECT_EQ(back.finishTime.getTime(), 2000);
    EXPECT_EQ(back.flowVersion.getComments(), "second");
    EXPECT_EQ(back.owner, "alice");
    EXPECT_EQ(back.description, "run 7");
    EXPECT_TRUE(back.definitionRemoved);
    EXPECT_FALSE(back.draft);
    EXPECT_EQ(entries.back().kind, WKCacheEntry::kRemove);
    EXPECT_EQ(entries.back().instance.id, 7);

    WKInstanceManagerCacheStorage again("Cache", "cache");
    EXPECT_TRUE(again.cacheFileExists());
    EXPECT_TRUE(again.isCacheVersionCurrent());
}

// A file begun by an earlier release keeps its first line; the entries are
// read with the field list of that release, so entries appended in today's
// layout are values of the wrong form there, and the files go.
TEST_F(CacheStorage, OlderFilesAreReadWithTheirOwnFieldList) {
    std::string dir = cacheDir();
    fs::create_directories(dir);
    {
        // A file of the release before the definition-removed and draft flags.
        std::ofstream(cacheFile()) << "#9.140000 1000     \n";
        WKArchive ar(cacheFile(), WKArchive::APPEND);
        WKCachedInstance old = record(3, "etl", 2, 100, 200, "bob");
        ar << "<CACHE>"
           << "<AddToCache>" << old.id << old.instanceName << old.flowName << old.descriptor
           << old.state << old.statusCode << old.startTime << old.finishTime;
        old.flowVersion.WriteObject(ar);
        ar << old.owner << old.triggerUser << true << old.description << "</AddToCache>"
           << "</CACHE>";
        ar.close();
    }
    WKInstanceManagerCacheStorage storage("Cache", "cache");
    EXPECT_FALSE(storage.isCacheVersionCurrent());
    std::list<WKCacheEntry> entries;
    ASSERT_EQ(storage.readCache(entries), WKInstanceManagerCacheStorage::kReadToEnd)
        << m_log.text();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().instance.triggerUser.getName(), "bob");
    EXPECT_TRUE(entries.front().instance.fromOwnDefinition);
    EXPECT_EQ(entries.front().instance.description, "run 3");
    EXPECT_FALSE(entries.front().instance.draft);

    storage.writeCachedInstance(record(4, "etl", 2, 100, 200, "bob"), WKCacheEntry::kAdd);
    entries.clear();
    EXPECT_EQ(storage.readCache(entries), WKInstanceManagerCacheStorage::kMalformed);
    EXPECT_FALSE(fs::exists(cacheFile()));
}

TEST_F(CacheStorage, DamagedFilesAreDeletedAndAnEntryCutShortIsDropped) {
    struct Case {
        const char* what;
        std::string content;
        int answer;
    };
    WKInstanceManagerCacheStorage storage("Cache", "cache");
    storage.writeCachedInstance(record(1, "a", 2, 10, 20), WKCacheEntry::kAdd);
    storage.writeCachedInstance(record(2, "a", 2, 10, 20), WKCacheEntry::kAdd);
    std::string good = readFile(cacheFile());
    std::string firstLine = good.substr(0, good.find('\n') + 1);
    size_t second = good.find("7\n<CACHE>", firstLine.size() + 1);
    ASSERT_NE(second, std::string::npos);
    const Case cases[] = {
        {"cut in the middle of the second entry", good.substr(0, second + 30), -1},
        {"no first line", good.substr(firstLine.size()), -3},
        {"unknown entry tag", firstLine + "7\n<CACHE>\n5\n<Odd>\n", -3},
        {"no <CACHE>", firstLine + "4\n<XY>\n", -3},
        {"no descriptor where one belongs",
         firstLine + "7\n<CACHE>\n12\n<AddToCache>\n3\n1\na\n1\nb\n5\nWRONG\n", -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(cacheFile(), c.content);
        writeFile(storage.getTempFile(), "left over");
        std::list<WKCacheEntry> entries;
        EXPECT_EQ(storage.readCache(entries), c.answer);
        if (c.answer == -1) {
            EXPECT_EQ(entries.size(), 1u);
            EXPECT_TRUE(fs::exists(cacheFile()));
        } else {
            EXPECT_FALSE(fs::exists(cacheFile()));
            EXPECT_FALSE(fs::exists(storage.getTempFile()));
        }
    }
}

TEST_F(CacheStorage, NumberedFilesOfEarlierReleases) {
    WKInstanceManagerCacheStorage storage("Cache", "cache");
    for (const char* name : {"Cache1", "Cache2", "Cache5", "Cache12.update"}) {
        writeFile(cacheDir() + "/" + name, "#10.201000 1     \n");
    }
    fs::remove(cacheDir() + "/Cache12.update");
    int lowest = 0;
    int highest = 0;
    storage._getFileIndex(lowest, highest);
    EXPECT_EQ(lowest, 1);
    EXPECT_EQ(highest, 5);
    std::list<WKCacheEntry> entries;
    EXPECT_EQ(storage.readOldCache(3, entries), WKInstanceManagerCacheStorage::kNoFile);
    EXPECT_EQ(storage.readOldCache(0, entries), WKInstanceManagerCacheStorage::kNoFile);
    EXPECT_EQ(storage.readOldCache(2, entries), WKInstanceManagerCacheStorage::kReadToEnd);

    // A commit without a snapshot's file still deletes the numbered files.
    storage.updateCacheStorage();
    EXPECT_EQ(entryNames(cacheDir()), std::vector<std::string>{});
}

TEST_F(CacheStorage, AbortKeepsTheCacheFileOrPromotesTheSnapshotsFile) {
    WKInstanceManagerCacheStorage storage("Cache", "cache");
    storage.writeTempCachedInstance(record(1, "a", 2, 10, 20));
    storage.abortUpdateCacheStorage();  // no cache file: the snapshot's file becomes it
    EXPECT_EQ(entryNames(cacheDir()), std::vector<std::string>{"Cache"});

    storage.writeEmptyTempCache();
    storage.abortUpdateCacheStorage();  // a cache file: the snapshot's file goes
    EXPECT_EQ(entryNames(cacheDir()), std::vector<std::string>{"Cache"});
    std::list<WKCacheEntry> entries;
    EXPECT_EQ(storage.readCache(entries), -1);
    EXPECT_EQ(entries.size(), 1u);
}

TEST_F(CacheStorage, WithoutTheWorkDirectoryNothingIsMade) {
    WKCfgMgr::cleanup();
    WKCfgMgr::init();
    int code = 0;
    try {
        WKInstanceManagerCacheStorage storage("Cache", "cache");
    } catch (const WKStorageException& e) {
        code = e.getCode();
    }
    EXPECT_EQ(code, 6114);
}

}  // namespace
