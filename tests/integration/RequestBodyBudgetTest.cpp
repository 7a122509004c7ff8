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
#include <csignal>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/AsAccount.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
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
    // The crowd is one caller's: its share is the whole budget here.
    DaemonRunner daemon(
        options({{"QN_REQUEST_BODY_TIMEOUT", "20"}, {"QN_REQUEST_BODY_SHARE", "256"}}));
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

namespace {

// A WK_GetJID request of root's whose body is `length` bytes long.
std::string rootsJidRequest(size_t length) {
    const std::string open = "<WK_GetJID>";
    const std::string close = "</WK_GetJID>";
    return buildRequest("WKServerInfoService",
                        open + std::string(length - open.size() - close.size(), ' ') + close,
                        {{"QN-Credentials", kRootSecret}}, "root");
}

// The answer of a WK_GetJID request that was served.
::testing::AssertionResult servedWithReturn0(const RawResponse& r) {
    if (r.status != 200 || r.body.find("<WK_GetJIDResponse>") == std::string::npos ||
        elementText(r.body, "return") != "0") {
        return ::testing::AssertionFailure() << "not served: " << r.raw;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// The room of a body comes back however its connection ends. With a budget of
// 1 MiB, root's request announcing 900,000 bytes sends 100 and waits; it ends
// one way or another, and then root's 600,000-byte body must find room: the
// first body's bytes and what it was owed are root's share no longer.
TEST_F(RequestBodyBudget, RoomComesBackHoweverABodyEnds) {
    enum class End { None, Idlest, Cut, TimedOut, CallerRefused, NoRoom, Stop };
    struct Case {
        const char* how;
        End end;
        const char* bodySeconds;
    };
    const std::vector<Case> cases = {
        {"a fresh daemon, no body held (the control)", End::None, "20"},
        {"closed as the idlest", End::Idlest, "20"},
        {"cut by its client", End::Cut, "20"},
        {"timed out", End::TimedOut, "2"},
        {"refused: its caller is not let in", End::CallerRefused, "20"},
        {"refused: no room for it while others wait for room", End::NoRoom, "20"},
        {"across a stop", End::Stop, "20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        DaemonRunner daemon(options({{"QN_REQUEST_BODY_MEMORY", "1"},
                                     {"QN_MAX_CONNECTIONS", "5"},
                                     {"QN_REQUEST_BODY_TIMEOUT", c.bodySeconds}}));
        ASSERT_TRUE(daemon.start()) << daemon.log();
        const std::string credential = c.end == End::CallerRefused ? "not-roots" : kRootSecret;
        std::unique_ptr<ClientConnection> held;
        if (c.end != End::None) {
            held = std::make_unique<ClientConnection>(daemon.port());
            // The header carries "<WK_GetJID>": 100 bytes of the body in all.
            ASSERT_TRUE(held->send(header(900000, "root", credential) + std::string(89, ' ')));
            const std::string checked = c.end == End::CallerRefused
                                            ? "Authentication failed for user [root]"
                                            : "Authenticated user [root]";
            ASSERT_TRUE(daemon.waitForLog(checked)) << daemon.log();
        }
        switch (c.end) {
            case End::None:
                break;
            case End::Idlest: {
                // Connections that send nothing, until the daemon has closed
                // the held one as the idlest of the five it keeps.
                std::vector<ClientConnection> idle;
                RawResponse r;
                for (int round = 0; round < 4 && !r.closedByServer; ++round) {
                    for (int i = 0; i < 5; ++i) {
                        idle.emplace_back(daemon.port());
                    }
                    r = held->answer(10);
                }
                EXPECT_TRUE(r.closedByServer);
                EXPECT_EQ(r.raw, "");
                EXPECT_TRUE(daemon.waitForLog("closing the connection idle longest"));
                break;
            }
            case End::Cut:
                held.reset();
                break;
            case End::TimedOut: {
                const RawResponse r = held->answer(60);
                EXPECT_EQ(r.status, 400) << r.raw;
                break;
            }
            case End::CallerRefused: {
                const RawResponse r = held->answer(60);
                EXPECT_EQ(r.status, 401) << r.raw;
                break;
            }
            case End::NoRoom: {
                // wkuser's body of the whole budget takes all the room root's
                // 100 bytes leave and waits for more; the rest of root's then
                // finds none. Neither can end while both wait: the one let in
                // last gives its room up and is refused, and root's is served.
                ClientConnection other(daemon.port());
                ASSERT_TRUE(other.send(header(kMiB, "wkuser", "secret-1") +
                                       std::string(kMiB - 23, ' ') + "</WK_GetJID>"));
                ASSERT_TRUE(
                    daemon.waitForLog("a request body of 1048576 bytes holds 1048476 "
                                      "bytes and waits for room"))
                    << daemon.log();
                ASSERT_TRUE(held->send(std::string(899900 - 12, ' ') + "</WK_GetJID>"));
                const RawResponse wkusers = other.answer(60);
                EXPECT_EQ(wkusers.status, 503) << wkusers.raw;
                EXPECT_NE(wkusers.headers.find(
                              "QN-Refusal: The daemon is receiving as many request bodies as "
                              "QN_REQUEST_BODY_MEMORY (1 MiB) allows, and those that came before "
                              "this one need the room it had: send the request again later.\n"),
                          std::string::npos)
                    << wkusers.raw;
                EXPECT_TRUE(servedWithReturn0(held->answer(60)));
                break;
            }
            case End::Stop: {
                EXPECT_EQ(daemon.stop(SIGTERM), 0) << daemon.log();
                EXPECT_TRUE(held->answer(30).closedByServer);
                ASSERT_TRUE(daemon.start()) << daemon.log();
                break;
            }
        }
        const RawResponse answer = sendRaw(daemon.port(), rootsJidRequest(600000), 120);
        EXPECT_TRUE(servedWithReturn0(answer)) << daemon.log();
        EXPECT_TRUE(daemon.running());
    }
}

// One caller holds no more than its share, and what it announces without
// sending holds nothing: nobody, as the guest (no credential), opens
// connections that announce 64 MiB each and send nothing. Root's three bodies
// of 20,000 bytes side by side are served meanwhile (where the announced
// lengths held the budget they waited for the guest's time, 300 seconds). The
// guest's own further body waits while its earlier ones are owed its share,
// and is served once they have been cut.
TEST_F(RequestBodyBudget, TheGuestsSilentBodiesLeaveOthersTheirRoom) {
    for (const int hogs : {8, 40}) {
        SCOPED_TRACE(std::to_string(hogs) + " connections of the guest");
        DaemonRunner daemon(options({{"QN_REQUEST_BODY_TIMEOUT", "300"}}));
        ASSERT_TRUE(daemon.start()) << daemon.log();
        const int port = daemon.port();
        const std::string guestHeader =
            "POST /WKServerInfoService HTTP/1.0\nContent-Length: " + std::to_string(64 * kMiB) +
            "\nQN-UserName: guest\n\n<WK_GetJID>";
        // The test's word to cut the silent connections, after the go.
        int cut[2] = {-1, -1};
        ASSERT_EQ(pipe2(cut, O_CLOEXEC), 0);
        AccountProcess nobody("nobody", [&](AccountProcess::Channel& channel) {
            std::vector<ClientConnection> silent;
            for (int i = 0; i < hogs; ++i) {
                silent.emplace_back(port);
                silent.back().send(guestHeader);
            }
            channel.report("open");
            channel.awaitGo();
            ClientConnection further(port);
            further.send(buildRequest("WKServerInfoService",
                                      "<WK_GetJID>" + std::string(20000 - 23, ' ') + "</WK_GetJID>",
                                      {}, "guest"));
            channel.report("sent");
            char word = 0;
            (void)read(cut[0], &word, 1);
            silent.clear();
            channel.report(std::to_string(further.answer(60).status));
        });
        ASSERT_TRUE(nobody.started());
        ASSERT_EQ(nobody.nextReport(), "open");
        ASSERT_TRUE(eventually([&] {
            return countOf(daemon.log(), "Authenticated user [guest]") >= hogs;
        })) << daemon.log();
        // Root's three, side by side.
        std::vector<RawResponse> answers(3);
        std::vector<long> ms(3);
        {
            std::vector<std::thread> clients;
            for (size_t i = 0; i < answers.size(); ++i) {
                clients.emplace_back([&, i] {
                    const auto start = std::chrono::steady_clock::now();
                    answers[i] = sendRaw(port, rootsJidRequest(20000), 60);
                    ms[i] = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - start)
                                                  .count());
                });
            }
            for (std::thread& t : clients) {
                t.join();
            }
        }
        for (size_t i = 0; i < answers.size(); ++i) {
            EXPECT_TRUE(servedWithReturn0(answers[i]));
            RecordProperty("root_answer_ms_" + std::to_string(hogs) + "_" + std::to_string(i),
                           static_cast<int>(ms[i]));
        }
        // The guest's further body finds its share owed to its earlier ones.
        nobody.go();
        EXPECT_EQ(nobody.nextReport(), "sent");
        EXPECT_TRUE(
            daemon.waitForLog("a request body of 20000 bytes holds 0 bytes and waits "
                              "for room"))
            << daemon.log();
        // Its earlier ones cut, it is served.
        EXPECT_EQ(write(cut[1], "c", 1), 1);
        EXPECT_EQ(nobody.nextReport(), "200") << daemon.log();
        EXPECT_TRUE(nobody.finish());
        close(cut[0]);
        close(cut[1]);
        EXPECT_TRUE(daemon.running());
    }
}

