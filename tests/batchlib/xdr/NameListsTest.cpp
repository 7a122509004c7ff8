/*
 * Checks the text and list helpers around name lists, job ids, host names, value pairs and the
 * record converters, mostly by comparing whole result strings. Two kinds of ownership run through
 * the tests. The vyq_ list functions hand back results they keep themselves, which the tests read
 * and do not free, while the converters and copiers return heap memory that the caller releases.
 * Where a message matters, a LibLog is created before the call, so that it can be searched
 * afterwards.
 */
#include "batchlib/xdr/nameLists.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/sharedConf.h"
#include "batchlib/comm/containers.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/xdr/valuePairs.h"

namespace {

// Flattens a list to "name=count " per entry, with a blank after the last one too, so two entries
// read "a=3 b=1 " and an empty list reads "". The list is dereferenced unchecked, so tests of
// functions that may return null assert on the pointer first.
std::string listText(const nameList* list) {
    std::string text;
    for (int i = 0; i < list->listSize; ++i) {
        text += std::string(list->names[i]) + "=" + std::to_string(list->counter[i]) + " ";
    }
    return text;
}

}  // namespace

TEST(NameLists, SplitNameTakesTheCountBeforeTheLastStar) {
    LibLog log;
    struct Case {
        const char* text;
        const char* name;
        int count;
        bool badFormat;
    };
    // The name starts after the last star and the count stands directly before it, so "1*2*hostC"
    // gives hostC and 2. A count of 0 falls back to 1 with a message, while "2*" gives an empty
    // name and 1 without one.
    const std::vector<Case> cases = {
        {"2*hostA", "hostA", 2, false},   {"hostA", "hostA", 1, false},
        {"0*hostA", "hostA", 1, true},    {"2*", "", 1, false},
        {"1*2*hostC", "hostC", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The log gathers messages over all the cases, so only the growth since this point belongs
        // to the current one.
        int before = log.count("bad input format.  Assuming 1 host.");
        // No case expects -5, so a count that was never written would show.
        int count = -5;
        const char* name = vyq_splitName(c.text, &count);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(log.count("bad input format.  Assuming 1 host.") - before, c.badFormat ? 1 : 0);
    }
    EXPECT_EQ(vyq_splitName(nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.has("vyq_splitName: bad input."));
    // A name longer than the buffer is cut, never written past it.
    std::string longName = "3*" + std::string(5000, 'h');
    int count = 0;
    // Of the 5000 characters 2047 remain, and the count in front of the star is still read
    // correctly.
    EXPECT_EQ(std::string(vyq_splitName(longName.c_str(), &count)), std::string(2047, 'h'));
    EXPECT_EQ(count, 3);
}

TEST(NameLists, CompressParseAndPrint) {
    // The null entry is skipped, and the last "a" joins the first two although "b" stands between
    // them. Entries keep the order in which a name first appears.
    std::vector<char*> words = {const_cast<char*>("a"), const_cast<char*>("a"),
                                const_cast<char*>("b"), nullptr, const_cast<char*>("a")};
    EXPECT_EQ(listText(vyq_compressStrList(words.data(), static_cast<int>(words.size()))),
              "a=3 b=1 ");
    // The two compressors keep their own results.
    nameList* second = vyq_compressStrList2(words.data(), 2);
    EXPECT_EQ(listText(second), "a=2 ");
    // Zero words make an empty list, not a null pointer.
    EXPECT_EQ(listText(vyq_compressStrList(words.data(), 0)), "");
    // Unlike the compressor, the parser merges only neighbours: the "a" after "b" opens a new
    // entry. Leading, doubled and trailing blanks add no entries.
    EXPECT_EQ(listText(vyq_parseLongStr(" a a  b a ")), "a=2 b=1 a=1 ");
    EXPECT_EQ(listText(vyq_parseLongStr("   ")), "");
    // An empty text gives null, whereas one of blanks alone gives an empty list, so callers have
    // to handle both.
    EXPECT_EQ(vyq_parseLongStr(""), nullptr);

    std::vector<char*> hosts = {const_cast<char*>("hostA"), const_cast<char*>("hostA"),
                                const_cast<char*>("hostB")};
    nameList* list = vyq_compressStrList(hosts.data(), 3);
    // The second argument picks the form: 1 prints count*name, 4 prints the name and then its
    // count, and 0 repeats the name as often as it was counted. All three end in a blank.
    EXPECT_STREQ(vyq_printNameList(list, 1), "2*hostA 1*hostB ");
    EXPECT_STREQ(vyq_printNameList(list, 4), "hostA 2 hostB 1 ");
    EXPECT_STREQ(vyq_printNameList(list, 0), "hostA hostA hostB ");
    EXPECT_EQ(vyq_printNameList(nullptr, 1), nullptr);
    // Printing grows its text past the first 512 bytes.
    std::string big(700, 'x');
    std::vector<char*> bigHosts = {big.data(), const_cast<char*>("y")};
    EXPECT_EQ(std::string(vyq_printNameList(vyq_compressStrList(bigHosts.data(), 2), 1)),
              "1*" + big + " 1*y ");
}

TEST(JobIds, SixtyFourBitIdsCarryTheArrayIndexAbove) {
    // The index fills the upper 32 bits: 3 * 4294967296 + 5 = 12884901893.
    EXPECT_EQ(jobId32To64(5, 3), 12884901893LL);
    // An id of -1 stays -1 as a whole, and splitting it gives number -1 with index 0 rather than
    // an index made of its upper bits.
    EXPECT_EQ(jobId32To64(-1, 0), -1LL);
    // The index starts at 7 so that the 0 expected below must have been written by the call.
    int number = 0, index = 7;
    jobId64To32(-1, &number, &index);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(index, 0);
    jobId64To32(12884901893LL, &number, &index);
    EXPECT_EQ(number, 5);
    EXPECT_EQ(index, 3);
}

TEST(JobGroups, NamesArePathsFromTheRoot) {
    struct Case {
        const char* name;
        int valid;
    };
    // A valid name starts with a slash, has no empty part and no blank, and ends in a slash only
    // when it is the root itself. Empty and null names are invalid.
    const std::vector<Case> cases = {{"/", 1},     {"/a/b", 1}, {"/a", 1},   {"a/b", 0},
                                     {"/a//b", 0}, {"/a/", 0},  {"/a b", 0}, {"", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(isValidJobGroupName(c.name), c.valid) << c.name;
    }
    EXPECT_EQ(isValidJobGroupName(nullptr), 0);
}

TEST(HostNames, OfficialNamesKeepTheirCluster) {
    // The domain is dropped and the cluster after the @ is put back behind the short name.
    char* name = generateHostOfficialName("localhost.example.org@c1");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "localhost@c1");
    free(name);
    // Names under .invalid are reserved and do not resolve. Without a cluster that gives null, but
    // with one the name comes back unchanged, so a result does not prove that the host exists.
    EXPECT_EQ(generateHostOfficialName("no-such-host.invalid"), nullptr);
    name = generateHostOfficialName("no-such-host.invalid@c2");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "no-such-host.invalid@c2");
    free(name);
    // This name is returned as it stands, with no cluster needed.
    name = generateHostOfficialName("lost_and_found");
    EXPECT_STREQ(name, "lost_and_found");
    free(name);
    // The comparison is not symmetric: a cluster on the second name is ignored when the first has
    // none, but a cluster on the first must be matched. Swapping the arguments changes the answer.
    EXPECT_EQ(compareHostName("hostA", "hostA@c1"), 0);
    EXPECT_NE(compareHostName("hostA@c1", "hostA"), 0);
    EXPECT_EQ(parseIntValue("12"), 12);
    // Trailing characters make the whole text invalid, which is reported as -2147483647 instead of
    // the 12 read so far.
    EXPECT_EQ(parseIntValue("12a"), -2147483647);
}

TEST(ValuePairs, IdsAreUniqueAndRemovalMovesTheLastEntry) {
    // The list starts as null and the first add creates it, which is why the functions take the
    // address of the pointer.
    valuePairList* list = nullptr;
    addValuePair(&list, 5, "first");
    addValuePair(&list, 7, "seven");
    // Adding an id that is present replaces its value, so three adds leave two pairs.
    addValuePair(&list, 5, "last");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->numPairs, 2);
    EXPECT_STREQ(getValuePair(list, 5), "last");
    EXPECT_EQ(getValuePair(list, 6), nullptr);
    EXPECT_EQ(getValuePair(nullptr, 5), nullptr);
    addValuePair(&list, 9, nullptr);
    // A null value is stored as an empty text, which keeps it apart from the null returned for an
    // id that is missing.
    EXPECT_STREQ(getValuePair(list, 9), "");
    // Before this the ids are 5, 7, 9. The last entry moves into the gap, giving 9, 7, so
    // positions must not be remembered across a removal.
    removeValuePair(&list, 5);
    ASSERT_EQ(list->numPairs, 2);
    EXPECT_EQ(list->ids[0], 9u);
    EXPECT_EQ(list->ids[1], 7u);
    // The copy has to own its texts, as the original is emptied before the copy is read.
    valuePairList* copy = copyValuePairs(list);
    removeValuePair(&list, 9);
    removeValuePair(&list, 7);
    // Removing the last pair also sets the caller's pointer to null.
    EXPECT_EQ(list, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(getValuePair(copy, 7), "seven");
    freeValuePairs(&copy);
    EXPECT_EQ(copy, nullptr);
}

TEST(RecordConverters, ForwardedJobTextsAndCpuSpeeds) {
    LibLog log;
    char* text = fwdInfo2Str(100, "c1");
    EXPECT_STREQ(text, "GB[time=100:cluster=c1]");
    free(text);
    EXPECT_EQ(fwdInfo2Str(100, nullptr), nullptr);
    // A cluster name too long for the text is cut, and the text still ends.
    text = fwdInfo2Str(1, std::string(900, 'c').c_str());
    ASSERT_NE(text, nullptr);
    // The closing bracket must survive the cut, so the cluster name is what gets shortened.
    EXPECT_LT(strlen(text), 512u);
    EXPECT_EQ(text[strlen(text) - 1], ']');
    free(text);

    long long time = -1;
    char* cluster = nullptr;
    convert_str2fwdInfo("time=100:cluster=c1", &time, &cluster);
    EXPECT_EQ(time, 100);
    EXPECT_STREQ(cluster, "c1");
    free(cluster);
    // The pointer still holds the block just freed, so the converter must overwrite it even when
    // the text names no cluster.
    convert_str2fwdInfo("", &time, &cluster);
    EXPECT_EQ(time, 0);
    EXPECT_EQ(cluster, nullptr);
    // The part that is no known pair is logged and passed over, the empty part is harmless, and
    // the time after them is still read.
    convert_str2fwdInfo("oops::time=7", &time, &cluster);
    EXPECT_EQ(time, 7);
    EXPECT_TRUE(log.has("unexpected format for forwarded job information string oops"));

    struct Case {
        const char* text;
        const char* speed;
    };
    // The input is in KHz and is divided by 1000 per unit step: 2400000 becomes 2400 MHz and then
    // 2.40 GHz, while 999 stays in KHz. Null reads as zero GHz, but text that is no number gives
    // an empty string.
    const std::vector<Case> cases = {{"2400000", "2.40 GHz"}, {"999", "999.00 KHz"},
                                     {nullptr, "0.00 GHz"},   {"abc", ""},
                                     {"1500", "1.50 MHz"},    {"3000000000", "3.00 THz"}};
    for (const Case& c : cases) {
        char* speed = cpuSpeedText(c.text);
        EXPECT_STREQ(speed, c.speed) << (c.text != nullptr ? c.text : "null");
        free(speed);
    }

    char* unquoted = nullptr;
    // Blanks outside the quotes go together with the quotes, and the blank inside them stays.
    dupUnquoted("  \"a b\"  ", &unquoted);
    EXPECT_STREQ(unquoted, "a b");
    free(unquoted);
}

TEST(NameLists, ShortListsInBothFormsAreNotMerged) {
    LibLog log;
    // The second argument has the same meaning as in vyq_printNameList: 1 for count*name, where a
    // bare name counts as one, and 4 for names followed by their counts.
    nameList* stars = vyq_parseShortStr("2*hostA hostB 2*hostA", 1);
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(listText(stars), "hostA=2 hostB=1 hostA=2 ");
    // Each function keeps its own result: a later long parse leaves it alone.
    ASSERT_NE(vyq_parseLongStr("x x"), nullptr);
    EXPECT_EQ(listText(stars), "hostA=2 hostB=1 hostA=2 ");

    nameList* pairs = vyq_parseShortStr("hostA 4 hostB 1", 4);
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(listText(pairs), "hostA=4 hostB=1 ");

    // A name without its count, or a count that is no number, rejects the whole text, including
    // the valid pair before it.
    for (const char* broken : {"hostA 4 hostB", "hostA four"}) {
        EXPECT_EQ(vyq_parseShortStr(broken, 4), nullptr) << broken;
    }
    EXPECT_TRUE(log.has("vyq_parseShortStr: VYQ_MCPU_HOSTS format error"));
    EXPECT_EQ(vyq_parseShortStr("", 4), nullptr);
    EXPECT_EQ(vyq_parseShortStr(nullptr, 1), nullptr);

    std::string longName(3000, 'n');
    // The name is cut to 2047 characters, but the count is looked for behind the full name, so 3
    // is still found.
    nameList* cut = vyq_parseShortStr((longName + " 3").c_str(), 4);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(strlen(cut->names[0]), 2047u);
    EXPECT_EQ(cut->counter[0], 3);
}

TEST(RecordConverters, RunJobAndProvisioningTexts) {
    LibLog log;
    long long time = -1;
    char* user = nullptr;
    // The unknown part at the end is logged without undoing the time and user read before it.
    convert_str2runJobInfo("time=42:user=alice:junk", &time, &user);
    EXPECT_EQ(time, 42);
    EXPECT_STREQ(user, "alice");
    free(user);
    EXPECT_TRUE(log.has("unexpected format for vqrun job job information string junk"));
    convert_str2runJobInfo(nullptr, &time, &user);
    EXPECT_EQ(time, 0);
    EXPECT_EQ(user, nullptr);

    // Three hosts are given for a count of 2. The count decides, so vm3 is dropped and does not
    // appear in the printed text either.
    zqJobInfo* info = convert_str2zqjobinfo(
        "flag=3:provStartTime=100:provEndTime=200:reqId=r7:numVmHosts=2:vmHosts=vm1 vm2 vm3");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->flag, 3);
    EXPECT_EQ(info->provStartTime, 100);
    EXPECT_EQ(info->provEndTime, 200);
    EXPECT_STREQ(info->reqId, "r7");
    ASSERT_EQ(info->numVmHosts, 2);
    EXPECT_STREQ(info->vmHosts[1], "vm2");
    char* text = zqJobInfo2Str(info);
    EXPECT_STREQ(
        text,
        "ZQ[flag=3:provStartTime=100:provEndTime=200:reqId=r7:numVmHosts=2:vmHosts=vm1 vm2 ]");
    // The printed form reads back to the same record.
    std::string inner(text + 3, strlen(text) - 4);
    free(text);
    zqJobInfo* again = convert_str2zqjobinfo(inner.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->vmHosts[0], "vm1");
    EXPECT_STREQ(again->vmHosts[1], "vm2");
    freeZqJobInfo(again);
    freeZqJobInfo(info);

    // Hosts before their count are not stored.
    info = convert_str2zqjobinfo("vmHosts=vm1 vm2:numVmHosts=2:flag=1");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->vmHosts, nullptr);
    // Without a host array there is nothing to print, and the result is null although the count
    // was read.
    EXPECT_EQ(zqJobInfo2Str(info), nullptr);
    freeZqJobInfo(info);
    EXPECT_EQ(convert_str2zqjobinfo(""), nullptr);
}

