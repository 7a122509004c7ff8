// The finished-instance cache: its records and index, the entries it appends,
// its snapshot, and what it reads back at start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <list>

#include "CacheTestSupport.h"
#include "common/WKArchive.h"
#include "common/WKException.h"
#include "manager/WKInstanceCache.h"

namespace {

using cachetest::CacheTest;
using cachetest::record;
namespace fs = std::filesystem;

using InstanceCache = CacheTest;

std::list<long> idsOf(WKInstanceCache& cache, const std::string& name) {
    std::list<long> ids;
    EXPECT_TRUE(cache.getInstanceIds(name, ids));
    return ids;
}

TEST_F(InstanceCache, RecordsAndIndexMoveTogetherAndEveryChangeIsOneEntry) {
    WKInstanceCache cache;
    std::list<long> ids;
    EXPECT_TRUE(cache.getInstanceIds("", ids));
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(cache.getInstanceIds("alice:b", ids));

    ASSERT_TRUE(cache.add(record(5, "b", 2, 10, 20)));
    ASSERT_TRUE(cache.add(record(3, "b", 2, 10, 20)));
    ASSERT_TRUE(cache.add(record(9, "a", 3, 10, 20)));
    long size = fs::file_size(cacheFile());
    EXPECT_FALSE(cache.add(record(3, "c", 2, 10, 20)));
    EXPECT_FALSE(cache.remove(42));
    EXPECT_EQ(static_cast<long>(fs::file_size(cacheFile())), size);

    EXPECT_EQ(idsOf(cache, ""), (std::list<long>{9, 5, 3}));
    EXPECT_EQ(idsOf(cache, "alice:b"), (std::list<long>{5, 3}));
    std::vector<std::string> names;
    cache.getFlowNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"alice:a", "alice:b"}));

    EXPECT_TRUE(cache.remove(9));
    names.clear();
    cache.getFlowNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"alice:b"});
    WKCachedInstance found;
    EXPECT_FALSE(cache.getCachedInstance(9, found));
    cache.markDefinitionRemoved(5);
    ASSERT_TRUE(cache.getCachedInstance(5, found));
    EXPECT_TRUE(found.definitionRemoved);

    std::list<WKCacheEntry> entries;
    WKInstanceManagerCacheStorage reader("Cache", "cache");
    ASSERT_EQ(reader.readCache(entries), -1);
    std::vector<int> kinds;
    for (const WKCacheEntry& entry : entries) {
        kinds.push_back(entry.kind * 100 + static_cast<int>(entry.instance.id));
    }
    EXPECT_EQ(kinds, (std::vector<int>{5, 3, 9, 109, 5}));
}

TEST_F(InstanceCache, AnAddWhoseEntryCannotBeWrittenLeavesNoTrace) {
    WKInstanceCache cache;
    ASSERT_TRUE(cache.add(record(1, "a", 2, 10, 20)));
    fs::remove(cacheFile());
    fs::create_directory(cacheFile());  // the file cannot be opened any more
    EXPECT_THROW(cache.add(record(2, "a", 2, 10, 20)), WKStorageException);
    EXPECT_EQ(idsOf(cache, "alice:a"), std::list<long>{1});
    WKCachedInstance found;
    EXPECT_FALSE(cache.getCachedInstance(2, found));
    EXPECT_THROW(cache.remove(1), WKStorageException);
    EXPECT_TRUE(cache.getCachedInstance(1, found));
    EXPECT_EQ(idsOf(cache, "alice:a"), std::list<long>{1});
}

