/*
 * Answers questions about the batch system's hosts, queues, profiles, service classes and user
 * groups, mostly by running its commands and picking words out of their text. A query builds a
 * path with commandPath, runs it through run, then cuts the output with the line helpers; only the
 * user groups come from a library call. One manager is shared by the process: init makes it,
 * cleanup lets go of it, and the hooks given to the definition and configuration code reach it
 * between the two. The constructor finds out which agent answers, and later queries add the option
 * -b by that result.
 */
#include "batch/WKVYRCfgMgr.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/groupQuery.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKDefinitionQueries.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKVYRCfgMgr";
// Shared: a group load that timed out may still be using the manager after
// cleanup released it.
std::mutex g_instanceLock;
// Null before init and after cleanup; read and changed only under g_instanceLock.
std::shared_ptr<WKVYRCfgMgr> g_instance;

// What a definition's job priority is checked against.
int keptMaxUserPriority() {
    // False asks for the stored value, so checking a definition runs no command.
    return WKVYRCfgMgr::getVYRCfgMgr()->getMaxUserPriority(false);
}

// The local host's processors as the batch system counts them, for the
// computed default of QN_LOCAL_JOBS_LIMIT.
int localHostCpus() {
    // Costs two commands, vyhosts and then vqhosts, and throws when either fails.
    WKVYRHostInfo host;
    WKVYRCfgMgr::getVYRCfgMgr()->getHostInfo(WKUser::getLocalHostName(), host);
    return host.getCpuCount();
}

// The severity goes into the catalogue message and the level to the log, so the two may differ.
// With withParameter false the message gets no insert.
void logCatalogue(int number, int severity, int level, const char* operation,
                  const std::string& parameter, bool withParameter = true) {
    WKI18NMsg msg(number, severity);
    if (withParameter) {
        msg << parameter;
    }
    logMessage(kSource, level, "%s: %s", operation, msg.getText().c_str());
}

// The lines of an output, empty ones passed over.
std::list<std::string> linesOf(const std::string& output) {
    std::list<std::string> lines;
    // An empty token is taken for the end of the output. Unlike endedLinesOf, this also reads a
    // last line that has no newline.
    WKStringTokenizer tokens(output, "\n");
    for (std::string line = tokens.nextToken(); !line.empty(); line = tokens.nextToken()) {
        lines.push_back(line);
    }
    return lines;
}

// The newline-ended lines of an output (a last line without one is not read),
// empty ones passed over.
std::list<std::string> endedLinesOf(const std::string& output) {
    // For "a\n\nb\nc" the result is "a" and "b": the empty line has end equal to start, and "c"
    // has no newline after it.
    std::list<std::string> lines;
    size_t start = 0;
    for (size_t end = output.find('\n'); end != std::string::npos;
         start = end + 1, end = output.find('\n', start)) {
        if (end > start) {
            lines.push_back(output.substr(start, end - start));
        }
    }
    return lines;
}

// What is left of a line after the words already taken, for values that may hold blanks
// themselves. Both callers read it last from their line.
std::string restOf(WKStringTokenizer& words) {
    std::string rest = words.nextToken("");
    WKUtils::trim(rest);
    return rest;
}

// Text that does not begin with a number counts as 0, so a column showing "-" gives 0 and "16"
// gives 16.
int countOf(const std::string& word) {
    return static_cast<int>(strtol(word.c_str(), nullptr, 10));
}
}  // namespace

// A second call keeps the manager there is and only sets the hooks again. The constructor runs its
// commands with g_instanceLock held, so other threads asking for the manager wait, and the
// constructor itself must not ask for it.
void WKVYRCfgMgr::init() {
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        if (g_instance == nullptr) {
            // A constructor that throws leaves the manager unset.
            g_instance.reset(new WKVYRCfgMgr());
        }
    }
    // Set after the manager exists, because both hooks go through getVYRCfgMgr.
    WKDefinitionQueries::setMaxUserPriority(&keptMaxUserPriority);
    WKCfgMgr::setLocalCpuCountSource(&localHostCpus);
}

