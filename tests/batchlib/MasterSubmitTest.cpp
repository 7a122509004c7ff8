#include <gtest/gtest.h>
#include <rpc/xdr.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LimFixture.h"
#include "VyqSettings.h"
#include "batchlib/base/libServices.h"
#include "batchlib/calls/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/submitReq.h"
#include "vqmaster/VqmServer.h"
#include "vyr/SimLog.h"

namespace {

char* dup(const char* text) {
    return strdup(text);
}

// A small submission; every text the coder sends is set.
void fillRequest(submitReq* req, const char* name) {
    memset(req, 0, sizeof *req);
    req->jobName = dup(name);
    req->queue = dup("");
    req->resReq = dup("");
    for (int& limit : req->rLimits) {
        limit = -1;
    }
    req->hostSpec = dup("");
    req->numProcessors = 1;
    req->maxNumProcessors = 1;
    for (char** text : {&req->dependCond,
                        &req->timeEvent,
                        &req->homeDir,
                        &req->inFile,
                        &req->outFile,
                        &req->errFile,
                        &req->inFileSpool,
                        &req->commandSpool,
                        &req->chkpntDir,
                        &req->fromHost,
                        &req->cwd,
                        &req->preExecCmd,
                        &req->mailUser,
                        &req->projectName,
                        &req->loginShell,
                        &req->userGroup,
                        &req->exceptList,
                        &req->rsvId,
                        &req->extsched,
                        &req->warningAction,
                        &req->jobGroup,
                        &req->sla,
                        &req->licenseProject,
                        &req->app,
                        &req->apsString,
                        &req->postExecCmd,
                        &req->requeueEValues,
                        &req->notifyCmd,
                        &req->jobDescription,
                        &req->reservedText1,
                        &req->reservedText2,
                        &req->cwd2,
                        &req->outDir,
                        &req->vmTemplate,
                        &req->vmPreemptAction,
                        &req->hostFile,
                        &req->dataUserGroup,
                        &req->reservedBuf}) {
        *text = dup("");
    }
    free(req->homeDir);
    req->homeDir = dup("/home/u");
    req->command = dup("sleep 1");
    req->sigValue = -1;
    req->userPriority = -1;
    req->warningTimePeriod = -1;
    req->runtimeEstimation = -1;
}

int codeOf(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_submitReq(xdrs, static_cast<submitReq*>(record), hdr);
}

// The submission goes to the stand-in master through callmaster, encoded by
// hand as a client would; the caller authenticates with "none".
class MasterSubmitTest : public LimFixture {
  protected:
    void SetUp() override {
        LimFixture::SetUp();
        unsetenv("VYQ_NTRIES");
        m_lim = &serve("127.0.0.1", 0, "local");
        configure(m_lim->port(), "");
        resetMasterName_();
        resetMasterCall_();
        _vyq_conntimeout = 1;
        free(genParams_[GP_VYR_AUTH].paramValue);
        genParams_[GP_VYR_AUTH].paramValue = strdup("none");
    }
    void TearDown() override {
        free(genParams_[GP_VYR_AUTH].paramValue);
        genParams_[GP_VYR_AUTH].paramValue = nullptr;
        resetMasterName_();
        resetMasterCall_();
        m_master.reset();
        LimFixture::TearDown();
    }
    void startMaster(VqmServer::Options options) {
        m_master = std::make_unique<VqmServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(m_master->start(&error)) << error;
        m_settings.set(VYQ_VQM_PORT, std::to_string(m_master->port()).c_str());
    }
    // Sends the request; the reply's code, and its decoded body in *reply.
    // The bytes of the request behind the caller's record go to *sent.
    int submit(const char* name, submitVqmReply* reply, std::string* sent) {
        submitReq req;
        fillRequest(&req, name);
        vyrAuth auth{};
        EXPECT_EQ(authTicketTokens_(&auth, nullptr, nullptr, nullptr), 0);
        std::vector<char> buffer(1 << 16);
        XDR xdrs;
        xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
        VYRHeader hdr{};
        defaultVYRHeader_(&hdr);
        hdr.opcode = 1;
        EXPECT_TRUE(xdr_encodeMsg(&xdrs, &req, &hdr, codeOf, 0, &auth));
        int length = static_cast<int>(xdr_getpos(&xdrs));
        xdr_destroy(&xdrs);
        // The request alone, as the server's coder should give it back.
        XDR alone;
        std::vector<char> bytes(1 << 16);
        xdrmem_create(&alone, bytes.data(), static_cast<u_int>(bytes.size()), XDR_ENCODE);
        VYRHeader at = hdr;
        EXPECT_TRUE(xdr_submitReq(&alone, &req, &at));
        sent->assign(bytes.data(), xdr_getpos(&alone));
        xdr_destroy(&alone);
        free(auth.data);
        freeSubmitReq_(&req);

        char* body = nullptr;
        int got = callmaster(nullptr, buffer.data(), length, &body, &hdr, nullptr, 0, nullptr);
        EXPECT_GT(got, 0);
        if (got > 0) {
            xdrmem_create(&xdrs, body, static_cast<u_int>(got), XDR_DECODE);
            VYRHeader rhdr = hdr;
            rhdr.version = 34;
            EXPECT_TRUE(xdr_submitVqmReply(&xdrs, reply, &rhdr));
            xdr_destroy(&xdrs);
            free(body);
        }
        return got < 0 ? -1 : hdr.opcode;
    }
    LimServer* m_lim = nullptr;
    std::unique_ptr<VqmServer> m_master;
    VyqSettings m_settings;
};

TEST_F(MasterSubmitTest, ASubmissionGetsAnIdAndTheRequestIsKeptAsSent) {
    startMaster(VqmServer::Options{});
    std::vector<std::string> sent(2);
    std::vector<int64_t> ids;
    for (int i = 0; i < 2; ++i) {
        submitVqmReply reply{};
        ASSERT_EQ(submit(i == 0 ? "first" : "second", &reply, &sent[i]), 0);
        EXPECT_GT(reply.jobId, 0);
        EXPECT_STREQ(reply.queue, "normal");
        EXPECT_EQ(reply.replyIndex, 0);
        ids.push_back(reply.jobId);
        free(reply.jobName);
    }
    EXPECT_NE(ids[0], ids[1]);
    std::vector<VqmServer::Seen> kept = m_master->kept();
    ASSERT_EQ(kept.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(kept[i].code, 1);
        EXPECT_EQ(kept[i].body, sent[i]) << "request " << i;
    }
}

TEST_F(MasterSubmitTest, TheMasterAndTheBatchSystemsCounterNeverRepeatAnId) {
    // The stand-in batch system's state in a folder of the test's own.
    char folder[] = "/tmp/vqm-state-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    vysim::SimConf conf;
    conf.stateDir = folder;
    VqmServer::Options options;
    options.state = conf;
    startMaster(options);
    std::set<int64_t> ids;
    for (int i = 0; i < 6; ++i) {
        int64_t id = 0;
        if (i % 2 == 0) {
            submitVqmReply reply{};
            std::string sent;
            ASSERT_EQ(submit("job", &reply, &sent), 0);
            free(reply.jobName);
            id = reply.jobId;
        } else {
            // What vqsub does: the next id under the state lock.
            vysim::StateLock lock(conf);
            ASSERT_TRUE(lock.held());
            id = vysim::nextJobId(conf);
        }
        EXPECT_GT(id, 0);
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " handed out twice";
    }
    m_master.reset();
    unlink(conf.lockFile().c_str());
    unlink(conf.counterFile().c_str());
    rmdir(folder);
}

}  // namespace