TEST_F(InstanceCache, ASnapshotLeavesOneAddEntryPerRecordAndKeepsChangesMadeBeforeItsCommit) {
    {
        WKInstanceCache cache;
        for (long id : {4, 2, 6}) {
            ASSERT_TRUE(cache.add(record(id, "a", 2, 10, 20)));
        }
        ASSERT_TRUE(cache.remove(6));
        cache.doPrepare();
        // Between prepare and commit: these must survive the file's replacement.
        ASSERT_TRUE(cache.add(record(8, "a", 2, 10, 20)));
        ASSERT_TRUE(cache.remove(2));
        cache.markDefinitionRemoved(4);
        cache.doCommit();
        EXPECT_FALSE(fs::exists(cacheFile() + ".update"));
    }
    WKInstanceCache restarted;
    ASSERT_TRUE(restarted.recover()) << m_log.text();
    EXPECT_EQ(idsOf(restarted, "alice:a"), (std::list<long>{4, 8}));
    WKCachedInstance four;
    ASSERT_TRUE(restarted.getCachedInstance(4, four));
    // A later add entry of a cached id carries the newer record.
    EXPECT_TRUE(four.definitionRemoved);

    restarted.doPrepare();
    restarted.doCommit();
    std::list<WKCacheEntry> entries;
    WKInstanceManagerCacheStorage reader("Cache", "cache");
    ASSERT_EQ(reader.readCache(entries), -1);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.front().kind, WKCacheEntry::kAdd);
    EXPECT_EQ(entries.back().kind, WKCacheEntry::kAdd);
}

TEST_F(InstanceCache, RecoveryThatGivesNothingLeavesAnEmptyCacheAndNoFiles) {
    struct Case {
        const char* what;
        std::string content;  // of the cache file; empty: no cache file
        std::vector<std::string> numbered;
    };
    const std::string firstLine = "#10.201000 1     \n";
    const Case cases[] = {
        {"unknown entry tag", firstLine + "7\n<CACHE>\n5\n<Odd>\n", {}},
        {"no first line", "7\n<CACHE>\n", {}},
        {"only removals",
         firstLine + "7\n<CACHE>\n17\n<RemoveFromCache>\n1\n4\n18\n"
                     "</RemoveFromCache>\n8\n</CACHE>\n",
         {}},
        {"a numbered file missing in the middle", "", {"Cache1", "Cache3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(cacheDir());
        fs::create_directories(cacheDir());
        if (!c.content.empty()) {
            writeFile(cacheFile(), c.content);
        }
        if (!c.numbered.empty()) {
            // Cache1 holds an instance, Cache3 nothing, and Cache2 is missing.
            {
                WKInstanceCache seed;
                ASSERT_TRUE(seed.add(record(1, "a", 2, 10, 20)));
            }
            fs::rename(cacheFile(), cacheDir() + "/" + c.numbered[0]);
            WKArchive(cacheDir() + "/" + c.numbered[1], WKArchive::WRITE).close();
        }
        WKInstanceCache cache;
        EXPECT_FALSE(cache.recover());
        EXPECT_EQ(cache.size(), 0u);
        EXPECT_TRUE(idsOf(cache, "").empty());
        EXPECT_FALSE(fs::exists(cacheFile()));
        EXPECT_FALSE(fs::exists(cacheDir() + "/Cache1"));
        // The rebuild that follows can add every id afresh.
        EXPECT_TRUE(cache.add(record(1, "a", 2, 10, 20)));
    }
}

TEST_F(InstanceCache, NumberedFilesAreReadInOrderAndRewrittenAsOneCacheFile) {
    fs::create_directories(cacheDir());
    {
        WKInstanceCache seed;
        ASSERT_TRUE(seed.add(record(1, "a", 2, 10, 20)));
        ASSERT_TRUE(seed.add(record(2, "a", 2, 10, 20)));
        fs::rename(cacheFile(), cacheDir() + "/Cache1");
        ASSERT_TRUE(seed.remove(1));
        fs::rename(cacheFile(), cacheDir() + "/Cache2");
    }
    WKInstanceCache cache;
    ASSERT_TRUE(cache.recover()) << m_log.text();
    EXPECT_EQ(idsOf(cache, ""), std::list<long>{2});
    EXPECT_EQ(entryNames(cacheDir()), std::vector<std::string>{"Cache"});
}

}  // namespace