// The copy is taken under the lock and keeps the manager alive for its holder even when cleanup
// runs meanwhile.
std::shared_ptr<WKVYRCfgMgr> WKVYRCfgMgr::shareVYRCfgMgr() {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    return g_instance;
}

// The plain pointer keeps nothing alive: the shared copy is gone at the end of the statement, so
// the pointer holds good only while g_instance keeps the manager. Work that may outlast cleanup
// takes shareVYRCfgMgr instead, as loadUserGroupsWithin does.
WKVYRCfgMgr* WKVYRCfgMgr::getVYRCfgMgr() {
    WKVYRCfgMgr* mgr = shareVYRCfgMgr().get();
    if (mgr == nullptr) {
        throwSingletonMissing(kSource, "WKVYRCfgMgr::getVYRCfgMgr", __LINE__);
    }
    return mgr;
}

void WKVYRCfgMgr::cleanup() {
    // The hooks go first, so that no new check is sent to a manager that is being released.
    WKDefinitionQueries::setMaxUserPriority(nullptr);
    WKCfgMgr::setLocalCpuCountSource(nullptr);
    std::shared_ptr<WKVYRCfgMgr> last;
    {
        std::lock_guard<std::mutex> guard(g_instanceLock);
        // The reference moves to a local declared before the guard, so a destructor run from here
        // comes after the lock is released. If a group load still holds the manager, it lives
        // until that load ends.
        last.swap(g_instance);
    }
}

// Runs loadUserGroupInfo on a thread of its own and waits at most limitSeconds for it; zero or
// less waits without limit. The groups found are added to the caller's list, which is not cleared.
// No answer, or none in time, throws.
void WKVYRCfgMgr::loadUserGroupsWithin(std::list<Ref<WKVYRUserGroupInfo>>& groups,
                                       int limitSeconds) {
    std::shared_ptr<WKVYRCfgMgr> mgr = shareVYRCfgMgr();
    if (mgr == nullptr) {
        throwSingletonMissing(kSource, "WKVYRCfgMgr::loadUserGroupsWithin", __LINE__);
    }
    // Shared by the caller and the thread through a shared_ptr, so a thread that ends after the
    // caller gave up still writes into living memory. The flag finished says the thread is
    // through, answered that its groups count.
    struct Load {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool answered = false;
        std::list<Ref<WKVYRUserGroupInfo>> groups;
    };
    // One load at a time in the whole process. A load that hangs keeps its turn, and the time
    // later callers spend queued behind it counts against their own limits.
    static std::mutex turns;
    auto load = std::make_shared<Load>();
    std::thread([mgr, load] {
        std::list<Ref<WKVYRUserGroupInfo>> found;
        bool answered = false;
        // An exception that left the thread's function would end the process, so each one becomes
        // an unanswered load.
        try {
            std::lock_guard<std::mutex> turn(turns);
            answered = mgr->loadUserGroupInfo(found);
        } catch (...) {
            answered = false;
        }
        std::lock_guard<std::mutex> guard(load->lock);
        // The groups and answered are set under the lock together with finished, so whoever sees
        // finished also sees the results.
        load->groups.swap(found);
        load->answered = answered;
        load->finished = true;
        load->done.notify_all();
    }).detach();
    // From here the thread's own reference keeps the manager alive, not this wait.
    mgr.reset();
    std::unique_lock<std::mutex> guard(load->lock);
    // Tested under the lock before and after each wake, so a load that ended before the wait began
    // is not missed and a spurious wake does not end the wait.
    auto finished = [&load] { return load->finished; };
    if (limitSeconds > 0) {
        load->done.wait_for(guard, std::chrono::seconds(limitSeconds), finished);
    } else {
        load->done.wait(guard, finished);
    }
    // The lock is held again here, so the load cannot finish between this test and the reading of
    // its groups. A timeout and a failed load throw the same code; only the log tells them apart.
    if (!load->finished || !load->answered) {
        logMessage(kSource, 4, "%s: the master daemon gave no user groups%s",
                   "WKVYRCfgMgr::loadUserGroupInfo()", load->finished ? "" : " in time");
        throw WKCommonException(2, 3);
    }
    for (Ref<WKVYRUserGroupInfo>& group : load->groups) {
        groups.push_back(group);
    }
}