TEST(RecordConverters, KeyValueCopiesBuiltInSlotsAndMemoryLine) {
    keyValue pairs[] = {{const_cast<char*>("a"), const_cast<char*>("1")},
                        {const_cast<char*>("b"), const_cast<char*>("2")}};
    // The copy is deep: each key and value is a block of its own, so all of them are freed before
    // the array.
    keyValue* copy = copyKeyValuePair(pairs, 2);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy[1].value, pairs[1].value);
    EXPECT_STREQ(copy[1].key, "b");
    EXPECT_STREQ(copy[1].value, "2");
    for (int i = 0; i < 2; ++i) {
        free(copy[i].key);
        free(copy[i].value);
    }
    free(copy);
    EXPECT_EQ(copyKeyValuePair(pairs, 0), nullptr);

    vyInfo info{};
    info.nRes = 1;
    // The table goes in with room for one entry and comes out with three, so it has to be heap
    // memory, and the final free goes through the record instead of an earlier pointer.
    info.resTable = static_cast<resItem*>(calloc(1, sizeof(resItem)));
    snprintf(info.resTable[0].name, sizeof info.resTable[0].name, "mem");
    addBatchBuiltInResource(&info);
    ASSERT_EQ(info.nRes, 3);
    EXPECT_STREQ(info.resTable[0].name, "mem");
    EXPECT_STREQ(info.resTable[1].name, "slots");
    EXPECT_STREQ(info.resTable[1].des, "Unused slots of host(batch built-in resource)");
    EXPECT_EQ(info.resTable[1].flags, 7);
    EXPECT_STREQ(info.resTable[2].name, "maxslots");
    EXPECT_EQ(info.resTable[2].flags, 261);
    EXPECT_EQ(info.resTable[2].valueType, RES_NUMERIC);
    EXPECT_EQ(info.resTable[2].orderType, 1);
    free(info.resTable);

    LibLog log;
    // logclass is global, so it is saved here and restored before the last checks to leave other
    // tests unaffected.
    int saved = logclass;
    logclass &= ~LC_MEMORY;
    // With the memory class switched off, nothing may be logged.
    dump_mallinfo("off");
    EXPECT_FALSE(log.has("dump_mallinfo(off)"));
    logclass |= LC_MEMORY;
    dump_mallinfo("first");
    dump_mallinfo("second");
    logclass = saved;
    EXPECT_TRUE(log.has("dump_mallinfo(second): TotalSize<"));
    EXPECT_TRUE(log.has("] Free<"));
}

// A record array released whole, also when a decoder stopped half-way and
// left entries without their block.
TEST(RecordConverters, TextRecordArraysAreReleasedWithTheirHolder) {
    // The zeroed entries leave the third text null, like an entry the decoder never reached.
    auto* holder = static_cast<textRecordArray*>(calloc(1, sizeof(textRecordArray)));
    holder->count = 3;
    holder->entries = static_cast<textRecordEntry*>(calloc(3, sizeof(textRecordEntry)));
    holder->entries[0].text = strdup("waiting for a slot");
    // This block is uninitialized and not a string, so the release may free it but must not read
    // it.
    holder->entries[1].text = static_cast<char*>(malloc(4 * sizeof(int)));
    freeTextRecordArray(holder);  // the sanitizer reports a wrong or double release

    auto* empty = static_cast<textRecordArray*>(calloc(1, sizeof(textRecordArray)));
    empty->count = 2;  // a count whose array was never made
    freeTextRecordArray(empty);
    freeTextRecordArray(nullptr);
}
