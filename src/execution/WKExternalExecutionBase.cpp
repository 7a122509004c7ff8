#include "execution/WKExternalExecutionBase.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "execution/WKEemMessage.h"
#include "execution/WKEemPacketBase.h"

namespace {

const char* const kSource = "WKExternalExecutionBase";

// The runners report the ending of their program in their own lines, not
// through the catalogue reports of the companion processes.
const WKCompanionProcess::Reports kReports = {kSource, 0, 0, 0, 0};

// The queue thread looks at its stop flag at least this often.
constexpr auto kQueueIdle = std::chrono::seconds(2);

void logCatalogue(int level, const char* operation, int number, int line) {
    WKI18NMsg msg(number, level);
    msg << line;
    logMessage(kSource, level, "%s: %s", operation, msg.getText().c_str());
}

// A line of the request: the text up to its first NUL, with one newline
// unless it ends with one already.
std::string requestLine(const std::string& text) {
    std::string line(text.c_str());
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    return line;
}

}  // namespace

WKExternalExecutionBase::WKExternalExecutionBase(const std::string& programName,
                                                 WKEemPacketBase* packetCodec)
    : m_packetCodec(packetCodec), m_programName(programName), m_process(kReports) {}

WKExternalExecutionBase::~WKExternalExecutionBase() {
    stopQueueThread();
    collectExternalExecutionProcess(true);
    // The pipes close with the companion process.
}

int WKExternalExecutionBase::getMessageType(int operation) {
    switch (operation) {
        case 1:
            return WKEemMessage::MESSAGE_KILL;
        case 2:
            return WKEemMessage::MESSAGE_SUSPEND;
        case 3:
            return WKEemMessage::MESSAGE_RESUME;
        default:
            return WKEemMessage::MESSAGE_SUBMIT;
    }
}

std::vector<std::string> WKExternalExecutionBase::execArguments(const std::string& path) const {
    return {path};
}

bool WKExternalExecutionBase::startExternalExecutionProcess() {
    static const char* const kFn = "WKExternalExecutionBase::startExternalExecutionProcess";
    std::string dir;
    if (!m_process.serverDirectory(kFn, dir)) {
        return false;
    }
    std::string path = dir + "/" + m_programName;
    logMessage(kSource, 7, "%s: External execution process path %s", kFn, path.c_str());
    collectExternalExecutionProcess(true);
    return createExternalExecutionProcess(path);
}

std::vector<std::string> WKExternalExecutionBase::configuredAssignments(
    std::initializer_list<const WKSetting*> settings) {
    std::vector<std::string> assignments;
    std::string value;
    for (const WKSetting* setting : settings) {
        if (setting->readText(value)) {
            assignments.push_back(std::string(setting->key()) + "=" + value);
        }
    }
    return assignments;
}

bool WKExternalExecutionBase::createExternalExecutionProcess(const std::string& path) {
    static const char* const kFn = "WKExternalExecutionBase::createExternalExecutionProcess";
    if (!m_process.create(kFn, path, execArguments(path), execEnvironment())) {
        return false;
    }
    logMessage(kSource, 7, "%s: creating eem PID <%d>", kFn, static_cast<int>(getPid()));
    return true;
}

void WKExternalExecutionBase::collectExternalExecutionProcess(bool withLog) {
    static const char* const kFn = "WKExternalExecutionBase::collectExternalExecutionProcess";
    pid_t pid = -1;
    int status = 0;
    const bool reaped = m_process.collectStatus(pid, status);
    if (pid <= 0 || !withLog) {
        return;
    }
    // The lines name the external execution program whichever program ran.
    logMessage(kSource, 7, "%s: wqeexec %d stopped", kFn, static_cast<int>(pid));
    if (reaped && WIFEXITED(status)) {
        logMessage(kSource, 7, "%s: wqeexec exited with exit code", kFn);
    } else if (reaped && WIFSIGNALED(status)) {
        logMessage(kSource, 7, "%s: wqeexec terminated by signal", kFn);
    } else {
        logMessage(kSource, 7, "%s: wqeexec exited with unknown reason", kFn);
    }
}

void WKExternalExecutionBase::checkConnection() {
    m_process.checkConnection("WKExternalExecutionBase::checkConnection");
}

