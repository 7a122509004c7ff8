// The history service against the real daemon: queries over the history files
// the daemon writes, and, for outcomes real files hardly give, the daemon
// under test with its fixed records (tests/testdaemon, WK_TEST_FIXED_HISTORY).
#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include <cstring>
#include <map>
#include <regex>
#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

// The record that ends a list cut by the limit. It carries no <time> element, so counting
// "<historyRec><time>" gives the real records alone, while counting "<historyRec>" would include
// this one. The tests match it byte for byte.
const char* const kTruncation =
    "<historyRec><action>History limit has been reached. History information is "
    "truncated.</action></historyRec>";

// Builds options for the daemon with fixed records. Queries sent to it are plain words such as
// "all", "nomatch", "refuse" or "fail-after-two", not SELECT statements. An empty conf leaves
// QN_HISTORY_LIMIT unset, so the default limit holds.
DaemonRunner::Options testDaemon(std::map<std::string, std::string> conf = {}) {
    DaemonRunner::Options options;
    options.binary = DaemonRunner::testBinary();
    options.conf = std::move(conf);
    options.env["WK_TEST_FIXED_HISTORY"] = "1";
    return options;
}

// Sends one query as the given user. The query goes into the XML unescaped, so it must hold no "<"
// or "&". The body returned still has its closing frame; callers that compare whole answers pass
// it through streamed() first.
RawResponse history(const DaemonRunner& daemon, const std::string& query,
                    const std::string& user = "root") {
    return sendRequest(daemon.port(), "WKHistory",
                       "<WK_GetHistory><query>" + query + "</query></WK_GetHistory>", {}, user);
}

// A history line of the given owner (the key's second part) and time.
std::string flowLine(const std::string& owner, long time, const std::string& action = "Started") {
    // Six quoted fields: category, user, time, key, action and action data, the last a single
    // blank. flowLine("wkuser", 1700000000) gives "FLOW" "wkuser" "1700000000" "1:wkuser:daily"
    // "Started" " ". The instance id in the key is 1 for every owner, so only the owner tells the
    // keys apart.
    return "\"FLOW\" \"" + owner + "\" \"" + std::to_string(time) + "\" \"1:" + owner +
           ":daily\" \"" + action + "\" \" \" \n";
}

// Whether the text parses as one XML document.
bool wellFormed(const std::string& text) {
    xercesc::XercesDOMParser parser;
    // Keeps the parse to the text in memory: no DTD is fetched from elsewhere.
    parser.setLoadExternalDTD(false);
    // The source reads the caller's buffer in place, so the text has to outlive the parse.
    // "answer" is only the name the parser knows the buffer by.
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                      "answer");
    try {
        parser.parse(source);
    } catch (...) {
        return false;
    }
    // Returning from parse() is not proof enough: with no error handler set, the parser counts
    // errors instead of throwing them. The count, the document and its root element are therefore
    // all checked.
    return parser.getErrorCount() == 0 && parser.getDocument() != nullptr &&
           parser.getDocument()->getDocumentElement() != nullptr;
}

// The streamed answer without the document frame's closing CR LF CR LF.
std::string streamed(const RawResponse& r) {
    // The body must hold at least four bytes: the subtraction is unsigned, so a shorter body makes
    // it wrap and substr throws. A wrong ending is recorded as a failure but does not stop the
    // function, which cuts four bytes all the same.
    EXPECT_EQ(r.body.substr(r.body.size() - 4), "\r\n\r\n") << r.body;
    return r.body.substr(0, r.body.size() - 4);
}

}  // namespace

TEST(HistoryService, WithoutQueryAnOrdinaryDocumentWith12106) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    RawResponse r = sendRequest(daemon.port(), "WKHistory", "<WK_GetHistory/>");
    EXPECT_EQ(r.status, 200);
    // Compared whole, frame included, without streamed(). The return code stands before the error
    // messages here, whereas the streamed refusals in the tests below carry it after them. The
    // HTTP status stays 200 although the request failed.
    EXPECT_EQ(r.body,
              "<WK_GetHistoryResponse><return>12106</return><errormessages><item><ErrorCode>12106"
              "</ErrorCode><Severity>3</Severity><ErrorMessage>The history request names no query."
              "</ErrorMessage></item></errormessages></WK_GetHistoryResponse>\r\n\r\n");
}

