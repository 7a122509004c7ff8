#include "batchlib/calls/serverCall.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <rpc/xdr.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/support/LimFixture.h"
#include "support/Descriptors.h"
#include "vqmaster/VqmServer.h"

namespace {

using Descriptors = std::vector<std::string>;

// A request of the code with no body.
std::vector<char> request(int code) {
    std::vector<char> buffer(64);
    VYRHeader hdr{};
    hdr.opcode = static_cast<int16_t>(code);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    EXPECT_TRUE(xdr_encodeMsg(&xdrs, nullptr, &hdr, nullptr, 0, nullptr));
    // The 64 bytes are just room for the encoder. Callers pass the vector's size as the message
    // length, so without this cut the unused zero bytes would be sent as part of the request.
    buffer.resize(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return buffer;
}

class ServerCallTest : public LimFixture {
  protected:
    // The name and the settings are in place before the server starts. A failed ASSERT here makes
    // the test framework skip the test body, so call() can rely on m_master and its port.
    void SetUp() override {
        LimFixture::SetUp();
        m_dns.add("vqm", "127.0.0.1", "vqm");
        configure(0, "");
        VqmServer::Options options;
        m_master = std::make_unique<VqmServer>(options);
        std::string error;
        ASSERT_TRUE(m_master->start(&error)) << error;
    }
    void TearDown() override {
        // The server goes first, while the surroundings set up by the base fixture still exist.
        m_master.reset();
        LimFixture::TearDown();
    }
    // One call of the code; the result, the body and the reply header.
    int call(int code, int options, std::string* body = nullptr, int* slot = nullptr,
             VYRHeader* reply = nullptr) {
        std::vector<char> message = request(code);
        VYRHeader hdr{};
        char* data = nullptr;
        // port() is in host order and callserver takes network order, hence htons. On success rc
        // is the body's length in bytes and data is a heap block that this helper must free.
        int rc = callserver("vqm", htons(static_cast<uint16_t>(m_master->port())), message.data(),
                            static_cast<int>(message.size()), &data, &hdr, 5, 2, slot, 0, nullptr,
                            options);
        // A result of 0 or below gives an empty string, so a test can compare the body without
        // looking at rc first.
        if (body != nullptr) {
            *body = data != nullptr && rc > 0 ? std::string(data, static_cast<size_t>(rc)) : "";
        }
        if (reply != nullptr) {
            *reply = hdr;
        }
        free(data);
        return rc;
    }
    std::unique_ptr<VqmServer> m_master;
};

// The server counts the handshake under code 1024 and the request under its own code, so one
// ordinary call raises both counters by one.
TEST_F(ServerCallTest, AnAcceptedHandshakeIsFollowedByTheExchange) {
    VqmServer::Step step;
    step.code = 0;
    step.body = 100;
    m_master->requestSteps(7, {step});
    std::string body;
    VYRHeader reply{};
    EXPECT_EQ(call(7, 0, &body, nullptr, &reply), 100) << vyqerrno;
    EXPECT_EQ(body, std::string(100, 'b'));
    EXPECT_EQ(reply.opcode, 0);
    EXPECT_EQ(vyqerrno, 0);
    EXPECT_EQ(m_master->count(1024), 1);
    EXPECT_EQ(m_master->count(7), 1);
    // Without a handshake only the request travels; without a reply only
    // the request is sent and nothing read.
    EXPECT_EQ(call(7, CALL_SERVER_NO_HANDSHAKE), 0);
    // Still 1 after the second call, which shows that the flag really kept the handshake off the
    // wire.
    EXPECT_EQ(m_master->count(1024), 1);
    EXPECT_EQ(call(7, CALL_SERVER_NO_REPLY), 0);
}

// A refused handshake gives -2 and passes the server's code on in vyqerrno unchanged. The list
// includes 1022, right next to the accepting code, so a range test in place of an exact one would
// be noticed.
TEST_F(ServerCallTest, OnlyCode1023AcceptsTheHandshake) {
    // The stand-in runs in this process: settled, once it has closed its
    // ends of the connections the library closed.
    const DescriptorWatch descriptors;
    for (int code : {230, 628, 34, 1022}) {
        VqmServer::Step refusal;
        refusal.code = code;
        m_master->handshakeSteps({refusal});
        EXPECT_EQ(call(7, 0), -2) << code;
        EXPECT_EQ(vyqerrno, code);
    }
    // After four refusals the request itself has not been sent once.
    EXPECT_EQ(m_master->count(7), 0);
    EXPECT_EQ(descriptors.settled(), Descriptors());
}

// The same closed connection gives the same vyqerrno, 53, in both modes; only the return value
// tells whether a handshake had already succeeded.
TEST_F(ServerCallTest, AFailedExchangeIsMinusOneAfterAHandshakeAndMinusTwoWithout) {
    const DescriptorWatch descriptors;
    VqmServer::Step close;
    close.kind = VqmServer::Step::Close;
    // Two steps, one for each of the two calls below.
    m_master->requestSteps(7, {close, close});
    EXPECT_EQ(call(7, 0), -1);
    EXPECT_EQ(vyqerrno, 53);
    EXPECT_EQ(call(7, CALL_SERVER_NO_HANDSHAKE), -2);
    EXPECT_EQ(vyqerrno, 53);
    EXPECT_EQ(descriptors.settled(), Descriptors());

    // Kept on error: the channel is the caller's.
    VqmServer::Step silence;
    silence.kind = VqmServer::Step::Silence;
    m_master->requestSteps(7, {silence});
    // Starts at -1 so that the check for 0 or more proves callserver stored a channel number.
    int slot = -1;
    EXPECT_EQ(call(7, CALL_SERVER_KEEP_ON_ERROR, nullptr, &slot), -1);
    ASSERT_GE(slot, 0);
    EXPECT_GE(chanSocketOf_(slot), 0);
    // With the keep flag the channel outlives the failed call, so the test has to close it before
    // descriptors are compared again.
    chanClose_(slot);
    EXPECT_EQ(descriptors.settled(), Descriptors());
}

// Both calls get the same reply code 64 and both return 0. With the proxy flag the code is copied
// into vyqerrno; without it vyqerrno stays 0 and the code is left to the reply header.
TEST_F(ServerCallTest, AProxysRefusalCodeIsTheCallersError) {
    VqmServer::Step busy;
    busy.code = 64;
    m_master->requestSteps(7, {busy, busy});
    EXPECT_EQ(call(7, CALL_SERVER_PROXY_REPLY), 0);
    EXPECT_EQ(vyqerrno, 64);
    EXPECT_EQ(call(7, 0), 0);
    EXPECT_EQ(vyqerrno, 0);
}

TEST_F(ServerCallTest, ConnectFailuresSayWhy) {
    // A port nobody listens on: refused.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port. getsockname reads it back, and after the close a
    // connection to it is refused.
    ASSERT_EQ(bind(probe, reinterpret_cast<struct sockaddr*>(&sin), sizeof sin), 0);
    socklen_t length = sizeof sin;
    getsockname(probe, reinterpret_cast<struct sockaddr*>(&sin), &length);
    close(probe);
    const DescriptorWatch descriptors;
    // sin_port is already in network order, so it is passed on without htons.
    EXPECT_EQ(serv_connect("vqm", sin.sin_port, 2, 0), -1);
    EXPECT_EQ(vyqerrno, 65);
    EXPECT_EQ(serv_connect("nosuchhost", sin.sin_port, 2, 0), -1);
    EXPECT_EQ(vyqerrno, 23);
    std::vector<char> message = request(7);
    VYRHeader hdr{};
    char* body = nullptr;
    // callserver reports a failed connect as -2, where serv_connect itself gives -1.
    EXPECT_EQ(callserver("vqm", sin.sin_port, message.data(), static_cast<int>(message.size()),
                         &body, &hdr, 2, 2, nullptr, 0, nullptr, 0),
              -2);
    EXPECT_EQ(descriptors.leaked(), Descriptors());
    // The flag asks for an existing socket while the slot argument is null, so the call fails with
    // its own code, 35.
    EXPECT_EQ(callserver("vqm", sin.sin_port, message.data(), static_cast<int>(message.size()),
                         &body, &hdr, 2, 2, nullptr, 0, nullptr, CALL_SERVER_USE_SOCKET),
              -2);
    EXPECT_EQ(vyqerrno, 35);
}

// A reply header claiming the length, then that many bytes, on one end of a
// socket pair; getServerMsg reads the other.
int readReplyOf(uint32_t length, char** body) {
    int pair[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The writer needs its own thread: a body of many mebibytes does not fit in the socket's
    // buffer, so send blocks until getServerMsg reads on the other end.
    std::thread writer([&] {
        VYRHeader hdr{};
        hdr.length = length;
        char encoded[24];
        XDR xdrs;
        xdrmem_create(&xdrs, encoded, sizeof encoded, XDR_ENCODE);
        xdr_VYRHeader(&xdrs, &hdr);
        size_t n = xdr_getpos(&xdrs);
        xdr_destroy(&xdrs);
        std::string all(encoded, n);
        // For a length over the limit just the header is sent, so the refusal has to come from the
        // announced length alone.
        if (length <= VQM_MAX_REPLY) {
            all.append(length, 'z');
        }
        size_t done = 0;
        while (done < all.size()) {
            // MSG_NOSIGNAL turns a reader that has already closed its end into an error return,
            // which ends the loop, instead of a SIGPIPE that would kill the test process.
            ssize_t put = send(pair[1], all.data() + done, all.size() - done, MSG_NOSIGNAL);
            if (put <= 0) {
                break;
            }
            done += static_cast<size_t>(put);
        }
    });
    VYRHeader hdr{};
    int rc = getServerMsg(pair[0], &hdr, body);
    writer.join();
    if (rc >= 0) {
        close(pair[0]);
    }
    close(pair[1]);
    return rc;
}

TEST(ServerMessages, ABodyOfSixteenMebibytesIsReadAndOneMoreByteRefused) {
    char* body = nullptr;
    ASSERT_EQ(readReplyOf(VQM_MAX_REPLY, &body), VQM_MAX_REPLY);
    ASSERT_NE(body, nullptr);
    // The last byte shows that the body was read to its end and not merely announced.
    EXPECT_EQ(body[VQM_MAX_REPLY - 1], 'z');
    free(body);
    // Both are cleared so that the checks after the refused reply cannot pass on values left by
    // the first one.
    body = nullptr;
    vyqerrno = 0;
    EXPECT_EQ(readReplyOf(VQM_MAX_REPLY + 1, &body), -1);
    EXPECT_EQ(vyqerrno, 60);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(readReplyOf(0, &body), 0);
    EXPECT_EQ(vyq_vqm_version, 34);
}

}  // namespace
