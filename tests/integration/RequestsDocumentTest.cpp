// docs/requests.md walked as a reader walks it: scripts/run.sh started on a
// fresh copy of the tree, the README's steps of the sample flow typed, then
// every minimal body of the page sent in the page's order, each answer held
// against the line under its body. Every service the daemon registers has a
// body, and the page names exactly the requests the services register.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

// What the line under a body says it answers.
struct Answer {
    bool withReturn = true;
    std::set<std::string> codes;  // any one of them
    // "Answers `return` 0 and `version` 1.1": the element and its text.
    std::string element;
    std::string text;
};

struct Body {
    std::string service;
    std::string text;
    std::string request;  // the name of its root element
    int line = 0;         // of its opening fence, for the messages
    std::string answerLine;
};

// The line under a body: "Answers `return` 0.", "Answers `return` 8005 or
// 2041: ...", "Answers `return` 0 and `version` 1.1." (the element's text
// as written, or in backquotes) or "Answers `<Alarms/>` without `return`.".
// False for any other.
bool readAnswer(const std::string& line, Answer& answer) {
    static const std::regex codes(R"(^Answers `return` (-?\d+(?: or -?\d+)*)(?:[ .,:;(]|$))");
    static const std::regex element(
        R"(^Answers `return` -?\d+ and `(\w+)` (?:`([^`]+)`|(\d[\w.]*\w|\d)))");
    static const std::regex without(R"(^Answers .*without `return`)");
    std::smatch match;
    if (std::regex_search(line, match, element)) {
        answer.element = match[1];
        answer.text = match[2].matched ? match[2].str() : match[3].str();
    }
    if (std::regex_search(line, match, codes)) {
        std::istringstream words(match[1].str());
        for (std::string word; words >> word;) {
            if (word != "or") {
                answer.codes.insert(word);
            }
        }
        return true;
    }
    if (std::regex_search(line, without)) {
        answer.withReturn = false;
        return true;
    }
    return false;
}

// The fenced blocks whose info string is "xml SERVICE": the minimal bodies,
// each with the first line of text after it.
std::vector<Body> documentedBodies() {
    std::ifstream document(std::string(WK_SOURCE_DIR) + "/docs/requests.md");
    static const std::regex opening(R"(^```xml (\w+)\s*$)");
    static const std::regex root(R"(^\s*<([A-Za-z_]\w*))");
    std::vector<Body> bodies;
    std::string line;
    int number = 0;
    enum { kOutside, kInside, kAfter } where = kOutside;
    while (std::getline(document, line)) {
        ++number;
        std::smatch match;
        if (where == kInside) {
            Body& open = bodies.back();
            if (line == "```") {
                if (std::regex_search(open.text, match, root)) {
                    open.request = match[1];
                }
                where = kAfter;
            } else {
                open.text += (open.text.empty() ? "" : "\n") + line;
            }
            continue;
        }
        if (where == kAfter && !line.empty()) {
            bodies.back().answerLine = line;
            where = kOutside;
        }
        if (std::regex_match(line, match, opening)) {
            bodies.push_back(Body{match[1], "", "", number, ""});
            where = kInside;
        }
    }
    return bodies;
}

// The service keys the daemon's one registration function registers.
std::set<std::string> registeredServices() {
    const std::string source = readFile(std::string(WK_SOURCE_DIR) + "/src/WKRegistration.cpp");
    static const std::regex registration(R"re(registerService\(\s*"(\w+)")re");
    std::set<std::string> keys;
    for (std::sregex_iterator it(source.begin(), source.end(), registration), end; it != end;
         ++it) {
        keys.insert((*it)[1]);
    }
    return keys;
}

// The answer of one body, held against what the page says of it.
void expectAnswered(const Body& body, const RawResponse& r) {
    SCOPED_TRACE("docs/requests.md:" + std::to_string(body.line) + " " + body.request);
    EXPECT_EQ(r.status, 200) << body.text << "\n" << r.raw;
    EXPECT_NE(r.body.find("<" + body.request + "Response"), std::string::npos) << r.raw;
    Answer answer;
    ASSERT_TRUE(readAnswer(body.answerLine, answer))
        << "the line under the body says no answer: " << body.answerLine;
    if (!answer.withReturn) {
        EXPECT_EQ(r.body.find("<return>"), std::string::npos) << r.raw;
        return;
    }
    const std::string code = elementText(r.body, "return");
    EXPECT_EQ(answer.codes.count(code), 1U)
        << "answered " << code << ", the page says " << body.answerLine << "\n"
        << r.raw;
    if (!answer.element.empty()) {
        EXPECT_EQ(elementText(r.body, answer.element), answer.text)
            << "the page says " << body.answerLine << "\n"
            << r.raw;
    }
}

}  // namespace

