// Dependencies as the real daemon runs them with the stand-in batch system:
// an Events list without CombinationType waits for all of its events, for
// every kind of item and for a flow's own trigger events; one job array
// follows another element by element; and the names an element condition
// cannot take are refused with what to write instead.
//
// The jobs that wait test for a file that the job they wait for makes at its
// very end: one started too early exits 1, and its instance ends Exit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";
const char* const kFlowDone = "2";

// A batch job of root's; the command is written as a shell reads it.
std::string jobDef(const std::string& name, const std::string& command) {
    std::string value;
    for (char c : command) {
        value += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    }
    return "<JobDef ExecutionType=\"vyr\" Name=\"" + name +
           "\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + value + "\"/></JobDef>";
}

// An Events list of one event, without CombinationType.
std::string waitsFor(const std::string& generator, const std::string& text) {
    return "<Events><Event GeneratorType=\"" + generator + "\">" + text + "</Event></Events>";
}

class ItemDependencies : public ::testing::Test {
  protected:
    void SetUp() override {
        m_daemon = std::make_unique<DaemonRunner>(rootDemoOptions());
        ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
        // The jobs run as root and write here.
        m_out = m_files.file("out");
        ASSERT_EQ(mkdir(m_out.c_str(), 0777), 0);
    }
    void TearDown() override {
        if (m_daemon != nullptr) {
            const int status = m_daemon->stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_daemon->log();
        }
    }

