// Request bodies against the real daemon: a body is gathered whole before any
// service thread takes its request, whatever its size, within a deadline of its
// own; one that ends before its Content-Length is refused, never served; and a
// stop does not wait for bodies still arriving.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/RequestClient.h"

using namespace daemonflows;

namespace {

const char* const kBadRequest = "HTTP/1.0 400 INVALID REQUEST\nQN-ServerIntVersion: 10.201\n\n";

// Clients that announce a body above a mebibyte and then send a few bytes of
// it a second for as long as they live: each stays busy well past any deadline
// a reader might have that only counts silence.
class Tricklers {
  public:
    Tricklers(int port, int count) {
        const std::string header =
            "POST /WKServerInfoService HTTP/1.0\nContent-Length: 2000000\nQN-UserName: root\n\n";
        for (int i = 0; i < count; ++i) {
            m_clients.emplace_back(port);
            m_clients.back().send(header + "<WK_GetJID>");
        }
        m_thread = std::thread([this] {
            while (!m_done.load()) {
                for (ClientConnection& c : m_clients) {
                    c.send("<!-- -->  ");
                }
                for (int i = 0; i < 10 && !m_done.load(); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
        });
    }
    ~Tricklers() {
        m_done.store(true);
        m_thread.join();
    }
    Tricklers(const Tricklers&) = delete;
    Tricklers& operator=(const Tricklers&) = delete;

    // No answer and no end has come to any of them.
    bool allWaiting() const {
        for (const ClientConnection& c : m_clients) {
            if (!c.quiet()) {
                return false;
            }
        }
        return true;
    }

  private:
    std::vector<ClientConnection> m_clients;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

DaemonRunner::Options fewThreads() {
    // Fewer service threads than trickling clients: a service thread that took
    // a request before its body had come would leave none for anyone else.
    return rootDemoOptions({{"QN_SERVICE_THREADS", "3"}, {"QN_REQUEST_BODY_TIMEOUT", "600"}});
}

}  // namespace

TEST(RequestBodies, TricklingLargeBodiesHoldNoServiceThread) {
    DaemonRunner daemon(fewThreads());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    Tricklers tricklers(daemon.port(), 10);
    // Give the daemon time to take every one of them before the request.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    RawResponse answer =
        sendRaw(daemon.port(), buildRequest("WKServerInfoService", "<WK_GetJID/>"), 30);
    ASSERT_EQ(answer.status, 200) << answer.raw << daemon.log();
    EXPECT_NE(answer.body.find("<WK_GetJIDResponse>"), std::string::npos) << answer.body;
    EXPECT_TRUE(tricklers.allWaiting());
}

TEST(RequestBodies, AStopDoesNotWaitForABodyStillArriving) {
    DaemonRunner daemon(fewThreads());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    Tricklers trickler(daemon.port(), 1);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ(sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetJID/>").status, 200);

    kill(daemon.pid(), SIGTERM);
    // A generous bound for a loaded machine: a stop held by the body would last
    // as long as the client keeps sending.
    const int status = daemon.waitForExit(45);
    ASSERT_NE(status, -1) << "the daemon was still running 45 s after SIGTERM\n" << daemon.log();
    EXPECT_TRUE(WIFEXITED(status)) << status;
}

TEST(RequestBodies, ABodyShorterThanItsLengthIsNeverServed) {
    DaemonRunner daemon(rootDemoOptions({{"QN_REQUEST_BODY_TIMEOUT", "2"}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string document =
        rootFlowDocument("cut", {{"step", "vyr", {{"JobCmdLine", "true"}}, ""}});
    const std::string body = "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" + document +
                             "]]></xmlFlowDef></WK_SubmitFlow>";
    // The whole document, and a length that promises more: the client keeps
    // its side open, so only the deadline ends the body.
    ClientConnection client(daemon.port());
    ASSERT_TRUE(client.send("POST /WKScheduler HTTP/1.0\nContent-Length: " +
                            std::to_string(body.size() + 40) + "\nQN-UserName: root\n\n" + body));
    RawResponse answer = client.answer(60);
    EXPECT_EQ(answer.raw, kBadRequest);
    EXPECT_TRUE(daemon.waitForLog("the body ended after " + std::to_string(body.size()) +
                                  " of its " + std::to_string(body.size() + 40) + " bytes"))
        << daemon.log();

    // A body the client ends early by closing its side is refused the same way.
    ClientConnection closing(daemon.port());
    ASSERT_TRUE(closing.send("POST /WKScheduler HTTP/1.0\nContent-Length: " +
                             std::to_string(body.size() + 40) + "\nQN-UserName: root\n\n" + body));
    shutdown(closing.fd(), SHUT_WR);
    EXPECT_EQ(closing.answer(60).raw, kBadRequest);

    // Neither took effect; the same request sent whole does.
    EXPECT_EQ(elementText(callAsRoot(daemon, "WKScheduler", "WK_QueryFlow",
                                     "<flowName>root:cut</flowName>"),
                          "return"),
              "1");
    EXPECT_EQ(
        elementText(sendRequest(daemon.port(), "WKScheduler", body, {}, "root").body, "return"),
        "0");
    EXPECT_EQ(elementText(callAsRoot(daemon, "WKScheduler", "WK_QueryFlow",
                                     "<flowName>root:cut</flowName>"),
                          "return"),
              "0");
}
