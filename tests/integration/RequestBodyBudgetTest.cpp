// The memory request bodies may hold, against the daemon of the embedded
// default run folder with its callers checked against the stand-in eauth
// table: a caller is checked from its header before its body is read, so a
// refused caller's body costs nothing; the bodies of callers let in share
// QN_REQUEST_BODY_MEMORY, beyond which a body waits (and at the end of its time
// is refused with a clear answer); a whole body that comes within its time is
// served. Clients are processes of nobody and wkuser.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/AsAccount.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

const char* const kRootSecret = "root-secret-7f3a";
constexpr size_t kMiB = 1024 * 1024;
// What the daemon's memory may grow by with the crowd open. Under the thread
// checker every byte the daemon takes in has shadow bytes of the tool's beside
// it (the budget's 240 MiB held showed as 1.2 GB there); the bound still lies
// far below the 2.4 GB a crowd raised before its callers were checked.
#ifdef __SANITIZE_THREAD__
constexpr long kMostGrowthKb = 4 * 512 * 1024;
#else
constexpr long kMostGrowthKb = 512 * 1024;
#endif

int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A crowd of connections that each announce a body of `length` bytes and
// send all of it but its last byte, as fast as the daemon takes it. Its
// first report comes once every connection has sent that much, been closed,
// or taken nothing for two seconds; its last lists each connection's answer
// (its status line and body), after the go.
void crowd(AccountProcess::Channel& channel, int port, int count, size_t length,
           const std::string& header) {
    struct Connection {
        int fd = -1;
        size_t sent = 0;
        // The daemon's refusal closes the connection under a sender: a send
        // that fails may come before the answer sitting in the socket has
        // been read, so reading goes on until its end.
        bool sendFailed = false;
        bool closed = false;
        std::string answer;
    };
    std::vector<Connection> connections(static_cast<size_t>(count));
    for (Connection& c : connections) {
        c.fd = connectTo(port);
        if (c.fd < 0 ||
            send(c.fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) {
            c.closed = true;
            continue;
        }
        fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
    }
    const std::string spaces(kMiB, ' ');
    // The header carries the body's first bytes.
    const size_t most = length - 1 - (header.size() - (header.find("\n\n") + 2));
    auto pass = [&](bool sending, int waitMs) {
        bool progress = false;
        std::vector<pollfd> ready;
        std::vector<Connection*> whose;
        for (Connection& c : connections) {
            if (!c.closed) {
                short events = POLLIN;
                if (sending && !c.sendFailed && c.sent < most) {
                    events |= POLLOUT;
                }
                ready.push_back({c.fd, events, 0});
                whose.push_back(&c);
            }
        }
        if (ready.empty() || poll(ready.data(), ready.size(), waitMs) <= 0) {
            return progress;
        }
        for (size_t i = 0; i < ready.size(); ++i) {
            Connection& c = *whose[i];
            if (ready[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    c.answer.append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    c.closed = true;
                }
                progress = true;
            }
            if (!c.closed && !c.sendFailed && (ready[i].revents & POLLOUT)) {
                const size_t want = std::min(spaces.size(), most - c.sent);
                const ssize_t n = send(c.fd, spaces.data(), want, 0);
                if (n > 0) {
                    c.sent += static_cast<size_t>(n);
                    progress = true;
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                    c.sendFailed = true;
                    progress = true;
                }
            }
        }
        return progress;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    auto lastProgress = std::chrono::steady_clock::now();
    for (;;) {
        bool busy = false;
        for (const Connection& c : connections) {
            busy = busy || (!c.closed && !c.sendFailed && c.sent < most);
        }
        const auto now = std::chrono::steady_clock::now();
        if (!busy || now > until || now - lastProgress > std::chrono::seconds(2)) {
            break;
        }
        if (pass(true, 100)) {
            lastProgress = std::chrono::steady_clock::now();
        }
    }
    int whole = 0;
    int closed = 0;
    for (const Connection& c : connections) {
        whole += c.sent == most ? 1 : 0;
        closed += c.closed || c.sendFailed ? 1 : 0;
    }
    channel.report(std::to_string(whole) + " " + std::to_string(closed));
    channel.awaitGo();
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    for (;;) {
        bool open = false;
        for (const Connection& c : connections) {
            open = open || !c.closed;
        }
        if (!open || std::chrono::steady_clock::now() > end) {
            break;
        }
        pass(false, 200);
    }
    std::string answers;
    for (const Connection& c : connections) {
        answers += c.answer + "\n----\n";
        if (c.fd >= 0) {
            close(c.fd);
        }
    }
    channel.report(answers);
}

std::vector<RawResponse> answersOf(const std::string& report) {
    std::vector<RawResponse> answers;
    size_t from = 0;
    for (size_t at = report.find("\n----\n"); at != std::string::npos;
         at = report.find("\n----\n", from)) {
        answers.push_back(parseResponse(report.substr(from, at - from)));
        from = at + 6;
    }
    return answers;
}

class RequestBodyBudget : public ::testing::Test {
  protected:
    void SetUp() override { WK_REQUIRE_ROOT_AND_OTHER_ACCOUNTS(); }

    DaemonRunner::Options options(std::map<std::string, std::string> conf = {}) {
        DaemonRunner::Options o;
        o.conf = std::move(conf);
        o.env = {{"WK_SIM_EAUTH_USERS",
                  files.write("users", std::string("root ") + kRootSecret +
                                           "\nwkuser secret-1\nnobody secret-n\n")}};
        return o;
    }

    static std::string header(size_t length, const std::string& user,
                              const std::string& credential) {
        return "POST /WKServerInfoService HTTP/1.0\nContent-Length: " + std::to_string(length) +
               "\nQN-UserName: " + user + "\nQN-Credentials: " + credential + "\n\n<WK_GetJID>";
    }

    // Root's own request beside the crowd, and how long its answer took.
    static long rootsRequestMs(const DaemonRunner& daemon, RawResponse& answer) {
        const auto start = std::chrono::steady_clock::now();
        answer = sendRequest(daemon.port(), "WKServerInfoService", "<WK_GetJID/>",
                             {{"QN-Credentials", kRootSecret}}, "root");
        return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count());
    }

    // What the crowd of the header did beside root's request: the crowd's
    // first report, the answers it got, and the daemon's memory and root's
    // answer while it was there, checked against the bounds.
    struct CrowdRun {
        std::string sent;
        std::vector<RawResponse> answers;
    };
    CrowdRun runCrowd(const DaemonRunner& daemon, const std::string& crowdHeader) {
        RawResponse warm;
        rootsRequestMs(daemon, warm);
        EXPECT_EQ(warm.status, 200) << warm.raw;
        const long before = daemon.residentKb();
        EXPECT_GT(before, 0);
        const int port = daemon.port();
        AccountProcess nobody("nobody", [&](AccountProcess::Channel& channel) {
            crowd(channel, port, 40, 60 * kMiB, crowdHeader);
        });
        EXPECT_TRUE(nobody.started());
        CrowdRun run;
        run.sent = nobody.nextReport();
        const long during = daemon.residentKb();
        const long peak = daemon.peakResidentKb();
        RawResponse answer;
        const long ms = rootsRequestMs(daemon, answer);
        nobody.go();
        run.answers = answersOf(nobody.nextReport());
        EXPECT_TRUE(nobody.finish());

        RecordProperty("growth_kib", static_cast<int>(during - before));
        RecordProperty("peak_growth_kib", static_cast<int>(peak - before));
        RecordProperty("answer_ms", static_cast<int>(ms));
        EXPECT_LE(during - before, kMostGrowthKb) << before << " KiB before, " << during << " KiB";
        EXPECT_LE(peak - before, kMostGrowthKb) << before << " KiB before, peak " << peak << " KiB";
        EXPECT_EQ(answer.status, 200) << answer.raw;
        EXPECT_NE(answer.body.find("<WK_GetJIDResponse>"), std::string::npos) << answer.body;
        EXPECT_LE(ms, 2000);
        return run;
    }

    TempDir files;
};

}  // namespace

