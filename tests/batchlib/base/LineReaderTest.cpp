#include "batchlib/base/lineReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batchlib/base/confPreproc.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "support/TempDir.h"

namespace {

struct Read {
    std::vector<std::string> lines;
    int count = 0;
};

// Every line readLine_ gives for a file of the text, with the final count.
Read readAll(const std::string& text, int filter, bool skipBlank = false) {
    TempDir dir;
    std::string path = dir.write("conf", text);
    FILE* f = fopen(path.c_str(), "r");
    Read r;
    while (char* line =
               skipBlank ? takeNextLine_(f, &r.count, filter) : readLine_(f, &r.count, filter)) {
        r.lines.push_back(line);
    }
    fclose(f);
    return r;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(LineReader, LogicalLines) {
    struct Case {
        std::string text;
        int filter;
        Lines lines;
        int count;
    };
    const std::vector<Case> cases = {
        {"K=v \t# c\n\n# c\n", 1, {"K=v", "", ""}, 3},
        {"K=v\t# c\n", 0, {"K=v # c"}, 1},
        {"K=\"a # b\" # c\n", 1, {"K=\"a # b\""}, 1},
        {"K=a\\\nb\n", 1, {"K=a b"}, 2},
        {"K=a\\#b\n", 1, {"K=a\\#b"}, 1},
        {"   \n", 1, {" "}, 1},
        {"last", 1, {"last"}, 1},
        {"last word   ", 1, {"last word"}, 1},
        {"", 1, {}, 0},
        {std::string(5000, 'L') + "\n", 1, {std::string(5000, 'L')}, 1},
    };
    for (const Case& c : cases) {
        Read r = readAll(c.text, c.filter);
        EXPECT_EQ(r.lines, c.lines) << c.text.substr(0, 30);
        EXPECT_EQ(r.count, c.count) << c.text.substr(0, 30);
        EXPECT_EQ(vyerrno, 0);
    }
    // Blank lines are skipped but counted.
    Read skipping = readAll("a=1\n   \n\nb=2\n", 1, true);
    EXPECT_EQ(skipping.lines, (Lines{"a=1", "b=2"}));
    EXPECT_EQ(skipping.count, 4);
}

TEST(LineReader, TextAndDescriptorReadersAgree) {
    const std::string text = "one # c\ntwo\\\n three\n\nfour";
    std::string copy = text;
    char* cursor = copy.data();
    int count = 0;
    Lines fromText;
    while (char* line = takeNextLineFromText_(&cursor, &count, 1)) {
        fromText.push_back(line);
    }
    EXPECT_EQ(fromText, (Lines{"one", "two  three", "four"}));
    EXPECT_EQ(count, 4);  // the unterminated last line is not counted here

    TempDir dir;
    FILE* f = fopen(dir.write("t", text).c_str(), "r");
    Lines fromFd;
    count = 0;
    while (char* line = readLineFd_(f, &count, 1)) {
        fromFd.push_back(line);
    }
    fclose(f);
    EXPECT_EQ(fromFd, (Lines{"one", "two  three", "", "four"}));
}

TEST(LineReader, QuotedStrings) {
    struct Case {
        const char* text;
        int result;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"\"ab\"\"c\" 5", 7, "ab\"c"},
        {"x \"\" y", 4, ""},
        {"\"open", -1, nullptr},
        {"none", -1, nullptr},
    };
    for (const Case& c : cases) {
        char dest[64];
        EXPECT_EQ(getQuotedStr_(c.text, dest, sizeof dest), c.result) << c.text;
        if (c.value != nullptr) {
            EXPECT_STREQ(dest, c.value);
        }
    }
    // A field longer than the destination is refused, never written past it.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(getQuotedStr_("\"abcdef\"", small, sizeof small), -1);
    EXPECT_EQ(small[0], '\0');

    TempDir dir;
    std::string path = dir.file("quoted");
    FILE* out = fopen(path.c_str(), "w");
    EXPECT_EQ(putQuotedStr_(out, ""), 0);
    EXPECT_EQ(putQuotedStr_(out, "say \"hi\""), 0);
    EXPECT_EQ(putQuotedStr_(out, nullptr), -1);
    fclose(out);
    std::string written = readFile(path);
    EXPECT_EQ(written, " \"\" \"say \"\"hi\"\"\"");
    char back[64];
    int used = getQuotedStr_(written.c_str() + 3, back, sizeof back);
    EXPECT_GT(used, 0);
    EXPECT_STREQ(back, "say \"hi\"");
}

TEST(LineReader, SectionFileLinesAndIncludes) {
    TempDir dir;
    std::string path = dir.write("cluster",
                                 "Begin Host # hosts\n"
                                 "#INCLUDE \"/etc/other\"\n"
                                 "   # a comment\n"
                                 "a \\\n"
                                 "  b\n"
                                 "End Host\n");
    FILE* f = fopen(path.c_str(), "r");
    int count = 0;
    int included = 0;
    int seen = 0;
    Lines lines;
    while (char* line = getNextLineFilterInclude(f, &count, 0, "cluster", &included, &seen)) {
        lines.push_back(line);
    }
    fclose(f);
    EXPECT_EQ(lines, (Lines{"Begin Host ", "a    b", "End Host"}));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(count, 6);

    struct Include {
        const char* rest;
        int result;
        const char* path;
    };
    const std::vector<Include> includes = {
        {" \"/etc/a b\"  # c", 1, "/etc/a b"},
        {"   ", 0, nullptr},
        {" /etc/a", 0, nullptr},
        {" \"/etc/a", 0, nullptr},
    };
    for (const Include& inc : includes) {
        std::string copy = inc.rest;
        char* cursor = copy.data();
        char buffer[4096];
        EXPECT_EQ(getIncludeFileName(&cursor, buffer, "f", 1), inc.result) << inc.rest;
        if (inc.path != nullptr) {
            EXPECT_STREQ(buffer, inc.path);
        }
    }
    EXPECT_EQ(checkFilePathAndPermission("f", path.c_str(), 1), 0);
    EXPECT_EQ(checkFilePathAndPermission("f", dir.path().c_str(), 1), -1);
    EXPECT_EQ(checkFilePathAndPermission("f", "relative", 1), -1);
    EXPECT_EQ(checkFilePathAndPermission("f", "", 1), -1);
}

TEST(LineReader, StreamsReadByteRanges) {
    TempDir dir;
    std::string content = std::string("\0\0", 2) + "first line\nsecond\nthird\n";
    std::string path = dir.write("events", content);
    // From the start of "second" (after the NULs and the first line), 7 bytes.
    lineStream* s = streamOpen_(path.c_str(), "r", 4, 13, 7);
    ASSERT_NE(s, nullptr);
    int count = 0;
    int atEof = 0;
    char* line = streamReadLine_(s, &count, 1, &atEof);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "second");
    EXPECT_EQ(streamReadLine_(s, &count, 1, &atEof), nullptr);
    EXPECT_EQ(atEof, 0);  // the byte limit, not the end of the file
    streamClose_(s);