    std::string submit(const std::string& document) const {
        return callAsRoot(
            *m_daemon, "WKScheduler", "WK_SubmitFlow",
            "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
    }
    long trigger(const std::string& flow) const {
        const std::string answer =
            callAsRoot(*m_daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>" + flow + "</flowName><variableList></variableList>");
        EXPECT_EQ(elementText(answer, "return"), "0") << answer;
        return elementText(answer, "return") == "0" ? std::stol(elementText(answer, "instanceId"))
                                                    : -1;
    }
    // The ids of the instances of a flow.
    std::vector<long> instancesOf(const std::string& flow) const {
        const std::string answer =
            callAsRoot(*m_daemon, "WKInstanceManager", "WK_GetPseudoInstances", "");
        std::vector<long> ids;
        const std::regex id("<id>(\\d+)</id><flowName>" + flow + "</flowName>");
        for (std::sregex_iterator it(answer.begin(), answer.end(), id), end; it != end; ++it) {
            ids.push_back(std::stol((*it)[1]));
        }
        return ids;
    }
    // Waits for the instance's end (Done, Exit or Killed): its state.
    std::string endOf(long id) const {
        std::string answer;
        (void)eventually(
            [&] {
                answer = instanceInfo(*m_daemon, id);
                const std::string state = elementText(answer, "state");
                return state == "2" || state == "3" || state == "4";
            },
            300);
        return elementText(answer, "state");
    }
    bool exists(const std::string& file) const {
        return access((m_out + "/" + file).c_str(), F_OK) == 0;
    }
    void make(const std::string& file) const { (void)m_files.write("out/" + file, ""); }

    TempDir m_files;
    std::string m_out;
    std::unique_ptr<DaemonRunner> m_daemon;
};

}  // namespace

// A job, a job array, a sub-flow and a flow array, each waiting on the Done of
// a job that sleeps, with Events that name no CombinationType: each starts
// only once that job has ended, and the instance ends Done.
TEST_F(ItemDependencies, EventsWithoutACombinationTypeWaitForTheirEventsOnEveryKindOfItem) {
    const std::string f = "root:nocomb";
    const std::string check = "test -f " + m_out + "/long.done";
    const std::string after = waitsFor("vyr", "Done(" + f + ":long)");
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\">" +
        jobDef(f + ":long", "sleep 2; touch " + m_out + "/long.done") + jobDef(f + ":job", check) +
        jobDef(f + ":array", check + " && touch " + m_out + "/array.$VYQ_JOBINDEX") +
        jobDef(f + ":part:inner", check) + jobDef(f + ":copy:inner", check) +
        "<TaskweaveDef Name=\"" + f + "\">" +
        "<ActivityDef Name=\"long\" ImplementType=\"Job\" ImplementRefer=\"" + f + ":long\"/>" +
        "<ActivityDef Name=\"job\" ImplementType=\"Job\" ImplementRefer=\"" + f + ":job\">" +
        after + "</ActivityDef>" +
        "<ActivityDef Name=\"array\" ImplementType=\"Job\" ImplementRefer=\"" + f +
        ":array\" IndexList=\"[1-2]\">" + after + "</ActivityDef>" +
        "<ActivityDef Name=\"part\" ImplementType=\"SubFlow\" ImplementRefer=\"" + f + ":part\">" +
        after + "</ActivityDef>" +
        "<ActivityDef Name=\"copy\" ImplementType=\"SubFlow\" ImplementRefer=\"" + f +
        ":copy\" FirstElement=\"1\" LastElement=\"2\">" + after + "</ActivityDef>" +
        "</TaskweaveDef>" + "<TaskweaveDef Name=\"" + f + ":part\">" +
        "<ActivityDef Name=\"inner\" ImplementType=\"Job\" ImplementRefer=\"" + f +
        ":part:inner\"/></TaskweaveDef>" + "<TaskweaveDef Name=\"" + f + ":copy\">" +
        "<ActivityDef Name=\"inner\" ImplementType=\"Job\" ImplementRefer=\"" + f +
        ":copy:inner\"/></TaskweaveDef>" + "</TaskweaveReq>";
    const std::string submitted = submit(document);
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
    const long id = trigger(f);
    ASSERT_GT(id, 0);
    EXPECT_EQ(endOf(id), kFlowDone) << instanceInfo(*m_daemon, id) << m_daemon->log();
    EXPECT_TRUE(exists("array.1") && exists("array.2"));
}

// A flow whose own Events, without CombinationType, are the ends of two other
// flows starts only once both have ended.
TEST_F(ItemDependencies, TriggerEventsWithoutACombinationTypeWaitForAllOfThem) {
    const std::string first = "<TaskweaveReq MainEntry=\"root:first\">" +
                              jobDef("root:first:one", "true") +
                              "<TaskweaveDef Name=\"root:first\"><ActivityDef Name=\"one\" "
                              "ImplementType=\"Job\" ImplementRefer=\"root:first:one\"/>"
                              "</TaskweaveDef></TaskweaveReq>";
    const std::string second = "<TaskweaveReq MainEntry=\"root:second\">" +
                               jobDef("root:second:one", "touch " + m_out + "/second.done") +
                               "<TaskweaveDef Name=\"root:second\"><ActivityDef Name=\"one\" "
                               "ImplementType=\"Job\" ImplementRefer=\"root:second:one\"/>"
                               "</TaskweaveDef></TaskweaveReq>";
    const std::string both =
        "<TaskweaveReq MainEntry=\"root:both\">" +
        jobDef("root:both:check", "test -f " + m_out + "/second.done") +
        "<TaskweaveDef Name=\"root:both\"><Events>"
        "<Event GeneratorType=\"flow\">Done(root:first)</Event>"
        "<Event GeneratorType=\"flow\">Done(root:second)</Event></Events>"
        "<ActivityDef Name=\"check\" ImplementType=\"Job\" ImplementRefer=\"root:both:check\"/>"
        "</TaskweaveDef></TaskweaveReq>";
    for (const std::string* document : {&first, &second, &both}) {
        const std::string submitted = submit(*document);
        ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
    }
    const long one = trigger("root:first");
    ASSERT_GT(one, 0);
    ASSERT_EQ(endOf(one), kFlowDone) << instanceInfo(*m_daemon, one);
    const long two = trigger("root:second");
    ASSERT_GT(two, 0);
    ASSERT_EQ(endOf(two), kFlowDone) << instanceInfo(*m_daemon, two);
    std::vector<long> ids;
    ASSERT_TRUE(eventually([&] {
        ids = instancesOf("root:both");
        return !ids.empty();
    })) << m_daemon->log();
    // Had the first end been enough, an instance would have started before
    // the second flow ran, and its check would have failed.
    for (long id : ids) {
        EXPECT_EQ(endOf(id), kFlowDone) << instanceInfo(*m_daemon, id);
    }
}

// Two job arrays of ten elements, the second depending on the first element
// by element: an element of the second runs as soon as the element of the
// same index of the first has ended, whatever the others do. The first's
// elements wait for a file of their index, so the test says which ends when.
TEST_F(ItemDependencies, AJobArrayFollowsAnotherElementByElement) {
    const std::string f = "root:jel";
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\">" +
        jobDef(f + ":first", "until [ -f " + m_out +
                                 "/go.$VYQ_JOBINDEX ]; do sleep 0.1; done; touch " + m_out +
                                 "/first.$VYQ_JOBINDEX") +
        jobDef(f + ":second", "test -f " + m_out + "/first.$VYQ_JOBINDEX && touch " + m_out +
                                  "/second.$VYQ_JOBINDEX") +
        "<TaskweaveDef Name=\"" + f + "\">" +
        "<ActivityDef Name=\"first\" ImplementType=\"Job\" ImplementRefer=\"" + f +
        ":first\" IndexList=\"[1-10]\"/>" +
        "<ActivityDef Name=\"second\" ImplementType=\"Job\" ImplementRefer=\"" + f +
        ":second\" IndexList=\"[1-10]\"><Events CombinationType=\"And\"><Event "
        "GeneratorType=\"jobarray\">ElementDone(" +
        f + ":first)</Event></Events></ActivityDef></TaskweaveDef></TaskweaveReq>";
    const std::string submitted = submit(document);
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
    const long id = trigger(f);
    ASSERT_GT(id, 0);
    make("go.3");
    ASSERT_TRUE(eventually([&] { return exists("second.3"); }, 120))
        << instanceInfo(*m_daemon, id) << m_daemon->log();
    // Element 10 of the first has not ended, nor has any other element of the
    // second run.
    EXPECT_FALSE(exists("first.10"));
    for (int index : {1, 2, 4, 10}) {
        EXPECT_FALSE(exists("second." + std::to_string(index))) << index;
    }
    for (int index = 1; index <= 10; ++index) {
        make("go." + std::to_string(index));
    }
    EXPECT_EQ(endOf(id), kFlowDone) << instanceInfo(*m_daemon, id);
    for (int index = 1; index <= 10; ++index) {
        EXPECT_TRUE(exists("second." + std::to_string(index))) << index;
    }
}

// ElementStart and a bare ElementExit run element by element too: element N
// of onstart runs once element N of first has started, and element N of
// onexit only if element N of first exits, so only element 2 of onexit runs
// (element 2 of first exits 7). No submission is refused for its condition.
TEST_F(ItemDependencies, ElementStartAndElementExitRunElementByElement) {
    const std::string f = "root:elwords";
    auto waiting = [&](const std::string& name, const std::string& condition) {
        return "<ActivityDef Name=\"" + name + "\" ImplementType=\"Job\" ImplementRefer=\"" + f +
               ":" + name + "\" IndexList=\"[1-3]\">" +
               waitsFor("jobarray", condition + "(" + f + ":first)") + "</ActivityDef>";
    };
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\">" +
        jobDef(f + ":first",
               "touch " + m_out + "/first.$VYQ_JOBINDEX; test $VYQ_JOBINDEX != 2 || exit 7") +
        jobDef(f + ":onstart", "touch " + m_out + "/onstart.$VYQ_JOBINDEX") +
        jobDef(f + ":onexit", "touch " + m_out + "/onexit.$VYQ_JOBINDEX") +
        "<TaskweaveDef Name=\"" + f + "\">" +
        "<ActivityDef Name=\"first\" ImplementType=\"Job\" ImplementRefer=\"" + f +
        ":first\" IndexList=\"[1-3]\"/>" + waiting("onstart", "ElementStart") +
        waiting("onexit", "ElementExit") + "</TaskweaveDef></TaskweaveReq>";
    const std::string submitted = submit(document);
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
    const long id = trigger(f);
    ASSERT_GT(id, 0);
    const std::string prefix = std::to_string(id) + ":" + f + ":";
    // first ends Exit (its element 2), onstart Done with each of its elements.
    ASSERT_TRUE(eventually(
        [&] {
            const std::string info = instanceInfo(*m_daemon, id);
            return jobField(info, prefix + "first", "state") == "9" &&
                   jobField(info, prefix + "onstart", "state") == "7" && exists("onexit.2");
        },
        120))
        << instanceInfo(*m_daemon, id) << historyText(*m_daemon) << m_daemon->log();
    for (const char* file :
         {"first.1", "first.2", "first.3", "onstart.1", "onstart.2", "onstart.3"}) {
        EXPECT_TRUE(exists(file)) << file;
    }
    // Elements 1 and 3 of onexit wait for exits that never come.
    for (int check = 0; check < 20; ++check) {
        ASSERT_FALSE(exists("onexit.1") || exists("onexit.3"));
        usleep(100 * 1000);
    }
    const std::string history = historyText(*m_daemon);
    EXPECT_EQ(history.find("syntax error"), std::string::npos) << history;
    // The daemon sees the same: onstart's elements all Done, onexit's element 2
    // Done and the others not started (0), onexit still running.
    auto states = [](const std::vector<int>& codes) {
        std::string text = "<states>";
        for (size_t n = 0; n < codes.size(); ++n) {
            text += "<item><id>" + std::to_string(n + 1) + "</id><state>" +
                    std::to_string(codes[n]) + "</state></item>";
        }
        return text + "</states>";
    };
    const std::string info = instanceInfo(*m_daemon, id);
    const size_t onexit = info.find("<name>" + prefix + "onexit</name>");
    const size_t onstart = info.find("<name>" + prefix + "onstart</name>");
    ASSERT_NE(onexit, std::string::npos) << info;
    ASSERT_NE(onstart, std::string::npos) << info;
    EXPECT_EQ(info.find("<states>", onexit), info.find(states({0, 7, 0}), onexit)) << info;
    EXPECT_EQ(info.find("<states>", onstart), info.find(states({7, 7, 7}), onstart)) << info;
    EXPECT_EQ(jobField(info, prefix + "onexit", "state"), "5") << info;
    const std::string killed = callAsRoot(*m_daemon, "WKJobService", "WK_KillJobArrayInstance",
                                          "<JobName>" + prefix + "onexit</JobName>");
    EXPECT_EQ(elementText(killed, "return"), "0") << killed;
}

// An element condition names a whole job array: one element there is refused
// saying so and what to write instead, and so is a job array of another size.
TEST_F(ItemDependencies, AnElementConditionOnOneElementIsRefusedSayingWhatToWrite) {
    struct Case {
        std::string flow, firstList, condition, code, words;
    };
    const Case cases[] = {
        {"one", "[1-10]", "ElementDone(root:one:first[3])", "10017",
         "root:one:first[3], one element of a job array, which is no valid name there"},
        {"sizes", "[1-5]", "ElementDone(root:sizes:first)", "2068", "root:sizes:first"},
    };
    for (const Case& c : cases) {
        const std::string f = "root:" + c.flow;
        const std::string document =
            "<TaskweaveReq MainEntry=\"" + f + "\">" + jobDef(f + ":first", "true") +
            jobDef(f + ":second", "true") + "<TaskweaveDef Name=\"" + f + "\">" +
            "<ActivityDef Name=\"first\" ImplementType=\"Job\" ImplementRefer=\"" + f +
            ":first\" IndexList=\"" + c.firstList + "\"/>" +
            "<ActivityDef Name=\"second\" ImplementType=\"Job\" ImplementRefer=\"" + f +
            ":second\" IndexList=\"[1-10]\">" + waitsFor("jobarray", c.condition) +
            "</ActivityDef></TaskweaveDef></TaskweaveReq>";
        const std::string answer = submit(document);
        EXPECT_NE(elementText(answer, "return"), "0") << c.flow << answer;
        EXPECT_NE(answer.find(c.code), std::string::npos) << c.flow << answer;
        EXPECT_NE(answer.find(c.words), std::string::npos) << c.flow << answer;
    }
}

// A dependency on a link holds once the link is passed, whatever its word:
// a link starts and ends Done in one step, and flow documents write Exit or
// Finished for it as well as Done. A text that names no link at all, or a
// name that is no item of the definition, is refused at submission, naming
// it, and nothing is stored.
TEST_F(ItemDependencies, ALinkEventHoldsOnceTheLinkIsPassedWhateverItsWord) {
    auto document = [&](const std::string& f, const std::vector<std::string>& texts) {
        std::string jobs = "<JobDef ExecutionType=\"link\" Name=\"" + f + ":gate\"/>";
        std::string items =
            "<ActivityDef Name=\"gate\" ImplementType=\"Job\" ImplementRefer=\"" + f + ":gate\"/>";
        for (size_t n = 0; n < texts.size(); ++n) {
            const std::string job = "after" + std::to_string(n);
            jobs += jobDef(f + ":" + job, "touch " + m_out + "/" + job);
            items += "<ActivityDef Name=\"" + job + "\" ImplementType=\"Job\" ImplementRefer=\"" +
                     f + ":" + job + "\">" + waitsFor("link", texts[n]) + "</ActivityDef>";
        }
        return "<TaskweaveReq MainEntry=\"" + f + "\">" + jobs + "<TaskweaveDef Name=\"" + f +
               "\">" + items + "</TaskweaveDef></TaskweaveReq>";
    };
    const std::string f = "root:gated";
    const std::vector<std::string> words = {"Done", "end", "START", "Exit", "Finished"};
    std::vector<std::string> texts;
    for (const std::string& word : words) {
        texts.push_back(word + "(" + f + ":gate)");
    }
    const std::string accepted = submit(document(f, texts));
    ASSERT_EQ(elementText(accepted, "return"), "0") << accepted;
    const long id = trigger(f);
    ASSERT_GT(id, 0);
    EXPECT_EQ(endOf(id), kFlowDone) << instanceInfo(*m_daemon, id);
    const std::string ended = instanceInfo(*m_daemon, id);
    EXPECT_EQ(jobField(ended, std::to_string(id) + ":" + f + ":gate", "state"), "7") << ended;
    for (size_t n = 0; n < words.size(); ++n) {
        const std::string job = "after" + std::to_string(n);
        EXPECT_EQ(jobField(ended, std::to_string(id) + ":" + f + ":" + job, "state"), "7")
            << words[n] << ended;
        EXPECT_TRUE(exists(job)) << words[n];
    }

    struct Refused {
        std::string text;
        std::string code;
        std::string says;
    };
    const std::vector<Refused> refused = {
        {"Done( )", "10015",
         "The event Done( ) is not a valid event text of the generator type link."},
        {"Exit(root:refused:nosuch)", "2009", "root:refused:nosuch"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        const std::string answer = submit(document("root:refused", {r.text}));
        EXPECT_EQ(elementText(answer, "return"), "4") << answer;
        EXPECT_NE(answer.find("<ErrorCode>" + r.code + "</ErrorCode>"), std::string::npos)
            << answer;
        EXPECT_NE(answer.find(r.says), std::string::npos) << answer;
    }
    // Nothing was stored that a trigger could start.
    const std::string triggered =
        callAsRoot(*m_daemon, "WKScheduler", "WK_TriggerFlow",
                   "<flowName>root:refused</flowName><variableList></variableList>");
    EXPECT_EQ(elementText(triggered, "return"), "1") << triggered;
}
