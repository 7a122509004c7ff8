/*
 * Runs a service daemon: prepares the process, takes connections with a pool of threads and
 * answers their requests. initApp has to come before the listening socket is opened and before
 * startup creates threads, since it closes descriptors and may fork. In startup the threads take
 * turns at one listener and pass each reader they take to serveConnection. There a connection is
 * refused, let in and sent back for its body, or answered, and the boolean result tells startup
 * whether the listener gets it back or is told that it is closed.
 */
#include "daemon/WKGenericDaemon.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "common/Mutex.h"
#include "common/WKException.h"
#include "common/WKLogger.h"
#include "common/WKSettings.h"
#include "common/WKSocket.h"
#include "common/WKSocketPeer.h"
#include "common/logMessage.h"
#include "daemon/WKConnectionListener.h"
#include "daemon/WKLoginChecks.h"
#include "daemon/WKRequestImpl.h"
#include "daemon/WKRequestReader.h"
#include "daemon/WKResponseImpl.h"
#include "daemon/WKServiceBase.h"

namespace {
const char* const kSource = "WKGenericDaemon";

void logCatalogue(int number) {
    WKI18NMsg msg(number, 5);
    // A catalogue text is data, never a format.
    logMessage(kSource, 5, "%s", msg.getText().c_str());
}

// Whose share of the bodies' budget a caller's body takes. A caller whom a
// secret proved is the user it was let in as. The guest needs no secret (nor
// does anyone under QN_DEMO), so the name it gives says nothing: it is told
// by where it connects from, the account the kernel names as its socket's
// owner on this host, else its address. Every local peer the kernel cannot
// name shares one share.
std::string bodyAccount(const WKRequestImpl& request, int socket) {
    bool demo = false;
    WKSettings::QN_DEMO.read(demo);
    if (!demo && !request.getUser().isGuest()) {
        // The leading word keeps the kinds of account apart, so a user whose name is a number does
        // not share with the local uid of that number.
        return "user " + request.getUser().getName();
    }
    const struct sockaddr_storage& peer = request.getPeerAddress();
    const long uid = WKSocketPeer::uidOf(socket);
    if (uid >= 0) {
        return "local uid " + std::to_string(uid);
    }
    if (WKIsLoopbackPeer(peer)) {
        return "local peer not told";
    }
    return "address " + WKPeerAddressText(peer);
}

std::string mib(size_t bytes) {
    // Whole MiB, rounded down: 1572864 bytes read as 1 MiB.
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

}  // namespace

WKGenericDaemon::WKGenericDaemon(const std::string& name) : m_name(name) {}

void WKGenericDaemon::init(int, char**) {}

// As defined here, every caller is let in.
bool WKGenericDaemon::authenticate(const Ref<WKRequestImpl>&) {
    return true;
}

void WKGenericDaemon::cleanup() {}

bool WKGenericDaemon::hasOption(int argc, char** argv, char letter) {
    for (int i = 1; i < argc; ++i) {
        // Only the letter right after the dash counts, so "-debug" also answers to d. An empty
        // argument fails on its first character, before the second is read.
        if (argv[i] != nullptr && argv[i][0] == '-' && argv[i][1] == letter) {
            return true;
        }
    }
    return false;
}

// The first argument with the letter decides, and what follows it is the value even if it looks
// like an option: "-p -x" gives "-x". With nothing after it the result is false and value is left
// alone.
bool WKGenericDaemon::getOption(int argc, char** argv, char letter, std::string& value) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && argv[i][0] == '-' && argv[i][1] == letter) {
            if (i + 1 >= argc) {
                return false;
            }
            value = argv[i + 1];
            return true;
        }
    }
    return false;
}

bool WKGenericDaemon::getIntOption(int argc, char** argv, char letter, int& value) {
    std::string text;
    if (!getOption(argc, argv, letter, text)) {
        return false;
    }
    // atoi takes the leading number and gives 0 when there is none: "12x" becomes 12 and "x"
    // becomes 0, both with a true result.
    value = atoi(text.c_str());
    return true;
}