// The order matters: commandPath needs m_binDir, run passes on m_externalExecution, and the
// priority query adds -b by what checkExecutionAgent found.
WKVYRCfgMgr::WKVYRCfgMgr() {
    if (!WKSettings::VYR_BINDIR.read(m_binDir)) {
        m_binDir.clear();
        logCatalogue(26013, 4, 4, "WKVYRCfgMgr::WKVYRCfgMgr()", "", false);
    }
    bool external = false;
    // A setting that cannot be read counts as false.
    m_externalExecution = WKSettings::QN_EXTERNAL_EXECUTION.read(external) && external;
    checkExecutionAgent();
    refreshMaxUserPriority();
}

std::string WKVYRCfgMgr::commandPath(const char* operation, const char* command) const {
    if (!m_binDir.empty()) {
        // The doubled slash names the same file as a single one, and any slash lets the path
        // through run's test.
        return m_binDir + "//" + command;
    }
    logMessage(kSource, 8, "%s : Missing VYR_BINDIR configuration", operation);
    std::string found = findOnPath(command);
    // A name that is nowhere on PATH is left bare: it fails to run, as a
    // shell's lookup would, rather than running a file of the current folder.
    return found.empty() ? std::string(command) : found;
}

bool WKVYRCfgMgr::run(const std::string& path, const char* arg1, const char* arg2,
                      const char* failure, std::string& output) const {
    // A bare name is what commandPath gives when the command was found nowhere. Clearing the
    // output keeps a caller that reuses its string from parsing an earlier command's text.
    if (path.find('/') == std::string::npos) {
        output.clear();
        return false;
    }
    // A command that succeeds but prints nothing counts as failed. On false the output may still
    // hold text, which checkExecutionAgent and readMaxUserPriority look at.
    return getCommandOutput(path, arg1, arg2, failure, output, m_externalExecution) &&
           !output.empty();
}

// Tells the two agents apart by trying vqhosts with -b: a complaint about an illegal option means
// the VYR agent, and any other output, an empty one included, the Cantrel agent.
void WKVYRCfgMgr::checkExecutionAgent() {
    static const char* const kOp = "WKVYRCfgMgr::checkExecutionAgent";
    std::string path = commandPath(kOp, "vqhosts");
    logMessage(kSource, 10, "%s : Getting Command Output For : %s", kOp, path.c_str());
    std::string output;
    (void)run(path, "-b", nullptr, nullptr, output);
    // Compared in lower case, so that "Illegal option" matches as well.
    if (WKUtils::toLower(output).find("illegal option") == std::string::npos) {
        m_cantrelAgent = true;
        logMessage(kSource, 8, "%s: Cantrel agent", kOp);
    } else {
        m_cantrelAgent = false;
        logMessage(kSource, 8, "%s: VYR agent", kOp);
    }
}

// What vqparams says now: the priority, -2 when the batch system is down,
// -1 when it gives none. Only the caller's locals change while the command
// runs, so two refreshes at once cannot mix their answers.
int WKVYRCfgMgr::readMaxUserPriority() {
    static const char* const kOp = "WKVYRCfgMgr::refreshMaxUserPriority";
    std::string path = commandPath(kOp, "vqparams");
    logMessage(kSource, 10, "%s : Getting Command Output For : %s", kOp, path.c_str());
    std::string output;
    auto reportsDown = [](const std::string& text) {
        return text.find("VYR is down") != std::string::npos ||
               text.find("not responding") != std::string::npos ||
               text.find("LIM is down") != std::string::npos ||
               text.find("Connection refused") != std::string::npos;
    };
    // The text of a failed run is searched too, so that a batch system that is down (-2) is told
    // from a command that failed for another reason (-1).
    if (!run(path, "-l", m_cantrelAgent ? "-b" : nullptr, "not responding", output)) {
        if (reportsDown(output)) {
            return -2;
        }
        logCatalogue(26014, 5, 5, kOp, path);
        return -1;
    }
    // These two phrases condemn the output wherever they stand. The other two are looked for line
    // by line, so a MAX_USER_PRIORITY line that comes before them still gives its value.
    const bool wholeDown = output.find("LIM is down") != std::string::npos ||
                           output.find("Connection refused") != std::string::npos;
    for (const std::string& line : linesOf(output)) {
        if (wholeDown || line.find("VYR is down") != std::string::npos ||
            line.find("not responding") != std::string::npos) {
            return -2;
        }
        if (line.find("MAX_USER_PRIORITY") == std::string::npos) {
            continue;
        }
        // "MAX_USER_PRIORITY = 100" leaves " 100" after the sign, trimmed to "100" and read as
        // 100. A line without the sign gives -1.
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            return -1;
        }
        std::string value = line.substr(equals + 1);
        WKUtils::trim(value);
        int count = countOf(value);
        logMessage(kSource, 8, "%s : Finished ...", kOp);
        return count;
    }
    return -1;
}

