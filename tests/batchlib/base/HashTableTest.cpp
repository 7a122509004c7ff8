#include "batchlib/base/hashTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

TEST(HashTable, BucketCountsFromThePrimes) {
    const std::vector<std::pair<int, int>> sizes = {
        {-5, 17}, {0, 17}, {17, 17}, {18, 37}, {1437356741, 1437356741}, {1437356742, 2147483647}};
    for (const auto& s : sizes) {
        EXPECT_EQ(h_bucketCount_(s.first), s.second) << s.first;
    }
    hTable table{};
    h_initTab(&table, 18);
    EXPECT_EQ(table.size, 37);
    h_dropTab_(&table);
}

TEST(HashTable, HashOfSignedBytes) {
    EXPECT_EQ(h_hashKey_("\xE9"), 177550u);
    EXPECT_EQ(h_hashKey_("42"), 5861675u);
}

TEST(HashTable, AddFindAndGrow) {
    hTable table{};
    h_initTab(&table, 17);
    EXPECT_EQ(h_getEnt_(&table, "absent"), nullptr);
    int isNew = -1;
    hEnt* first = h_addEnt_(&table, "Host", &isNew);
    EXPECT_EQ(isNew, 1);
    EXPECT_EQ(first->hData, nullptr);
    EXPECT_EQ(h_addEnt_(&table, "Host", &isNew), first);
    EXPECT_EQ(isNew, 0);
    EXPECT_NE(h_addEnt_(&table, "host", &isNew), first);  // case matters
    EXPECT_EQ(table.numEnts, 2);

    for (int i = 3; i <= 26; ++i) {
        h_addEnt_(&table, ("key" + std::to_string(i)).c_str(), nullptr);
    }
    EXPECT_EQ(table.size, 17);
    h_addEnt_(&table, "key27", nullptr);
    EXPECT_EQ(table.size, 37);
    EXPECT_EQ(h_getEnt_(&table, "Host"), first);
    for (int i = 3; i <= 27; ++i) {
        EXPECT_NE(h_getEnt_(&table, ("key" + std::to_string(i)).c_str()), nullptr) << i;
    }
    h_addEntNum_(&table, 42, nullptr);
    EXPECT_NE(h_getEnt_(&table, "42"), nullptr);
    EXPECT_EQ(h_getEntNum_(&table, 42), h_getEnt_(&table, "42"));
    h_dropTab_(&table);
}

namespace {
bool g_refuseMemory = false;
void* mallocUnlessRefused(size_t size) {
    return g_refuseMemory ? nullptr : malloc(size);
}
}  // namespace

// An entry whose memory cannot be had is not added: the caller gets null
// and the table stays as it was, its count too.
TEST(HashTable, AnEntryWithoutMemoryIsNotAdded) {
    hTable table{};
    h_initTabWith_(&table, 17, calloc, mallocUnlessRefused, free, strdup);
    ASSERT_NE(h_addEnt_(&table, "kept", nullptr), nullptr);
    g_refuseMemory = true;
    int isNew = -1;
    EXPECT_EQ(h_addEnt_(&table, "refused", &isNew), nullptr);
    EXPECT_EQ(isNew, 0);
    g_refuseMemory = false;
    EXPECT_EQ(table.numEnts, 1);
    EXPECT_EQ(h_getEnt_(&table, "refused"), nullptr);
    EXPECT_STREQ(h_getEnt_(&table, "kept")->keyname, "kept");
    h_dropTab_(&table);
}

TEST(HashTable, WalkWhileRemovingAndFreeingValues) {
    hTable table{};
    h_initTab(&table, 0);
    for (int i = 0; i < 40; ++i) {
        hEnt* e = h_addEnt_(&table, ("k" + std::to_string(i)).c_str(), nullptr);
        e->hData = strdup("value");
    }
    std::set<std::string> seen;
    hWalk walk;
    for (hEnt* e = h_walkFirst_(&table, &walk); e != nullptr; e = h_walkNext_(&walk)) {
        seen.insert(e->keyname);
        h_removeEnt_(&table, e);
    }
    EXPECT_EQ(seen.size(), 40u);
    EXPECT_EQ(table.numEnts, 0);

    // Values left alone, or released with the table.
    static char kept[] = "kept";
    h_addEnt_(&table, "a", nullptr)->hData = kept;
    h_freeTabWith_(&table, H_KEEP_VALUES);
    EXPECT_STREQ(kept, "kept");
    EXPECT_EQ(table.slotPtr, nullptr);
    EXPECT_EQ(h_getEnt_(&table, "a"), nullptr);
    EXPECT_EQ(h_walkFirst_(&table, &walk), nullptr);
    h_initTab(&table, 0);
    h_addEnt_(&table, "b", nullptr)->hData = strdup("freed by the table");
    h_dropTab_(&table);

    // A one-chain table keeps the newest entry first.
    h_initTab(&table, 0);
    h_addEntList_(&table, "first", nullptr);
    h_addEntList_(&table, "second", nullptr);
    EXPECT_EQ(table.size, 1);
    EXPECT_STREQ(h_walkFirst_(&table, &walk)->keyname, "second");
    h_emptyTab_(&table);
    EXPECT_EQ(table.size, 0);
}

TEST(HashTable, MergeCopiesOrSharesValues) {
    hTable source{};
    h_initTab(&source, 0);
    h_addEnt_(&source, "x", nullptr)->hData = strdup("from source");
    hTable* merged = nullptr;
    h_mergeTab_(&merged, &source, [](void* v) -> void* { return strdup(static_cast<char*>(v)); });
    ASSERT_NE(merged, nullptr);
    hEnt* copy = h_getEnt_(merged, "x");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(static_cast<char*>(copy->hData), "from source");
    EXPECT_NE(copy->hData, h_getEnt_(&source, "x")->hData);
    h_dropTab_(merged);
    free(merged);
    h_dropTab_(&source);
}
