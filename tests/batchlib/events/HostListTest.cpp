// The event log's host lists: "N*name" entries unfolded on reading, repeated
// names folded on writing when the option word asks for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/events/eventRec.h"

namespace {

// Builds host arrays on the heap, runs them through expandHostList or putHostList, and compares
// the outcome as vectors or text. expandHostList changes the count and the list in place, so a
// list is released with the count it left behind. Unfolding depends on the global version and
// folding on the global option word, so the tests set these before the calls that depend on them.
char** listOf(const std::vector<std::string>& names) {
    auto** list = static_cast<char**>(calloc(names.size() + 1, sizeof(char*)));
    for (size_t i = 0; i < names.size(); ++i) {
        list[i] = strdup(names[i].c_str());
    }
    return list;
}

std::vector<std::string> namesOf(char** list, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        // A null entry becomes a visible word, since building a string from a null pointer is
        // undefined.
        names.emplace_back(list[i] != nullptr ? list[i] : "(null)");
    }
    return names;
}

void release(char** list, int count) {
    for (int i = 0; i < count; ++i) {
        free(list[i]);
    }
    free(list);
}

std::string written(const std::vector<std::string>& names) {
    char** list = listOf(names);
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    EXPECT_EQ(putHostList(out, static_cast<int>(names.size()), list), 0);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    release(list, static_cast<int>(names.size()));
    return text;
}

}  // namespace

TEST(HostLists, FoldedEntriesUnfoldAboveVersionFivePointOne) {
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    // An entry unfolds only with a positive number before its first star and a name after it.
    // "2*a*b" therefore gives "a*b" twice, while "0*hostA" and "x*hostA" stay whole.
    const std::vector<Case> cases = {
        {{"3*hostA", "hostB"}, {"hostA", "hostA", "hostA", "hostB"}},
        {{"*hostA", "hostA*", "x*hostA", "0*hostA", "-2*hostA"},
         {"*hostA", "hostA*", "x*hostA", "0*hostA", "-2*hostA"}},
        {{"2*a*b"}, {"a*b", "a*b"}},
        {{"hostA"}, {"hostA"}},
    };
    version = 10.1F;
    for (const Case& c : cases) {
        int count = static_cast<int>(c.in.size());
        char** list = listOf(c.in);
        ASSERT_EQ(expandHostList(&count, &list), 0);
        EXPECT_EQ(namesOf(list, count), c.out);
        release(list, count);
    }
    version = 5.1F;
    int count = 1;
    char** list = listOf({"3*hostA"});
    ASSERT_EQ(expandHostList(&count, &list), 0);
    EXPECT_EQ(namesOf(list, count), std::vector<std::string>{"3*hostA"});
    release(list, count);
}

TEST(HostLists, BadArgumentsAndCountsBeyondTheCapAreRefused) {
    version = 10.1F;
    int negative = -1;
    char** none = nullptr;
    // The error number is the return value itself, not -1 with the number set aside.
    EXPECT_EQ(expandHostList(&negative, &none), 35);
    int one = 1;
    EXPECT_EQ(expandHostList(&one, &none), 35);
    EXPECT_EQ(expandHostList(nullptr, &none), 35);
    // Counts that would wrap an int, or ask for more names than the library
    // holds, are refused and leave the list as it was.
    for (const char* entry : {"4294967297*h", "9223372036854775807*h", "4194305*h"}) {
        // 4294967297 is 2^32 + 1 and would wrap to 1 in a 32-bit int, passing as a valid count.
        int count = 2;
        char** list = listOf({entry, "2*g"});
        EXPECT_EQ(expandHostList(&count, &list), 35) << entry;
        EXPECT_EQ(count, 2);
        EXPECT_STREQ(list[0], entry);
        release(list, count);
    }
    // The cap is on the whole list, not on each entry.
    int count = 2;
    char** list = listOf({"4194303*h", "2*g"});
    // The total is 4194303 + 2 = 4194305 names.
    EXPECT_EQ(expandHostList(&count, &list), 35);
    release(list, count);
}

TEST(HostLists, RepeatedNamesFoldOnlyWhenAsked) {
    vyq_setEventLogOptions(0);
    EXPECT_EQ(written({"a", "b", "a"}), " 3 \"a\" \"b\" \"a\"");
    vyq_setEventLogOptions(2);
    // Repeats need not be neighbours: both "a" entries fold at the place of the first. The count
    // written is that of the entries, 2, and not of the hosts, 3.
    EXPECT_EQ(written({"a", "b", "a"}), " 2 \"2*a\" \"b\"");
    EXPECT_EQ(written({"a", "b"}), " 2 \"a\" \"b\"");
    EXPECT_EQ(written({}), " 0");
    // The option word outlives the test, so it is put back to keep later writes unfolded.
    vyq_setEventLogOptions(0);

    // A folded list reads back as the hosts it stands for.
    version = 10.1F;
    int count = 2;
    char** list = listOf({"2*a", "b"});
    ASSERT_EQ(expandHostList(&count, &list), 0);
    EXPECT_EQ(namesOf(list, count), (std::vector<std::string>{"a", "a", "b"}));
    release(list, count);
}