void WKExternalExecutionBase::startup() {
    static const char* const kFn = "WKExternalExecutionBase::startup";
    MutexGuard guard(m_runnerLock);
    checkConnection();
    if (isConnected()) {
        return;
    }
    if (!startExternalExecutionProcess()) {
        logMessage(kSource, 7, "%s: Failed to start external execution process", kFn);
    }
    if (!isConnected()) {
        logCatalogue(3, kFn, 26197, __LINE__);
    }
}

bool WKExternalExecutionBase::ensureConnected(const char* operation) {
    checkConnection();
    if (isConnected()) {
        return true;
    }
    if (!startExternalExecutionProcess()) {
        logMessage(kSource, 7, "%s: Failed to start external execution process", operation);
        return false;
    }
    if (!isConnected()) {
        logCatalogue(3, operation, 26197, __LINE__);
        return false;
    }
    return true;
}

int WKExternalExecutionBase::exchangeCommand(const char* operation, const std::string& command,
                                             const std::string& user, int timeOut, int maxOutput,
                                             std::string& output, int& waitStatus, int detail) {
    if (!ensureConnected(operation)) {
        return kExchangeFailed;
    }
    const std::string commandLine = requestLine(command);
    logMessage(kSource, detail, "%s: command = %s", operation, command.c_str());
    if (!m_process.writeAll(operation, commandLine.data(), static_cast<int>(commandLine.size()),
                            commandLine.size())) {
        return kExchangeFailed;
    }
    logMessage(kSource, detail, "%s: Write command line ok, cc=%d, i=%d", operation,
               static_cast<int>(commandLine.size()), static_cast<int>(commandLine.size()));
    const std::string userLine = requestLine(user);
    logMessage(kSource, 8, "%s: runAsUsr = %s", operation, user.c_str());
    if (!m_process.writeAll(operation, userLine.data(), static_cast<int>(userLine.size()),
                            userLine.size())) {
        return kExchangeFailed;
    }
    logMessage(kSource, 8, "%s: Write runAsUsr ok, cc=%d, i=%d", operation,
               static_cast<int>(userLine.size()), static_cast<int>(userLine.size()));
    const int32_t limits[2] = {timeOut, maxOutput};
    if (!m_process.writeAll(operation, reinterpret_cast<const char*>(&limits[0]), 4,
                            static_cast<unsigned long>(timeOut))) {
        return kExchangeFailed;
    }
    logMessage(kSource, detail, "%s: Write timeout ok, cc=%d", operation, 4);
    if (!m_process.writeAll(operation, reinterpret_cast<const char*>(&limits[1]), 4,
                            static_cast<unsigned long>(maxOutput))) {
        return kExchangeFailed;
    }
    logMessage(kSource, detail, "%s: Write maxOutputLength ok, cc=%d", operation, 4);

    char answer = 0;
    if (!m_process.readAnswer(operation, answer)) {
        return kExchangeFailed;
    }
    switch (answer) {
        case '0':
            break;
        case '1':
            logMessage(kSource, 7, "%s: Failed to fork command in wqeexec", operation);
            return kForkFailed;
        case '2':
        case '4':
            logMessage(kSource, 7, "%s: Failed to wait or kill command in wqeexec", operation);
            return kWaitFailed;
        default:
            // The pipes stay: the next request's connection check finds
            // whatever the program left behind.
            logMessage(kSource, 7, "%s: Invalid output from wqeexec", operation);
            return kExchangeFailed;
    }
    int32_t status = 0;
    int32_t length = 0;
    if (!m_process.readExact(operation, &status, sizeof status) ||
        !m_process.readExact(operation, &length, sizeof length)) {
        return kExchangeFailed;
    }
    waitStatus = status;
    logMessage(kSource, detail, "%s: Length of the output is %d", operation, length);
    if (length <= 0) {
        return 0;
    }
    std::vector<char> bytes(static_cast<size_t>(length) + 1, '\0');
    if (!m_process.readExact(operation, bytes.data(), length)) {
        return kExchangeFailed;
    }
    // The output is a text: it ends at its first NUL.
    output = bytes.data();
    logMessage(kSource, detail, "%s: Output is %s", operation, output.c_str());
    return 0;
}

int WKExternalExecutionBase::exchangePacket(const char* operation, const WKEemMessage& request,
                                            WKEemMessage& reply) {
    const int sent = sendPacket(operation, request);
    return sent != 0 ? sent : receivePacket(operation, reply);
}

