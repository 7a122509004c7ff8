// The stand-in execution monitor of another batch system, "eem.otherbatch",
// started by the daemon with the batch name as its only argument. It reads
// execution-monitor packets on standard input and answers each on standard
// output: a submission runs the job's script (made by the daemon from the
// system's submit.sh) and answers the job's first status, PEND with the job
// id the script printed and the time it was handed over ("SubmitTime"), or
// the refusal with the script's wait status; kill,
// suspend and resume run the system's control.sh. Between requests it asks
// the system's query.sh for the jobs it follows, every QN_EE_QUERY_INTERVAL
// seconds, and reports each change of state to the
// daemon's sensing port (127.0.0.1, QN_PORT + 1) in protocol 2.
//
// The folder is QN_ENVDIR "/other_batch/" name. Its scripts' contract:
//   submit script     prints the batch job id (the first number printed)
//   query.sh ID...    prints a line
//                     "ID STATE EXITSTATUS EXECHOST [ENDTIME [STARTTIME]]"
//                     for each job it has an answer for; STATE is PEND,
//                     RUNNING, SUSPENDED, EXIT or DONE, EXITSTATUS a wait
//                     status, EXECHOST "-" when not known, ENDTIME the end
//                     of an ended job as the system recorded it, in seconds
//                     since the epoch (passed on to the daemon, which then
//                     ends the job at that time rather than when this
//                     program saw the end; "-" or none: not known),
//                     STARTTIME likewise the start of a job that started
//                     (the daemon starts the job at that time). A job
//                     without a line is
//                     asked for again at the next look; one look asks for all
//                     the jobs of a user at once
//   query.sh -n NAME SINCE prints the same line for each job named NAME
//                     that the system took at SINCE (seconds since the
//                     epoch) or later, in any state, then a line "END". A
//                     failed look-up exits non-zero; an answer without "END"
//                     and with exit status 0 is of a query.sh that cannot
//                     look jobs up by name (the job is submitted). Asked
//                     when the daemon's submission carries SubmittedSince
//                     (an earlier attempt may have reached the system): the
//                     job of the highest id found is followed and answered
//                     instead of running the script again; a failed look-up
//                     answers "RetryLater". Asked as well when the
//                     submission carries FollowJobId instead of a script:
//                     the daemon started again while the system had that job
//                     of the name, whose state is answered (an ended one's
//                     with its wait status) and which is followed from
//                     there on; a job of the id not among the answers is
//                     answered "NotKnown"
//   control.sh ACTION ID   ACTION is KILL, SUSPEND or RESUME
// Every script runs as the job's user (the part of the user text before
// ":"), when this program runs as root; otherwise as this program's user.
// A script of another account than this program's starts from that
// account's login (WKJobEnvironment) with only those variables of this
// program's environment, the daemon's, that the system's commands read: the
// batch layer's, and those settings.conf names in QN_EE_PASS_ENV (names
// between blanks or commas, such as a cluster's configuration file's). As a
// cluster hands its submission's environment on to the job, the daemon's
// secrets would otherwise reach the job. This program's own account's
// scripts keep its environment, as the daemon's own jobs keep the daemon's.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "execution/WKEemJobInfo.h"
#include "execution/WKEemMessage.h"
#include "execution/WKEemPacketBase.h"
#include "execution/WKEemPacketOtherBatch.h"
#include "execution/WKEemSensingClient.h"
#include "execution/WKJobEnvironment.h"

extern char** environ;

namespace {

// The wait status of a run that could not even start as the job's user.
constexpr int kNoUserStatus = 126 << 8;
// The ids one query.sh is given at most: a command line of a few KiB.
constexpr size_t kIdsPerQuery = 500;
// The requests read and answered together at most.
constexpr size_t kRequestsTogether = 64;

struct Settings {
    std::string folder;
    std::string tmpDir = "/tmp";
    int queryInterval = 30;
    int port = 0;
    std::string host;
    // What another account's scripts get of this program's environment
    // besides the batch layer's (QN_EE_PASS_ENV).
    std::vector<std::string> handedOn;
};

// A job's state as query.sh answers it.
struct Answer {
    int state = WKEemJobInfo::UNKNOWN;
    int exitStatus = 0;
    std::string execHost;
    // When an ended job ended, and when a job started, as the system says:
    // seconds since the epoch, empty when it says nothing.
    std::string endTime;
    std::string startTime;

