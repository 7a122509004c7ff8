// The history service against the real daemon. The product's history log does
// not run queries yet; the daemon under test (tests/testdaemon) offers every
// query five fixed records, and a few queries name the other outcomes.
#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include <cstring>
#include <map>
#include <string>

#include "support/DaemonRunner.h"
#include "support/RequestClient.h"

namespace {

const char* const kTruncation =
    "<historyRec><action>History limit has been reached. History information is "
    "truncated.</action></historyRec>";

DaemonRunner::Options testDaemon(std::map<std::string, std::string> conf = {}) {
    DaemonRunner::Options options;
    options.binary = DaemonRunner::testBinary();
    options.conf = std::move(conf);
    return options;
}

RawResponse history(const DaemonRunner& daemon, const std::string& query) {
    return sendRequest(daemon.port(), "WKHistory",
                       "<WK_GetHistory><query>" + query + "</query></WK_GetHistory>");
}

// Whether the text parses as one XML document.
bool wellFormed(const std::string& text) {
    xercesc::XercesDOMParser parser;
    parser.setLoadExternalDTD(false);
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                      "answer");
    try {
        parser.parse(source);
    } catch (...) {
        return false;
    }
    return parser.getErrorCount() == 0 && parser.getDocument() != nullptr &&
           parser.getDocument()->getDocumentElement() != nullptr;
}

// The streamed answer without the document frame's closing CR LF CR LF.
std::string streamed(const RawResponse& r) {
    EXPECT_EQ(r.body.substr(r.body.size() - 4), "\r\n\r\n") << r.body;
    return r.body.substr(0, r.body.size() - 4);
}

}  // namespace

TEST(HistoryService, WithoutQueryAnOrdinaryDocumentWith12106) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    RawResponse r = sendRequest(daemon.port(), "WKHistory", "<WK_GetHistory/>");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body,
              "<WK_GetHistoryResponse><return>12106</return></WK_GetHistoryResponse>\r\n\r\n");
}

TEST(HistoryService, TheProductsLogAnswersNotAvailableInTheStream) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    RawResponse r = history(daemon, "USERNAME=wkuser");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(streamed(r), "<WK_GetHistoryResponse><return>2</return></WK_GetHistoryResponse>");
}

TEST(HistoryService, TheLimitCutsTheRecordsWithATruncationRecord) {
    DaemonRunner daemon(testDaemon({{"QN_HISTORY_LIMIT", "2"}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    std::string body = streamed(history(daemon, "all"));
    const std::string opening = "<WK_GetHistoryResponse><return>0</return><history>";
    ASSERT_EQ(body.compare(0, opening.size(), opening), 0) << body;
    EXPECT_EQ(countOf(body, "<historyRec><time>"), 2) << body;
    EXPECT_NE(body.find("<action>Triggered</action>"), std::string::npos);
    EXPECT_NE(body.find("<actionData>STEP=1</actionData><actionData>OWNER=wkuser</actionData>"),
              std::string::npos)
        << body;
    EXPECT_EQ(body.find("<action>Ran"), std::string::npos);
    size_t truncation = body.find(kTruncation);
    ASSERT_NE(truncation, std::string::npos) << body;
    EXPECT_EQ(body.substr(truncation + strlen(kTruncation)),
              "</history></WK_GetHistoryResponse>\n");
    EXPECT_TRUE(wellFormed(body)) << body;
}

TEST(HistoryService, LimitZeroAnswersAnEmptyHistoryWithoutTruncation) {
    DaemonRunner daemon(testDaemon({{"QN_HISTORY_LIMIT", "0"}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_EQ(streamed(history(daemon, "all")),
              "<WK_GetHistoryResponse><return>0</return><history/></WK_GetHistoryResponse>\n");
}

TEST(HistoryService, NoMatchAndAllRecordsUnderTheDefaultLimit) {
    DaemonRunner daemon(testDaemon());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_EQ(streamed(history(daemon, "nomatch")),
              "<WK_GetHistoryResponse><return>0</return><history/></WK_GetHistoryResponse>\n");

    std::string body = streamed(history(daemon, "all"));
    EXPECT_EQ(countOf(body, "<historyRec>"), 5) << body;
    EXPECT_EQ(body.find("History limit"), std::string::npos);
    // The record's texts are escaped: the answer stays one document, and a tab
    // of the action data reads as the visible "<tab>".
    EXPECT_NE(body.find("<key>1:wkuser:payroll:a&lt;b</key><action>Ran &amp; ended</action>"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("<actionData>note=&quot;x&quot;&lt;tab&gt;y</actionData>"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("<time>1000000005@GMT"), std::string::npos) << body;
    EXPECT_TRUE(wellFormed(body)) << body;
}

TEST(HistoryService, FailuresAreAnsweredInsideTheStreamWellFormed) {
    DaemonRunner daemon(testDaemon());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // Refused before any record: only the code.
    EXPECT_EQ(streamed(history(daemon, "refuse")),
              "<WK_GetHistoryResponse><return>7</return></WK_GetHistoryResponse>");

    // Failing after two records: the record list is closed, then the error's
    // code, then the closing tag once.
    std::string body = streamed(history(daemon, "fail-after-two"));
    EXPECT_EQ(countOf(body, "<historyRec>"), 2) << body;
    size_t close = body.find("</history>");
    ASSERT_NE(close, std::string::npos) << body;
    EXPECT_EQ(body.substr(close), "</history><return>12103</return></WK_GetHistoryResponse>");
    EXPECT_EQ(countOf(body, "</WK_GetHistoryResponse>"), 1);
    EXPECT_TRUE(wellFormed(body)) << body;
}