int WKExternalExecutionBase::sendPacket(const char* operation, const WKEemMessage& request) {
    std::vector<char> packet = m_packetCodec->encodeEemJobInfo(request);
    if (m_process.writeRaw(packet.data(), static_cast<int>(packet.size())) !=
        static_cast<int>(packet.size())) {
        int saved = errno;
        WKI18NMsg msg(26176, 3);
        msg << "writeEemMsg()" << strerror(saved);
        logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
        m_process.disconnect();
        return kExchangeFailed;
    }
    return 0;
}

int WKExternalExecutionBase::receivePacket(const char* operation, WKEemMessage& reply) {
    char header[WKEemPacketBase::kHeaderLength];
    if (!m_process.readExact(operation, header, sizeof header)) {
        return kExchangeFailed;
    }
    const int total = m_packetCodec->decodeHeader(header, sizeof header);
    const int body = total - WKEemPacketBase::kHeaderLength;
    std::vector<char> bytes(body > 0 ? static_cast<size_t>(body) : 0);
    if (body <= 0 || !m_process.readExact(operation, bytes.data(), body)) {
        // A reply that cannot be read leaves the pipe out of step.
        WKI18NMsg msg(26199, 3);
        msg << "readEemMsg()" << total;
        logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
        m_process.disconnect();
        return kExchangeFailed;
    }
    try {
        m_packetCodec->decodeEemJobInfo(bytes.data(), body, reply);
    } catch (const WKException& e) {
        e.log();
        m_process.disconnect();
        return kExchangeFailed;
    }
    return 0;
}

int WKExternalExecutionBase::debugCtrlToEem(const std::map<std::string, std::string>& settings) {
    static const char* const kFn = "WKExternalExecutionBase::debugCtrlToEem";
    MutexGuard guard(m_runnerLock);
    logMessage(kSource, 8, "%s: invoked", kFn);
    if (!ensureConnected(kFn)) {
        return kExchangeFailed;
    }
    WKEemMessage request;
    request.type = WKEemMessage::MESSAGE_DEBUG_CTRL;
    request.attributes = settings;
    logMessage(kSource, 7, "%s: debugSettings count=%d", kFn,
               static_cast<int>(request.attributes.size()));
    if (m_packetCodec == nullptr) {
        WKI18NMsg msg(26195, 3);
        msg << __LINE__ << "WKEemPacketBase";
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        return -1;
    }
    WKEemMessage reply;
    if (exchangePacket(kFn, request, reply) != 0) {
        return kExchangeFailed;
    }
    return reply.response == WKEemMessage::RESPONSE_OK ? 0 : -1;
}

int WKExternalExecutionBase::runCommand(const std::string&, std::string&, int, int,
                                        const std::string&, const std::string&, int) {
    return 0;
}

int WKExternalExecutionBase::runCommand(const std::string&, std::string&, int, int,
                                        const std::string&) {
    return 0;
}

int WKExternalExecutionBase::runCommandAsync(const std::string& command, std::string&, int timeOut,
                                             int, const std::string& jobName,
                                             const std::string& user, int operation) {
    MutexGuard guard(m_queueLock);
    if (m_queuePool == nullptr) {
        m_queuePool = std::make_unique<ThreadPool>(1);
        m_queuePool->addTask(makeThreadInfo(this, &WKExternalExecutionBase::processRequestQueue));
    }
    m_requestQueue.push_back({command, timeOut, jobName, user, operation});
    m_queueChanged.notify_all();
    return kQueued;
}

void WKExternalExecutionBase::processRequestQueue() {
    for (;;) {
        std::list<WKExternalExecutionRequest> requests;
        {
            MutexGuard guard(m_queueLock);
            if (m_requestQueue.empty() && !m_stopping) {
                m_queueChanged.wait_for(m_queueLock, kQueueIdle);
            }
            if (m_stopping) {
                return;
            }
            requests.swap(m_requestQueue);
        }
        for (const WKExternalExecutionRequest& request : requests) {
            std::string output;
            (void)runCommand(request.command, output, 0, 0, request.jobName, request.user,
                             request.operation);
        }
    }
}

void WKExternalExecutionBase::stopQueueThread() {
    std::unique_ptr<ThreadPool> pool;
    {
        MutexGuard guard(m_queueLock);
        m_stopping = true;
        m_queueChanged.notify_all();
        pool = std::move(m_queuePool);
    }
    // The pool's end waits for the thread, which needs the queue lock.
    pool.reset();
}
