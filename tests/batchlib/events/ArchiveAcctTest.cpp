#include "batchlib/events/archiveAcct.h"

#include <gtest/gtest.h>
#include <rpc/xdr.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/support/LimFixture.h"
#include "batchlib/support/VyqSettings.h"
#include "vqmaster/VqmServer.h"

namespace {

// The archive request goes to the stand-in master, which answers each one
// with the code a test scripts; the caller authenticates with "none".
class ArchiveAcctTest : public LimFixture {
  protected:
    void SetUp() override {
        LimFixture::SetUp();
        unsetenv("VYQ_NTRIES");
        m_lim = &serve("127.0.0.1", 0, "local");
        configure(m_lim->port(), "");
        resetMasterName_();
        resetMasterCall_();
        m_master = std::make_unique<VqmServer>(VqmServer::Options{});
        std::string error;
        ASSERT_TRUE(m_master->start(&error)) << error;
        m_settings.set(VYQ_VQM_PORT, std::to_string(m_master->port()).c_str());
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
    LimServer* m_lim = nullptr;
    std::unique_ptr<VqmServer> m_master;
    VyqSettings m_settings;
};

TEST_F(ArchiveAcctTest, TheMastersAnswerIsTheResultAndTheErrorNumber) {
    VqmServer::Step refused;
    refused.code = 211;
    // A refusal first, then the stand-in's normal answer 0; vyqerrno starts
    // dirty so that the success visibly clears it.
    m_master->requestSteps(50, {refused});
    vyqerrno = 211;
    struct Case {
        int result;
        int errnum;
    };
    for (Case expected : {Case{-1, 211}, Case{0, 0}}) {
        EXPECT_EQ(vyq_archiveAcct(), expected.result);
        EXPECT_EQ(vyqerrno, expected.errnum);
    }
    // Each request is the bare header with code 50 and the caller's record.
    std::vector<VqmServer::Seen> seen = m_master->seen();
    int archives = 0;
    for (const VqmServer::Seen& s : seen) {
        if (s.code != 50) {
            continue;
        }
        ++archives;
        std::string body = s.body;
        XDR xdrs;
        xdrmem_create(&xdrs, body.data(), static_cast<u_int>(body.size()), XDR_DECODE);
        VYRHeader hdr{};
        hdr.version = 34;
        vyrAuth auth{};
        EXPECT_TRUE(xdr_vyrAuth(&xdrs, &auth, &hdr));
        EXPECT_EQ(xdr_getpos(&xdrs), body.size());
        xdr_destroy(&xdrs);
        EXPECT_EQ(auth.kind, 5);
        free(auth.data);
    }
    EXPECT_EQ(archives, 2);
}

}  // namespace
