#pragma once

// The submission client against the stand-in master on loopback: a load
// daemon stand-in naming this host the master, the master on a free port
// with scripted answers, the library's temporary folder in a test folder
// (left empty by every call), and a clock that records the waits.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/submit/nameCache.h"
#include "batchlib/submit/submitCall.h"
#include "batchlib/submit/userContext.h"
#include "batchlib/support/LimFixture.h"
#include "batchlib/support/VyqSettings.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/parameterInfo.h"
#include "batchlib/xdr/submitReply.h"
#include "vqmaster/VqmServer.h"

inline std::vector<int> g_slept;
inline void recordSleep(int seconds) {
    g_slept.push_back(seconds);
}

struct SubmitRequest {
    jobSubReq req{};
    std::string command = "sleep 10";
    SubmitRequest() {
        for (int& limit : req.rLimits) {
            limit = -1;
        }
        req.options = VYQ_SUB_JOB_NAME;
        req.jobName = const_cast<char*>("j1");
        req.command = command.data();
        req.flow_id = const_cast<char*>("flow-7");
        req.numProcessors = req.maxNumProcessors = 1;
        req.warningTimePeriod = -1;
        req.sigValue = 0;
        req.userPriority = -1;
    }
};

struct SubmitReply {
    submitReply r{};
    ~SubmitReply() {
        free(r.text1);
        free(r.text2);
    }
};

class SubmitFixture : public LimFixture {
  protected:
    void SetUp() override {
        LimFixture::SetUp();
        for (const char* name : {"VYQ_NTRIES", "VYQ_DEFAULTQUEUE", "VYQ_VQSUB_XDR_RETRY",
                                 "VQSUB_QUIET", "VQSUB_QUIET_INFO", "VQSUB_STDERR"}) {
            unsetenv(name);
        }
        m_lim = &serve("127.0.0.1", 0, "local");
        configure(m_lim->port(), "");
        resetMasterName_();
        resetMasterCall_();
        resetUserContext_();
        _vyq_conntimeout = 1;
        free(genParams_[GP_VYR_AUTH].paramValue);
        genParams_[GP_VYR_AUTH].paramValue = strdup("none");
        m_master = std::make_unique<VqmServer>(VqmServer::Options{});
        std::string error;
        ASSERT_TRUE(m_master->start(&error)) << error;
        m_settings.set(VYQ_VQM_PORT, std::to_string(m_master->port()).c_str());
        g_slept.clear();
        setSubmitSleepHook_(recordSleep);
        m_savedTmp = vyTmpDir_;
        vyTmpDir_ = const_cast<char*>(m_tmp.path().c_str());
    }
    void TearDown() override {
        // The name cache is the one thing a submission leaves in the library's
        // temporary folder; no esub run's folder stays behind.
        delCachedFile();
        EXPECT_TRUE(entryNames(m_tmp.path()).empty());
        vyTmpDir_ = m_savedTmp;
        setSubmitSleepHook_(nullptr);
        free(genParams_[GP_VYR_AUTH].paramValue);
        genParams_[GP_VYR_AUTH].paramValue = nullptr;
        resetMasterName_();
        resetMasterCall_();
        resetUserContext_();
        m_master.reset();
        LimFixture::TearDown();
    }
    // One submission through the entry; what it printed on each stream.
    int64_t submit(SubmitRequest& r, SubmitReply& reply, std::string* out = nullptr,
                   std::string* err = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int64_t id = saveAndChangeJobSubReq(&r.req, &reply.r);
        int savedErrno = vyqerrno;
        std::string o = testing::internal::GetCapturedStdout();
        std::string e = testing::internal::GetCapturedStderr();
        if (out) {
            *out = o;
        }
        if (err) {
            *err = e;
        }
        vyqerrno = savedErrno;
        return id;
    }
    VqmServer::SubmitAnswer answer(int code, int64_t id, const char* queue, const char* text = "",
                                   int index = 0) {
        VqmServer::SubmitAnswer a;
        a.code = code;
        a.jobId = id;
        a.queue = queue;
        a.text = text;
        a.index = index;
        return a;
    }
    LimServer* m_lim = nullptr;
    std::unique_ptr<VqmServer> m_master;
    VyqSettings m_settings;
    TempDir m_tmp;
    char* m_savedTmp = nullptr;
};