TEST(HistoryService, TheDaemonsOwnRecordsAndAMalformedQuery) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start()) << daemon.log();
    std::string body = streamed(history(daemon, "SELECT * FROM DAEMON"));
    // A daemon started on a fresh folder has one record in this category, its own Startup.
    EXPECT_EQ(countOf(body, "<historyRec>"), 1) << body;
    EXPECT_NE(body.find("<user>root</user><key>daemon</key><action>Startup</action>"
                        "<actionData> </actionData></historyRec>"),
              std::string::npos)
        << body;
    // rfind with position 0 can match only at the very start, so this is a "starts with" check. It
    // pins the code and the opening of the list ahead of the first record.
    EXPECT_EQ(body.rfind("<WK_GetHistoryResponse><return>0</return><history><historyRec>", 0), 0U)
        << body;
    EXPECT_TRUE(wellFormed(body)) << body;
    const std::string refused = streamed(history(daemon, "SELECT * FROM TASK"));
    // Refused before any record is sent, so no <history> element is opened at all, and the code
    // follows the error report.
    EXPECT_EQ(refused,
              "<WK_GetHistoryResponse><errormessages><item><ErrorCode>12004</ErrorCode>"
              "<Severity>3</Severity><ErrorMessage>The history query names the unknown category "
              "TASK; known are DAEMON, CALENDAR, FLOWDEF, FLOW, JOB and ALARM.</ErrorMessage>"
              "</item></errormessages><return>12004</return></WK_GetHistoryResponse>");
    EXPECT_TRUE(wellFormed(refused)) << refused;
    // The daemon keeps the record in its numbered history file.
    EXPECT_NE(readFile(daemon.workDir() + "/history/history.log.1").find("\"DAEMON\" \"root\" "),
              std::string::npos);
}

TEST(HistoryService, TheLimitCountsMatchingRecordsOfRealFiles) {
    // The empty string stands for leaving the option out, which tries the default limit; "0" is
    // set as written.
    for (const char* limit : {"", "0"}) {
        SCOPED_TRACE(std::string("QN_HISTORY_LIMIT ") + limit);
        DaemonRunner::Options options;
        if (*limit != '\0') {
            options.conf["QN_HISTORY_LIMIT"] = limit;
        }
        DaemonRunner daemon(options);
        // 1500 records of job j, then one of job k.
        std::string text;
        // i from 0 to 1499 gives job j and i = 1500 gives job k. The total is one more than the
        // default limit of 1500, and the record that must be dropped is the only one with a
        // different name.
        for (int i = 0; i < 1501; ++i) {
            text += "\"JOB\" \"u\" \"" + std::to_string(1700000000 + i) +
                    "\" \"1:u:f:" + (i < 1500 ? "j" : "k") + "\" \"Done\" \" \" \n";
        }
        // Written before start(), so the history file is already there when the daemon comes up.
        daemon.dir().write("work/history/history.log.1", text);
        ASSERT_TRUE(daemon.start()) << daemon.log();

        const std::string empty =
            "<WK_GetHistoryResponse><return>0</return><history/></WK_GetHistoryResponse>\n";
        EXPECT_EQ(streamed(history(daemon, "SELECT * FROM JOB WHERE JOBNAME = none")), empty);
        if (*limit != '\0') {
            // With limit 0 even a query that matches 1501 records reads the same as one that
            // matches none, with no truncation record.
            EXPECT_EQ(streamed(history(daemon, "SELECT * FROM JOB")), empty);
            continue;
        }
        std::string all = streamed(history(daemon, "SELECT * FROM JOB"));
        // All 1501 records match: 1500 are sent, then the truncation record once, and k, the last
        // in the file, is missing.
        EXPECT_EQ(countOf(all, "<historyRec><time>"), 1500);
        EXPECT_EQ(countOf(all, kTruncation), 1);
        EXPECT_EQ(all.find("1:u:f:k"), std::string::npos);
        EXPECT_TRUE(wellFormed(all));
        // Exactly 1500 records match. The limit is reached but nothing is left out, so no
        // truncation record may appear. This guards the boundary: truncation is reported on the
        // first record too many, not on the last one that fits.
        std::string exact = streamed(history(daemon, "SELECT * FROM JOB WHERE JOBNAME = j"));
        EXPECT_EQ(countOf(exact, "<historyRec><time>"), 1500);
        EXPECT_EQ(countOf(exact, "History limit"), 0);
    }
}

