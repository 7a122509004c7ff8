// Scrambled event-log lines: the scrambler undoes itself, the writer keeps a
// line one printable line, and the reader restores header and type.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/scrambled.h"
#include "support/records/EventRecords.h"

namespace {

std::string scrambledLine(const eventRec& rec, int* result) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    *result = vyq_puteventrec_encrypt(out, &rec);
    fclose(out);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

// The line as getNextLine_ gives it back: white space as blanks, no line
// end, no trailing blanks.
std::string asRead(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

}  // namespace

TEST(ScrambledLines, TheScramblerUndoesItself) {
    std::string printable;
    for (char c = ' '; c <= '~'; ++c) {
        printable += c;
    }
    for (int key : {0, 1, -1, 42, 1700000000, -2147483647}) {
        std::string text = printable + " \"JOB_NEW\" 4242 \"a b\"";
        ASSERT_EQ(encryptRecord(&text[0], key), 1);
        EXPECT_EQ(text.find(' '), std::string::npos) << key;
        ASSERT_EQ(decryptRecord(&text[0], key, static_cast<int>(text.size())), 1);
        std::string expected = printable + " \"JOB_NEW\" 4242 \"a b\"";
        // Every "~" comes back as a blank.
        expected[expected.find('~')] = ' ';
        EXPECT_EQ(text, expected) << key;
    }
    // The keys 1 and -1 shift the first character alike.
    std::string one = "A";
    std::string minusOne = "A";
    encryptRecord(&one[0], 1);
    encryptRecord(&minusOne[0], -1);
    EXPECT_EQ(one, minusOne);
    std::string none = "A";
    encryptRecord(&none[0], 0);
    EXPECT_EQ(none, std::string(1, 'A' + 1));
    char empty[] = "";
    EXPECT_EQ(encryptRecord(empty, 5), -1);
}

TEST(ScrambledLines, ScrambledRecordsReadBackIntoTheirRecords) {
    int written = 0;
    for (int type : wktest::builtTypes()) {
        eventRec rec = wktest::buildRecord(type);
        int result = 0;
        std::string line = scrambledLine(rec, &result);
        bool known = (type >= 1 && type <= 30) || type == 32 || (type >= 34 && type <= 50) ||
                     type == 72 || type == 73 || (type >= 80 && type <= 82);
        if (!known) {
            // Types the scrambled writer does not know.
            EXPECT_EQ(result, -1) << type;
            EXPECT_EQ(vyqerrno, 45) << type;
            EXPECT_EQ(line, "") << type;
            freeLogRec(&rec);
            continue;
        }
        ++written;
        ASSERT_EQ(result, 0) << type;
        ASSERT_EQ(line[0], '_');
        ASSERT_EQ(line.back(), '\n');
        std::string plain = wktest::recordLine(rec);
        // The plain form of the line is kept for the batch system.
        std::string header = "\"10.1\" " + std::to_string(static_cast<int>(rec.eventTime));
        std::string typeName = std::string("\"") + eventTypeName_(type) + "\"";
        EXPECT_EQ(
            std::string(vqtapdEventBuf),
            typeName + " " + header + asRead(plain.substr(typeName.size() + header.size() + 1)))
            << type;

        // Lines are read without their line end.
        std::vector<char> buffer(line.begin(), line.end() - 1);
        buffer.push_back('\0');
        char* cursor = buffer.data();
        eventRec read{};
        ASSERT_EQ(decryptLine(&cursor, &read), 1) << type << ": " << vyqerrno;
        EXPECT_EQ(read.type, type);
        EXPECT_EQ(read.eventTime, rec.eventTime);
        EXPECT_STREQ(read.version, "10.1");
        vyqerrno = 0;
        readEventRecord(cursor, &read);
        ASSERT_EQ(vyqerrno, 0) << type << ": " << vyqEventErrMsg;
        EXPECT_EQ(asRead(wktest::recordLine(read)), asRead(plain)) << type;
        freeLogRec(&read);
        freeLogRec(&rec);
    }
    EXPECT_GT(written, 0);
}

TEST(ScrambledLines, TheHeaderWordHasALimit) {
    eventRec rec = wktest::buildRecord(EVENT_JOB_REQUEUE);
    rec.eventTime = 1700000000;
    struct Case {
        const char* version;
        int result;
    };
    for (const Case& c : std::vector<Case>{{"10.108", 1}, {"10.1.0.13", -1}}) {
        strcpy(rec.version, c.version);
        int result = 0;
        std::string line = scrambledLine(rec, &result);
        ASSERT_EQ(result, 0);
        std::vector<char> buffer(line.begin(), line.end() - 1);
        buffer.push_back('\0');
        char* cursor = buffer.data();
        eventRec read{};
        EXPECT_EQ(decryptLine(&cursor, &read), c.result) << c.version;
        if (c.result == -1) {
            EXPECT_EQ(vyqerrno, 46);
        } else {
            // The longest header word a line can carry.
            EXPECT_EQ(line.find(' '), 20u);
        }
    }
    freeLogRec(&rec);
}