// QN_DEBUG_LEVEL decides how far the process is detached. Level 3 leaves it as it is. Level 4
// skips the root checks but still daemonises. Level 2 needs root and stays in the foreground with
// its standard streams redirected. Below 2 it needs root and daemonises.
WKSocket* WKGenericDaemon::initApp() {
    int level = 0;
    if (!WKSettings::QN_DEBUG_LEVEL.read(level)) {
        level = 0;
    }
    logMessage(kSource, 5, "DEBUG LEVEL = <%d>", level);
    if (level == 3) {
        return nullptr;
    }
    if (level != 4) {
        // The root checks come before the descriptors are closed, while stderr can still show the
        // message.
        if (getuid() != 0) {
            fprintf(stderr, "%s: Real uid is %d, not root\n", m_name.c_str(),
                    static_cast<int>(getuid()));
            throw WKCommonException(3, 3);
        }
        if (geteuid() != 0) {
            fprintf(stderr, "%s: Effective uid is %d, not root\n", m_name.c_str(),
                    static_cast<int>(geteuid()));
            throw WKCommonException(3, 3);
        }
    }
    // Drops the inherited descriptors, 0 to 2 included, counting down from the limit sysconf
    // gives; a result of -1 skips the loop. What was opened before this point cannot be used after
    // it.
    for (long fd = sysconf(_SC_OPEN_MAX); fd >= 0; --fd) {
        close(static_cast<int>(fd));
    }
    if (level < 2 || level == 4) {
        daemonise();
        if (nice(-40) == -1) {
            // The system clamps the priority; a refusal leaves it as it was.
        }
    } else if (level == 2) {
        redirectStdio();
    }
    // From here on relative paths resolve against /tmp, and the starting directory is no longer
    // held in use.
    if (chdir("/tmp") != 0) {
        throw WKCommonException(3, 3);
    }
    return nullptr;
}

// The parent ends in here and the child carries on as the daemon. Only the calling thread survives
// in the child, so no other thread may be running yet.
void WKGenericDaemon::daemonise() {
    pid_t pid = fork();
    if (pid < 0) {
        perror("daemonise: failed to fork()");
        _exit(2);
    }
    if (pid > 0) {
        // _exit keeps the parent from running exit handlers and from flushing stdio buffers that
        // the child holds copies of.
        _exit(0);
    }
    // A freshly forked child does not lead a process group, which setsid requires. The new session
    // has no controlling terminal.
    setsid();
    raiseLimits();
    redirectStdio();
}

void WKGenericDaemon::raiseLimits() {
    const int resources[] = {RLIMIT_CPU, RLIMIT_FSIZE, RLIMIT_DATA,   RLIMIT_STACK, RLIMIT_CORE,
                             RLIMIT_RSS, RLIMIT_NPROC, RLIMIT_NOFILE, RLIMIT_AS};
    for (int resource : resources) {
        struct rlimit limit {};
        if (getrlimit(resource, &limit) == 0) {
            // Lifts the soft limit to the hard one, which takes no privilege. A limit that cannot
            // be read or set stays as it was.
            limit.rlim_cur = limit.rlim_max;
            setrlimit(resource, &limit);
        }
    }
}

void WKGenericDaemon::redirectStdio() {
    close(0);
    close(1);
    close(2);
    // open gives the lowest free descriptor, normally 0 after the closes above; a higher one is
    // moved to 0 below.
    int fd = open("/dev/null", O_RDWR);
    if (fd > 0) {
        dup2(fd, 0);
        close(fd);
    }
    dup2(0, 1);
    dup2(0, 2);
}

