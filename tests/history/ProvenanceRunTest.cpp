// Data provenance in the engine: a batch job that ends Done in a running
// instance has its output tagged through the stand-in metascripts, and the
// ends of the job and of the instance carry the history text of their runs.
#include <gtest/gtest.h>

#include <string>

#include "ProvenanceTestSupport.h"
#include "flow/WKJob.h"
#include "support/instance/JobEventTestSupport.h"

using provtest::Metascripts;

namespace {

class ProvenanceRun : public jobtest::JobEventTest {
  protected:
    ProvenanceRun() { WKCfgMgr::getCfgMgr()->setParam("QN_ENABLE_DATA_PROVENANCE", "true"); }
    Metascripts m_scripts{m_work};
};

}  // namespace

TEST_F(ProvenanceRun, ADoneJobsEndCarriesItsRunAndItsOutputHoldsTheAttributes) {
    const std::string out = m_work.write("data/out.csv", "1,2\n");
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> a = addJob(flow, "f:a");
    a->getJob()->setAttribute("OutputFiles", out);
    a->setJobWorkDir(m_work.file("data"));

    runToEnd(flow, "12:f:a", 101);
    ASSERT_EQ(a->getState(), WKJobState::Done);
    EXPECT_EQ(flow->getState(), WKFlowState::Done);

    const std::string finished = dataOf("12:f:a", "Finished job");
    EXPECT_NE(finished.find("|SubmissionCmd=" + a->getSubmissionCmd() +
                            "|JobWorkDir=" + m_work.file("data") +
                            "|InputFiles=|OutputFiles=" + out + "|UserVariables="),
              std::string::npos)
        << finished;
    EXPECT_EQ(finished.substr(finished.size() - 14), "|EnvVariables=") << finished;

    const std::vector<std::string> side = readLines(out + ".wqmeta");
    for (const char* line : {"JOB.JobName=12:f:a", "JOB.JobID=101", "JOB.Status=0",
                             "JOB.SubmissionUser=alice", "JOB.FlowID=12"}) {
        EXPECT_NE(std::find(side.begin(), side.end(), line), side.end()) << line;
    }
    EXPECT_EQ(Metascripts::runs(),
              (std::vector<std::string>{"wqsetfileid alice", "wqsetmeta alice"}));
    EXPECT_TRUE(Metascripts::commandFilesGone());

    const std::string flowEnd = dataOf("12:f", "Finished flow");
    EXPECT_NE(flowEnd.find("|Version=1.0|FlowWorkDir="), std::string::npos) << flowEnd;
}
