// The connection listener when the process runs out of descriptors. It runs here
// in a test process of its own rather than in the daemon: the sanitizing build
// checks an object's dynamic type the first time it meets it with a descriptor
// of its own, so a whole daemon cannot be watched while none are left, but this
// loop, once it has run through its paths, can.

#include "daemon/WKConnectionListener.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKLogger.h"
#include "common/WKSocket.h"
#include "common/logMessage.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const std::string kRequest =
    "POST /WKServerInfoService HTTP/1.0\nContent-Length: 12\nQN-UserName: root\n\n<WK_GetJID/>";

int portOf(const WKSocket& socket) {
    struct sockaddr_storage address {};
    socklen_t length = sizeof address;
    getsockname(socket.getSocket(), reinterpret_cast<struct sockaddr*>(&address), &length);
    return ntohs(reinterpret_cast<struct sockaddr_in*>(&address)->sin_port);
}

// The daemon's log goes to standard error (debug level 3); here into a file.
class StandardErrorToFile {
  public:
    explicit StandardErrorToFile(const std::string& path) : m_saved(dup(2)) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~StandardErrorToFile() {
        dup2(m_saved, 2);
        close(m_saved);
    }
    StandardErrorToFile(const StandardErrorToFile&) = delete;
    StandardErrorToFile& operator=(const StandardErrorToFile&) = delete;

  private:
    int m_saved;
};

size_t countLines(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(ConnectionListener, RunningOutOfDescriptorsIsLoggedAtMostOnceASecondAndServingGoesOn) {
    TempDir dir;
    StandardErrorToFile log(dir.file("stderr"));
    WKCfgMgr::getCfgMgr()->setParam("QN_DEBUG_LEVEL", "3");
    WKCfgMgr::getCfgMgr()->setParam("QN_LOG_MASK", "LOG_DEBUG");
    WKLogger::init();
    logMessage("WKGenericDaemon", 3, "%s", "the log is open");

    WKSocket socket(0);
    std::vector<Ref<WKRequestReader>> handedOn;
    WKConnectionListener listener(socket, 100, [&handedOn](const Ref<WKRequestReader>& reader) {
        handedOn.push_back(reader);
    });
    auto serveUntil = [&listener](const std::function<bool()>& condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            listener.serve(10);
        }
        return condition();
    };
    // A rehearsal of every path the shortage will take: a request in two parts.
    ClientConnection rehearsal(portOf(socket));
    rehearsal.send(kRequest.substr(0, 20));
    ASSERT_TRUE(serveUntil([&] { return listener.openConnections() == 1; }));
    rehearsal.send(kRequest.substr(20));
    ASSERT_TRUE(serveUntil([&] { return handedOn.size() == 1; }));
    // The first client of the shortage is held with half a request; a crowd
    // waits in the backlog behind it.
    ClientConnection held(portOf(socket));
    held.send(kRequest.substr(0, 20));
    ASSERT_TRUE(serveUntil([&] { return listener.openConnections() == 2; }));
    std::vector<ClientConnection> crowd;
    for (int i = 0; i < 20; ++i) {
        crowd.emplace_back(portOf(socket));
        crowd.back().send(kRequest);
    }

    // No descriptor is left below the limit: every accept fails with EMFILE.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    int lowestFree = dup(0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    struct rlimit limit = before;
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    // For three seconds the loop goes on; halfway the held client finishes its
    // request, which is handed on while accepting still fails.
    auto start = std::chrono::steady_clock::now();
    bool finished = false;
    size_t handedDuringShortage = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        listener.serve(10);
        if (!finished &&
            std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1500)) {
            held.send(kRequest.substr(20));
            finished = true;
        }
        handedDuringShortage = handedOn.size();
    }
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    int openDuringShortage = listener.openConnections();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);

    size_t lines = countLines(readFile(dir.file("stderr")), "Too many open files");
    EXPECT_GE(lines, 2u);
    EXPECT_LE(lines, static_cast<size_t>(seconds) + 1);
    EXPECT_EQ(handedDuringShortage, 2u);
    EXPECT_EQ(openDuringShortage, 2);
    // With descriptors back, the crowd is accepted and served.
    EXPECT_TRUE(serveUntil([&] { return handedOn.size() == 22; }));
    for (const Ref<WKRequestReader>& reader : handedOn) {
        EXPECT_TRUE(reader->isGathered());
        close(reader->getSocket());
        listener.connectionClosed(reader);
    }
    EXPECT_EQ(listener.openConnections(), 0);
}