    bool ended() const { return state == WKEemJobInfo::EXIT || state == WKEemJobInfo::DONE; }
    // The answer's extras in a message to the daemon.
    void describe(WKEemJobInfo& info) const {
        if (!execHost.empty() && execHost != "-") {
            info.properties["ExecHost"] = execHost;
        }
        if (ended() && !endTime.empty()) {
            info.properties["EndTime"] = endTime;
        }
        if (state != WKEemJobInfo::PEND && !startTime.empty()) {
            info.properties["StartTime"] = startTime;
        }
    }
    // The start of a job seen ended without being seen running: the one the
    // system recorded, else its end (the latest it can have started), so
    // that no job ends before it started; empty when neither is known, and
    // the daemon then starts it when it sees it.
    std::string madeStart() const {
        if (!startTime.empty() &&
            (endTime.empty() || atoll(startTime.c_str()) <= atoll(endTime.c_str()))) {
            return startTime;
        }
        return endTime;
    }
};

// A time field of query.sh: seconds since the epoch, or empty for "-",
// nothing or anything else.
std::string timeField(std::istringstream& words) {
    std::string text;
    if (words >> text && text.size() <= 18 &&
        text.find_first_not_of("0123456789") == std::string::npos && atoll(text.c_str()) > 0) {
        return text;
    }
    return std::string();
}

// One line of query.sh, "ID STATE EXITSTATUS EXECHOST [ENDTIME [STARTTIME]]": false for
// a line of no job id or of a state not known, which is passed over.
bool readAnswerLine(const std::string& line, std::string& id, Answer& answer) {
    std::istringstream words(line);
    std::string stateText;
    answer = Answer();
    if (!(words >> id >> stateText >> answer.exitStatus) || id.empty() ||
        id.find_first_not_of("0123456789") != std::string::npos || id.size() > 18) {
        return false;
    }
    words >> answer.execHost;
    answer.endTime = timeField(words);
    answer.startTime = timeField(words);
    answer.state = WKEemJobInfo::stringToState(stateText);
    return answer.state != WKEemJobInfo::UNKNOWN;
}

struct Job {
    std::string name;
    std::string user;
    std::string batchId;
    int state = WKEemJobInfo::PEND;
    std::string execHost;
};

void note(const char* format, const std::string& text) {
    fprintf(stderr, "eem.otherbatch: ");
    fprintf(stderr, format, text.c_str());
    fprintf(stderr, "\n");
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

Settings readSettings(const std::string& batch) {
    Settings s;
    const char* env = getenv("QN_ENVDIR");
    s.folder = std::string(env != nullptr ? env : ".") + "/other_batch/" + batch;
    std::ifstream in(s.folder + "/settings.conf");
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) {
            continue;
        }
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key == "QN_EE_TMP_DIR" && !value.empty()) {
            s.tmpDir = value;
        } else if (key == "QN_EE_QUERY_INTERVAL" && atoi(value.c_str()) > 0) {
            s.queryInterval = atoi(value.c_str());
        } else if (key == "QN_EE_PASS_ENV") {
            std::string list = value;
            std::replace(list.begin(), list.end(), ',', ' ');
            std::istringstream names(list);
            s.handedOn.assign(std::istream_iterator<std::string>(names),
                              std::istream_iterator<std::string>());
        }
    }
    const char* port = getenv("QN_PORT");
    s.port = port != nullptr ? atoi(port) : 0;
    const char* host = getenv("QN_HOST");
    if (host != nullptr && *host != '\0') {
        s.host = host;
    } else {
        struct utsname name;
        s.host = uname(&name) == 0 ? name.nodename : "localhost";
    }
    return s;
}

// The account a script runs as: none (this program's own) unless running as
// root; false when the user is unknown.
bool accountOf(const std::string& userText, struct passwd& account, std::string& name,
               std::vector<char>& buffer) {
    name = userText.substr(0, userText.find(':'));
    if (geteuid() != 0 || name.empty()) {
        name.clear();
        return true;
    }
    buffer.assign(16384, '\0');
    struct passwd* found = nullptr;
    return getpwnam_r(name.c_str(), &account, buffer.data(), buffer.size(), &found) == 0 &&
           found != nullptr;
}