// Stores whatever the query gave, so -1 or -2 replaces an earlier good value until the next
// refresh.
int WKVYRCfgMgr::refreshMaxUserPriority() {
    int value = readMaxUserPriority();
    m_maxUserPriority = value;
    return value;
}

// Without refresh this is the value of the last refresh, which may be -1 or -2; with it, vqparams
// runs and the caller waits for it.
int WKVYRCfgMgr::getMaxUserPriority(bool refresh) {
    return refresh ? refreshMaxUserPriority() : m_maxUserPriority.load();
}

// Collects the first word of each line below the header line. When the command fails nothing is
// thrown and the caller's list stays as it was.
void WKVYRCfgMgr::listNames(const char* operation, const char* command, const char* header,
                            bool withB, std::list<std::string>& names) {
    std::string path = commandPath(operation, command);
    logMessage(kSource, 10, "%s : Getting Command Output For : %s", operation, path.c_str());
    std::string output;
    if (!run(path, "-w", withB && m_cantrelAgent ? "-b" : nullptr, "not responding", output)) {
        logCatalogue(26014, 5, 5, operation, path);
        if (std::string(command) == "vqhosts") {
            logMessage(kSource, 5, "%s: Failed To Execute <%s>", operation, path.c_str());
        }
        return;
    }
    std::list<std::string> lines = linesOf(output);
    auto line = lines.begin();
    // Lines printed before the header, such as notices, are passed over; only the beginning of a
    // line is compared with it.
    while (line != lines.end() && line->compare(0, strlen(header), header) != 0) {
        ++line;
    }
    // Cleared only once the command has answered, so an output without the header gives an empty
    // list.
    names.clear();
    if (line == lines.end()) {
        return;
    }
    for (++line; line != lines.end(); ++line) {
        WKStringTokenizer words(*line);
        std::string first = words.nextToken();
        if (!first.empty()) {
            names.push_back(first);
        }
    }
}

void WKVYRCfgMgr::getHosts(std::list<std::string>& hosts) {
    listNames("WKVYRCfgMgr::getHosts()", "vqhosts", "HOST_NAME", true, hosts);
}

void WKVYRCfgMgr::getQueues(std::list<std::string>& queues) {
    listNames("WKVYRCfgMgr::getQueues()", "vqqueues", "QUEUE_NAME", true, queues);
}

void WKVYRCfgMgr::getAppProfiles(std::list<std::string>& profiles) {
    // The false keeps -b from vqapp even with the Cantrel agent.
    listNames("WKVYRCfgMgr::getAppProfiles()", "vqapp", "APP_NAME", false, profiles);
}

// Adds to the caller's list without clearing it, unlike the queries that go through listNames.
void WKVYRCfgMgr::getServiceClasses(std::list<std::string>& services) {
    static const char* const kOp = "WKVYRCfgMgr::getServiceClasses()";
    static const char kKey[] = "SERVICE CLASS NAME:  ";
    std::string path = commandPath(kOp, "vqsla");
    logMessage(kSource, 10, "%s : Getting Command Output For : %s", kOp, path.c_str());
    std::string output;
    if (!run(path, nullptr, nullptr, "not responding", output)) {
        logCatalogue(26014, 5, 5, kOp, path);
        return;
    }
    for (const std::string& line : endedLinesOf(output)) {
        // The key is 21 characters long with its two blanks, so a line of 21 or fewer holds no
        // name. "SERVICE CLASS NAME:  gold" has 25 and gives "gold".
        if (line.find(kKey) == std::string::npos || line.size() <= 21) {
            continue;
        }
        std::string name = line.substr(21);
        // Cuts a carriage return and what follows it; without one the find gives npos and the name
        // stays whole.
        services.push_back(name.substr(0, name.find('\r')));
    }
}