// A body announced beyond what the daemon takes is answered 413 at once,
// unread, with a refusal that names its size against what the daemon takes,
// and the request tool prints that answer though the daemon closed the
// connection while the tool was still sending the body. At the bound itself
// the body is served.
TEST_F(RequestBodyBudget, ABodyBeyondWhatTheDaemonTakesIsRefusedWith413) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> conf;
        size_t length;
        int status;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"64 MiB + 1",
         {},
         64 * kMiB + 1,
         413,
         "The request body of 67108865 bytes is larger than the daemon takes: at most 67108864 "
         "bytes (64 MiB) for any request."},
        {"beyond a budget of 1 MiB",
         {{"QN_REQUEST_BODY_MEMORY", "1"}},
         kMiB + 1,
         413,
         "The request body of 1048577 bytes is larger than the daemon takes: at most 1048576 "
         "bytes, QN_REQUEST_BODY_MEMORY (1 MiB), what all bodies being received may hold."},
        {"beyond a share of 1 MiB",
         {{"QN_REQUEST_BODY_MEMORY", "4"}, {"QN_REQUEST_BODY_SHARE", "1"}},
         kMiB + 1,
         413,
         "The request body of 1048577 bytes is larger than the daemon takes: at most 1048576 "
         "bytes, QN_REQUEST_BODY_SHARE (1 MiB), one caller's share of the bodies being "
         "received."},
        {"a budget of 1 MiB, 1 MiB (the control)",
         {{"QN_REQUEST_BODY_MEMORY", "1"}},
         kMiB,
         200,
         ""},
    };
    const std::string credential = files.write("root.credential", std::string(kRootSecret) + "\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DaemonRunner daemon(options(c.conf));
        ASSERT_TRUE(daemon.start()) << daemon.log();
        const std::string body = "<WK_GetJID>" + std::string(c.length - 23, ' ') + "</WK_GetJID>";
        // As it comes off the wire: the header alone is answered.
        ClientConnection raw(daemon.port());
        ASSERT_TRUE(raw.send(
            buildRequest("WKServerInfoService", body, {{"QN-Credentials", kRootSecret}}, "root")
                .substr(0, c.status == 413 ? 200 : std::string::npos)));
        const RawResponse answer = raw.answer(120);
        EXPECT_EQ(answer.status, c.status) << answer.raw;
        if (c.status == 413) {
            EXPECT_EQ(answer.statusLine, "HTTP/1.0 413 REQUEST TOO LARGE") << answer.raw;
            EXPECT_NE(answer.headers.find("QN-Refusal: " + c.refusal + "\n"), std::string::npos)
                << answer.raw;
        } else {
            EXPECT_TRUE(servedWithReturn0(answer));
        }
        // Through the tool, which sends the whole body.
        const std::string bodyFile = files.write("body.xml", body);
        const ToolRun r = runTool({WKREQUEST_BIN, "-p", std::to_string(daemon.port()), "-u", "root",
                                   "-c", credential, "-f", bodyFile, "WKServerInfoService"});
        if (c.status == 413) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_EQ(r.err, "wkrequest: the daemon refused the request (status 413): " +
                                 c.refusal + "\n");
            EXPECT_EQ(r.out, c.refusal + "\n");
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find("<WK_GetJIDResponse>"), std::string::npos) << r.out;
        }
        EXPECT_TRUE(daemon.running());
    }
}