// A script started by startScript: its process and the pipe of what it
// prints; a pid of -1 when it could not start, with its wait status.
struct Started {
    pid_t pid = -1;
    int output = -1;
    int status = kNoUserStatus;
};

// Starts /bin/sh with the arguments as the job's user in the settings'
// folder for scripts, in the environment the user's scripts get.
Started startScript(const std::string& userText, const std::vector<std::string>& args,
                    const Settings& settings) {
    Started started;
    struct passwd account;
    std::string name;
    std::vector<char> buffer;
    if (!accountOf(userText, account, name, buffer)) {
        note("no such user <%s>", userText);
        return started;
    }
    std::vector<std::string> login;
    std::vector<char*> environment;
    if (!name.empty() && account.pw_uid != geteuid()) {
        if (!WKJobEnvironment::ofAccount(name, login, settings.handedOn)) {
            note("no login environment of <%s>", userText);
            return started;
        }
        for (std::string& entry : login) {
            environment.push_back(entry.data());
        }
        environment.push_back(nullptr);
    }
    std::vector<std::string> words = {"sh"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return started;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return started;
    }
    if (pid == 0) {
        // The user first: nothing of the job runs with this program's rights.
        if (!name.empty() && (initgroups(name.c_str(), account.pw_gid) != 0 ||
                              setgid(account.pw_gid) != 0 || setuid(account.pw_uid) != 0)) {
            _exit(126);
        }
        dup2(fds[1], STDOUT_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
        }
        if (chdir(settings.tmpDir.c_str()) != 0) {
            _exit(126);
        }
        execve("/bin/sh", argv.data(), environment.empty() ? environ : environment.data());
        _exit(127);
    }
    close(fds[1]);
    started.pid = pid;
    started.output = fds[0];
    return started;
}

