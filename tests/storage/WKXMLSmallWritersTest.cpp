// Flow versions and the variables of batch jobs as the answers carry them.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <list>
#include <string>

#include "WriterTestSupport.h"
#include "daemon/WKOutParams.h"
#include "flow/WKFlowVersion.h"
#include "storage/WKXMLFlowVersionSerializer.h"
#include "storage/WKXMLWriters.h"
#include "support/LogCapture.h"

using namespace writertest;
using xercesc::DOMElement;

namespace {

class SmallWriters : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        registerXMLWriters();
    }
    std::string answer() const { return outline(m_answer.root()); }

    flowtest::Document m_answer{"R"};
};

TEST_F(SmallWriters, VersionsInListOrderWithOptionalTimeAndComment) {
    WKFlowVersion commented("2.1");
    commented.setUser(WKUser("carol"));
    commented.setSubmissionTime(0);
    commented.setComments("fix & <retry>");
    WKFlowVersion bare("1.0");
    bare.setSubmissionTime(-1);  // unset
    WKOutParams(m_answer.root(), 0).setParam("versions", std::list<WKFlowVersion>{commented, bare});
    EXPECT_EQ(answer(),
              "R\n"
              "  versions\n"
              "    item\n"
              "      version\n"
              "        \"2.1\"\n"
              "      submissionUser\n"
              "        \"carol\"\n"
              "      submissionTime\n"
              "        time\n"
              "          \"0@GMT+00:00\"\n"
              "      comments\n"
              "        \"fix & <retry>\"\n"
              "    item\n"
              "      version\n"
              "        \"1.0\"\n"
              "      submissionUser\n"
              "        \"\"\n");
    WKOutParams(m_answer.root(), 0).setParam("none", std::list<WKFlowVersion>());
    EXPECT_EQ(childNames(onlyChild(m_answer.root(), "none")), "");
}

TEST_F(SmallWriters, VariablesOfBatchJobs) {
    LogCapture log;
    const WKJobVariablesTable user = {{7, {{"u", "7"}}}, {3, {{"b", "2"}, {"a", "x\ty\"<&"}}}};
    const WKJobVariablesTable environment = {{3, {{"PATH", "/bin"}}}, {8, {}}};
    const WKJobVariablesTable global = {{3, {}}, {7, {}}, {8, {}}};
    WKOutParams(m_answer.root(), 0).setParam("vars", user, environment, global);
    // Job 7 has no environment: left out and logged; job 3 in full, the
    // variables in name order, values escaped.
    EXPECT_EQ(answer(),
              "R\n"
              "  vars\n"
              "    job id=3\n"
              "      usrVarsInfo\n"
              "        item varName=a varValue=x<tab>y\"<&\n"
              "        item varName=b varValue=2\n"
              "      envVarsInfo\n"
              "        item varName=PATH varValue=/bin\n"
              "      globalVarsInfo\n");
    EXPECT_TRUE(log.has(3, "Error get variables info for job 7")) << log.text();
    EXPECT_NE(wireText(m_answer.get()).find(R"(varValue="x&lt;tab>y&quot;&lt;&amp;")"),
              std::string::npos);

    // Tables of unequal size write nothing at all.
    const WKJobVariablesTable three = {{3, {}}, {7, {}}, {9, {}}};
    WKOutParams(m_answer.root(), 0).setParam("uneven", user, three, global);
    EXPECT_EQ(childNames(onlyChild(m_answer.root(), "uneven")), "");
    EXPECT_TRUE(log.has(3, "Vars info size err")) << log.text();
}

}  // namespace
