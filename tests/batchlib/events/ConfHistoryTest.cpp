// The live reconfiguration history reader over real history files: records
// in line order, the counted lines, and each refusal's message in a buffer
// of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/liveconf/confHistory.h"

namespace {

// A history file of the lines, open for reading.
struct HistoryFile {
    explicit HistoryFile(const std::string& text) : file(tmpfile()) {
        fputs(text.c_str(), file);
        rewind(file);
    }
    ~HistoryFile() { fclose(file); }
    FILE* file;
};

// One call's outcome: the record (released at the end), vyqerrno and the
// message buffer's text.
struct Call {
    Call(FILE* file, int* lineNum) {
        char* buffer = nullptr;
        rec = vyq_getVqconfHistRec(file, lineNum, &buffer);
        error = vyqerrno;
        hadBuffer = buffer != nullptr;
        msg = buffer != nullptr ? buffer : "";
        free(buffer);
    }
    ~Call() {
        freeVqconfHistRec(rec);
        free(rec);
    }
    vqconfHistRec* rec = nullptr;
    int error = -1;
    bool hadBuffer = false;
    std::string msg;
};

const std::string kRequest =
    "\"1.0\" 1700000000 \"admin\" 1 3 \"normal\" \"PRIORITY=30\" \"raise\" 1 ";

}  // namespace

TEST(ConfHistory, ACompleteLineGivesItsResultsInLineOrder) {
    HistoryFile history(
        "# written by the live change client\n" + kRequest +
        "2 3 \"normal\" 1 \"PRIORITY=30\" \"/etc/vyr/vyr.queues\" "
        "7 \"short\" 2 \"DESCRIPTION=x\" \"/etc/vyr/vyr.hosts\" \"done\" trailing\n");
    int lineNum = 0;
    Call call(history.file, &lineNum);
    ASSERT_NE(call.rec, nullptr) << call.msg;
    EXPECT_EQ(call.error, 0);
    EXPECT_EQ(call.msg, "");
    EXPECT_EQ(lineNum, 1);
    const vqconfHistRec& rec = *call.rec;
    EXPECT_STREQ(rec.version, "1.0");
    EXPECT_EQ(rec.time, 1700000000);
    EXPECT_STREQ(rec.user, "admin");
    ASSERT_NE(rec.request, nullptr);
    EXPECT_EQ(rec.request->action, 1);
    EXPECT_EQ(rec.request->objectType, 3);
    EXPECT_STREQ(rec.request->objectName, "normal");
    EXPECT_STREQ(rec.request->settings, "PRIORITY=30");
    EXPECT_STREQ(rec.request->text3, "raise");
    EXPECT_EQ(rec.request->number, 0);
    EXPECT_EQ(rec.done, 1);
    ASSERT_EQ(rec.numResult, 2);
    EXPECT_EQ(rec.results[0].object, 3);
    EXPECT_STREQ(rec.results[0].identity, "normal");
    EXPECT_EQ(rec.results[0].action, 1);
    EXPECT_STREQ(rec.results[0].keyValues, "PRIORITY=30");
    EXPECT_STREQ(rec.results[0].impactedFile, "/etc/vyr/vyr.queues");
    EXPECT_EQ(rec.results[1].object, 7);
    EXPECT_STREQ(rec.results[1].identity, "short");
    EXPECT_EQ(rec.results[1].action, 2);
    EXPECT_STREQ(rec.results[1].impactedFile, "/etc/vyr/vyr.hosts");
    EXPECT_STREQ(rec.reserved, "done");
    // A negative time is a 32-bit one, sign-extended.
    HistoryFile negative("\"1.0\" -1 \"u\" 0 0 \"\" \"\" \"\" 0 1 0 \"\" 0 \"\" \"\" \"\"\n");
    Call old(negative.file, &lineNum);
    ASSERT_NE(old.rec, nullptr) << old.msg;
    EXPECT_EQ(old.rec->time, -1);
}

