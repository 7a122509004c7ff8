// Pack submission against the stand-in master on loopback: every good request
// goes in one message (request 134) and each outcome is reported in the
// pack's order, as the submit command's lines or in the caller's record.
#include "batchlib/submit/submitPack.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "SubmitFixture.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/calls/batchInit.h"

namespace {

class SubmitPackTest : public SubmitFixture {
  protected:
    void SetUp() override {
        SubmitFixture::SetUp();
        for (const char* name : {"VQSUB_CHK_RESREQ", "VYQ_EAUTH_EACH_SUBPACK"}) {
            unsetenv(name);
        }
        resetPackAuth_();
        m_skip = skipErrorLine;
        skipErrorLine = 0;
        for (int i = 0; i < 3; ++i) {
            m_names[i] = "j" + std::to_string(i + 1);
            m_reqs[i].req.jobName = m_names[i].data();
        }
    }
    void TearDown() override {
        unsetenv("VQSUB_CHK_RESREQ");
        unsetenv("VQSUB_STDERR");
        skipErrorLine = m_skip;
        req2line = nullptr;
        err4Reqs = nullptr;
        packLines = 0;
        resetPackAuth_();
        SubmitFixture::TearDown();
    }
    struct Outcome {
        int result = 0;
        int submitted = 0;
        int failed = 0;
        std::string out;
        std::string err;
    };
    Outcome submitAll(packSubmitReply* reply = nullptr) {
        jobSubReq* reqs[3] = {&m_reqs[0].req, &m_reqs[1].req, &m_reqs[2].req};
        packJobReq pack{3, reqs};
        Outcome o;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        o.result = vyq_submitPack(&pack, reply, &o.submitted, &o.failed);
        o.out = testing::internal::GetCapturedStdout();
        o.err = testing::internal::GetCapturedStderr();
        return o;
    }
    std::vector<std::string> namesSeen() const {
        std::vector<std::string> names;
        for (const VqmServer::SubmitSeen& seen : m_master->submitsSeen()) {
            names.push_back(seen.jobName);
        }
        return names;
    }
    SubmitRequest m_reqs[3];
    std::string m_names[3];
    int m_skip = 0;
};

void freeReply(packSubmitReply* reply) {
    for (int i = 0; i < reply->count; ++i) {
        if (reply->replies[i] != nullptr) {
            free(reply->replies[i]->text1);
            free(reply->replies[i]->text2);
            free(reply->replies[i]);
        }
    }
    free(reply->replies);
    free(reply->errCodes);
}

}  // namespace

TEST_F(SubmitPackTest, AnInteractiveRequestStopsThePackAfterIt) {
    m_master->submitAnswers({answer(0, 101, "normal")});
    m_reqs[1].req.options |= VYQ_SUB_INTERACTIVE;
    Outcome o = submitAll();
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.out, "Job <101> is submitted to default queue <normal>.\n");
    EXPECT_EQ(o.err, "Bad argument. Job not submitted.\n");
    EXPECT_EQ(o.submitted, 1);
    EXPECT_EQ(o.failed, 1);
    EXPECT_EQ(namesSeen(), (std::vector<std::string>{"j1"})) << "the third is never sent";
    EXPECT_EQ(m_master->count(134), 1);
    EXPECT_EQ(m_master->count(1), 0) << "no request goes alone";
}

// VYQ_PACK_SKIP_ERROR=Y sets this at the library's initialisation.
TEST_F(SubmitPackTest, SkippingErrorsSendsTheOthers) {
    skipErrorLine = 1;
    m_master->submitAnswers({answer(0, 201, "normal"), answer(0, 203, "night")});
    m_reqs[1].req.options2 |= VYQ_SUB2_BLOCK;
    m_reqs[2].req.options |= VYQ_SUB_QUEUE;
    char night[] = "night";
    m_reqs[2].req.queue = night;
    Outcome o = submitAll();
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.submitted, 2);
    EXPECT_EQ(o.failed, 1);
    EXPECT_EQ(o.out,
              "Job <201> is submitted to default queue <normal>.\n"
              "Job <203> is submitted to queue <night>.\n");
    EXPECT_EQ(o.err, "Bad argument. Job not submitted.\n");
    EXPECT_EQ(namesSeen(), (std::vector<std::string>{"j1", "j3"}));
    EXPECT_EQ(m_master->count(134), 1);
}

TEST_F(SubmitPackTest, CheckingRequirementsReportsEachValidOne) {
    setenv("VQSUB_CHK_RESREQ", "y", 1);
    m_master->submitAnswers(
        {answer(328, 0, "normal"), answer(328, 0, "normal"), answer(328, 0, "normal")});
    Outcome o = submitAll();
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.submitted, 3);
    EXPECT_EQ(o.failed, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err,
              "Resource requirement string is valid.\n"
              "Resource requirement string is valid.\n"
              "Resource requirement string is valid.\n");
    EXPECT_EQ(namesSeen().size(), 3u);
    // A refused requirement in the same mode cannot be submitted.
    m_master->submitAnswers(
        {answer(328, 0, "normal"), answer(95, 0, "normal"), answer(328, 0, "normal")});
    skipErrorLine = 1;
    o = submitAll();
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.err,
              "Resource requirement string is valid.\n"
              "Bad resource requirement syntax. Job cannot be submitted.\n"
              "Resource requirement string is valid.\n");
}

