// Settings handed down from a flow to its jobs and child flows.
#include <gtest/gtest.h>

#include <string>

#include "flow/WKFlow.h"

namespace {

Ref<WKJob> job(const std::string& name) {
    Ref<WKJob> j(new WKJob("vyr"));
    j->setName(name);
    return j;
}

// Finds jobs at any depth by full name, so "u:f:sub:j" can be asked of the outer flow, and a job
// array's job by the array's name.
Ref<WKJob> jobOf(const Ref<WKFlow>& flow, const std::string& name) {
    Ref<WKJob> j;
    EXPECT_TRUE(flow->getJob(name, j)) << name;
    return j;
}

// What goes down is a reference to each variable and not its value: A=1 arrives as "A=#{A};" in
// ParentEnvVars. A name that the receiver sets itself is left out of its list.
TEST(WKFlowPropagateTest, EnvironmentVariablesTravelDownAsReferences) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    flow->setAttribute("FlowEnvVars", "A=1;B=2");
    Ref<WKJob> own = job("u:f:own");
    own->setAttribute("JobEnvVars", "A=9");
    flow->addJob(own);
    flow->addJobArray(job("u:f:arr"), "[1-2]");
    Ref<WKFlow> sub(new WKFlow("u:f:sub"));
    // The sub-flow sets B, so only A is handed to it. Its job receives A, passed through, and B
    // from the sub-flow, which gives "A=#{A};B=#{B};".
    sub->setAttribute("FlowEnvVars", "B=3");
    sub->addJob(job("u:f:sub:j"));
    flow->addFlow(sub);
    flow->propagateEnvVars();

    EXPECT_EQ(sub->getAttribute("ParentEnvVars"), "A=#{A};");
    EXPECT_EQ(jobOf(flow, "u:f:sub:j")->getAttribute("ParentEnvVars"), "A=#{A};B=#{B};");
    EXPECT_EQ(jobOf(flow, "u:f:sub:j")->getAttribute("FlowEnvVars"), "B=3");
    EXPECT_EQ(own->getAttribute("ParentEnvVars"), "B=#{B};");
    // A plain job also gets the text of the flow directly around it, with the values. The job of
    // an array does not, as its empty attribute below shows.
    EXPECT_EQ(own->getAttribute("FlowEnvVars"), "A=1;B=2");
    EXPECT_EQ(jobOf(flow, "u:f:arr")->getAttribute("ParentEnvVars"), "A=#{A};B=#{B};");
    EXPECT_EQ(jobOf(flow, "u:f:arr")->getAttribute("FlowEnvVars"), "");

    // Nothing to hand down: jobs are left alone, children still visited.
    Ref<WKFlow> bare(new WKFlow("u:g"));
    Ref<WKJob> untouched = job("u:g:j");
    // A value already there shows whether the job was touched. Writing an empty list would have
    // wiped it out.
    untouched->setAttribute("ParentEnvVars", "KEEP=1");
    bare->addJob(untouched);
    Ref<WKFlow> child(new WKFlow("u:g:sub"));
    child->setAttribute("FlowEnvVars", "C=1");
    child->addJob(job("u:g:sub:j"));
    bare->addFlow(child);
    bare->propagateEnvVars();
    EXPECT_EQ(untouched->getAttribute("ParentEnvVars"), "KEEP=1");
    EXPECT_EQ(jobOf(bare, "u:g:sub:j")->getAttribute("ParentEnvVars"), "C=#{C};");
}

// The directory goes into a job's FlowWorkingDir and never into its WorkingDirectory. A job with a
// directory of its own gets nothing, and a child flow's setting replaces the outer one for the
// jobs below it.
TEST(WKFlowPropagateTest, AWorkingDirectorySetLowerDownWins) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    flow->setAttribute("FlowWorkingDir", "/data");
    Ref<WKJob> own = job("u:f:own");
    own->setAttribute("WorkingDirectory", "/mine");
    flow->addJob(own);
    flow->addJob(job("u:f:plain"));
    Ref<WKFlow> sub(new WKFlow("u:f:sub"));
    sub->setAttribute("FlowWorkingDir", "/sub");
    sub->addJob(job("u:f:sub:j"));
    flow->addFlow(sub);
    // This flow sets no directory, so "/data" passes through the flow array to the job inside.
    Ref<WKFlow> array(new WKFlow("u:f:fa"));
    array->addJob(job("u:f:fa:j"));
    flow->addFlowArray(array, "1", "2");
    flow->propagateWorkingDir();
    EXPECT_EQ(own->getAttribute("FlowWorkingDir"), "");
    EXPECT_EQ(jobOf(flow, "u:f:plain")->getAttribute("FlowWorkingDir"), "/data");
    EXPECT_EQ(jobOf(flow, "u:f:plain")->getAttribute("WorkingDirectory"), "");
    EXPECT_EQ(jobOf(flow, "u:f:sub:j")->getAttribute("FlowWorkingDir"), "/sub");
    EXPECT_EQ(jobOf(flow, "u:f:fa:j")->getAttribute("FlowWorkingDir"), "/data");
}

