// The history record: its file line written and read back, and its XML and
// display texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "common/WKHistoryRecord.h"

namespace {

class HistoryRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
        WKHistoryRecord::initCategoryNames();
    }
};

// The number of the WKHistoryException a call raises, 0 when it raises none.
template <typename Call>
int errorOf(Call call) {
    try {
        call();
    } catch (const WKHistoryException& e) {
        return e.getCode();
    }
    return 0;
}

}  // namespace

TEST_F(HistoryRecord, LinesAreWrittenAndReadBackEqual) {
    struct Case {
        WKHistoryRecord record;
        std::string line;
        // The action data as read back, where it differs from what was written.
        const char* readBack;
    };
    const std::vector<Case> cases = {
        {WKHistoryRecord(WKHistoryRecord::FLOW, "alice", "12:alice:daily", "Started",
                         "NOTE=\"x\"|STARTTIME=1700000000", 1700000000),
         "\"FLOW\" \"alice\" \"1700000000\" \"12:alice:daily\" \"Started\" "
         "\"NOTE=quotequotexquotequote|STARTTIME=1700000000\" ",
         nullptr},
        // An empty field is a quoted blank on disk and reads back as one blank.
        {WKHistoryRecord(WKHistoryRecord::DAEMON, "root", "daemon", "Startup", "", 1700000001),
         "\"DAEMON\" \"root\" \"1700000001\" \"daemon\" \"Startup\" \" \" ", " "},
        // Quotes and line ends in user, key and action would end the field or
        // the line: the quote travels as its word, a line end as a blank.
        {WKHistoryRecord(WKHistoryRecord::JOB, "\"eve", "1:eve:a\"b", "Ran\nand\r\"ended\"", "a\nb",
                         1700000002),
         "\"JOB\" \"quotequoteeve\" \"1700000002\" \"1:eve:aquotequoteb\" "
         "\"Ran and quotequoteendedquotequote\" \"a b\" ",
         "a b"},
        // Times beyond 32 bits are written in full.
        {WKHistoryRecord(WKHistoryRecord::ALARM, "bob", "late", "Raised", "X=1", 9000000000LL),
         "\"ALARM\" \"bob\" \"9000000000\" \"late\" \"Raised\" \"X=1\" ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.record.toLogString(), c.line);
        WKHistoryRecord read(c.line + "\n");
        EXPECT_EQ(read.getCategory(), c.record.getCategory());
        EXPECT_EQ(read.getTime(), c.record.getTime());
        EXPECT_EQ(read.getActionData(),
                  c.readBack != nullptr ? std::string(c.readBack) : c.record.getActionData());
        if (c.readBack == nullptr) {
            EXPECT_EQ(read.getUser(), c.record.getUser());
            EXPECT_EQ(read.getKey(), c.record.getKey());
            EXPECT_EQ(read.getAction(), c.record.getAction());
        }
    }
    // The line end inside the action is a blank once it has been written.
    WKHistoryRecord quoted(cases[2].line);
    EXPECT_EQ(quoted.getUser(), "\"eve");
    EXPECT_EQ(quoted.getKey(), "1:eve:a\"b");
    EXPECT_EQ(quoted.getAction(), "Ran and \"ended\"");
}

TEST_F(HistoryRecord, LinesOfEarlierFilesReadAsBefore) {
    // Unquoted fields, tabs between them, a sixth field left out and more
    // than six fields are all still records.
    WKHistoryRecord bare("FLOW\talice 1700000000 12:alice:daily Started");
    EXPECT_EQ(bare.getUser(), "alice");
    EXPECT_EQ(bare.getActionData(), "");
    WKHistoryRecord extra("\"JOB\" \"bob\" \"5\" \"k\" \"a\" \"d\" \"more\" ");
    EXPECT_EQ(extra.getActionData(), "d");
    EXPECT_EQ(extra.getTime(), 5);
}

TEST_F(HistoryRecord, IllFormedLinesAreRefusedWithTheirNumber) {
    const struct {
        const char* line;
        int error;
    } cases[] = {
        {"\"flow\" \"alice\" \"1700000000\" \"k\" \"a\" \" \" ", 12051},
        {"\"TASK\" \"alice\" \"1700000000\" \"k\" \"a\" \" \" ", 12051},
        {"", 12054},
        {"   \t ", 12054},
        {"\"FLOW\" \"alice\" \"1700000000\" \"k\"", 12054},
        {"\"FLOW\" \"alice\" \"12x\" \"k\" \"a\" \" \" ", 12056},
        {"\"FLOW\" \"alice\" \"x\" \"k\" \"a\" \" \" ", 12056},
        // Beyond 64 bits.
        {"\"FLOW\" \"alice\" \"99999999999999999999\" \"k\" \"a\" \" \" ", 12056},
        // An unclosed quote ends the line's fields.
        {"\"FLOW\" \"alice", 12054},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { WKHistoryRecord record{std::string(c.line)}; }), c.error) << c.line;
    }
}

TEST_F(HistoryRecord, XmlTurnsTimeItemsIntoDateTimesAndEscapesTheRest) {
    WKHistoryRecord record(WKHistoryRecord::JOB, "a<b", "1:a:j", "Done & gone",
                           "starttime=1700000000|note<1>|FinishTime 1700000060 extra", 1700000000);
    EXPECT_EQ(record.toXML(),
              "<historyRec><time>1700000000@GMT+00:00</time><user>a&lt;b</user><key>1:a:j</key>"
              "<action>Done &amp; gone</action>"
              "<actionData>starttime=1700000000@GMT+00:00</actionData>"
              "<actionData>note&lt;1&gt;</actionData>"
              "<actionData>FinishTime=1700000060@GMT+00:00</actionData></historyRec>");
    // A record read back with empty action data shows one blank item.
    WKHistoryRecord blank("\"DAEMON\" \"root\" \"1\" \"daemon\" \"Startup\" \" \" ");
    EXPECT_NE(blank.toXML().find("<actionData> </actionData>"), std::string::npos);

    const struct {
        const char* actionData;
        int error;
    } bad[] = {{"FINISHTIME", 12054}, {"A=1|STARTTIME=soon", 12056}, {"starttime=12x", 12056}};
    for (const auto& c : bad) {
        WKHistoryRecord r(WKHistoryRecord::FLOW, "u", "k", "a", c.actionData, 1);
        EXPECT_EQ(errorOf([&] { (void)r.toXML(); }), c.error) << c.actionData;
        EXPECT_EQ(errorOf([&] { (void)r.toText(); }), c.error) << c.actionData;
    }
}

TEST_F(HistoryRecord, TextIsFixedWidthWithOneLinePerItem) {
    WKHistoryRecord record(WKHistoryRecord::FLOW, "alice", "12:alice:daily", "Started",
                           "NOTE=x|STARTTIME=1700000060", 1700000000);
    const std::string indent(48, ' ');
    std::string head = "Tue Nov 14 22:13:20 GMT+00:00 2023 alice";
    head.resize(48, ' ');
    EXPECT_EQ(record.toText(), head + "Started 12:alice:daily\n" + indent + "NOTE=x\n" + indent +
                                   "STARTTIME=Tue Nov 14 22:14:20 GMT+00:00 2023\n");

    // A user too long for the column is cut, and the action follows at once.
    WKHistoryRecord longUser(WKHistoryRecord::FLOW, std::string(40, 'u'), "k", "Killed", "",
                             1700000000);
    std::string text = longUser.toText();
    EXPECT_EQ(text.substr(48), "Killed k\n");
    EXPECT_EQ(text.substr(35, 13), std::string(13, 'u'));
}