void WKGenericDaemon::startup(WKSocket* socket) {
    logCatalogue(26062);
    int threads = 0;
    // An unset, unusable or zero count gives 10 threads.
    if (!WKSettings::QN_SERVICE_THREADS.readNonNegative(threads) || threads == 0) {
        threads = 10;
    }
    // The service threads take turns at the listener: one waits in it while
    // the others serve, and a request it gathered is served by that same
    // thread once it has passed its turn on, so no request waits for a thread
    // to be woken. Requests gathered together wait in the queue for the next
    // threads to take their turn.
    Mutex turn;
    // Readers are served oldest first: pushed at the back, taken from the front. The listener's
    // callback refers to the queue, so it is declared before the listener and outlives it.
    std::deque<Ref<WKRequestReader>> gathered;
    WKConnectionListener listener(
        *socket, WKConnectionListener::maxConnectionsSetting(),
        [&gathered](const Ref<WKRequestReader>& reader) { gathered.push_back(reader); });
    std::exception_ptr failure;
    auto serveTurns = [&] {
        for (;;) {
            Ref<WKRequestReader> reader;
            {
                MutexGuard guard(turn);
                try {
                    // The queue is looked at first, so a thread whose turn comes while readers are
                    // left takes one without entering the listener. isStopped is asked again after
                    // each serve.
                    while (gathered.empty() && !isStopped()) {
                        listener.serve(kStopCheckMs);
                    }
                } catch (...) {
                    // An exception that left the thread would end the process. The first one is
                    // kept for startup to rethrow, later ones are dropped, and stop() lets the
                    // other threads finish.
                    if (failure == nullptr) {
                        failure = std::current_exception();
                    }
                    stop();
                }
                // Once stopped, what was gathered is still answered.
                if (gathered.empty()) {
                    return;
                }
                // Taken out while the turn is still held. The lock ends with this scope, so the
                // serving below runs beside the other threads.
                reader = gathered.front();
                gathered.pop_front();
            }
            // A connection whose caller has been let in goes back for its
            // body; any other has been answered and closed.
            struct Closed {
                WKConnectionListener& listener;
                const Ref<WKRequestReader>& reader;
                // Stays false if handleRequest throws, so the destructor then reports the
                // connection as closed.
                bool readmitted = false;
                ~Closed() {
                    if (readmitted) {
                        listener.readmit(reader);
                    } else {
                        listener.connectionClosed(reader);
                    }
                }
            } closed{listener, reader};
            closed.readmitted = handleRequest(reader);
        }
    };
    std::vector<std::thread> servers;
    for (int i = 0; i < threads; ++i) {
        servers.emplace_back(serveTurns);
    }
    // The threads use this function's locals by reference, so it must not return before they have
    // ended. After the joins failure can be read without the lock.
    for (std::thread& server : servers) {
        server.join();
    }
    if (failure != nullptr) {
        std::rethrow_exception(failure);
    }
    logCatalogue(26063);
}

void WKGenericDaemon::daemon_exit(int status) {
    // With no daemon, or one already stopped, this is not a failed start: the process ends with 5
    // and the given status is not used. The log is flushed by hand because _exit runs no exit
    // handlers.
    if (mydaemon == nullptr || mydaemon->isStopped()) {
        WKLogger::flushAll();
        _exit(5);
    }
    fputs("wksrv failed to start.\n", stderr);
    fflush(stderr);
    logMessage("WKService", 7, "WKGenericDaemon::daemon_exit: %d", status);
    // An exception from cleanup or the destructor still ends the process, with 5 in place of the
    // given status.
    try {
        mydaemon->cleanup();
        delete mydaemon;
        mydaemon = nullptr;
    } catch (...) {
        WKLogger::flushAll();
        _exit(5);
    }
    _exit(status);
}

// Without a reader nobody is let in ahead of a body, so the result is false and can be dropped.
void WKGenericDaemon::handleRequest(int socket) {
    serveConnection(socket, nullptr);
}

bool WKGenericDaemon::handleRequest(const Ref<WKRequestReader>& reader) {
    return serveConnection(reader->getSocket(), &reader);
}

bool WKGenericDaemon::callerLetIn(const Ref<WKRequestImpl>& request) {
    if (!authenticate(request)) {
        return false;
    }
    logMessage(kSource, 7, "Authenticated user [%s]", request->getUser().getName().c_str());
    return true;
}