TEST(WKFlowPropagateTest, OutputFilesResolvedForJobsThatTakeTheFlowsSettings) {
    // The first three fields are the flow's settings. The last two are the paths expected for a
    // plain job and for a job array.
    struct Case {
        const char* directory;
        const char* file;
        const char* autoIndex;
        const char* job;
        const char* array;
    };
    // Directory and file are joined with exactly one slash, whether or not the directory ends in
    // one, and a doubled slash at the front becomes single. A relative directory stays relative.
    // An empty directory leaves the file as it is. The automatic index adds "[%I]" for a job array
    // only, since a plain job has no elements to tell apart.
    const Case cases[] = {
        {"/data/out", "run.log", "", "/data/out/run.log", "/data/out/run.log"},
        {"/data/out/", "run.log", "", "/data/out/run.log", "/data/out/run.log"},
        {"//data/out", "run.log", "", "/data/out/run.log", "/data/out/run.log"},
        {"data/out", "run.log", "", "data/out/run.log", "data/out/run.log"},
        {"", "/abs/run.log", "", "/abs/run.log", "/abs/run.log"},
        {"/data/out", "run.log", "Yes", "/data/out/run.log", "/data/out/run.log[%I]"},
        {"data/out", "run.log", "Yes", "data/out/run.log", "data/out/run.log[%I]"},
    };
    for (const Case& c : cases) {
        Ref<WKFlow> flow(new WKFlow("u:f"));
        flow->setAttribute("FlowStdoutDir", c.directory);
        flow->setAttribute("FlowStdout", c.file);
        flow->setAttribute("FlowStdoutAutoIndex", c.autoIndex);
        flow->setAttribute("FlowCreateStdout", "Yes");
        Ref<WKJob> taking = job("u:f:taking");
        // Only an explicit "No" makes a job take the flow's settings. The job named own leaves the
        // attribute unset and receives nothing.
        taking->setAttribute("StdoutOverride", "No");
        flow->addJob(taking);
        Ref<WKJob> own = job("u:f:own");
        flow->addJob(own);
        Ref<WKJob> array = job("u:f:arr");
        array->setAttribute("StdoutOverride", "No");
        flow->addJobArray(array, "[1-2]");
        flow->propagateOutputFileAttributes();
        EXPECT_EQ(taking->getAttribute("FlowStdout"), c.job) << c.directory;
        EXPECT_EQ(taking->getAttribute("FlowCreateStdout"), "Yes");
        EXPECT_EQ(array->getAttribute("FlowStdout"), c.array) << c.directory;
        EXPECT_EQ(own->getAttribute("FlowStdout"), "") << "an override other than No";
        EXPECT_EQ(taking->getAttribute("FlowStderr"), "") << "stderr is not taken";
    }
}

// Stdout and stderr are decided separately. The first child keeps its stdout because of its
// override but takes the parent's stderr, and the inserted flow does the reverse.
TEST(WKFlowPropagateTest, AChildKeepsItsOwnOutputSettingsOnlyWhereItSaysSo) {
    Ref<WKFlow> flow(new WKFlow("u:f"));
    flow->setAttribute("FlowStdout", "out.log");
    flow->setAttribute("FlowStderr", "err.log");
    flow->setAttribute("FlowStderrDir", "/logs");
    Ref<WKFlow> own(new WKFlow("u:f:own"));
    own->setAttribute("FlowOverrideStdout", "Yes");
    own->setAttribute("FlowStdout", "mine.log");
    Ref<WKJob> j = job("u:f:own:j");
    j->setAttribute("StdoutOverride", "No");
    j->setAttribute("StderrOverride", "No");
    own->addJob(j);
    flow->addFlow(own);
    Ref<WKFlow> inserted(new WKFlow("u:f:ins"));
    // This value makes the flow keep "target.log". Nothing similar is set for stdout, so "out.log"
    // replaces its empty setting.
    inserted->setAttribute("FlowUseStderrFrom", "InsertedFlow");
    inserted->setAttribute("FlowStderr", "target.log");
    flow->addFlowArray(inserted, "1", "2");
    flow->propagateOutputFileAttributes();
    EXPECT_EQ(own->getAttribute("FlowStdout"), "mine.log");
    EXPECT_EQ(own->getAttribute("FlowStderr"), "err.log");
    EXPECT_EQ(j->getAttribute("FlowStdout"), "mine.log");
    // The child flow holds "err.log" and the directory apart. They are joined only when they reach
    // the job.
    EXPECT_EQ(j->getAttribute("FlowStderr"), "/logs/err.log");
    EXPECT_EQ(inserted->getAttribute("FlowStdout"), "out.log");
    EXPECT_EQ(inserted->getAttribute("FlowStderr"), "target.log");
}

}  // namespace
