/*
 * Listens on a loopback port for the execution monitors and hands their reports on. start() opens
 * the socket and a wake pipe, then runs listen() on one thread, which polls the pipe, the
 * listening socket and the accepted connections. For a ready connection readStatusMsg() takes one
 * packet and passes a status update to the event generator of its protocol, or writes a history
 * record. Handling runs on that same thread, so a slow generator delays the other monitors. stop()
 * wakes and joins the thread before it closes the descriptors they share.
 */
#include "execution/WKEemSensingAgent.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKSettings.h"
#include "common/WKSocketPeer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "execution/WKEemJobEventGenerator.h"
#include "execution/WKEemMessage.h"
#include "execution/WKEemPacketBase.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKInstanceDirectory.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"

namespace {

const char* const kSource = "WKEemSensingAgent";
const char* const kListen = "WKEemSensingAgent::startup";
const char* const kRead = "WKEemSensingAgent::readStatusMsg";

// The protocol words of the two kinds of monitor programs.
constexpr int32_t kLocalProtocol = 0;
constexpr int32_t kOtherBatchProtocol = 2;
// A monitor that stops half-way through a message holds the listener no
// longer than this.
constexpr int kReadTimeoutSeconds = 10;

// Setting the descriptor to -1 makes a second call do nothing, which lets stop() run again from
// the destructor and open() tell that no socket is held.
void closeFd(int& fd) {
    if (fd >= 0) {
        (void)close(fd);
        fd = -1;
    }
}

void logHistoryRequest(const WKEemMessage& message) {
    const std::string& name = message.jobInfo.jobName;
    const std::string action = message.jobInfo.getProperty("HISTORY_ACTION");
    const std::string data = message.jobInfo.getProperty("HISTORY_ACTION_DATA");
    // The instance id is the part of the job name before the first colon: "123:flow:job" gives
    // 123. Without a colon the whole name is converted, and atol gives 0 for text that does not
    // start with a number.
    const long id = atol(name.substr(0, name.find(':')).c_str());
    Ref<WKFlowInstance> instance = WKInstanceDirectory::get().getInstance(id);
    // An unknown instance or job is only logged. The function returns normally, so the monitor's
    // connection stays open.
    if (instance == nullptr) {
        WKI18NMsg msg(26188, 3);
        msg << id << kRead;
        logMessage(kSource, 3, "%s: %s", kRead, msg.getText().c_str());
        return;
    }
    WKJobInstanceInfo* info = instance->findJobInfoByNameRecursive(name);
    if (info == nullptr || info->m_jobInstance == nullptr) {
        WKI18NMsg msg(2025, 3);
        msg << name << id << kRead;
        logMessage(kSource, 3, "%s: %s", kRead, msg.getText().c_str());
        return;
    }
    logMessage(kSource, 7, "%s: log history for job %s: %s :%s", kRead, name.c_str(),
               action.c_str(), data.c_str());
    const std::string user = WKFlowUtils::getJobUserName(name, info->m_jobInstance->getOwner());
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(WKHistoryRecord::JOB, user, name, action, data));
}

}  // namespace

WKEemSensingAgent* WKEemSensingAgent::getInstance() {
    static WKEemSensingAgent agent;
    return &agent;
}

// This plain codec is used for bodies alone. Its own protocol is 3, so its header checks would
// refuse the monitors' 0 and 2; readStatusMsg() therefore reads the header words itself.
WKEemSensingAgent::WKEemSensingAgent() : m_codec(new WKEemPacketBase()) {}

WKEemSensingAgent::~WKEemSensingAgent() {
    stop();
}