    s = streamOpen_(path.c_str(), "r", 0, 0, 0);
    ASSERT_NE(s, nullptr);
    char word[8];
    EXPECT_STREQ(streamReadWord_(s, word, sizeof word, &count, &atEof), "first");
    char bytes[64];
    int n = streamReadBytes_(s, bytes, sizeof bytes, &count, &atEof);
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(n)), " line\nsecond\nthird\n");
    EXPECT_EQ(streamReadBytes_(s, bytes, sizeof bytes, &count, &atEof), 0);
    EXPECT_EQ(atEof, 1);
    streamClose_(s);
    EXPECT_EQ(streamOpen_(dir.file("absent").c_str(), "r", 0, 0, 0), nullptr);
}

TEST(ConfPreproc, ConditionalBranches) {
    TempDir dir;
    std::string path = dir.write("lsf",
                                 "first\n"
                                 "#if A\n"
                                 "x\n"
                                 "#ELSE\n"
                                 "y\n"
                                 "#endif\n"
                                 "# if notADirective\n"
                                 "last\n");
    struct Case {
        int valueOfA;
        Lines lines;
    };
    for (const Case& c : std::vector<Case>{{0, {"first", "y", "# if notADirective", "last"}},
                                           {1, {"first", "x", "# if notADirective", "last"}}}) {
        confHandle* handle = vy_getconf(path.c_str());
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(handle->numConds, 1);
        EXPECT_STREQ(handle->conds[0], "A");
        handle->values[0] = c.valueOfA;
        Lines lines;
        int lineNum = 0;
        std::vector<int> numbers;
        while (char* line = getNextLine_conf(handle, &lineNum, 0)) {
            lines.push_back(line);
            numbers.push_back(lineNum);
        }
        EXPECT_EQ(lines, c.lines) << c.valueOfA;
        EXPECT_EQ(numbers.front(), 1);
        EXPECT_EQ(numbers.back(), 8);
        freeConfHandle_(handle);
    }
}

TEST(ConfPreproc, DirectiveErrorsAndMacros) {
    struct Case {
        std::string text;
        bool builds;
    };
    const std::vector<Case> cases = {
        {"#if A\nx\n", false},
        {"x\n#endif\n", false},
        {"#else\n", false},
        {"#if\n#endif\n", false},
        {"#define W C\n#if W\nx\n#endif\n", true},
    };
    TempDir dir;
    // The reasons go to the library's log, here standard error.
    openLogFiles_("reader", nullptr, 1, "LOG_ERR");
    for (const Case& c : cases) {
        std::string path = dir.write("conf", c.text);
        vyerrno = 99;
        confHandle* handle = vy_getconf(path.c_str());
        EXPECT_EQ(handle != nullptr, c.builds) << c.text;
        if (handle == nullptr) {
            EXPECT_EQ(vyerrno, 0) << c.text;
        } else {
            ASSERT_EQ(handle->numConds, 1);
            EXPECT_STREQ(handle->conds[0], "C");
            freeConfHandle_(handle);
        }
    }
    EXPECT_EQ(vy_getconf(dir.file("absent").c_str()), nullptr);
    EXPECT_EQ(vyerrno, 80);

    std::string open = dir.write("open", "a\n#if A\nx\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(vy_getconf(open.c_str()), nullptr);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("vy_getconf: " + open + "(3): Missing endif."), std::string::npos) << log;
}

TEST(ConfPreproc, CleaningJoinsContinuedLines) {
    TempDir dir;
    std::string path = dir.write("conf",
                                 "Begin \\\n"
                                 "  Host # comment \"quoted\n"
                                 "\n"
                                 "a\\ b\n"
                                 "tail \\\n");
    confHandle* handle = vy_getconf(path.c_str());
    ASSERT_NE(handle, nullptr);
    Lines lines;
    while (char* line = getNextLineNoNum_conf(handle, 1)) {
        lines.push_back(line);
    }
    // The continued line at the very end is not returned.
    EXPECT_EQ(lines, (Lines{"Begin   Host", "ab"}));
    freeConfHandle_(handle);
}