void WKGenericDaemon::refuseBody(WKResponseImpl& response, WKRequestReader& reader) {
    // The settings count MiB; the shift by 20 turns 64 into 67108864 bytes.
    const size_t budget = static_cast<size_t>(WKSettings::QN_REQUEST_BODY_MEMORY.value()) << 20;
    const size_t setShare = static_cast<size_t>(WKSettings::QN_REQUEST_BODY_SHARE.value()) << 20;
    // The lesser of the two binds a caller. With a share of 16 and a budget of 64 the texts name
    // the share, with 100 and 64 the budget.
    const size_t share = setShare < budget ? setShare : budget;
    // What bounds one caller: its share, or the whole budget when that is less.
    const std::string shareSetting = setShare < budget
                                         ? "QN_REQUEST_BODY_SHARE (" + mib(share) + ")"
                                         : "QN_REQUEST_BODY_MEMORY (" + mib(budget) + ")";
    const std::string shareWhat = setShare < budget
                                      ? "one caller's share of the bodies being received"
                                      : "what all bodies being received may hold";
    const std::string later = " seconds: send the request again later.";
    std::string text;
    // 503 tells the client that a later try may work. The cases that set 413 are bodies over a
    // fixed bound, where sending the same again does not help.
    int status = 503;
    switch (reader.bodyRefusal()) {
        case WKRequestReader::NoRoom::TooLarge: {
            status = 413;
            // A header line may hold thousands of digits; the refusal, one line
            // of the answer's header, names the first of them.
            std::string size = reader.announcedText();
            // A size of 25 digits is shown as its first 20 followed by "... (25 digits)".
            if (size.size() > 20) {
                size = size.substr(0, 20) + "... (" + std::to_string(size.size()) + " digits)";
            }
            text = "The request body of " + size +
                   " bytes is larger than the daemon takes: at most " +
                   std::to_string(WKRequestImpl::kMaxContentLength) + " bytes (" +
                   mib(WKRequestImpl::kMaxContentLength) + ") for any request.";
            break;
        }
        case WKRequestReader::NoRoom::BeyondShare:
            status = 413;
            text = "The request body of " + std::to_string(reader.announcedLength()) +
                   " bytes is larger than the daemon takes: at most " + std::to_string(share) +
                   " bytes, " + shareSetting + ", " + shareWhat + ".";
            break;
        case WKRequestReader::NoRoom::WaitedForShare:
            text = "The daemon is receiving as many request bodies of this caller as " +
                   shareSetting + " allows, and this one found no room within " +
                   std::to_string(WKRequestImpl::bodySeconds()) + later;
            break;
        case WKRequestReader::NoRoom::Crowded:
            text = "The daemon is receiving as many request bodies as QN_REQUEST_BODY_MEMORY (" +
                   mib(budget) +
                   ") allows, and those that came before this one need the room it had: send "
                   "the request again later.";
            break;
        case WKRequestReader::NoRoom::Waited:
        // serveConnection tests for None before it calls refuseBody, so it does not arrive here
        // with it.
        case WKRequestReader::NoRoom::None:
            text = "The daemon is receiving as many request bodies as QN_REQUEST_BODY_MEMORY (" +
                   mib(budget) + ") allows, and this one found no room within " +
                   std::to_string(WKRequestImpl::bodySeconds()) + later;
            break;
    }
    response.setStatus(status);
    // The same sentence goes into the header and the body, so a client that shows only one of them
    // still gives the reason.
    response.setReason(text);
    response.getOutputStream()->write(text);
}