namespace {

// A listener of its own socket with the bodies' settings given, handing on
// into a list; the settings are read at its construction and restored.
struct BudgetListener {
    explicit BudgetListener(const std::string& budgetMiB, const std::string& shareMiB = "")
        : socket(0) {
        WKCfgMgr::getCfgMgr()->setParam("QN_REQUEST_BODY_MEMORY", budgetMiB);
        WKCfgMgr::getCfgMgr()->setParam("QN_REQUEST_BODY_SHARE", shareMiB);
        listener = std::make_unique<WKConnectionListener>(
            socket, 100,
            [this](const Ref<WKRequestReader>& reader) { handedOn.push_back(reader); });
        WKCfgMgr::getCfgMgr()->setParam("QN_REQUEST_BODY_MEMORY", "");
        WKCfgMgr::getCfgMgr()->setParam("QN_REQUEST_BODY_SHARE", "");
    }
    // Serves until the condition holds; each turn the room held stays within
    // the budget, and within a share for each account named.
    bool serveUntil(const std::function<bool()>& condition,
                    const std::vector<std::string>& accounts = {}) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            listener->serve(10);
            EXPECT_LE(listener->roomHeld(), listener->budget());
            for (const std::string& account : accounts) {
                EXPECT_LE(listener->roomHeldBy(account), listener->share()) << account;
            }
        }
        return condition();
    }
    // The request of a reader handed on has been answered.
    void answered(const Ref<WKRequestReader>& reader) {
        close(reader->getSocket());
        listener->connectionClosed(reader);
    }
    int port() const { return portOf(socket); }

    WKSocket socket;
    std::vector<Ref<WKRequestReader>> handedOn;
    std::unique_ptr<WKConnectionListener> listener;
};

std::string headerOf(size_t length) {
    return "POST /WKServerInfoService HTTP/1.0\nContent-Length: " + std::to_string(length) +
           "\nQN-UserName: root\n\n";
}

// Sends the bodies on their connections meanwhile: they are more than the
// sockets' buffers hold. Joined (the connections shut down first) at the end.
class Senders {
  public:
    explicit Senders(std::vector<ClientConnection>& clients) : m_clients(clients) {}
    void send(size_t index, size_t bytes) {
        m_threads.emplace_back(
            [this, index, bytes] { m_clients[index].send(std::string(bytes, ' ')); });
    }
    ~Senders() {
        for (ClientConnection& c : m_clients) {
            shutdown(c.fd(), SHUT_RDWR);
        }
        for (std::thread& t : m_threads) {
            t.join();
        }
    }
    Senders(const Senders&) = delete;
    Senders& operator=(const Senders&) = delete;

  private:
    std::vector<ClientConnection>& m_clients;
    std::vector<std::thread> m_threads;
};

}  // namespace