// The pack file's rejected lines come between the requests, in file order.
TEST_F(SubmitPackTest, RejectedPackFileLinesComeInFileOrder) {
    setenv("VQSUB_STDERR", "y", 1);
    skipErrorLine = 1;
    int lines[] = {1, 2, 4, 5};
    char bad[] = "-q: option requires an argument";
    char* errors[] = {nullptr, bad, nullptr, nullptr};
    req2line = lines;
    err4Reqs = errors;
    packLines = 4;
    m_master->submitAnswers(
        {answer(0, 301, "normal"), answer(18, 0, "nosuch"), answer(0, 303, "normal")});
    Outcome o = submitAll();
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.submitted, 2);
    EXPECT_EQ(o.failed, 2);
    EXPECT_EQ(o.err,
              "Line#1 Job <301> is submitted to default queue <normal>.\n"
              "Line#2 -q: option requires an argument. Job not submitted.\n"
              "Line#4 nosuch: No such queue. Job not submitted.\n"
              "Line#5 Job <303> is submitted to default queue <normal>.\n");
}

TEST_F(SubmitPackTest, TheCallersRecordInsteadOfLines) {
    skipErrorLine = 1;
    m_reqs[1].req.options |= VYQ_SUB_INTERACTIVE;
    m_master->submitAnswers({answer(0, 401, "normal"), answer(0, 403, "short")});
    packSubmitReply reply{};
    Outcome o = submitAll(&reply);
    EXPECT_EQ(o.out + o.err, "") << "nothing is printed";
    EXPECT_EQ(o.result, -1);
    ASSERT_EQ(reply.count, 3);
    EXPECT_EQ(reply.errCodes[0], 0);
    EXPECT_EQ(reply.errCodes[1], 35);
    EXPECT_EQ(reply.errCodes[2], 0);
    ASSERT_NE(reply.replies[0], nullptr);
    EXPECT_EQ(reply.replies[0]->jobId, 401);
    EXPECT_STREQ(reply.replies[0]->text1, "normal");
    EXPECT_EQ(reply.replies[1], nullptr);
    ASSERT_NE(reply.replies[2], nullptr);
    EXPECT_EQ(reply.replies[2]->jobId, 403);
    EXPECT_STREQ(reply.replies[2]->text1, "short");
    freeReply(&reply);
}

// A master that refuses the whole message: nothing is reported per request.
TEST_F(SubmitPackTest, ARefusedMessageFailsTheWholeCall) {
    VqmServer::Step refused;
    refused.code = 61;
    m_master->requestSteps(134, {refused});
    Outcome o = submitAll();
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.submitted, -1);
    EXPECT_EQ(o.failed, -1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(vyqerrno, 61);
}

// A master that answers fewer requests than it was sent: the report ends at
// the first unanswered one, the others are failures (never "all
// submitted"), and errors are no longer skipped for the rest of the process.
TEST_F(SubmitPackTest, AShortAnswerEndsTheReportAndFailsTheCall) {
    skipErrorLine = 1;
    m_master->shortPackAnswer(1);
    Outcome o = submitAll();
    EXPECT_EQ(o.out, "Job <1> is submitted to default queue <normal>.\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.submitted, 1);
    EXPECT_EQ(o.failed, 2);
    EXPECT_EQ(skipErrorLine, 0);
    EXPECT_EQ(namesSeen().size(), 3u) << "all three were sent";
}

// The identity of the first pack serves the process's later packs; with
// VYQ_EAUTH_EACH_SUBPACK=y every pack runs the authentication program again.
TEST_F(SubmitPackTest, TheIdentityIsTakenOnceUnlessEachPackAsks) {
    TempDir server;
    ASSERT_EQ(symlink(WK_SIM_BIN_DIR "/eauth", server.file("eauth").c_str()), 0);
    free(genParams_[GP_VYR_SERVERDIR].paramValue);
    genParams_[GP_VYR_SERVERDIR].paramValue = strdup(server.path().c_str());
    free(genParams_[GP_VYR_AUTH].paramValue);
    genParams_[GP_VYR_AUTH].paramValue = strdup("eauth");
    const std::string record = server.file("record");
    setenv("WK_SIM_EAUTH_RECORD", record.c_str(), 1);
    setenv("WK_SIM_EAUTH_TOKEN", "tok", 1);
    auto clientRuns = [&] {
        std::string text = readFile(record);
        int n = 0;
        for (size_t at = text.find("eauth client"); at != std::string::npos;
             at = text.find("eauth client", at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(submitAll().result, 1);
    EXPECT_EQ(submitAll().result, 1);
    EXPECT_EQ(clientRuns(), 1);
    setenv("VYQ_EAUTH_EACH_SUBPACK", "Y", 1);
    EXPECT_EQ(submitAll().result, 1);
    EXPECT_EQ(submitAll().result, 1);
    EXPECT_EQ(clientRuns(), 3);
    EXPECT_EQ(namesSeen().size(), 12u);
    unsetenv("VYQ_EAUTH_EACH_SUBPACK");
    unsetenv("WK_SIM_EAUTH_RECORD");
    unsetenv("WK_SIM_EAUTH_TOKEN");
    free(genParams_[GP_VYR_SERVERDIR].paramValue);
    genParams_[GP_VYR_SERVERDIR].paramValue = nullptr;
}