// Returns the command's text unparsed. A run that fails throws failedCode, and one that answers
// without the key throws missingCode with the name. missingText is used as the log's format and
// must take exactly two strings, the operation and the name.
std::string WKVYRCfgMgr::describe(const char* operation, const char* command, const char* arg1,
                                  const char* arg2, const std::string& name, const char* key,
                                  int failedCode, int missingCode, const char* missingText) {
    logMessage(kSource, 8, "%s : Entered", operation);
    std::string path = commandPath(operation, command);
    std::string output;
    if (!run(path, arg1, arg2, "not responding", output)) {
        logMessage(kSource, 9, "%s: Failed To Execute: <%s>.", operation, path.c_str());
        throw WKCommonException(failedCode, 3);
    }
    if (output.find(key) == std::string::npos) {
        logMessage(kSource, 9, missingText, operation, name.c_str());
        throw WKCommonException(missingCode, 3) << name;
    }
    logMessage(kSource, 8, "%s : Finished ...", operation);
    return output;
}

std::string WKVYRCfgMgr::getQueueInfo(const std::string& name) {
    static const char* const kOp = "WKVYRCfgMgr::getQueueInfo()";
    // Checked before the name becomes an argument. A refused name and a queue that vqqueues does
    // not know both throw 34, while a failed run throws 30.
    checkObjectName(name, 34, kOp);
    return describe(kOp, "vqqueues", "-l", name.c_str(), name, "QUEUE:", 30, 34,
                    "%s: Failed To Execute 'vqqueues -l',invalid queue name: <%s>.");
}

std::string WKVYRCfgMgr::getAppProfileInfo(const std::string& name) {
    static const char* const kOp = "WKVYRCfgMgr::getAppProfileInfo()";
    checkObjectName(name, 47, kOp);
    return describe(kOp, "vqapp", "-l", name.c_str(), name, "APPLICATION NAME:", 46, 47,
                    "%s: Failed To Execute 'vqapp -l', invalid application profile name: <%s>.");
}

std::string WKVYRCfgMgr::getServiceClassInfo(const std::string& name) {
    static const char* const kOp = "WKVYRCfgMgr::getServiceClassInfo()";
    checkObjectName(name, 49, kOp);
    // Here the name itself is the first argument; vqsla gets no -l.
    return describe(kOp, "vqsla", name.c_str(), nullptr, name, "SERVICE CLASS NAME:", 48, 49,
                    "%s: Failed To Execute 'vqsla', invalid service class name: <%s>.");
}