// A body larger than a header's worth goes on unread for the check of its
// caller; readmitted, it holds room for what of it has come. Of one caller's
// bodies the first is owed the rest of its length, so the second reads only
// what that leaves and waits. One larger than the caller's share is refused
// from its header.
TEST(ConnectionListener, BodiesWaitForTheirCallerAndHoldRoomForWhatHasCome) {
    BudgetListener b("1");
    const size_t kib = 1024;
    std::vector<ClientConnection> clients;
    for (size_t length : {600 * kib, 600 * kib, 2048 * kib}) {
        clients.emplace_back(b.port());
        ASSERT_TRUE(clients.back().send(headerOf(length)));
        ASSERT_TRUE(b.serveUntil([&] { return b.handedOn.size() == clients.size(); }));
        const Ref<WKRequestReader> reader = b.handedOn.back();
        EXPECT_EQ(reader->bodyBytes(), 0u);
        EXPECT_FALSE(reader->isAdmitted());
    }
    EXPECT_TRUE(b.handedOn[0]->needsAdmission());
    EXPECT_TRUE(b.handedOn[1]->needsAdmission());
    EXPECT_FALSE(b.handedOn[2]->needsAdmission());
    EXPECT_EQ(b.handedOn[2]->bodyRefusal(), WKRequestReader::NoRoom::BeyondShare);
    b.answered(b.handedOn[2]);
    Senders senders(clients);
    senders.send(0, 600 * kib);
    senders.send(1, 600 * kib);
    // The caller of each is let in.
    const std::vector<Ref<WKRequestReader>> admitted(b.handedOn.begin(), b.handedOn.begin() + 2);
    b.handedOn.clear();
    for (const Ref<WKRequestReader>& reader : admitted) {
        reader->admit("user root");
        b.listener->readmit(reader);
    }
    // The first is read whole; the second takes what the first leaves of the
    // share and waits.
    ASSERT_TRUE(b.serveUntil(
        [&] {
            return b.handedOn.size() == 1 && admitted[1]->bodyBytes() >= 1024 * kib - 600 * kib;
        },
        {"user root"}));
    EXPECT_EQ(b.handedOn[0].get(), admitted[0].get());
    EXPECT_TRUE(b.handedOn[0]->isGathered());
    EXPECT_EQ(b.handedOn[0]->bodyBytes(), 600 * kib);
    for (int i = 0; i < 20; ++i) {
        b.listener->serve(10);
    }
    EXPECT_EQ(b.handedOn.size(), 1u);
    EXPECT_EQ(admitted[1]->bodyBytes(), 1024 * kib - 600 * kib);
    EXPECT_EQ(b.listener->roomHeld(), 1024 * kib);
    EXPECT_EQ(b.listener->roomHeldBy("user root"), 1024 * kib);

    // The first answered, its room goes to the second.
    b.answered(b.handedOn[0]);
    ASSERT_TRUE(b.serveUntil([&] { return b.handedOn.size() == 2; }, {"user root"}));
    EXPECT_EQ(b.handedOn[1].get(), admitted[1].get());
    EXPECT_TRUE(b.handedOn[1]->isGathered());
    EXPECT_EQ(b.handedOn[1]->bodyBytes(), 600 * kib);
    b.answered(b.handedOn[1]);
    ASSERT_TRUE(b.serveUntil([&] { return b.listener->roomHeld() == 0; }));
    EXPECT_EQ(b.listener->openConnections(), 0);
}

// Twelve bodies of four callers, all on the wire at once, more than the
// budget and each caller's share hold: at no turn does the room held exceed
// either, and each body is gathered whole in the end (or, when the bodies
// waiting for room held all of it, refused to let the others end), every room
// given back.
TEST(ConnectionListener, RoomHeldStaysWithinTheBudgetAndEachShare) {
    BudgetListener b("3", "1");
    const size_t kib = 1024;
    const size_t length = 700 * kib;
    const std::vector<std::string> accounts = {"user a", "user b", "user c", "user d"};
    std::vector<ClientConnection> clients;
    for (size_t i = 0; i < 12; ++i) {
        clients.emplace_back(b.port());
        ASSERT_TRUE(clients.back().send(headerOf(length)));
    }
    ASSERT_TRUE(b.serveUntil([&] { return b.handedOn.size() == clients.size(); }));
    Senders senders(clients);
    std::vector<Ref<WKRequestReader>> admitted = b.handedOn;
    b.handedOn.clear();
    for (size_t i = 0; i < admitted.size(); ++i) {
        senders.send(i, length);
        admitted[i]->admit(accounts[i % accounts.size()]);
        b.listener->readmit(admitted[i]);
    }
    // Each gathered body is answered some turns later: its room is held
    // meanwhile, as while a request is served.
    size_t answered = 0;
    size_t crowded = 0;
    int turns = 0;
    ASSERT_TRUE(b.serveUntil(
        [&] {
            if (answered < b.handedOn.size() && ++turns % 5 == 0) {
                const Ref<WKRequestReader>& reader = b.handedOn[answered];
                if (reader->bodyRefusal() == WKRequestReader::NoRoom::Crowded) {
                    ++crowded;
                } else {
                    EXPECT_TRUE(reader->isGathered());
                    EXPECT_EQ(reader->bodyRefusal(), WKRequestReader::NoRoom::None);
                    EXPECT_EQ(reader->bodyBytes(), length);
                }
                b.answered(b.handedOn[answered++]);
            }
            return answered == admitted.size();
        },
        accounts));
    EXPECT_LT(crowded, admitted.size());
    ASSERT_TRUE(b.serveUntil([&] { return b.listener->roomHeld() == 0; }));
    for (const std::string& account : accounts) {
        EXPECT_EQ(b.listener->roomHeldBy(account), 0u);
    }
    EXPECT_EQ(b.listener->openConnections(), 0);
}
