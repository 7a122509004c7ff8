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

// A body larger than a header's worth goes on unread for the check of its
// caller; readmitted, it is read only once the budget has room for all of
// it, first come first, and one larger than the whole budget never is.
TEST(ConnectionListener, BodiesWaitForTheirCallerAndThenForRoom) {
    WKCfgMgr::getCfgMgr()->setParam("QN_REQUEST_BODY_MEMORY", "1");
    WKSocket socket(0);
    std::vector<Ref<WKRequestReader>> handedOn;
    WKConnectionListener listener(socket, 100, [&handedOn](const Ref<WKRequestReader>& reader) {
        handedOn.push_back(reader);
    });
    WKCfgMgr::getCfgMgr()->setParam("QN_REQUEST_BODY_MEMORY", "");
    auto serveUntil = [&listener](const std::function<bool()>& condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            listener.serve(10);
        }
        return condition();
    };
    const size_t kib = 1024;
    auto header = [](size_t length) {
        return "POST /WKServerInfoService HTTP/1.0\nContent-Length: " + std::to_string(length) +
               "\nQN-UserName: root\n\n";
    };
    // Two bodies of 600 KiB, whole on the wire, and one of 2 MiB.
    std::vector<ClientConnection> clients;
    for (size_t length : {600 * kib, 600 * kib, 2048 * kib}) {
        clients.emplace_back(portOf(socket));
        ASSERT_TRUE(clients.back().send(header(length)));
        ASSERT_TRUE(serveUntil([&] { return handedOn.size() == clients.size(); }));
        const Ref<WKRequestReader> reader = handedOn.back();
        EXPECT_TRUE(reader->needsAdmission());
        EXPECT_FALSE(reader->isGathered());
        EXPECT_EQ(reader->bodyBytes(), 0u);
    }
    // The bodies come while the listener runs: they are more than the
    // sockets' buffers hold.
    std::thread bodies([&clients, kib] {
        for (size_t i = 0; i < 2; ++i) {
            clients[i].send(std::string(600 * kib, ' '));
        }
    });
    struct Joined {
        std::thread& thread;
        ~Joined() {
            for (ClientConnection& c : *clients) {
                shutdown(c.fd(), SHUT_RDWR);
            }
            thread.join();
        }
        std::vector<ClientConnection>* clients;
    } joined{bodies, &clients};
    // The caller of each is let in.
    const std::vector<Ref<WKRequestReader>> admitted = handedOn;
    handedOn.clear();
    for (const Ref<WKRequestReader>& reader : admitted) {
        reader->admit();
        listener.readmit(reader);
    }
    // The first is read whole; the second waits, unread; the third is refused
    // at once.
    ASSERT_TRUE(serveUntil([&] { return handedOn.size() == 2; }));
    EXPECT_EQ(handedOn[0].get(), admitted[2].get());
    EXPECT_EQ(handedOn[0]->bodyRefusal(), WKRequestReader::NoRoom::Never);
    EXPECT_EQ(handedOn[1].get(), admitted[0].get());
    EXPECT_TRUE(handedOn[1]->isGathered());
    EXPECT_EQ(handedOn[1]->bodyBytes(), 600 * kib);
    for (int i = 0; i < 20; ++i) {
        listener.serve(10);
    }
    EXPECT_EQ(handedOn.size(), 2u);
    EXPECT_EQ(admitted[1]->bodyBytes(), 0u);

    // The first answered, its room goes to the second.
    close(handedOn[0]->getSocket());
    listener.connectionClosed(handedOn[0]);
    close(handedOn[1]->getSocket());
    listener.connectionClosed(handedOn[1]);
    ASSERT_TRUE(serveUntil([&] { return handedOn.size() == 3; }));
    EXPECT_EQ(handedOn[2].get(), admitted[1].get());
    EXPECT_TRUE(handedOn[2]->isGathered());
    EXPECT_EQ(handedOn[2]->bodyBytes(), 600 * kib);
    close(handedOn[2]->getSocket());
    listener.connectionClosed(handedOn[2]);
    EXPECT_EQ(listener.openConnections(), 0);
}