TEST(HistoryService, WithALimitedViewUsersSeeTheirOwnRecords) {
    WK_REQUIRE_TEST_ACCOUNTS();
    DaemonRunner::Options options;
    // Three kinds of caller: root and wkadmin are administrators, wkctl is a control
    // administrator, and wkuser is neither, so the limited view narrows wkuser alone.
    options.conf = {{"QN_ADMINS", "root,wkadmin"},
                    {"QN_CONTROL_ADMINS", "wkctl"},
                    {"QN_LIMIT_USER_VIEW", "true"}};
    DaemonRunner daemon(options);
    // Two records belong to wkuser and one to wkadmin. The expected counts below follow from this:
    // 2 for wkuser's own, 3 for everything.
    daemon.dir().write("work/history/history.log.1",
                       flowLine("wkuser", 1700000000) + flowLine("wkadmin", 1700000001) +
                           flowLine("wkuser", 1700000002, "Finished"));
    ASSERT_TRUE(daemon.start()) << daemon.log();

    // Code "7" is the refusal of a caller who is not allowed. For wkuser, asking for "all" is
    // refused outright rather than narrowed to the user's own records. The condition is appended
    // straight after the category, hence its leading blank.
    const struct {
        const char* user;
        const char* condition;
        const char* code;
        int records;
    } cases[] = {
        {"wkuser", " WHERE USERNAME = wkadmin", "7", 0},
        {"wkuser", " WHERE USERNAME = all", "7", 0},
        {"wkuser", " WHERE USERNAME = wkuser", "0", 2},
        // Naming nobody gives the caller's own records only.
        {"wkuser", "", "0", 2},
        {"wkadmin", "", "0", 3},
        {"wkctl", " WHERE USERNAME = wkuser", "0", 2},
        {"root", "", "0", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + c.condition);
        std::string body =
            streamed(history(daemon, std::string("SELECT * FROM FLOW") + c.condition, c.user));
        EXPECT_EQ(elementText(body, "return"), c.code) << body;
        EXPECT_EQ(countOf(body, "<historyRec>"), c.records) << body;
        // Checked for refused answers as well: the other owner's key must not show up anywhere in
        // the text, whatever the code and the count say.
        if (std::string(c.user) == "wkuser") {
            EXPECT_EQ(body.find("1:wkadmin:daily"), std::string::npos) << body;
        }
    }
}

