#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/res/niosControl.h"
#include "batchlib/res/remoteFiles.h"
#include "batchlib/res/remoteTasks.h"
#include "batchlib/res/resProtocol.h"
#include "batchlib/res/taskControl.h"
#include "batchlib/support/ResolverHook.h"
#include "resd/ResServer.h"
#include "support/TempDir.h"

// The client on a stand-in server at 127.0.0.1 that really runs what it is
// given; hostA to hostF are names of that address, so each gets its own
// connection. The network I/O server is the stand-in in the test's folder.
class ResClientFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        for (char c = 'A'; c <= 'F'; ++c) {
            std::string lower = std::string("host") + static_cast<char>(c - 'A' + 'a');
            m_dns.add(std::string("host") + c, "127.0.0.1", lower);
            m_dns.add(lower, "127.0.0.1", lower);
        }
        // This host, under a name of its own.
        setenv("VIRTUAL_HOSTNAME", "hostself", 1);
        m_dns.add("hostself", "127.0.0.1", "hostself");
        std::string error;
        ASSERT_TRUE(m_server.start("127.0.0.1", 0, &error)) << error;
        ASSERT_EQ(symlink(WK_SIM_BIN_DIR "/nios", m_dir.file("nios").c_str()), 0);
        setenv("NIOS_RECORD", m_dir.file("nios-record").c_str(), 1);
        resetRemoteFiles_();
        resetRemoteTasks_();
        resetRemoteExec_();
        resetNios_();
        resetTtySnapshot_();
        ASSERT_EQ(configure(""), 0);
        vy_setRemoteCwd(m_dir.path().c_str());
    }
    // Writes the configuration with the extra lines and initialises the client.
    int configure(const std::string& extra) {
        m_dir.write("vyr.conf", "VYR_CONFDIR=" + m_dir.path() + "\nVYR_SERVERDIR=" + m_dir.path() +
                                    "\nVYR_ENABLE_UXT=N\nVYR_AUTH=none\nVYR_RES_TIMEOUT=30\n" +
                                    "VYR_RES_PORT=" + std::to_string(m_server.port()) + "\n" +
                                    extra);
        setenv("VYR_ENVDIR", m_dir.path().c_str(), 1);
        resetConfEnv_();
        return vy_initRemoteExec(0, 1);
    }
    void TearDown() override {
        resetRemoteFiles_();
        resetRemoteTasks_();
        resetRemoteExec_();
        resetNios_();
        m_server.stop();
        unsetenv("NIOS_RECORD");
        unsetenv("VIRTUAL_HOSTNAME");
        unsetenv("VYR_ENVDIR");
        resetConfEnv_();
    }

    int start(const std::vector<std::string>& words, int options, char** env = nullptr) {
        std::vector<char*> argv;
        for (const std::string& w : words) {
            argv.push_back(const_cast<char*>(w.c_str()));
        }
        argv.push_back(nullptr);
        return vy_startRemoteTask("hostA", argv.data(), options, env);
    }

    std::vector<ResServer::Request> requestsOf(int opcode) const {
        std::vector<ResServer::Request> out;
        for (const auto& r : m_server.requests()) {
            if (r.opcode == opcode) {
                out.push_back(r);
            }
        }
        return out;
    }

    // Polls the file until it holds the text; the server's task runs apart.
    bool fileHolds(const std::string& path, const std::string& text) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (readFile(path) == text) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Polls the file until one of its lines is the line: the I/O server writes
    // its record apart from the call that started it.
    bool fileHasLine(const std::string& path, const std::string& line) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<std::string> lines = readLines(path);
            if (std::find(lines.begin(), lines.end(), line) != lines.end()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    TempDir m_dir;
    ResolverHook m_dns;
    ResServer m_server;
};
