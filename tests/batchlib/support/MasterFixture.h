#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "LimFixture.h"
#include "VyqSettings.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/masterName.h"
#include "vqmaster/VqmServer.h"

// A load daemon stand-in that names this host the master, and the stand-in
// master daemon on a free loopback port that the library's calls reach.
class MasterFixture : public LimFixture {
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
    }
    void TearDown() override {
        resetMasterName_();
        resetMasterCall_();
        m_master.reset();
        LimFixture::TearDown();
    }
    LimServer* m_lim = nullptr;
    std::unique_ptr<VqmServer> m_master;
    VyqSettings m_settings;
};
