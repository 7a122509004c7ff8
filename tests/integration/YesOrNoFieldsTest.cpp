// The yes-or-no fields of requests against the real daemon, whose batch jobs
// run under the stand-in batch system: a field is true only when it reads
// "true" or "1", and every other word, "yes" and "True" among them, does what
// "false" does. Each field's test runs every word of one table and shows what
// the daemon did with it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";

// The words a user might write, and how the daemon reads them.
const struct Word {
    const char* text;
    bool readsTrue;
} kWords[] = {
    {"yes", false}, {"True", false}, {"false", false}, {"1", true}, {"true", true},
};

class YesOrNoFields : public ::testing::Test {
  protected:
    void SetUp() override {
        chmod(m_files.path().c_str(), 0777);
        ASSERT_TRUE(m_daemon.start() && m_daemon.waitForLog(kAccepting)) << m_daemon.log();
    }

    std::string call(const std::string& service, const std::string& request,
                     const std::string& inner) const {
        return callAsRoot(m_daemon, service, request, inner);
    }
    std::string submit(const std::string& document) const {
        return elementText(
            call("WKScheduler", "WK_SubmitFlow",
                 "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>"),
            "return");
    }
    // Whether the instance has ended in the state and left the active ones.
    bool endedAs(long id, const std::string& state) const {
        return eventually([&] {
            return instanceFinished(m_daemon, id) &&
                   elementText(instanceInfo(m_daemon, id), "state") == state;
        });
    }
    // How many lines of the file read the text.
    int linesOf(const std::string& file, const std::string& text) const {
        std::istringstream in(readFile(file));
        int count = 0;
        for (std::string line; std::getline(in, line);) {
            count += line == text ? 1 : 0;
        }
        return count;
    }

    TempDir m_files;
    DaemonRunner m_daemon{rootDemoOptions()};
};

// A link flow of root's, started by the end of root:first when it waits.
std::string linkFlow(const std::string& name, const std::string& waits = "") {
    const std::string full = "root:" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef ExecutionType=\"link\" Name=\"" + full +
           ":step\"><UserName Value=\"root\"/></JobDef><TaskweaveDef Name=\"" + full + "\">" +
           (waits.empty() ? ""
                          : "<Events CombinationType=\"And\"><Event GeneratorType=\"flow\">End(" +
                                waits + ")</Event></Events>") +
           "<ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"" + full +
           ":step\"/></TaskweaveDef></TaskweaveReq>";
}

}  // namespace

// force: root:after waits for the end of root:first, so only a forced
// removal takes root:first away; any other word is refused with 4002 and
// leaves the flow stored.
TEST_F(YesOrNoFields, ForceOfARemovalIsTrueOnlyForTrueOrOne) {
    ASSERT_EQ(submit(linkFlow("first")), "0");
    ASSERT_EQ(submit(linkFlow("after", "root:first")), "0");
    for (const Word& word : kWords) {
        SCOPED_TRACE(std::string("force ") + word.text);
        const std::string removed =
            call("WKScheduler", "WK_RemoveFlow",
                 std::string("<flowName>root:first</flowName><force>") + word.text + "</force>");
        EXPECT_EQ(elementText(removed, "return"), word.readsTrue ? "0" : "4002") << removed;
        const std::string queried =
            call("WKScheduler", "WK_QueryFlow", "<flowName>root:first</flowName>");
        EXPECT_EQ(elementText(queried, "return"), word.readsTrue ? "1" : "0") << queried;
        if (word.readsTrue) {
            ASSERT_EQ(submit(linkFlow("first")), "0");
        }
    }
}