TEST(HistoryService, TheLimitCutsTheRecordsWithATruncationRecord) {
    DaemonRunner daemon(testDaemon({{"QN_HISTORY_LIMIT", "2"}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    std::string body = streamed(history(daemon, "all"));
    const std::string opening = "<WK_GetHistoryResponse><return>0</return><history>";
    ASSERT_EQ(body.compare(0, opening.size(), opening), 0) << body;
    // The fixed set holds five records, so a limit of 2 cuts it. The truncation record is not in
    // this count.
    EXPECT_EQ(countOf(body, "<historyRec><time>"), 2) << body;
    EXPECT_NE(body.find("<action>Triggered</action>"), std::string::npos);
    // Each item of the action data gets an element of its own, in the order stored.
    EXPECT_NE(body.find("<actionData>STEP=1</actionData><actionData>OWNER=wkuser</actionData>"),
              std::string::npos)
        << body;
    EXPECT_EQ(body.find("<action>Ran"), std::string::npos);
    size_t truncation = body.find(kTruncation);
    ASSERT_NE(truncation, std::string::npos) << body;
    // Nothing may follow the truncation record but the closing tags and the newline, so it is the
    // last entry of the list.
    EXPECT_EQ(body.substr(truncation + strlen(kTruncation)),
              "</history></WK_GetHistoryResponse>\n");
    EXPECT_TRUE(wellFormed(body)) << body;
}

TEST(HistoryService, LimitZeroAnswersAnEmptyHistoryWithoutTruncation) {
    DaemonRunner daemon(testDaemon({{"QN_HISTORY_LIMIT", "0"}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // Byte for byte the answer of a query that matches nothing, so a client cannot tell the two
    // cases apart.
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
    // Refused before any record: the reason and the code.
    EXPECT_EQ(streamed(history(daemon, "refuse")),
              "<WK_GetHistoryResponse><errormessages><item><ErrorCode>7</ErrorCode><Severity>3"
              "</Severity><ErrorMessage>The caller is not allowed to make this request."
              "</ErrorMessage></item></errormessages><return>7</return></WK_GetHistoryResponse>");

    // Failing after two records: the record list is closed, then the error's
    // report and code, then the closing tag once.
    std::string body = streamed(history(daemon, "fail-after-two"));
    EXPECT_EQ(countOf(body, "<historyRec>"), 2) << body;
    size_t close = body.find("</history>");
    ASSERT_NE(close, std::string::npos) << body;
    // Comparing from the first </history> to the end of the text means that a second closing tag,
    // a further record or a trailing newline would fail here.
    EXPECT_EQ(body.substr(close),
              "</history><errormessages><item><ErrorCode>12103</ErrorCode><Severity>3</Severity>"
              "<ErrorMessage>Unable to list the history directory history.</ErrorMessage></item>"
              "</errormessages><return>12103</return></WK_GetHistoryResponse>");
    EXPECT_EQ(countOf(body, "</WK_GetHistoryResponse>"), 1);
    EXPECT_TRUE(wellFormed(body)) << body;
}

TEST(HistoryService, TheEndOfATriggeredFlowCarriesItsProvenance) {
    DaemonRunner::Options options;
    // The test binary without WK_TEST_FIXED_HISTORY, since the query below has to find the records
    // this flow itself causes. The setEnv calls come before start() because a process gets its
    // environment when it is launched.
    options.binary = DaemonRunner::testBinary();
    options.conf = {{"QN_ADMINS", "root"}, {"QN_ENABLE_DATA_PROVENANCE", "true"}};
    DaemonRunner daemon(options);
    daemon.setEnv("WK_TEST_AGENT_LOG", daemon.dir().file("agent.log"));
    daemon.setEnv("WK_TEST_AGENT_AUTORUN", "1");
    daemon.setEnv("WK_TEST_RUN_COMMANDS", "1");
    const std::string workDir = daemon.dir().file("data");
    // Both output files are made up front: the job runs /bin/true, which writes nothing, yet the
    // files named as outputs should exist when the flow ends.
    const std::string flowOut = daemon.dir().write("data/flow.csv", "1\n");
    const std::string jobOut = daemon.dir().write("data/job.csv", "2\n");
    const std::string flow = "root:prov";
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + flow + "\" Operation=\"Schedule\" Owner=\"root\" " +
        "FlowWorkingDir=\"" + workDir + "\" OutputFiles=\"" + flowOut + "\">" +
        "<JobDef ExecutionType=\"vyr\" Name=\"" + flow + ":step\"><UserName Value=\"root\"/>" +
        "<Command Value=\"/bin/true\"/><OutputFiles Value=\"" + jobOut + "\"/></JobDef>" +
        "<TaskweaveDef Name=\"" + flow + "\"><ActivityDef Name=\"step\" ImplementType=\"Job\" " +
        "ImplementRefer=\"" + flow + ":step\"/></TaskweaveDef></TaskweaveReq>";
    // The daemon starts on mkconf.sh's run folder, which holds the metascripts.
    ASSERT_TRUE(daemon.start()) << daemon.log();
    auto call = [&](const std::string& request, const std::string& inner) {
        return sendRequest(daemon.port(), "WKScheduler",
                           "<" + request + ">" + inner + "</" + request + ">")
            .body;
    };
    // CDATA carries the flow definition as plain text inside the request, so its own tags need no
    // escaping. The definition must not contain "]]>".
    const std::string submitted = call("WK_SubmitFlow", "<ready>true</ready><xmlFlowDef><![CDATA[" +
                                                            document + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
    const std::string triggered =
        call("WK_TriggerFlow", "<flowName>" + flow +
                                   "</flowName><variableList></variableList>"
                                   "<startPointsOnly>false</startPointsOnly>");
    // The first trigger on a fresh daemon gets instance 1. The query and the expected job name
    // below have that number written in.
    ASSERT_EQ(elementText(triggered, "instanceId"), "1") << triggered;

    std::string answer;
    // The record appears some time after the trigger, so the query is repeated. The answer is
    // declared outside the lambda so that a failure prints the last one received.
    ASSERT_TRUE(eventually([&] {
        answer = streamed(history(daemon, "SELECT * FROM FLOW WHERE FLOWINSTANCEID = 1"));
        return answer.find("<action>Finished flow</action>") != std::string::npos;
    })) << answer
        << daemon.log();
    const size_t end = answer.find("<action>Finished flow</action>");
    // Cut from the action to the end of the same record, so that matching data in another record
    // cannot satisfy the checks below.
    const std::string record = answer.substr(end, answer.find("</historyRec>", end) - end);
    EXPECT_NE(record.find("<actionData>Version=1.0</actionData>"), std::string::npos) << record;
    EXPECT_NE(record.find("<actionData>FlowWorkDir=" + workDir + "</actionData>"),
              std::string::npos)
        << record;
    EXPECT_TRUE(wellFormed(answer)) << answer;

    // Both ends tagged their outputs through the metascripts.
    EXPECT_TRUE(eventually([&] {
        // Each output's tags stand in a file beside it with ".wqmeta" appended. They are polled
        // for, as the history record alone does not show that both are written. The newline in
        // each search text marks the end of the value, so a longer name does not match.
        return readFile(jobOut + ".wqmeta").find("JOB.JobName=1:" + flow + ":step\n") !=
                   std::string::npos &&
               readFile(flowOut + ".wqmeta").find("FLOW.DefName=" + flow + "\n") !=
                   std::string::npos;
    })) << readFile(jobOut + ".wqmeta")
        << readFile(flowOut + ".wqmeta");
}

// An instance whose records pass the limit, read whole as docs/requests.md
// says: its flow's records, then its jobs' records one job at a time, each
// answer under the limit, together every record the history files hold of
// the instance, "Finished job" of each job among them.
TEST(HistoryService, AnInstancePastTheLimitIsReadWholeInNarrowerQueries) {
    DaemonRunner daemon(daemonflows::rootDemoOptions({{"QN_HISTORY_LIMIT", "20"}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    std::vector<daemonflows::FlowJob> jobs;
    for (int n = 1; n <= 12; ++n) {
        jobs.push_back({"step" + std::to_string(n), "vyr", {{"JobCmdLine", "true"}}, ""});
    }
    const long id =
        daemonflows::publishAndTrigger(daemon, "long", daemonflows::rootFlowDocument("long", jobs));
    ASSERT_GT(id, 0);
    daemonflows::waitForInstanceState(daemon, id, "2");
    const std::string instance = std::to_string(id);
    // The records of the instance in the files: their keys begin with its id.
    auto recordsInFiles = [&] {
        // The blank, the quote and the colon tie the match to a key that starts with this id: for
        // instance 1, neither "11: nor a time field is counted.
        int count = 0;
        const std::string text = daemonflows::historyText(daemon);
        for (size_t at = text.find(" \"" + instance + ":"); at != std::string::npos;
             at = text.find(" \"" + instance + ":", at + 1)) {
            ++count;
        }
        return count;
    };
    // Its file moves among the finished ones once its end is recorded.
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, id); }))
        << daemon.log();
    // Counted only once the instance has finished, so that the total does not grow while the
    // queries below are running.
    const int inFiles = recordsInFiles();
    // The premise of the test: with 20 records or fewer the whole query would not be cut.
    ASSERT_GT(inFiles, 20);

    auto records = [](const RawResponse& r) {
        int count = 0;
        for (size_t at = r.body.find("<historyRec>"); at != std::string::npos;
             at = r.body.find("<historyRec>", at + 1)) {
            ++count;
        }
        return count;
    };
    const RawResponse whole =
        history(daemon, "SELECT * FROM FLOW, JOB WHERE FLOWINSTANCEID = " + instance);
    EXPECT_NE(whole.body.find(kTruncation), std::string::npos) << whole.body;

    const RawResponse flow =
        history(daemon, "SELECT * FROM FLOW WHERE FLOWINSTANCEID = " + instance);
    EXPECT_EQ(elementText(flow.body, "return"), "0") << flow.body;
    EXPECT_EQ(flow.body.find(kTruncation), std::string::npos) << flow.body;
    // The truncation record would be counted as a record too, so its absence is checked for each
    // answer that goes into this sum.
    int read = records(flow);
    for (const daemonflows::FlowJob& job : jobs) {
        // The name has to match exactly. Were step1 to take in step10, step11 and step12 as well,
        // their records would be counted twice and the sum would come out too high.
        const RawResponse one =
            history(daemon, "SELECT * FROM JOB WHERE FLOWINSTANCEID = " + instance +
                                " AND JOBNAME = " + job.name);
        EXPECT_EQ(elementText(one.body, "return"), "0") << one.body;
        EXPECT_EQ(one.body.find(kTruncation), std::string::npos) << one.body;
        EXPECT_NE(one.body.find("Finished job"), std::string::npos) << job.name << one.body;
        read += records(one);
    }
    // A record that no query returns makes the sum too small, and one that two queries return
    // makes it too large.
    EXPECT_EQ(read, inFiles);
}
