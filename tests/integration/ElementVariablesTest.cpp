// The built-in variables of a flow array's elements through the real daemon:
// the job of every element finds its element's index and names, and once the
// instance has ended each element's scope still answers them to
// WK_GetVariableValues, after a restart too, and a rerun of the ended
// instance gives the job of its failed element the same values again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";
const int kElements = 4;

class ElementVariables : public ::testing::Test {
  protected:
    void SetUp() override {
        m_daemon = std::make_unique<DaemonRunner>(rootDemoOptions());
        ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    }
    void TearDown() override {
        if (m_daemon != nullptr && m_daemon->running()) {
            const int status = m_daemon->stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_daemon->log();
        }
    }
    void restart() {
        const int status = m_daemon->stop();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_daemon->log();
        ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    }

    // Root's flow "root:each": a flow array "arr" of kElements elements, each
    // one batch job that writes what it was given of its element's
    // built-ins into a file named by its index. The last element's job then
    // fails until the file "pass" exists.
    long triggerEach() const {
        const std::string f = "root:each";
        const std::string command =
            "echo #{QN_FLOW_INDEX} #{QN_FLOW_SHORT_NAME} "
            "#{QN_FLOW_FULL_NAME} > " +
            m_files.file("out.") + "#{QN_FLOW_INDEX}; test #{QN_FLOW_INDEX} -ne " +
            std::to_string(kElements) + " -o -e " + m_files.file("pass");
        const std::string document =
            "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
            "<JobDef ExecutionType=\"vyr\" Name=\"" + f +
            ":arr:mark\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + command +
            "\"/></JobDef><TaskweaveDef Name=\"" + f +
            "\"><ActivityDef Name=\"arr\" ImplementType=\"SubFlow\" ImplementRefer=\"" + f +
            ":arr\" FirstElement=\"1\" LastElement=\"" + std::to_string(kElements) +
            "\"/></TaskweaveDef><TaskweaveDef Name=\"" + f +
            ":arr\"><ActivityDef Name=\"mark\" ImplementType=\"Job\" ImplementRefer=\"" + f +
            ":arr:mark\"/></TaskweaveDef></TaskweaveReq>";
        return publishAndTrigger(*m_daemon, "each", document);
    }
    std::string variablesOf(const std::string& scope) const {
        return callAsRoot(*m_daemon, "WKDaemonReconfig", "WK_GetVariableValues",
                          "<scope>" + scope + "</scope>");
    }
    // The jobs of the elements from first to last ran and wrote their
    // elements' values; the files are taken away for the next run.
    ::testing::AssertionResult jobsSawTheirElements(long id, int first, int last) const {
        for (int index = first; index <= last; ++index) {
            const std::string file = m_files.file("out." + std::to_string(index));
            const std::string expected =
                std::to_string(index) + " arr " + std::to_string(id) + ":root:each:arr\n";
            if (!eventually([&] { return readFile(file) == expected; }, 120)) {
                return ::testing::AssertionFailure()
                       << file << " holds <" << readFile(file) << ">, not <" << expected << ">";
            }
            std::remove(file.c_str());
        }
        return ::testing::AssertionSuccess();
    }
    // What each element's scope answers, and that nothing else is there.
    void expectBuiltIns(long id) const {
        const std::string array = std::to_string(id) + ":root:each:arr";
        for (int index = 1; index <= kElements; ++index) {
            SCOPED_TRACE(index);
            const std::string answer = variablesOf(array + "(" + std::to_string(index) + ")");
            EXPECT_EQ(elementText(answer, "return"), "0") << answer;
            EXPECT_EQ(elementText(answer, "QN_FLOW_INDEX"), std::to_string(index)) << answer;
            EXPECT_EQ(elementText(answer, "QN_FLOW_SHORT_NAME"), "arr") << answer;
            EXPECT_EQ(elementText(answer, "QN_FLOW_FULL_NAME"), array) << answer;
        }
        for (const std::string& none :
             {array + "(0)", array + "(" + std::to_string(kElements + 1) + ")"}) {
            const std::string answer = variablesOf(none);
            EXPECT_EQ(answer.find("QN_FLOW"), std::string::npos) << none << ": " << answer;
        }
    }

    TempDir m_files;
    std::unique_ptr<DaemonRunner> m_daemon;
};

}  // namespace

TEST_F(ElementVariables, AnEndedArraysElementsKeepTheirBuiltInsAcrossARestartAndARerun) {
    const long id = triggerEach();
    ASSERT_GT(id, 0);
    ASSERT_TRUE(jobsSawTheirElements(id, 1, kElements)) << m_daemon->log();
    ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, id); }, 120))
        << instanceInfo(*m_daemon, id);
    // Exit: the last element's job failed.
    EXPECT_EQ(elementText(instanceInfo(*m_daemon, id), "state"), "3");
    expectBuiltIns(id);

    // A restart has them from the variable log.
    restart();
    expectBuiltIns(id);

    // A rerun of the ended instance runs the failed element's job again,
    // with its own element's values.
    writeFile(m_files.file("pass"), "");
    const std::string inner = "<id>" + std::to_string(id) +
                              "</id><variableList></variableList><startPointsOnly>false"
                              "</startPointsOnly>";
    std::string answer;
    ASSERT_TRUE(eventually([&] {
        answer = callAsRoot(*m_daemon, "WKInstanceManager", "WK_RerunInstance", inner);
        return elementText(answer, "return") == "0";
    })) << answer;
    ASSERT_TRUE(jobsSawTheirElements(id, kElements, kElements)) << m_daemon->log();
    const std::string info = waitForInstanceState(*m_daemon, id, "2");
    EXPECT_EQ(elementText(info, "state"), "2") << info;
    ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, id); }, 120)) << info;
    expectBuiltIns(id);
}