// Two passes: vqhosts gives the names and statuses, then vyhosts adds type, model and server flag
// to hosts of the same name. Failures are logged, not thrown: without the first pass the list is
// empty, without the second the hosts keep just name and status.
void WKVYRCfgMgr::getHostProperties(std::list<Ref<WKVYRHostInfo>>& hosts) {
    static const char* const kOp = "WKVYRCfgMgr::getHostProperties";
    static const char* const kPass = "WKVYRCfgMgr::get_vqhosts()";
    logMessage(kSource, 8, "%s : Entered", kOp);
    hosts.clear();
    std::string path = commandPath(kPass, "vqhosts");
    logMessage(kSource, 10, "%s : Getting Command Output For : %s", kPass, path.c_str());
    std::string output;
    bool listed = run(path, "-w", m_cantrelAgent ? "-b" : nullptr, "not responding", output);
    if (!listed) {
        logCatalogue(26014, 5, 5, kPass, path);
    } else {
        bool header = false;
        for (const std::string& line : linesOf(output)) {
            if (!header) {
                // The header line itself is skipped along with all before it; hosts begin on the
                // next line.
                header = line.compare(0, 9, "HOST_NAME") == 0;
                continue;
            }
            WKStringTokenizer words(line);
            std::string name = words.nextToken();
            if (name.empty()) {
                continue;
            }
            Ref<WKVYRHostInfo> host(new WKVYRHostInfo());
            host->setName(name);
            host->setStatus(words.nextToken());
            hosts.push_back(host);
        }
    }
    if (listed && !hosts.empty()) {
        path = commandPath(kPass, "vyhosts");
        logMessage(kSource, 10, "%s : Getting Command Output For : %s", kPass, path.c_str());
        if (!run(path, "-w", nullptr, "LIM is down", output)) {
            logCatalogue(26014, 5, 5, kPass, path);
        } else {
            bool header = false;
            for (const std::string& line : linesOf(output)) {
                if (!header) {
                    header = line.compare(0, 9, "HOST_NAME") == 0;
                    continue;
                }
                WKStringTokenizer words(line);
                std::string name = words.nextToken();
                // A host that only vyhosts lists matches nothing and is dropped; the list from
                // vqhosts decides which hosts there are.
                for (Ref<WKVYRHostInfo>& host : hosts) {
                    if (host->getName() != name) {
                        continue;
                    }
                    host->setType(words.nextToken());
                    host->setModel(words.nextToken());
                    // Type and model are the second and third words; four columns are passed over,
                    // so the server flag is the eighth.
                    for (int i = 0; i < 4; ++i) {
                        words.nextToken();
                    }
                    host->setServer(words.nextToken() == "Yes");
                    break;
                }
            }
        }
    }
    logMessage(kSource, 8, "%s : Ended", kOp);
}

// Fills the host from vyhosts and then takes the dispatch windows from vqhosts. If only the second
// command fails, this throws 32 with the host already partly filled.
void WKVYRCfgMgr::getHostInfo(const std::string& name, WKVYRHostInfo& host) {
    static const char* const kOp = "WKVYRCfgMgr::getHostInfo()";
    checkObjectName(name, 33, kOp);
    logMessage(kSource, 8, "%s : Entered", kOp);
    std::string path = commandPath(kOp, "vyhosts");
    logMessage(kSource, 8, "%s: cmd line: %s -l %s", kOp, path.c_str(), name.c_str());
    std::string output;
    if (!run(path, "-l", name.c_str(), "LIM is down", output)) {
        logMessage(kSource, 9, "%s: Failed To Execute %s.", kOp, path.c_str());
        throw WKCommonException(31, 3);
    }
    logMessage(kSource, 9, "%s: cmdOutput:\n %s", kOp, output.c_str());
    // Tested before the host is touched, so an unknown name leaves the caller's object unchanged.
    if (output.find("HOST_NAME:") == std::string::npos) {
        logMessage(kSource, 9, "%s: Failed to execute 'vqhosts -l', invalid Host Name: %s", kOp,
                   name.c_str());
        throw WKCommonException(33, 3) << name;
    }
    host.setName(name);
    bool header = false;
    for (const std::string& line : endedLinesOf(output)) {
        WKStringTokenizer words(line);
        std::string first = words.nextToken();
        // The line beginning with "type" only announces the values, which are read from the next
        // line that is not the resources line. Clearing header after that row keeps later lines
        // from being read as values.
        if (first == "type" && !header) {
            header = true;
        } else if (first == "RESOURCES:") {
            host.setResources(restOf(words));
        } else if (header) {
            // The ten-character form of the type is replaced by the full word.
            host.setType(first == "UNKNOWN_AU" ? std::string("UNKNOWN_AUTO_DETECT") : first);
            // Words are taken strictly by position, and the bare calls step over columns that are
            // not kept. Adding or removing one call shifts every value after it.
            words.nextToken();
            host.setCpuFactor(words.nextToken());
            host.setCpuNumber(words.nextToken());
            words.nextToken();
            host.setMaxMemory(words.nextToken());
            words.nextToken();
            host.setMaxTempSpace(words.nextToken());
            host.setRemotePriority(words.nextToken());
            host.setServer(words.nextToken() == "Yes");
            host.setProcessorCount1(countOf(words.nextToken()));
            host.setProcessorCount2(countOf(words.nextToken()));
            host.setProcessorCount3(countOf(words.nextToken()));
            header = false;
        }
    }
    path = commandPath(kOp, "vqhosts");
    if (!run(path, "-l", name.c_str(), "not responding", output)) {
        logMessage(kSource, 9, "%s: Failed To Execute %s.", kOp, path.c_str());
        throw WKCommonException(32, 3);
    }
    bool status = false;
    for (const std::string& line : endedLinesOf(output)) {
        WKStringTokenizer words(line);
        std::string first = words.nextToken();
        // The line after the one beginning with "STATUS" holds the values. Its first word is
        // already taken and eight more are skipped, so the windows start at the tenth and may
        // contain blanks.
        if (!status) {
            status = first == "STATUS";
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            words.nextToken();
        }
        host.setDispatchWindows(restOf(words));
        break;
    }
    logMessage(kSource, 8, "%s : Finished ...", kOp);
}