// What the issue saw: 40 connections of nobody's, each announcing 60 MiB and
// sending all but the last byte, raised the daemon's memory by 2.4 GB before
// any of their callers was checked. Now each is refused from its header.
TEST_F(RequestBodyBudget, ARefusedCallersBodyIsNeverTakenIn) {
    DaemonRunner daemon(options());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const CrowdRun run = runCrowd(daemon, header(60 * kMiB, "root", "not-roots"));
    const std::string& sent = run.sent;
    const std::vector<RawResponse>& answers = run.answers;
    // Whole or closed: none of the 40 was left waiting, none sent its body.
    EXPECT_EQ(sent, "0 40");
    ASSERT_EQ(answers.size(), 40u);
    for (const RawResponse& r : answers) {
        EXPECT_EQ(r.status, 401) << r.raw;
        EXPECT_EQ(r.body, "Authentication failed for user [root]");
    }
    EXPECT_TRUE(daemon.running());
}

// The same crowd, its caller let in: the bodies share the budget, the rest
// wait unread and at the end of their time get an answer that says why.
TEST_F(RequestBodyBudget, TheBodiesOfCallersLetInShareTheBudget) {
    DaemonRunner daemon(options({{"QN_REQUEST_BODY_TIMEOUT", "20"}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const CrowdRun run = runCrowd(daemon, header(60 * kMiB, "nobody", "secret-n"));
    const std::string& sent = run.sent;
    const std::vector<RawResponse>& answers = run.answers;
    // 256 MiB hold four of them whole (but the last byte).
    std::istringstream counts(sent);
    int whole = 0;
    int closed = 0;
    counts >> whole >> closed;
    EXPECT_EQ(whole, 4) << sent;
    EXPECT_EQ(closed, 0) << sent;
    // None is served; those that never had room are told so.
    ASSERT_EQ(answers.size(), 40u);
    int waitedOut = 0;
    for (const RawResponse& r : answers) {
        if (r.status == 503) {
            ++waitedOut;
            EXPECT_NE(r.body.find("QN_REQUEST_BODY_MEMORY (256 MiB)"), std::string::npos) << r.raw;
        } else {
            EXPECT_EQ(r.status, 400) << r.raw;
        }
    }
    EXPECT_GE(waitedOut, 1);
    EXPECT_TRUE(daemon.running());
}

// Twelve whole bodies of 40 MiB at once, more than the budget holds: those
// without room wait their turn, and each is served.
TEST_F(RequestBodyBudget, WholeBodiesBeyondTheBudgetAreAllServed) {
    DaemonRunner daemon(options());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const int port = daemon.port();
    const std::string report = asAccount("wkuser", [port] {
        const std::string body = "<WK_GetJID>" + std::string(40 * kMiB - 23, ' ') + "</WK_GetJID>";
        const std::string request =
            buildRequest("WKServerInfoService", body, {{"QN-Credentials", "secret-1"}}, "wkuser");
        std::vector<std::string> answers(12);
        std::vector<std::thread> clients;
        for (std::string& answer : answers) {
            clients.emplace_back([&] { answer = sendRaw(port, request, 600).raw; });
        }
        std::string all;
        for (size_t i = 0; i < clients.size(); ++i) {
            clients[i].join();
            all += answers[i] + "\n----\n";
        }
        return all;
    });
    const std::vector<RawResponse> answers = answersOf(report);
    ASSERT_EQ(answers.size(), 12u) << daemon.log();
    for (const RawResponse& r : answers) {
        EXPECT_EQ(r.status, 200) << r.raw;
        EXPECT_NE(r.body.find("<WK_GetJIDResponse>"), std::string::npos) << r.body;
    }
    EXPECT_TRUE(daemon.running());
}