bool WKEemSensingAgent::open() {
    // An open socket is kept, so open() may be called ahead of start(), which then goes straight
    // on to the thread.
    if (m_listenFd >= 0) {
        return true;
    }
    int port = 0;
    if (!WKSettings::QN_PORT.read(port)) {
        WKI18NMsg msg(26206, 3);
        msg << "QN_PORT";
        logMessage(kSource, 3, "%s: %s", kListen, msg.getText().c_str());
        return false;
    }
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        logMessage(kSource, 3, "%s: socket(): %m", kListen);
        return false;
    }
    int on = 1;
    (void)setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    // Binding to loopback keeps the port out of reach of other hosts; local senders are checked by
    // user id on accept.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is one above the configured one: a QN_PORT of 6000 gives 6001.
    address.sin_port = htons(static_cast<uint16_t>(port + 1));
    if (bind(m_listenFd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 64) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        // Whoever holds the port would hear the monitors' reports of every
        // job in their place, and the jobs' ends would be lost.
        WKI18NMsg msg(26015, 3);
        msg << __LINE__ << "bind()";
        logMessage(kSource, 3,
                   "%s: %s: %m. The execution monitors' port 127.0.0.1:%d (QN_PORT + 1) cannot "
                   "be had: the daemon does not start without it.",
                   kListen, msg.getText().c_str(), port + 1);
        closeFd(m_listenFd);
        closeFd(m_wake[0]);
        closeFd(m_wake[1]);
        return false;
    }
    // Set only once socket and pipe are both ready.
    m_port = port + 1;
    return true;
}

bool WKEemSensingAgent::start() {
    if (m_thread.joinable()) {
        return true;
    }
    if (!open()) {
        return false;
    }
    // An earlier stop() leaves the flag true, and a new thread would end at once without this
    // reset.
    m_stop = false;
    m_thread = std::thread([this] { listen(); });
    return true;
}

void WKEemSensingAgent::stop() {
    // The flag is set before the byte is written, so the thread woken by the pipe finds it true.
    // Without the byte, poll() could sleep on for up to a minute.
    m_stop = true;
    if (m_wake[1] >= 0) {
        const char byte = 's';
        (void)write(m_wake[1], &byte, 1);
    }
    if (m_thread.joinable()) {
        // The descriptors may be closed only after the join, since the listener could still be
        // polling or reading them. For the same reason this must not be called from the listener
        // thread, which cannot join itself.
        m_thread.join();
    }
    for (int fd : m_connections) {
        (void)close(fd);
    }
    m_connections.clear();
    closeFd(m_listenFd);
    closeFd(m_wake[0]);
    closeFd(m_wake[1]);
    m_port = 0;
}