TEST(RequestsDocument, EveryMinimalBodyAnswersAsThePageSaysAfterTheReadmesSteps) {
    const std::vector<Body> bodies = documentedBodies();
    ASSERT_FALSE(bodies.empty());
    std::set<std::string> documentedServices;
    std::set<std::string> documentedRequests;
    for (const Body& b : bodies) {
        ASSERT_FALSE(b.request.empty()) << "docs/requests.md:" << b.line;
        documentedServices.insert(b.service);
        documentedRequests.insert(b.request);
    }
    EXPECT_EQ(documentedServices, registeredServices());

    // The dispatcher logs each method it registers at this level.
    ReadmeRun run({"WK_QN_CONF=QN_LOG_MASK=LOG_DEBUG2"});
    ASSERT_TRUE(run.start()) << run.output();

    // Each body as the user root with the run folder's credential: run.sh's
    // daemon checks its callers.
    const std::map<std::string, std::string> credential = {{"QN-Credentials", run.credential()}};
    auto send = [&](const std::string& service, const std::string& body) {
        return sendRequest(run.port(), service, body, credential);
    };

    // The README's steps 1 to 3, as typed; the instance ends Done and moves
    // to the finished ones, as the README says.
    const auto steps = readmeCommands("The sample flow, step by step");
    ASSERT_GE(steps.size(), 3U);
    ToolRun submitted = run.step(steps[0]);
    ASSERT_EQ(submitted.status, 0) << submitted.err << submitted.out;
    ToolRun triggered = run.step(steps[1]);
    ASSERT_EQ(triggered.status, 0) << triggered.err << triggered.out;
    ASSERT_EQ(elementText(triggered.out, "instanceId"), "1") << triggered.out;
    ToolRun info;
    ASSERT_TRUE(eventually(
        [&] {
            info = run.step(steps[2], "1");
            return elementText(info.out, "state") == "2";
        },
        120))
        << info.out << run.output();
    ASSERT_TRUE(eventually([&] {
        return !readFile(run.runDir() + "/work/storage/flow_instance_storage/finished/1.dat")
                    .empty();
    })) << run.output();

    // Every body in the page's order, the one that stops the daemon last.
    const Body* shutdown = nullptr;
    for (const Body& b : bodies) {
        if (b.request == "WK_Shutdown") {
            shutdown = &b;
            continue;
        }
        const RawResponse r = send(b.service, b.text);
        expectAnswered(b, r);
        // Each window of the history's bodies that is answered holds the
        // README's run of today; one refused names the window it could not read.
        if (b.request == "WK_GetHistory") {
            const std::string code = elementText(r.body, "return");
            if (code == "0") {
                EXPECT_NE(r.body.find("sample_flow"), std::string::npos) << b.text << r.raw;
            } else {
                EXPECT_NE(r.body.find("<ErrorCode>" + code + "</ErrorCode>"), std::string::npos)
                    << b.text << r.raw;
            }
        }
    }
    // The history's "<" typed bare, as the page warns: no XML document.
    const RawResponse bare =
        send("WKHistory",
             "<WK_GetHistory><query>SELECT * FROM FLOW WHERE DATE < @</query></WK_GetHistory>");
    EXPECT_EQ(bare.status, 407) << bare.raw;

    // The run folder has the alarms' folder, empty; an alarm file put there
    // is read at the next WK_AlarmReconfig.
    const std::string alarms = run.runDir() + "/work/alarms";
    struct stat folder {};
    ASSERT_EQ(stat(alarms.c_str(), &folder), 0) << alarms;
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_TRUE(entryNames(alarms).empty());
    writeFile(alarms + "/ops.alarm", "NOTIFICATION=EMAIL[ops]\n");
    const RawResponse reread = send("WKDaemonReconfig", "<WK_AlarmReconfig/>");
    EXPECT_EQ(elementText(reread.body, "return"), "0") << reread.raw;
    const RawResponse listed = send("WKAlarmManager", "<GetAlarms/>");
    EXPECT_NE(listed.body.find("<item><Name>ops</Name><NotificationMethod>EMAIL"
                               "</NotificationMethod><NotificationData>ops</NotificationData>"
                               "</item>"),
              std::string::npos)
        << listed.raw;

    ASSERT_NE(shutdown, nullptr);
    expectAnswered(*shutdown, send(shutdown->service, shutdown->text));
    const int status = run.waitForExit(60);
    ASSERT_TRUE(WIFEXITED(status)) << status << run.output();
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Read once the daemon has ended: its log lines wait in a buffer for a
    // moment before they reach the terminal.
    static const std::regex registering(R"(Registering method (\S+))");
    const std::string log = run.output();
    std::set<std::string> registered;
    for (std::sregex_iterator it(log.begin(), log.end(), registering), end; it != end; ++it) {
        registered.insert((*it)[1]);
    }
    EXPECT_EQ(documentedRequests, registered);
    // Not even this detailed a log shows the credential the requests carried.
    EXPECT_EQ(log.find(run.credential()), std::string::npos);
}