// Asks the batch library instead of running a command. False means the library gave no answer;
// true with nothing added means there are no groups to report.
bool WKVYRCfgMgr::loadUserGroupInfo(std::list<Ref<WKVYRUserGroupInfo>>& groups) {
    static const char* const kOp = "WKVYRCfgMgr::loadUserGroupInfo()";
    if (vyq_init("") < 0) {
        logMessage(kSource, 3, "%s: Unable to initialize VYR library.", kOp);
        return false;
    }
    int count = 0;
    // Reset before the call, so that a null result with the error still 0 can be read as having no
    // groups rather than as a failure.
    vyqerrno = 0;
    groupInfoEnt* entries = vyq_usergrpinfo(nullptr, &count, 0x2018);
    if (entries == nullptr) {
        return vyqerrno == 0;
    }
    for (int i = 0; i < count; ++i) {
        const groupInfoEnt& entry = entries[i];
        // A group without a member list is left out; one without a name is kept under an empty
        // name.
        if (entry.memberList == nullptr) {
            continue;
        }
        const std::string name = entry.group != nullptr ? entry.group : "";
        std::string members = entry.memberList;
        std::string owner;
        // With this option bit set, the first word of the member list is the owner. "u1 u2 u3"
        // gives owner "u1" and members "u2 u3"; "u1" alone leaves no members; a list of blanks is
        // logged and the group skipped.
        if ((entry.options & 0x8000) != 0) {
            size_t start = members.find_first_not_of(' ');
            if (start == std::string::npos) {
                logCatalogue(26361, 3, 3, kOp, name);
                continue;
            }
            size_t end = members.find(' ', start);
            owner =
                members.substr(start, end == std::string::npos ? std::string::npos : end - start);
            WKUtils::trim(owner);
            // These words do not count as an owner, yet they are still taken off the member list
            // below.
            if (owner == "!" || owner == "all" || (!owner.empty() && owner.back() == '/')) {
                owner.clear();
            }
            members = end == std::string::npos ? std::string() : members.substr(end + 1);
        }
        Ref<WKVYRUserGroupInfo> group(new WKVYRUserGroupInfo(
            name, entry.adminList != nullptr ? entry.adminList : "", members, owner));
        logMessage(kSource, 10, "%s : %s", kOp, group->toString().c_str());
        groups.push_back(group);
    }
    return true;
}

// Keeps a name from being read as an option by the command it is passed to, or from carrying
// control characters into it. It must run before the name is used as an argument. An empty name
// passes.
void WKVYRCfgMgr::checkObjectName(const std::string& name, int noSuchObject,
                                  const char* operation) {
    bool control = false;
    // Unsigned, so that bytes above 0x7f, as in UTF-8 names, do not turn negative and count as
    // control characters.
    for (unsigned char c : name) {
        control = control || c < 0x20 || c == 0x7f;
    }
    if (control || (!name.empty() && name[0] == '-')) {
        // A name with control characters is not written out, so it cannot break up the log's
        // lines.
        logMessage(kSource, 9, "%s: <%s> names no batch object; no command is run", operation,
                   control ? "(control characters)" : name.c_str());
        // The caller's own code for an unknown object, so a refused name is reported like one that
        // does not exist.
        throw WKCommonException(noSuchObject, 3) << name;
    }
}