void WKEemSensingAgent::listen() {
    while (!m_stop) {
        std::vector<struct pollfd> fds;
        // The order is fixed: index 0 is the wake pipe, 1 the listening socket, and from 2 on the
        // connections in the order of m_connections.
        fds.push_back({m_wake[0], POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        for (int fd : m_connections) {
            fds.push_back({fd, POLLIN, 0});
        }
        logMessage(kSource, 7, "%s: Selecting listenSock and all connfd...", kListen);
        const int ready = poll(fds.data(), fds.size(), 60 * 1000);
        if (ready == 0) {
            logMessage(kSource, 7, "%s: Select socket timeout, no data arrived", kListen);
            continue;
        }
        if (ready < 0) {
            // A signal that interrupts poll() is no error, and the loop just polls again.
            if (errno != EINTR) {
                WKI18NMsg msg(26015, 3);
                msg << 145 << "poll()";
                logMessage(kSource, 3, "%s: %s: %m", kListen, msg.getText().c_str());
            }
            continue;
        }
        if (m_stop) {
            break;
        }
        logMessage(kSource, 7, "%s: %d sockets ready to read", kListen, ready);
        // The iterator moves in step with i, so that it names the connection whose result fds[i]
        // holds. Each branch must advance it exactly once, by ++ or through erase().
        auto it = m_connections.begin();
        for (size_t i = 2; i < fds.size(); ++i) {
            // Hang-ups and errors count as ready too: the read then fails and drops the
            // connection. If skipped, they would make every later poll() return at once.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) {
                ++it;
                continue;
            }
            bool closed = false;
            // One packet is read per round. If more is waiting, the next poll() reports the
            // connection again, so one busy monitor does not shut out the others.
            readStatusMsg(fds[i].fd, closed);
            if (closed) {
                logMessage(kSource, 6, "%s: Socket %d connection closed", kListen, fds[i].fd);
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
        // New connections are taken after the loop above, because adding to m_connections earlier
        // would break its match with fds.
        if ((fds[1].revents & POLLIN) != 0) {
            logMessage(kSource, 7, "%s: New connect arrived", kListen);
            const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                logMessage(kSource, 6, "%s: Accept a new connect error", kListen);
                continue;
            }
            // Only the monitors speak here, and they run as root or as the
            // daemon's own account: what any other account sends would end
            // or rewrite another user's job. A connection whose sender closed
            // it before it was taken is no one's: the monitors end theirs
            // only once the daemon has read them.
            const long peer = WKSocketPeer::uidOf(fd);
            if (peer < 0) {
                logMessage(kSource, 4,
                           "%s: A connection whose owner cannot be told (closed by its sender "
                           "before it was taken) refused: only the execution monitors may "
                           "report here",
                           kListen);
                (void)close(fd);
                continue;
            }
            if (peer != 0 && peer != static_cast<long>(geteuid())) {
                logMessage(kSource, 4,
                           "%s: A connection of user id %ld refused: only the execution monitors "
                           "may report here",
                           kListen, peer);
                (void)close(fd);
                continue;
            }
            struct timeval limit = {kReadTimeoutSeconds, 0};
            (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            logMessage(kSource, 7, "%s: Accept a new connect %d", kListen, fd);
            m_connections.push_back(fd);
        }
    }
}

void WKEemSensingAgent::readStatusMsg(int fd, bool& closed) {
    logMessage(kSource, 8, "%s: Entered...", kRead);
    closed = false;
    // Closes the descriptor and sets closed, upon which listen() only removes the entry and does
    // not close it again. The text must hold exactly one %s, for the function's name.
    auto drop = [&](int level, const char* text) {
        logMessage(kSource, level, text, kRead);
        (void)close(fd);
        closed = true;
    };
    char header[WKEemPacketBase::kHeaderLength];
    if (WKUtils::b_read_fix(fd, header, sizeof header) != static_cast<int>(sizeof header)) {
        drop(7, "%s: Did NOT read");
        return;
    }
    int32_t words[4];
    std::memcpy(words, header, sizeof words);
    // The words follow the packet header's layout: protocol, version, reserved, total length.
    const int32_t protocol = words[0];
    const int32_t total = words[3];
    if (total > WKEemPacketBase::kMaxPacketLength) {
        drop(6, "%s: Eem message is too big");
        return;
    }
    std::vector<char> body(WKEemPacketBase::kMaxPacketLength, 0);
    const int bodyLength = total - WKEemPacketBase::kHeaderLength;
    // The total includes the header, so 16 announces an empty body and anything less a negative
    // one; both are refused. The largest total, 4096, leaves 4080 bytes, which fit the buffer.
    if (bodyLength <= 0 || WKUtils::b_read_fix(fd, body.data(), bodyLength) != bodyLength) {
        drop(7, "%s: Read error");
        return;
    }
    // One bad message or one failing generator closes its own connection;
    // the listener and the other monitors go on.
    try {
        WKEemMessage message;
        m_codec->decodeEemJobInfo(body.data(), bodyLength, message);
        if (message.type == WKEemMessage::MESSAGE_STATUS_UPDATE) {
            const char* kind = protocol == kLocalProtocol        ? "local"
                               : protocol == kOtherBatchProtocol ? "otherbatch"
                                                                 : nullptr;
            if (kind == nullptr) {
                // The packet has been read to its end, so the connection can stay open and the
                // next read starts at a new header.
                logMessage(kSource, 7, "%s: Protocol error", kRead);
            } else {
                Ref<WKEventGeneratorBase> generator = WKEventGeneratorBase::getEventGenerator(kind);
                // The cast gives null when there is no generator of this kind or it is of another
                // class, and the update is then passed over.
                if (auto* eem = dynamic_cast<WKEemJobEventGenerator*>(generator.get())) {
                    eem->processEemStatusMsg(message);
                }
            }
        } else if (message.type == WKEemMessage::MESSAGE_LOG_HISTORY) {
            logHistoryRequest(message);
        }
    } catch (const WKException& e) {
        e.log();
        drop(6, "%s: The message could not be handled; connection closed");
        return;
    } catch (const std::exception& e) {
        logMessage(kSource, 6, "%s: %s", kRead, e.what());
        drop(6, "%s: The message could not be handled; connection closed");
        return;
    }
    logMessage(kSource, 8, "%s: Finished...", kRead);
}
