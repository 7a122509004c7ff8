#include "batchlib/calls/masterCall.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <rpc/xdr.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/support/LimFixture.h"
#include "batchlib/support/VyqSettings.h"
#include "vqmaster/VqmServer.h"

namespace {

std::vector<char> request(int code) {
    std::vector<char> buffer(64);
    VYRHeader hdr{};
    hdr.opcode = static_cast<int16_t>(code);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    EXPECT_TRUE(xdr_encodeMsg(&xdrs, nullptr, &hdr, nullptr, 0, nullptr));
    buffer.resize(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return buffer;
}

VqmServer::Step reply(int code) {
    VqmServer::Step step;
    step.code = code;
    return step;
}

// The load daemon names "local" the master; the stand-in master listens on
// the port VYQ_VQM_PORT gives, a second one on the query port.
class MasterCallTest : public LimFixture {
  protected:
    void SetUp() override {
        LimFixture::SetUp();
        unsetenv("VYQ_NTRIES");
        unsetenv("JB_NTRIES");
        m_lim = &serve("127.0.0.1", 0, "local");
        configure(m_lim->port(), "");
        resetMasterName_();
        resetMasterCall_();
        m_master = start();
        m_settings.set(VYQ_VQM_PORT, std::to_string(m_master->port()).c_str());
        _vyq_conntimeout = 1;
        _vyq_recvtimeout = 0;
    }
    void TearDown() override {
        unsetenv("VYQ_NTRIES");
        resetMasterName_();
        resetMasterCall_();
        m_extra.clear();
        m_master.reset();
        LimFixture::TearDown();
    }
    std::unique_ptr<VqmServer> start() {
        auto server = std::make_unique<VqmServer>(VqmServer::Options{});
        std::string error;
        EXPECT_TRUE(server->start(&error)) << error;
        return server;
    }
    VqmServer* extra() {
        m_extra.push_back(start());
        return m_extra.back().get();
    }
    int call(int code, VYRHeader* reply = nullptr, const char* cluster = nullptr) {
        std::vector<char> message = request(code);
        VYRHeader hdr{};
        char* body = nullptr;
        int rc = callmaster(cluster, message.data(), static_cast<int>(message.size()), &body, &hdr,
                            nullptr, 0, nullptr);
        free(body);
        if (reply != nullptr) {
            *reply = hdr;
        }
        return rc;
    }
    LimServer* m_lim = nullptr;
    std::unique_ptr<VqmServer> m_master;
    std::vector<std::unique_ptr<VqmServer>> m_extra;
    VyqSettings m_settings;
};

TEST_F(MasterCallTest, AQueryRefusedTwiceWithTwoTriesSaysItWillRetryThenFails) {
    setenv("VYQ_NTRIES", "2", 1);
    m_master->handshakeSteps({reply(230), reply(230)});
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(7), -1);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(vyqerrno, 230);
    // The limit message, the wait, the message again and a newline.
    size_t wait = printed.find("retrying in 1 second(s).\n");
    ASSERT_NE(wait, std::string::npos) << printed;
    std::string limit = printed.substr(0, wait);
    EXPECT_FALSE(limit.empty());
    EXPECT_EQ(printed, limit + "retrying in 1 second(s).\n" + limit + "\n");
    EXPECT_EQ(m_master->count(1024), 2);
    EXPECT_EQ(m_master->count(7), 0);
    // A request that changes state is not retried for the query limit.
    m_master->handshakeSteps({reply(230)});
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(9), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(MasterCallTest, AHandshakeRefusedWith34IsRetriedOnceWithAFreshMasterName) {
    m_master->handshakeSteps({reply(34)});
    int asked = m_lim->count(5);
    EXPECT_EQ(call(7), 0) << vyqerrno;
    EXPECT_EQ(m_master->count(1024), 2);
    EXPECT_EQ(m_master->count(7), 1);
    EXPECT_EQ(m_lim->count(5), asked + 2);
    // Twice: the call fails.
    m_master->handshakeSteps({reply(34), reply(34)});
    EXPECT_EQ(call(7), -1);
    EXPECT_EQ(vyqerrno, 34);
}

TEST_F(MasterCallTest, ASubmissionWhoseReplyIsLateIsWaitedForOnTheSameChannel) {
    _vyq_recvtimeout = 1;
    VqmServer::Step late = reply(0);
    late.delayMs = 1800;
    m_master->requestSteps(1, {late});
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(1), 0) << vyqerrno;
    testing::internal::GetCapturedStderr();
    // Sent once, on one connection, without a handshake.
    EXPECT_EQ(m_master->count(1), 1);
    EXPECT_EQ(m_master->connections(), 1);
    EXPECT_EQ(m_master->count(1024), 0);
}

TEST_F(MasterCallTest, QueriesUseTheQueryPortAndOtherRequestsTheMastersPort) {
    VqmServer* query = extra();
    m_settings.set(VYQ_QUERY_PORT, std::to_string(query->port()).c_str());
    EXPECT_EQ(call(2), 0);
    EXPECT_EQ(query->count(2), 1);
    EXPECT_EQ(call(9), 0);
    EXPECT_EQ(m_master->count(9), 1);
    EXPECT_EQ(query->count(9), 0);
    // Other queries go to the query port only when it is asked for.
    EXPECT_EQ(call(7), 0);
    EXPECT_EQ(m_master->count(7), 1);
    m_settings.set(VYQ_QUERY_PORT_ENH, "Y");
    EXPECT_EQ(call(7), 0);
    EXPECT_EQ(query->count(7), 1);
}

TEST_F(MasterCallTest, WithoutAMasterPortNothingIsTriedAgain) {
    m_settings.set(VYQ_VQM_PORT, "65536");
    resetMasterName_();
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(9), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(vyqerrno, 56);
    EXPECT_EQ(m_master->connections(), 0);
}

TEST_F(MasterCallTest, ProxiesAnsweringSixtyFourAreSkippedThenTheMasterIsAsked) {
    m_dns.add("p1", "127.0.0.1", "p1");
    m_dns.add("p2", "127.0.0.1", "p2");
    LimServer::Tables tables;
    tables.hosts = {{"local", "LINUX64", "X86_64", true, {}, 0},
                    {"p1", "LINUX64", "X86_64", true, {}, 0},
                    {"p2", "LINUX64", "X86_64", true, {}, 0}};
    m_lim->setTables(tables);
    VqmServer* proxy = extra();
    m_settings.set(VYR_PROXY_HOSTS, "p1 p2 p1");
    m_settings.set(VYR_PROXY_PORT, std::to_string(proxy->port()).c_str());
    proxy->requestSteps(7, {reply(64), reply(64)});
    EXPECT_EQ(call(7), 0) << vyqerrno;
    EXPECT_EQ(proxy->count(7), 2);
    EXPECT_EQ(m_master->count(7), 1);
    // A request that is not a query never goes through a proxy.
    EXPECT_EQ(call(9), 0);
    EXPECT_EQ(proxy->count(9), 0);
    EXPECT_EQ(m_master->count(9), 1);
    // A proxy that answers is the call's answer.
    proxy->requestSteps(7, {reply(0)});
    EXPECT_EQ(call(7), 0);
    EXPECT_EQ(proxy->count(7), 3);
    EXPECT_EQ(m_master->count(7), 1);
}

TEST_F(MasterCallTest, ARequestToAnotherClusterGoesToItsMasterPortAlone) {
    m_dns.add("p1", "127.0.0.1", "p1");
    LimServer::Tables tables;
    tables.hosts = {{"local", "LINUX64", "X86_64", true, {}, 0},
                    {"p1", "LINUX64", "X86_64", true, {}, 0}};
    tables.remoteClusters = {"farcluster"};
    m_lim->setTables(tables);
    VqmServer* query = extra();
    VqmServer* proxy = extra();
    m_settings.set(VYQ_QUERY_PORT, std::to_string(query->port()).c_str());
    m_settings.set(VYQ_QUERY_PORT_ENH, "Y");
    m_settings.set(VYR_PROXY_HOSTS, "p1");
    m_settings.set(VYR_PROXY_PORT, std::to_string(proxy->port()).c_str());
    // Queries of either kind, one the query port always takes, and a
    // request that changes state: all reach the other cluster's master on
    // its own port.
    for (int code : {7, 2, 9}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(call(code, nullptr, "farcluster"), 0) << vyqerrno;
        EXPECT_EQ(m_master->count(code), 1);
        EXPECT_EQ(query->count(code), 0);
        EXPECT_EQ(proxy->count(code), 0);
    }
    EXPECT_EQ(query->connections(), 0);
    EXPECT_EQ(proxy->connections(), 0);
    // The same query to the local cluster goes through the proxy.
    EXPECT_EQ(call(7), 0) << vyqerrno;
    EXPECT_EQ(proxy->count(7), 1);
}

}  // namespace