// reader is null for a bare socket. Otherwise it tells where the connection stands: body refused,
// caller already let in, or caller still to be asked. True means the connection goes back for its
// body, false that it is finished.
bool WKGenericDaemon::serveConnection(int socket, const Ref<WKRequestReader>* reader) {
    Ref<WKRequestImpl> request;
    Ref<WKResponseImpl> response;
    bool readmit = false;
    try {
        try {
            if (reader != nullptr && (*reader)->bodyRefusal() != WKRequestReader::NoRoom::None) {
                response = new WKResponseImpl(socket);
                refuseBody(*response, **reader);
                return false;
            }
            // A caller let in before its body was read is not asked again.
            const bool known = reader != nullptr && (*reader)->isAdmitted();
            const bool admitting = reader != nullptr && (*reader)->needsAdmission();
            request = reader != nullptr ? new WKRequestImpl(*reader) : new WKRequestImpl(socket);
            if (admitting) {
                if (callerLetIn(request)) {
                    (*reader)->admit(bodyAccount(*request, socket));
                    // Set only once admit has succeeded. If bodyAccount or admit throws, it stays
                    // false and the socket is closed at the end.
                    readmit = true;
                    request = nullptr;
                    return true;
                }
            }
            response = new WKResponseImpl(socket);
            // If admitting is still true here, callerLetIn has just refused the caller. Testing it
            // first avoids asking a second time and leads to the 401.
            if (!admitting && (known || callerLetIn(request))) {
                WKServiceBase* service = WKServiceBase::createService(request->getServiceCode());
                logMessage(kSource, 9, "New WKService Created, ServiceCode = %s",
                           request->getServiceCode().c_str());
                if (service != nullptr) {
                    WKServiceBase::processRequestEx(service, request, response);
                    logMessage(kSource, 9, "WKService Finished");
                } else {
                    response->setStatus(400);
                    // The body stays what clients know; the header names the
                    // service that was asked for.
                    WKI18NMsg reason(27006, 3);
                    reason << request->getServiceCode();
                    response->setReason(reason.getText());
                    response->getOutputStream()->write("Bad HTTP Request");
                }
            } else {
                const std::string& user = request->getUser().getName();
                logMessage(kSource, 7,
                           "WKGenericDaemon::startup:Authentication failed for user [%s]",
                           user.c_str());
                response->setStatus(401);
                bool loginRequired = false;
                WKSettings::QN_LOGIN_REQUIRED.read(loginRequired);
                std::string text = "Authentication failed for user [" + user + "]";
                // The hint is added only when the daemon requires a login and the request used
                // neither of these two kinds.
                if (loginRequired && !request->isExternalLogin() && !request->isHNXLogin()) {
                    text +=
                        ". Parameter QN_LOGIN_REQUIRED setting conflict on server and client side.";
                }
                response->getOutputStream()->write(text);
            }
        } catch (const WKCommonException& e) {
            // Only codes 15 and 37 set an answer. Another code leaves the response as it was, and
            // if none had been made the socket is closed at the end without one.
            if (e.getCode() == 15) {
                // The exception may come from building the request, before there was a response to
                // set.
                if (response.get() == nullptr) {
                    response = new WKResponseImpl(socket);
                }
                response->setStatus(400);
            } else if (e.getCode() == 37) {
                e.log();
                if (response.get() == nullptr) {
                    response = new WKResponseImpl(socket);
                }
                response->setStatus(401);
                response->getOutputStream()->write("Authentication failed: invalid user name.");
            }
        } catch (const std::exception& e) {
            // Only the log learns of this; the response keeps whatever it held by then.
            WKI18NMsg msg(26032, 4);
            msg << e.what();
            logMessage(kSource, 4, "%s: %s", "WKGenericDaemon::startup()", msg.getText().c_str());
        }
    } catch (...) {
        // Nothing may leave a connection task; the connection is closed below.
    }
    // Noted before the references are dropped, since response is null afterwards in either case.
    bool answered = response.get() != nullptr;
    try {
        // Dropping a reference may run a destructor, and an exception from it must not reach the
        // calling thread.
        response = nullptr;
        request = nullptr;
    } catch (...) {
    }
    if (!answered && !readmit) {
        // The request could not be read for another reason: close the connection
        // here, nothing else owns it.
        close(socket);
    }
    return readmit;
}
