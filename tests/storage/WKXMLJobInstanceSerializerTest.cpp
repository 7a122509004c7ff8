// Job instances and summary records of flow instances, as the answers about
// flow instances carry them.

#include "storage/WKXMLJobInstanceSerializer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <list>
#include <string>

#include "WriterTestSupport.h"
#include "common/WKException.h"
#include "daemon/WKOutParams.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "storage/WKPseudoFlowInstance.h"
#include "storage/WKXMLPseudoFlowInstanceSerializer.h"
#include "storage/WKXMLWriters.h"

using namespace writertest;

namespace {

class InstanceWriters : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        registerXMLWriters();
    }

    static Ref<WKJobInstance> jobInstance() {
        Ref<WKJob> job(new WKJob("vyr"));
        job->setName("u:f:load");
        job->setAttribute("OtherOption", "-q night");
        job->setAttribute("DependentJob", "7");
        job->setAttribute("PreSubmitJob", "pre.sh");
        return new WKJobInstance(job, "12:u:f:load");
    }

    flowtest::Document m_answer{"WK_GetInstanceResponse"};
};

}  // namespace

TEST_F(InstanceWriters, AJobInstanceInTheOrderClientsReadIt) {
    // Never started: no times, no description, no batch job id.
    Ref<WKJobInstance> waiting = jobInstance();
    WKOutParams(m_answer.root(), 10.201).setParam("job", waiting);
    EXPECT_EQ(outline(onlyChild(m_answer.root(), "job")),
              "job\n"
              "  id\n    \"0\"\n"
              "  name\n    \"12:u:f:load\"\n"
              "  jobDefinitionName\n    \"u:f:load\"\n"
              "  owner\n    \"\"\n"
              "  state\n    \"3\"\n"
              "  detail\n    \"\"\n"
              "  statusCode\n    \"0\"\n"
              "  CPUUsage\n    \"0\"\n"
              "  submissionPid\n    \"-1\"\n"
              "  userCPUUsage\n    \"0\"\n"
              "  memoryUsage\n    \"0\"\n"
              "  swapUsage\n    \"0\"\n"
              "  isPending\n    \"true\"\n"
              "  isStartingPoint\n    \"false\"\n"
              "  isInAllElements\n    \"false\"\n"
              "  OtherOption\n    \"-q night\"\n"
              "  DependentJob\n    \"7\"\n"
              "  PreSubmitJob\n    \"pre.sh\"\n"
              "  isOnHold\n    \"false\"\n"
              "  inputData\n    \"\"\n"
              "  outputData\n    \"\"\n");
}

TEST_F(InstanceWriters, ARunJobWithItsTimesUsageAndOwnOptions) {
    Ref<WKJobInstance> run = jobInstance();
    run->setJobId(4711);
    run->setOwner("bob");
    run->setState(WKJobState::Done);
    run->setDetail("DONE on hostA");
    run->setStartTime(WKDateTime(1700000000));
    run->setFinishTime(WKDateTime(1700000060));
    run->setCPUUsage(0.5);
    run->setUserCPUUsage(0.25);
    run->setMemoryUsage(1234567);
    run->setSwapUsage(64);
    run->setSubmissionPid(321);
    run->setCompletionDescription("done by hand");
    run->setPending(false);
    run->setOtherOption("-q day");
    run->setOnHold(true);
    run->setInputData("in.csv");
    run->setOutputData("a<b>&c");
    WKOutParams(m_answer.root(), 10.201).setParam("job", run);
    const xercesc::DOMElement* job = onlyChild(m_answer.root(), "job");
    EXPECT_EQ(childNames(job),
              "id name jobDefinitionName owner state detail statusCode startTime finishTime "
              "CPUUsage submissionPid userCPUUsage memoryUsage swapUsage completionDescription "
              "isPending isStartingPoint isInAllElements OtherOption DependentJob PreSubmitJob "
              "isOnHold inputData outputData");
    EXPECT_EQ(outline(onlyChild(job, "startTime")),
              "startTime\n  time\n    \"1700000000@GMT+00:00\"\n");
    EXPECT_EQ(outline(onlyChild(job, "id")), "id\n  \"4711\"\n");
    EXPECT_EQ(outline(onlyChild(job, "CPUUsage")), "CPUUsage\n  \"0.5\"\n");
    EXPECT_EQ(outline(onlyChild(job, "memoryUsage")), "memoryUsage\n  \"1.23457e+06\"\n");
    // The instance's own option wins over the definition's.
    EXPECT_EQ(outline(onlyChild(job, "OtherOption")), "OtherOption\n  \"-q day\"\n");
    // Markup in a value stays text on the wire.
    EXPECT_NE(wireText(m_answer.get()).find("<outputData>a&lt;b&gt;&amp;c</outputData>"),
              std::string::npos)
        << wireText(m_answer.get());
}

TEST_F(InstanceWriters, AJobInstanceWithoutDefinitionIsRefused) {
    WKXMLJobInstanceSerializer writer(m_answer.root());
    EXPECT_THROW(writer.serialize(Ref<WKJobInstance>()), WKCommonException);
    EXPECT_EQ(childNames(m_answer.root()), "");
}

TEST_F(InstanceWriters, SummaryRecordsOfFlowInstances) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    WKFlowVersion version("1.4");
    version.setUser(WKUser("bob"));
    version.setSubmissionTime(60);
    flow->setFlowVersion(version);
    flow->setOwner(WKUser("u"));
    Ref<WKFlowInstance> described = new WKFlowInstance(flow);
    described->setId(12);
    described->setName("12:u:f");
    described->setOwner("u");
    described->setUser(WKUser("carol"));
    described->setState(WKFlowState::Exit);
    described->setStatusCode(2);
    described->setStartTime(WKDateTime(1700000000));
    described->setDraft(true);
    ASSERT_TRUE(described->setupUserVariables("QN_FLOW_DESCRIPTION=month end"));
    Ref<WKFlowInstance> plain = new WKFlowInstance(flow);
    plain->setId(13);
    plain->setName("13:u:f");
    std::list<WKPseudoFlowInstance> records = {WKPseudoFlowInstance(described),
                                               WKPseudoFlowInstance(plain)};
    WKOutParams(m_answer.root(), 10.201).setParam("instances", records);
    const xercesc::DOMElement* list = onlyChild(m_answer.root(), "instances");
    EXPECT_EQ(childNames(list), "item item");
    const xercesc::DOMElement* first = list->getFirstElementChild();
    EXPECT_EQ(outline(first),
              "item\n"
              "  id\n    \"12\"\n"
              "  flowName\n    \"u:f\"\n"
              "  instanceName\n    \"12:u:f\"\n"
              "  state\n    \"3\"\n"
              "  statusCode\n    \"2\"\n"
              "  startTime\n    time\n      \"1700000000@GMT+00:00\"\n"
              "  flowVersion\n"
              "    version\n      \"1.4\"\n"
              "    submissionUser\n      \"bob\"\n"
              "    submissionTime\n      time\n        \"60@GMT+00:00\"\n"
              "  owner\n    \"u\"\n"
              "  triggerUser\n    \"carol\"\n"
              "  isFromOwnFlowDefinition\n    \"true\"\n"
              "  instanceDescription\n    \"month end\"\n"
              "  defRemoved\n    \"false\"\n"
              "  draft\n    \"true\"\n");
    // No description: none written; the marks follow as always.
    EXPECT_EQ(childNames(first->getNextElementSibling()),
              "id flowName instanceName state statusCode flowVersion owner triggerUser "
              "isFromOwnFlowDefinition defRemoved draft");
}