TEST(ConfHistory, CommentsOnlyEndTheFileAndEachCallCountsALine) {
    HistoryFile history("# one\n# two\n");
    int lineNum = 5;
    for (int call = 1; call <= 2; ++call) {
        Call got(history.file, &lineNum);
        EXPECT_EQ(got.rec, nullptr);
        EXPECT_EQ(got.error, 47);
        EXPECT_TRUE(got.hadBuffer);
        EXPECT_EQ(got.msg, "");
        EXPECT_EQ(lineNum, 5 + call);
    }
}

TEST(ConfHistory, RefusedFieldsNameTheirPlace) {
    const std::string cutAfterTime = "\"1.0\" 1700000000";
    const std::string noResults = kRequest + "0 \"\"";
    const std::string badAction = kRequest + "1 3 \"normal\" x \"kv\" \"f\" \"\"";
    const std::string badQuote = kRequest + "1 3 \"normal\" 1 \"kv \"\"";
    const std::string noDone = "\"1.0\" 1700000000 \"admin\" 1 3 \"normal\" \"kv\" \"c\" done";
    const struct {
        std::string line;
        std::string msg;
    } cases[] = {
        // The missing user is reported where the line ends.
        {cutAfterTime, "Offset[" + std::to_string(cutAfterTime.size()) + ":1]: user"},
        {noResults, "Offset[" + std::to_string(kRequest.size() + 1) + ":2]: numResult"},
        // The object was read; the action is not a number.
        {badAction, "Offset[" + std::to_string(badAction.find(" x ") + 2) + ":1] : object"},
        {badQuote, "Offset[" + std::to_string(badQuote.find("\"kv") + 1) + ":1]: keyValues"},
        {noDone, "Offset[" + std::to_string(noDone.find("done") + 1) + ":1]: done"},
        {"\"1.0 1700000000", "Offset[1:1]: version"},
    };
    for (const auto& one : cases) {
        HistoryFile history(one.line + "\n");
        int lineNum = 0;
        Call got(history.file, &lineNum);
        EXPECT_EQ(got.rec, nullptr) << one.line;
        EXPECT_EQ(got.error, 46) << one.line;
        EXPECT_EQ(got.msg, one.msg) << one.line;
    }
}

TEST(ConfHistory, TwoRefusalsFillTwoBuffers) {
    HistoryFile history("\"1.0\" 1700000000\n\"1.0\" x\n");
    int lineNum = 0;
    Call first(history.file, &lineNum);
    Call second(history.file, &lineNum);
    EXPECT_EQ(first.error, 46);
    EXPECT_EQ(first.msg, "Offset[16:1]: user");
    EXPECT_EQ(second.error, 46);
    EXPECT_EQ(second.msg, "Offset[7:1]: time");
    EXPECT_EQ(lineNum, 2);
}

TEST(ConfHistory, AResultCountTheLineCannotHoldIsRefusedBeforeAllocation) {
    HistoryFile history(kRequest + "2147483647 3 \"normal\" 1 \"kv\" \"f\" \"\"\n");
    int lineNum = 0;
    Call got(history.file, &lineNum);
    EXPECT_EQ(got.rec, nullptr);
    EXPECT_EQ(got.error, 46);
    EXPECT_EQ(got.msg, "Offset[" + std::to_string(kRequest.size() + 1) + ":2]: numResult");
}

TEST(ConfHistory, FreeingReleasesAPartRecordAndNull) {
    freeVqconfHistRec(nullptr);
    auto* rec = static_cast<vqconfHistRec*>(calloc(1, sizeof(vqconfHistRec)));
    rec->version = strdup("1.0");
    rec->numResult = 3;
    rec->results = static_cast<liveConfResult*>(calloc(3, sizeof(liveConfResult)));
    rec->results[0].identity = strdup("normal");
    rec->request = static_cast<liveConfRequest*>(calloc(1, sizeof(liveConfRequest)));
    rec->request->text3 = strdup("c");
    freeVqconfHistRec(rec);
    EXPECT_EQ(rec->version, nullptr);
    EXPECT_EQ(rec->results, nullptr);
    EXPECT_EQ(rec->request, nullptr);
    free(rec);
}