// startPointsOnly: the instance ended Exit with its job "fails" and has no
// starting point. Read true, the rerun finds nothing to start from (2059)
// and the job does not run; any other word reruns the exited job, which
// fails again.
TEST_F(YesOrNoFields, StartPointsOnlyOfARerunIsTrueOnlyForTrueOrOne) {
    const std::string runs = m_files.file("fails.runs");
    const std::string document = rootFlowDocument(
        "reruns",
        {{"fails", "vyr", {{"JobCmdLine", "echo ran &gt;&gt; " + runs + "; exit 1"}}, ""}});
    const long id = publishAndTrigger(m_daemon, "reruns", document);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(endedAs(id, "3")) << instanceInfo(m_daemon, id) << m_daemon.log();
    int ran = 1;
    ASSERT_EQ(linesOf(runs, "ran"), ran);
    for (const Word& word : kWords) {
        SCOPED_TRACE(std::string("startPointsOnly ") + word.text);
        const std::string answer = call("WKInstanceManager", "WK_RerunInstance",
                                        "<id>" + std::to_string(id) +
                                            "</id><variableList></variableList><startPointsOnly>" +
                                            word.text + "</startPointsOnly>");
        EXPECT_EQ(elementText(answer, "return"), word.readsTrue ? "2059" : "0") << answer;
        ran += word.readsTrue ? 0 : 1;
        EXPECT_TRUE(eventually([&] { return linesOf(runs, "ran") == ran; }))
            << readFile(runs) << m_daemon.log();
        ASSERT_TRUE(endedAs(id, "3")) << instanceInfo(m_daemon, id);
        EXPECT_EQ(linesOf(runs, "ran"), ran) << readFile(runs);
    }
}

// RunExitedElements: of the job array "each", element 2 exits and the others
// end Done. Read true, a run by hand runs element 2 alone; any other word
// runs the whole array again.
TEST_F(YesOrNoFields, RunExitedElementsOfARunByHandIsTrueOnlyForTrueOrOne) {
    const std::string runs = m_files.file("each.runs");
    const std::string document =
        "<TaskweaveReq MainEntry=\"root:array\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"vyr\" Name=\"root:array:each\"><UserName Value=\"root\"/>"
        "<JobCmdLine Value=\"echo $VYQ_JOBINDEX &gt;&gt; " +
        runs +
        "; test $VYQ_JOBINDEX != 2\"/></JobDef><TaskweaveDef Name=\"root:array\">"
        "<ActivityDef Name=\"each\" ImplementType=\"Job\" ImplementRefer=\"root:array:each\" "
        "IndexList=\"[1-3]\"/></TaskweaveDef></TaskweaveReq>";
    const long id = publishAndTrigger(m_daemon, "array", document);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(endedAs(id, "3")) << instanceInfo(m_daemon, id) << m_daemon.log();
    std::map<std::string, int> ran = {{"1", 1}, {"2", 1}, {"3", 1}};
    const std::string array = std::to_string(id) + ":root:array:each";
    for (const Word& word : kWords) {
        SCOPED_TRACE(std::string("RunExitedElements ") + word.text);
        const std::string answer = call(
            "WKJobService", "WK_RunJobArrayInstance",
            "<Name>" + array + "</Name><RunExitedElements>" + word.text + "</RunExitedElements>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer << m_daemon.log();
        for (auto& element : ran) {
            element.second += word.readsTrue && element.first != "2" ? 0 : 1;
        }
        EXPECT_TRUE(eventually([&] {
            for (const auto& element : ran) {
                if (linesOf(runs, element.first) != element.second) {
                    return false;
                }
            }
            return true;
        })) << readFile(runs)
            << m_daemon.log();
        // The run has ended, element 2 Exit again, and the instance is among
        // the finished ones as before.
        ASSERT_TRUE(eventually([&] {
            const std::string info = instanceInfo(m_daemon, id);
            return instanceFinished(m_daemon, id) && jobField(info, array, "state") == "9";
        })) << instanceInfo(m_daemon, id);
        for (const auto& element : ran) {
            EXPECT_EQ(linesOf(runs, element.first), element.second)
                << "element " << element.first << "\n"
                << readFile(runs);
        }
    }
}