// Reads what a started script prints until it ends: its wait status.
int finishScript(const Started& started, std::string& output) {
    if (started.pid < 0) {
        return started.status;
    }
    char chunk[4096];
    ssize_t n;
    while ((n = read(started.output, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            output.append(chunk, static_cast<size_t>(n));
        }
    }
    close(started.output);
    int status = 0;
    while (waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Runs /bin/sh with the arguments as the job's user as startScript does: the
// wait status, with what the script printed in output.
int runScript(const std::string& userText, const std::vector<std::string>& args,
              const Settings& settings, std::string& output) {
    return finishScript(startScript(userText, args, settings), output);
}

// A copy of the file that the job's user owns, in the folder: its path, or
// empty. The daemon's own files are private to it.
std::string copyForUser(const std::string& from, const std::string& to, const std::string& userText,
                        mode_t mode) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        return "";
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string path = to;
    int fd = -1;
    if (path.empty()) {
        return "";
    }
    if (path.size() >= 6 && path.compare(path.size() - 6, 6, "XXXXXX") == 0) {
        std::vector<char> pattern(path.begin(), path.end());
        pattern.push_back('\0');
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        path = pattern.data();
    } else {
        (void)unlink(path.c_str());
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (fd < 0) {
        return "";
    }
    struct passwd account;
    std::string name;
    std::vector<char> buffer;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (ok && accountOf(userText, account, name, buffer) && !name.empty()) {
        ok = fchown(fd, account.pw_uid, account.pw_gid) == 0;
    }
    ok = fchmod(fd, mode) == 0 && ok;
    close(fd);
    if (!ok) {
        (void)unlink(path.c_str());
        return "";
    }
    return path;
}

std::string firstNumber(const std::string& text) {
    const size_t at = text.find_first_of("0123456789");
    if (at == std::string::npos) {
        return "";
    }
    return text.substr(at, text.find_first_not_of("0123456789", at) - at);
}

bool readFull(int fd, char* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t n = read(fd, data + done, length - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool writeFull(int fd, const std::vector<char>& packet) {
    size_t done = 0;
    while (done < packet.size()) {
        const ssize_t n = write(fd, packet.data() + done, packet.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

class Monitor {
  public:
    // The daemon's account holds the sensing port.
    Monitor(const std::string& batch, long daemonAccount)
        : m_settings(readSettings(batch)), m_sensing(m_settings.port + 1, daemonAccount) {}

    int run() {
        const WKEemPacketBase* codec = WKEemPacketOtherBatch::getInstance();
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= next) {
                queryAll();
                next = std::chrono::steady_clock::now() +
                       std::chrono::seconds(m_settings.queryInterval);
            }
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
            struct pollfd in = {STDIN_FILENO, POLLIN, 0};
            const int ready = poll(&in, 1, static_cast<int>(std::max<long long>(wait, 0)));
            if (ready < 0 && errno != EINTR) {
                return 1;
            }
            if (ready <= 0) {
                continue;
            }
            char header[WKEemPacketBase::kHeaderLength];
            if (!readFull(STDIN_FILENO, header, sizeof header)) {
                return 0;  // the daemon closed the pipe
            }
            const int total = codec->decodeHeader(header, sizeof header);
            const int body = total - WKEemPacketBase::kHeaderLength;
            if (body <= 0) {
                return 1;
            }
            std::vector<char> bytes(static_cast<size_t>(body));
            if (!readFull(STDIN_FILENO, bytes.data(), bytes.size())) {
                return 0;
            }
            // The requests sent together (a start hands over every job it
            // took before) are read together: the look-ups of the jobs to
            // follow run side by side, and the answers go back in order.
            std::vector<std::vector<char>> batch;
            batch.push_back(std::move(bytes));
            while (batch.size() < kRequestsTogether && more()) {
                if (!readFull(STDIN_FILENO, header, sizeof header)) {
                    return 0;
                }
                const int size =
                    codec->decodeHeader(header, sizeof header) - WKEemPacketBase::kHeaderLength;
                if (size <= 0) {
                    return 1;
                }
                batch.emplace_back(static_cast<size_t>(size));
                if (!readFull(STDIN_FILENO, batch.back().data(), batch.back().size())) {
                    return 0;
                }
            }
            for (const WKEemMessage& reply : handleAll(batch)) {
                if (!writeFull(STDOUT_FILENO, codec->encodeEemJobInfo(reply))) {
                    return 1;
                }
            }
        }
    }

  private:
    // Whether another request waits on standard input.
    static bool more() {
        struct pollfd in = {STDIN_FILENO, POLLIN, 0};
        return poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0;
    }

    // The answers of requests read together, in their order. The look-ups
    // of the jobs to follow start first, all of them, and each is read when
    // its request's turn comes.
    std::vector<WKEemMessage> handleAll(const std::vector<std::vector<char>>& batch) {
        const WKEemPacketBase* codec = WKEemPacketOtherBatch::getInstance();
        std::vector<WKEemMessage> requests(batch.size());
        std::vector<bool> decoded(batch.size(), false);
        std::vector<bool> follow(batch.size(), false);
        std::vector<Started> lookUps(batch.size());
        for (size_t n = 0; n < batch.size(); ++n) {
            try {
                codec->decodeEemJobInfo(batch[n].data(), static_cast<int>(batch[n].size()),
                                        requests[n]);
                decoded[n] = true;
            } catch (const WKException&) {
                continue;
            }
            const WKEemJobInfo& info = requests[n].jobInfo;
            follow[n] = requests[n].type == WKEemMessage::MESSAGE_SUBMIT &&
                        !info.getProperty("FollowJobId").empty();
            if (follow[n]) {
                lookUps[n] = startLookUp(info, followedSince(info));
            }
        }
        std::vector<WKEemMessage> replies(batch.size());
        for (size_t n = 0; n < batch.size(); ++n) {
            if (!decoded[n]) {
                replies[n].type = WKEemMessage::MESSAGE_INVALID;
                replies[n].response = WKEemMessage::RESPONSE_ERROR;
            } else if (follow[n]) {
                const WKEemJobInfo& info = requests[n].jobInfo;
                replies[n] = answerTo(requests[n]);
                followTaken(info, info.getProperty("FollowJobId"), finishLookUp(info, lookUps[n]),
                            replies[n]);
            } else {
                replies[n] = handle(requests[n]);
            }
        }
        return replies;
    }

    static WKEemMessage answerTo(const WKEemMessage& request) {
        WKEemMessage reply;
        reply.type = request.type + 1;
        reply.response = WKEemMessage::RESPONSE_OK;
        reply.jobInfo.jobName = request.jobInfo.jobName;
        return reply;
    }

    WKEemMessage handle(const WKEemMessage& request) {
        WKEemMessage reply = answerTo(request);
        switch (request.type) {
            case WKEemMessage::MESSAGE_SUBMIT:
                submit(request.jobInfo, reply);
                break;
            case WKEemMessage::MESSAGE_KILL:
            case WKEemMessage::MESSAGE_SUSPEND:
            case WKEemMessage::MESSAGE_RESUME:
                control(request, reply);
                break;
            case WKEemMessage::MESSAGE_DEBUG_CTRL:
                break;
            default:
                reply.response = WKEemMessage::RESPONSE_ERROR;
                break;
        }
        return reply;
    }

    // The outcomes of lookUp.
    enum class LookUp { kAnswered, kNoNames, kCannotAsk };

    // A look-up of the jobs named as the job, taken since the time, and
    // what it found.
    struct Found {
        LookUp outcome = LookUp::kCannotAsk;
        std::map<std::string, Answer> answers;
    };

    // Starts query.sh on the jobs named as the job, taken since the time.
    Started startLookUp(const WKEemJobInfo& info, const std::string& since) const {
        return startScript(info.user, {m_settings.folder + "/query.sh", "-n", info.jobName, since},
                           m_settings);
    }
    Found finishLookUp(const WKEemJobInfo& info, const Started& started) const {
        Found found;
        std::string output;
        const int status = finishScript(started, output);
        found.outcome = readLookUp(info, output, status, found.answers);
        return found;
    }

    // Asks query.sh for the jobs named as the job, taken since the time:
    // their answers by id, in any state.
    LookUp lookUp(const WKEemJobInfo& info, const std::string& since,
                  std::map<std::string, Answer>& found) const {
        std::string output;
        const int status = finishScript(startLookUp(info, since), output);
        return readLookUp(info, output, status, found);
    }

    LookUp readLookUp(const WKEemJobInfo& info, const std::string& output, int status,
                      std::map<std::string, Answer>& found) const {
        std::istringstream lines(output);
        bool ended = false;
        for (std::string line; std::getline(lines, line);) {
            if (trimmed(line) == "END") {
                ended = true;
                break;
            }
            std::string id;
            Answer answer;
            if (readAnswerLine(line, id, answer)) {
                found[id] = answer;
            }
        }
        if (!ended && status == 0) {
            // A template from before the look-up by name.
            return LookUp::kNoNames;
        }
        if (!ended || status != 0) {
            note("query.sh cannot look up <%s> by its name", info.jobName);
            return LookUp::kCannotAsk;
        }
        return LookUp::kAnswered;
    }

    void submit(const WKEemJobInfo& info, WKEemMessage& reply) {
        const std::string taken = info.getProperty("FollowJobId");
        if (!taken.empty()) {
            followTaken(info, taken, finishLookUp(info, startLookUp(info, followedSince(info))),
                        reply);
            return;
        }
        const std::string since = info.getProperty("SubmittedSince");
        if (!since.empty()) {
            std::map<std::string, Answer> found;
            switch (lookUp(info, since, found)) {
                case LookUp::kAnswered:
                    if (!found.empty()) {
                        // Ids grow: the highest is the latest submission.
                        // Its later states are reported as the next looks
                        // find them.
                        const auto highest = std::max_element(
                            found.begin(), found.end(), [](const auto& a, const auto& b) {
                                return atoll(a.first.c_str()) < atoll(b.first.c_str());
                            });
                        follow(info, highest->first, reply);
                        return;
                    }
                    break;
                case LookUp::kNoNames:
                    note("query.sh gives no END for a look-up by name: <%s> is submitted again",
                         info.jobName);
                    break;
                case LookUp::kCannotAsk:
                    reply.response = WKEemMessage::RESPONSE_ERROR;
                    reply.jobInfo.properties["RetryLater"] = "yes";
                    return;
            }
        }
        const std::string local = info.getProperty("LocalCommandPath");
        if (!local.empty()) {
            // The job's command file goes beside the job, under the name
            // the daemon wrote into the script.
            const std::string copy =
                m_settings.tmpDir + "/" + info.jobName + "." + m_settings.host + ".cmd";
            if (copyForUser(local, copy, info.user, 0755).empty()) {
                note("cannot copy %s", local);
            }
        }
        // The system cannot take the job before it is handed over: a job
        // quick enough to end before the daemon reads this answer is still
        // taken no later than it ended.
        const std::string handed = std::to_string(static_cast<long long>(time(nullptr)));
        const std::string script =
            copyForUser(info.command, m_settings.tmpDir + "/eemsubmitXXXXXX", info.user, 0700);
        std::string output;
        const int status =
            script.empty() ? kNoUserStatus : runScript(info.user, {script}, m_settings, output);
        if (!script.empty()) {
            (void)unlink(script.c_str());
        }
        const std::string id = firstNumber(output);
        if (status != 0 || id.empty()) {
            reply.response = WKEemMessage::RESPONSE_ERROR;
            reply.jobInfo.exitStatus = status != 0 ? status : 1 << 8;
            return;
        }
        follow(info, id, reply);
        reply.jobInfo.properties["SubmitTime"] = handed;
    }

    // Follows the batch job of the id as the job's, answered PEND.
    void follow(const WKEemJobInfo& info, const std::string& id, WKEemMessage& reply) {
        Job job;
        job.name = info.jobName;
        job.user = info.user;
        job.batchId = id;
        m_jobs.push_back(job);
        reply.jobInfo.jobid = atoi(id.c_str());
        reply.jobInfo.state = WKEemJobInfo::PEND;
    }

    // Follows the job of the id that the system took before this program
    // started (the daemon started again meanwhile), and answers its state
    // there, as query.sh answers it by the job's name: ended jobs are
    // answered and not followed. A job the system does not know (any more)
    // is refused with "NotKnown"; while the system cannot be asked, with
    // "RetryLater". A query.sh that cannot look jobs up by name leaves the
    // job in the state the daemon knows ("FollowState") for the next looks.
    static std::string followedSince(const WKEemJobInfo& info) {
        const std::string since = info.getProperty("SubmittedSince");
        return since.empty() ? "0" : since;
    }

    void followTaken(const WKEemJobInfo& info, const std::string& id, const Found& lookedUp,
                     WKEemMessage& reply) {
        const std::map<std::string, Answer>& found = lookedUp.answers;
        Answer answer;
        switch (lookedUp.outcome) {
            case LookUp::kCannotAsk:
                reply.response = WKEemMessage::RESPONSE_ERROR;
                reply.jobInfo.properties["RetryLater"] = "yes";
                return;
            case LookUp::kNoNames:
                answer.state = WKEemJobInfo::stringToState(info.getProperty("FollowState"));
                if (answer.state == WKEemJobInfo::UNKNOWN) {
                    answer.state = WKEemJobInfo::PEND;
                }
                break;
            case LookUp::kAnswered: {
                const auto it = found.find(id);
                if (it == found.end()) {
                    note("the system no longer knows job %s", id + " <" + info.jobName + ">");
                    reply.response = WKEemMessage::RESPONSE_ERROR;
                    reply.jobInfo.properties["NotKnown"] = "yes";
                    return;
                }
                answer = it->second;
                break;
            }
        }
        reply.jobInfo.jobid = atoi(id.c_str());
        reply.jobInfo.state = answer.state;
        reply.jobInfo.exitStatus = answer.exitStatus;
        answer.describe(reply.jobInfo);
        const bool known = !answer.execHost.empty() && answer.execHost != "-";
        if (answer.ended()) {
            return;
        }
        for (const Job& job : m_jobs) {
            if (job.name == info.jobName && job.batchId == id) {
                return;  // followed already
            }
        }
        Job job;
        job.name = info.jobName;
        job.user = info.user;
        job.batchId = id;
        job.state = answer.state;
        job.execHost = known ? answer.execHost : std::string();
        m_jobs.push_back(job);
    }

    void control(const WKEemMessage& request, WKEemMessage& reply) {
        for (const Job& job : m_jobs) {
            if (job.name != request.jobInfo.jobName) {
                continue;
            }
            std::string output;
            const int status =
                runScript(job.user, {request.jobInfo.command, request.getActionName(), job.batchId},
                          m_settings, output);
            reply.response = status == 0 ? WKEemMessage::RESPONSE_OK : WKEemMessage::RESPONSE_ERROR;
            reply.jobInfo.exitStatus = status;
            return;
        }
        reply.response = WKEemMessage::RESPONSE_ERROR;
    }

    // One look at every followed job: query.sh once for each user's jobs (it
    // runs as that user), a bounded number of ids at a time, then each change
    // of state reported.
    void queryAll() {
        std::map<std::string, std::vector<std::string>> idsOfUser;
        for (const Job& job : m_jobs) {
            idsOfUser[job.user].push_back(job.batchId);
        }
        std::map<std::string, Answer> answers;
        for (const auto& entry : idsOfUser) {
            const std::vector<std::string>& ids = entry.second;
            for (size_t from = 0; from < ids.size(); from += kIdsPerQuery) {
                const size_t to = std::min(ids.size(), from + kIdsPerQuery);
                std::vector<std::string> args = {m_settings.folder + "/query.sh"};
                args.insert(args.end(), ids.begin() + static_cast<long>(from),
                            ids.begin() + static_cast<long>(to));
                std::string output;
                // What the script printed counts even when it failed later on.
                (void)runScript(entry.first, args, m_settings, output);
                readAnswers(output, std::set<std::string>(args.begin() + 1, args.end()), answers);
            }
        }
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            const auto found = answers.find(it->batchId);
            if (found == answers.end() || found->second.state == it->state) {
                ++it;
                continue;
            }
            const Answer& answer = found->second;
            const bool ended = answer.ended();
            if (!answer.execHost.empty() && answer.execHost != "-") {
                it->execHost = answer.execHost;
            }
            // A job that ended between two queries still started first, and
            // no later than it ended.
            if (ended && it->state == WKEemJobInfo::PEND) {
                Answer started;
                started.state = WKEemJobInfo::RUNNING;
                started.startTime = answer.madeStart();
                if (!report(*it, started)) {
                    ++it;
                    continue;
                }
                it->state = WKEemJobInfo::RUNNING;
            }
            // A change the daemon did not take (it is not listening yet, or
            // starting again) is reported again at the next look.
            if (!report(*it, answer)) {
                ++it;
                continue;
            }
            it->state = answer.state;
            it = ended ? m_jobs.erase(it) : std::next(it);
        }
    }

    // The lines of the jobs asked for; a line of another id is passed over.
    static void readAnswers(const std::string& output, const std::set<std::string>& asked,
                            std::map<std::string, Answer>& answers) {
        std::istringstream lines(output);
        std::string line;
        while (std::getline(lines, line)) {
            std::string id;
            Answer answer;
            if (readAnswerLine(line, id, answer) && asked.count(id) != 0) {
                answers[id] = answer;
            }
        }
    }

    // Sends the job's state to the daemon's sensing port: false when it
    // cannot.
    bool report(const Job& job, const Answer& answer) {
        WKEemMessage message;
        message.type = WKEemMessage::MESSAGE_STATUS_UPDATE;
        message.response = WKEemMessage::RESPONSE_OK;
        message.jobInfo.jobName = job.name;
        message.jobInfo.jobid = atoi(job.batchId.c_str());
        message.jobInfo.state = answer.state;
        message.jobInfo.exitStatus = answer.exitStatus;
        message.jobInfo.user = job.user;
        answer.describe(message.jobInfo);
        if (!job.execHost.empty()) {
            message.jobInfo.properties["ExecHost"] = job.execHost;
        }
        const std::vector<char> packet =
            WKEemPacketOtherBatch::getInstance()->encodeEemJobInfo(message);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (m_sensing.send(packet)) {
                return true;
            }
            if (!m_sensing.refusal().empty()) {
                note("%s", m_sensing.refusal());
                break;
            }
        }
        note("cannot report the status of %s", job.name);
        return false;
    }

    Settings m_settings;
    std::list<Job> m_jobs;
    // Ended as the monitor ends, once the daemon has read it all.
    WKEemSensingClient m_sensing;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        fprintf(stderr, "usage: eem.otherbatch BATCHNAME\n");
        return 2;
    }
    const long daemon = WKEemSensingClient::starterAccount();
    signal(SIGPIPE, SIG_IGN);
    Monitor monitor(argv[1], daemon);
    return monitor.run();
}
