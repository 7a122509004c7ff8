#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "ResolverHook.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/comm/msgHeader.h"
#include "lim/LimServer.h"
#include "support/TempDir.h"

// The library pointed at a configuration folder whose vyr.conf names the
// stand-ins' port, with time limits of one second, and a name server that
// knows the stand-ins' hosts: the local host "local" on 127.0.0.1, "second"
// and "a" on 127.0.0.2, "b" on 127.0.0.3, "c" on 127.0.0.4.
class LimFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("VYR_ISV_MODE");
        setenv("VIRTUAL_HOSTNAME", "local", 1);
        m_dns.add("local", "127.0.0.1", "local");
        m_dns.add("h1", "127.0.0.1", "h1");  // the local host under the library's log
        m_dns.add("second", "127.0.0.2", "second");
        m_dns.add("a", "127.0.0.2", "a");
        m_dns.add("b", "127.0.0.3", "b");
        m_dns.add("c", "127.0.0.4", "c");
    }
    void TearDown() override {
        m_servers.clear();
        unsetenv("VYR_ENVDIR");
    }

    // Reads the configuration anew; a port of 0 writes none.
    void configure(int port, const std::string& extra) {
        std::string text = "VYR_ENABLE_UXT=N\nVYR_CONFDIR=" + m_dir.path() +
                           "\nVYR_SERVERDIR=" + m_dir.path() +
                           "\nVYR_API_RECVTIMEOUT=1\nVYR_API_CONNTIMEOUT=1\n";
        if (port > 0) {
            text += "VYR_LIM_PORT=" + std::to_string(port) + "\n";
        }
        m_dir.write("vyr.conf", text + extra);
        setenv("VYR_ENVDIR", m_dir.path().c_str(), 1);
        resetConfEnv_();
        resetLimCalls_();
        resetLimQueries_();
        ASSERT_EQ(initenv_(nullptr, nullptr), 0);
        // The header mode is decided once for the process from the settings
        // just read. Decided here, the stand-ins serving on threads of this
        // process only read the decision: one whose first message comes from
        // a child process would otherwise read the settings this thread wrote,
        // ordered only through that child, which the thread checker cannot see.
        (void)vyrStrictChecking_();
    }

    // A stand-in on the address; port 0 picks one.
    LimServer& serve(const std::string& address, int port, const std::string& master) {
        LimServer::Options options;
        options.addresses = {address};
        options.port = port;
        options.masterName = master;
        options.masterAddress = address;
        options.isvMode = "mode-a";
        m_servers.push_back(std::make_unique<LimServer>(options));
        std::string error;
        EXPECT_TRUE(m_servers.back()->start(&error)) << error;
        return *m_servers.back();
    }

    TempDir m_dir;
    ResolverHook m_dns;
    std::vector<std::unique_ptr<LimServer>> m_servers;
};
