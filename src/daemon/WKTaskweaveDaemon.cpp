/*
 * Takes the server from its command line through set-up, recovery and operation to an orderly
 * stop, and decides whether a request's caller is who it claims to be. The command line is stored
 * into settings first; initApp then reads the configuration and runs set-up, the recovery steps
 * and the start of operation in that order. Most of the work in between is done by the steps that
 * other subsystems put into the start-up slots, so the order of the calls here is what those
 * subsystems depend on. Shutdown runs its own slots and releases the shared managers, with
 * messages and logging last.
 */
#include "daemon/WKTaskweaveDaemon.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xercesc/util/PlatformUtils.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "batchlib/base/threadLayer.h"
#include "batchlib/calls/batchInit.h"
#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFileLogger.h"
#include "common/WKLogger.h"
#include "common/WKMsgMgr.h"
#include "common/WKPeriodicManager.h"
#include "common/WKSettings.h"
#include "common/WKSocket.h"
#include "common/WKSystemSyncMgr.h"
#include "common/WKUtils.h"
#include "common/WKVersion.h"
#include "common/WKXMLTranscoder.h"
#include "common/logMessage.h"
#include "daemon/WKLoginChecks.h"
#include "daemon/WKPeriodic.h"
#include "daemon/WKRequestImpl.h"
#include "daemon/WKStartupSlots.h"
#include "security/WKAdminMgr.h"
#include "security/WKEauthManager.h"
#include "security/WKUser.h"

// Created during static initialization, before main runs, so the constructor must not need
// settings, the logger or anything else that is set up later.
WKGenericDaemon* mydaemon = new WKTaskweaveDaemon("Quelm");

namespace {

const char* const kSource = "WKTaskweaveDaemon";

// What --help prints (any argument that begins with "--").
const char* const kUsage =
    "usage: wksrv [-d DIR] [-p PORT] [-1 | -2 | -3 | -4] [-V]\n"
    "The Taskweave workflow server.\n"
    "  -d DIR    the directory of qn.conf (default $QN_ENVDIR, else /etc)\n"
    "  -p PORT   the port to serve (default QN_PORT of qn.conf, else the TCP service\n"
    "            \"taskweave\", else 1966)\n"
    "  -1        production, as without a level: root only, detached\n"
    "  -2        in the foreground, without a terminal; ends with its parent\n"
    "  -3        in the foreground with the log on standard error; no root needed\n"
    "  -4        detached; no root needed\n"
    "  -V        print the version banner and exit\n"
    "  --help    print this text and exit\n"
    "The batch system's configuration is found through VYR_ENVDIR.\n";

void logNotice(const char* text) {
    logMessage(kSource, 5, "%s", text);
}

void logCatalogueText(int number, int severity, int level) {
    WKI18NMsg msg(number, severity);
    logMessage(kSource, level, "%s", msg.getText().c_str());
}

// One counted recovery step: the slot to run and the notices logged before and after it.
struct RecoveryStep {
    WKStartupSlots::Slot slot;
    const char* before;
    const char* after;
};

// The table's order is the order of recovery. The step numbers and the total are written into the
// texts, so adding, removing or moving a row means changing the other rows and the two framing
// notices in recover() as well.
const RecoveryStep kRecovery[] = {
    {WKStartupSlots::RECOVER_SNAPSHOT_SERVICE, "Starting Snapshot Service Recovery (Step 1 of 10).",
     "Finished Snapshot Service Recovery (Step 1 of 10)."},
    {WKStartupSlots::RECOVER_FLOW_CACHE, "Starting Flow Cache Recovery (Step 2 of 10).",
     "Finished Flow Cache Recovery (Step 2 of 10)."},
    {WKStartupSlots::RECOVER_FLOW_INSTANCE_CACHE,
     "Starting Flow Instance Cache Recovery (Step 3 of 10).",
     "Finished Flow Instance Cache Recovery (Step 3 of 10)."},
    {WKStartupSlots::RECOVER_USER_VARIABLES,
     "Starting User Variable Manager Recovery (Step 4 of 10).",
     "Finished User Variable Manager Recovery (Step 4 of 10)."},
    {WKStartupSlots::RECOVER_EXCEPTION_HANDLERS,
     "Starting Exception Handler Manager Recovery (Step 5 of 10).",
     "Finished Exception Handler Manager Recovery (Step 5 of 10)."},
    {WKStartupSlots::RECOVER_FLOW_MANAGER, "Starting Flow Manager Recovery (Step 6 of 10).",
     "Finished Flow Manager Recovery (Step 6 of 10)."},
    {WKStartupSlots::RECOVER_SCHEDULER, "Starting Flow Scheduler Recovery (Step 7 of 10).",
     "Finished Flow Scheduler Recovery (Step 7 of 10)."},
    {WKStartupSlots::RECOVER_INSTANCE_MANAGER, "Starting Instance Manager Recovery (Step 8 of 10).",
     "Finished Instance Manager Recovery (Step 8 of 10)."},
    {WKStartupSlots::RECOVER_EVENT_SWITCHBOARD,
     "Starting Event Switchboard Recovery (Step 9 of 10).",
     "Finished Event Switchboard Recovery (Step 9 of 10)."},
    {WKStartupSlots::RECOVER_EVENT_GENERATORS,
     "Starting All Event Generator Recovery (Step 10 of 10).",
     "Finished All Event Generator Recovery (Step 10 of 10)."},
};

// The slot's step does the blocking. With the slot empty, both notices are logged and the call
// returns at once.
void waitForEmptyEventQueue() {
    logNotice("Waiting for event queue to be cleared up.");
    WKStartupSlots::run(WKStartupSlots::WAIT_EVENT_QUEUE_EMPTY);
    logNotice("Event queue is now empty.");
}

}  // namespace

WKTaskweaveDaemon::WKTaskweaveDaemon(const std::string& name) : WKGenericDaemon(name) {}

WKTaskweaveDaemon::~WKTaskweaveDaemon() = default;

// Runs before the configuration file is read. The two options that only print something end the
// process here, before any setting is touched.
void WKTaskweaveDaemon::init(int argc, char** argv) {
    WKGenericDaemon::init(argc, argv);
    if (hasOption(argc, argv, 'V')) {
        std::string banner = WKVersion::getBanner();
        if (write(STDERR_FILENO, banner.data(), banner.size()) < 0) {
            _exit(0);
        }
        _exit(0);
    }
    if (hasOption(argc, argv, '-')) {
        fputs(kUsage, stdout);
        // _exit does not flush stdio buffers, so without this the text could be lost when standard
        // output is a pipe or a file.
        fflush(stdout);
        _exit(0);
    }
    WKCfgMgr::init();
    std::string dir;
    if (!getOption(argc, argv, 'd', dir)) {
        dir = WKEnvironment::QN_ENVDIR.value();
    }
    WKSettings::QN_ENVDIR.set(dir);
    std::string port;
    if (getOption(argc, argv, 'p', port)) {
        int value = atoi(port.c_str());
        // A negative number is passed over and leaves QN_PORT as it was.
        if (value >= 0) {
            WKSettings::QN_PORT.set(std::to_string(value));
        }
    }
    // When several levels are given the highest one stays, because each set replaces the one
    // before: -2 with -4 leaves "4". With none given the setting is not touched.
    for (char level = '1'; level <= '4'; ++level) {
        if (hasOption(argc, argv, level)) {
            WKSettings::QN_DEBUG_LEVEL.set(std::string(1, level));
        }
    }
}

// True only when all three scripts are present; stat checks that they exist, not that they can be
// run. An unreadable QN_ENVDIR counts as having none.
bool WKTaskweaveDaemon::hasMetaScripts() {
    // Looked for where the runs of the metascripts take them from.
    std::string envDir;
    if (!WKSettings::QN_ENVDIR.read(envDir)) {
        return false;
    }
    for (const char* script : {"wqsetmeta", "wqsetfileid", "wqgetmeta"}) {
        struct stat st {};
        if (stat((envDir + "/metascripts/" + script).c_str(), &st) != 0) {
            return false;
        }
    }
    return true;
}

void WKTaskweaveDaemon::initExecTempDir() {
    static const char* const kFn = "WKTaskweaveDaemon::initExecTempDir";
    std::string work;
    // An empty value would put the daemon's state under the file system's root.
    if (!WKSettings::QN_WORK_DIR.read(work) || work.empty()) {
        WKI18NMsg msg(26363, 3);
        msg << "QN_WORK_DIR";
        logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
        throw WKCommonException(3, 3);
    }
    std::string dir = work + "/tmp/";
    // A directory that can be opened is taken as it is, with its mode unchanged. If it exists but
    // cannot be opened, the mkdir below fails as well and the start ends there.
    DIR* d = opendir(dir.c_str());
    if (d != nullptr) {
        closedir(d);
        return;
    }
    // The mode passed to mkdir is cut by the umask: with 022 the directory would come out as 01755
    // and other accounts could not create files in it. The sticky bit keeps them from removing
    // each other's files. The umask belongs to the whole process, so it is put back at once,
    // before the result is looked at.
    mode_t old = umask(0);
    int rc = mkdir(dir.c_str(), 01777);
    umask(old);
    if (rc != 0) {
        WKI18NMsg msg(26259, 3);
        msg << dir;
        logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
        throw WKCommonException(3, 3);
    }
}

// Takes its account from the administrator manager, so it can run only after the
// CREATE_ADMIN_MANAGER slot.
void WKTaskweaveDaemon::setWKSRVUids() {
    WKUser admin = WKAdminMgr::getAdminMgr()->getRootAdmin();
    setUids(admin.getName(), 1, true);
}

// The returned socket stays owned by m_socket; the caller must not delete it. Whatever goes wrong
// inside leaves as WKCommonException(3, 3), so the caller sees one kind of failure and the details
// are in the log.
WKSocket* WKTaskweaveDaemon::initApp() {
    logMessage(kSource, 7, "WKTaskweaveDeamon::initApp: Entered ...");
    try {
        WKSystemSyncMgr::init();
        try {
            WKCfgMgr::getCfgMgr()->refresh("qn.conf", true);
        } catch (const WKCommonException& e) {
            // The logger is initialized further down, so a configuration error is also written to
            // standard error, where whoever started the daemon can see it.
            fprintf(stderr, "%s\n", e.getText().c_str());
            throw;
        }
        if (vyq_init(getName().c_str()) < 0) {
            fputs("Unable to initialize VYR library.", stderr);
            throw WKCommonException(6, 0);
        }
        initSysLogLock_();
        WKGenericDaemon::initApp();
        WKLogger::init();
        setUp();
        recover();
        startOperation();
    } catch (const WKException& e) {
        e.log();
        throw WKCommonException(3, 3);
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 4);
        msg << e.what();
        logMessage(kSource, 4, "%s: %s", "WKTaskweaveDaemon::initApp()", msg.getText().c_str());
        throw WKCommonException(3, 3);
    } catch (...) {
        throw WKCommonException(3, 3);
    }
    logMessage(kSource, 7, "WKTaskweaveDaemon::initApp() Finished.");
    return m_socket.get();
}

// Builds everything that recovery needs, in order of dependency. An exception from any step ends
// the start-up, and cleanup() then deals with what had been made so far.
void WKTaskweaveDaemon::setUp() {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    logMessage(kSource, 7, "WKTaskweaveDaemon::initApp() Entered.");
    logMessage(kSource, 6, "Quelm server is using VYR version %.1f", cfg->getVYRVersion());

    // The XML library serves every parser and document of the daemon; it is
    // ready before anything could parse.
    xercesc::XMLPlatformUtils::Initialize("en_US");
    // Set only after Initialize has returned, so that cleanup() calls Terminate exactly when there
    // is something to end.
    m_xmlStarted = true;

    // A switch written in a way no reader takes would silently be off.
    const std::vector<const WKSetting*> unreadable = cfg->unreadableBoolSettings();
    // Every unreadable switch is logged before the start is given up, so one attempt shows the
    // operator all of them.
    for (const WKSetting* setting : unreadable) {
        std::string value;
        setting->readText(value);
        logMessage(kSource, 3,
                   "The value <%s> of %s is not a boolean: write true or false (yes/no, y/n, "
                   "1/0).",
                   value.c_str(), setting->key());
    }
    if (!unreadable.empty()) {
        throw WKCommonException(3, 3);
    }

    // The scripts are required only with the feature on; a setting that cannot be read leaves it
    // off.
    bool provenance = false;
    WKSettings::QN_ENABLE_DATA_PROVENANCE.read(provenance);
    if (provenance) {
        logMessage(kSource, 5,
                   "QN_ENABLE_DATA_PROVENANCE is true and data provenance feature is enabled.");
        if (!hasMetaScripts()) {
            logCatalogueText(26401, 3, 3);
            throw WKCommonException(3, 3);
        }
    }
    // Being set at all is enough to refuse the start, whatever the value.
    if (WKSettings::VYQ_LOCALDIR.isSet()) {
        logCatalogueText(26359, 3, 3);
        throw WKCommonException(3, 3);
    }

    WKMsgMgr::init();
    WKUser::initVyrUserDomain();
    WKStartupSlots::run(WKStartupSlots::CREATE_ADMIN_MANAGER);
    WKStartupSlots::run(WKStartupSlots::CREATE_TIMER);
    WKStartupSlots::run(WKStartupSlots::CREATE_CLUSTER_INFO);
    WKStartupSlots::run(WKStartupSlots::CREATE_ARM);
    // The identity switch needs the administrators made above, and it comes before the temporary
    // directory so that the directory is created under the new identity.
    setWKSRVUids();
    initExecTempDir();
    WKStartupSlots::run(WKStartupSlots::START_SIGNAL_HANDLER);
    WKStartupSlots::run(WKStartupSlots::CREATE_NOTIFICATION_AGENTS);

    int port = 0;
    WKSettings::QN_PORT.read(port);
    m_socket = std::make_unique<WKSocket>(port);
    logMessage(kSource, 7, "WKTaskweaveDeamon::initApp: created socket for port %d ...", port);
    WKStartupSlots::run(WKStartupSlots::OPEN_MONITOR_PORT);
    // Only a logger that writes to a file has an owner to change; for any other kind the cast
    // gives null and nothing happens.
    if (auto* fileLogger = dynamic_cast<WKFileLogger*>(WKLogger::getLogger())) {
        fileLogger->changeOwner();
    }
    cfg->checkDirectoryParams();

    // The manager is only created here. It is started in startOperation(), after recovery, so that
    // no periodic task works on state that is still being restored.
    WKPeriodicManager::init();
    m_houseKeeping = std::make_unique<WKPeriodic>();
    WKStartupSlots::run(WKStartupSlots::CREATE_HOUSEKEEPING);
    WKStartupSlots::run(WKStartupSlots::CREATE_VARIABLE_MANAGER);
    WKStartupSlots::run(WKStartupSlots::CREATE_STORAGES);
    WKStartupSlots::run(WKStartupSlots::CREATE_HISTORY_LOG);
    logMessage(kSource, 9, "WKTaskweaveDeamon::initApp(): initialising WKLockFile");
    WKStartupSlots::run(WKStartupSlots::TAKE_LOCK_FILE);

    // The pool comes after the lock file: a start that is turned away there has no pool threads to
    // end.
    ThreadPool::initThreadPool(ThreadPool::generalPoolSize());
    WKStartupSlots::run(WKStartupSlots::CREATE_BATCH_CONFIG);
    WKStartupSlots::run(WKStartupSlots::CREATE_EAUTH_MANAGERS);
    WKStartupSlots::run(WKStartupSlots::CREATE_ENGINE_MANAGERS);
    WKStartupSlots::run(WKStartupSlots::CREATE_EVENT_GENERATORS);
    WKStartupSlots::run(WKStartupSlots::CREATE_EXECUTION_AGENTS);
    WKXMLTranscoder::init();
    WKStartupSlots::run(WKStartupSlots::CREATE_LATE_COMPONENTS);
    // The access tables depend on nothing stored, and a restored instance may
    // check access as soon as recovery brings it back (a replayed event can
    // start a sub-flow): they are filled before the first recovery step.
    WKStartupSlots::run(WKStartupSlots::BUILD_ACCESS_TABLES);
}

// Each step is framed by its two notices, so when one throws, the log ends with a "Starting" line
// that has no "Finished" line and names the step that failed.
void WKTaskweaveDaemon::recover() {
    logNotice("Starting Recovery (10 Steps in Total).");
    for (const RecoveryStep& step : kRecovery) {
        logNotice(step.before);
        WKStartupSlots::run(step.slot);
        logNotice(step.after);
        // The mailer is recovered between steps 4 and 5 without a number or notices of its own,
        // which is why it is missing from the table.
        if (step.slot == WKStartupSlots::RECOVER_USER_VARIABLES) {
            WKStartupSlots::run(WKStartupSlots::RECOVER_MAILER);
        }
        // These two steps can bring events back. Draining the queue after step 9 means the
        // generators recover with no replayed event pending, and draining it after step 10 means
        // the agents and the start of operation begin with an empty queue.
        if (step.slot == WKStartupSlots::RECOVER_EVENT_SWITCHBOARD ||
            step.slot == WKStartupSlots::RECOVER_EVENT_GENERATORS) {
            waitForEmptyEventQueue();
        }
    }
    WKStartupSlots::run(WKStartupSlots::RECOVER_AGENTS);
    logNotice("Finished Recovery (10 Steps in Total).");
}

// Opens the daemon for work. Tasks are registered before the periodic manager starts, and client
// services only after the components that would serve them have been started.
void WKTaskweaveDaemon::startOperation() {
    // The manager is given a plain pointer into m_houseKeeping, so the object has to outlive the
    // manager's last run of it; cleanup() keeps to that order.
    WKPeriodicManager::getPeriodicManager()->registerMethod(
        "WKPeriodic::houseKeeping", makeThreadInfo(m_houseKeeping.get(), &WKPeriodic::houseKeeping),
        30);
    WKStartupSlots::run(WKStartupSlots::REGISTER_PERIODIC_TASKS);
    WKPeriodicManager::getPeriodicManager()->start();
    WKStartupSlots::run(WKStartupSlots::START_COMPONENTS);
    WKStartupSlots::run(WKStartupSlots::START_EXECUTION_MONITOR);
    WKStartupSlots::run(WKStartupSlots::START_GENERATORS_AND_AGENTS);
    WKStartupSlots::run(WKStartupSlots::REGISTER_SERVICES);
    WKStartupSlots::run(WKStartupSlots::START_SNAPSHOT_SCHEDULE);
    WKStartupSlots::run(WKStartupSlots::START_UPDATE_MANAGER);
    // Comes last, so a start-up that throws in an earlier step leaves no start-up record.
    WKStartupSlots::run(WKStartupSlots::WRITE_STARTUP_RECORD);
}

void WKTaskweaveDaemon::cleanup() {
    static const char* const kFn = "WKTaskweaveDaemon::cleanup()";
    logMessage(kSource, 7, "WKTaskweaveDaemon::cleanup() Entered.");
    // The sources of work stop first (periodic tasks, the snapshot schedule,
    // event delivery), then the components go in the reverse of their
    // dependencies. Every step passes over a component that was never made,
    // so a start-up that failed half-way is taken apart the same way.
    try {
        WKPeriodicManager::cleanup();
        // The last snapshot saves the components that SHUTDOWN_ENGINE takes away, and it may have
        // to wait for a snapshot still running on the pool. So it must precede both the engine's
        // shutdown and the end of the pool.
        WKStartupSlots::run(WKStartupSlots::SHUTDOWN_SNAPSHOT);
        // The periodic tasks were stopped above, so nothing calls this object any more.
        m_houseKeeping.reset();
        WKStartupSlots::run(WKStartupSlots::SHUTDOWN_ENGINE);
        WKXMLTranscoder::cleanup();
        // Terminate ends the XML library for the whole process, so it waits until the engine and
        // the transcoder are gone. Clearing the flag keeps a second cleanup from calling it again.
        if (m_xmlStarted) {
            xercesc::XMLPlatformUtils::Terminate();
            m_xmlStarted = false;
        }
        ThreadPool::cleanupThreadPool();
        WKStartupSlots::run(WKStartupSlots::SHUTDOWN_LATE);
        WKPeriodicManager::destroy();
        WKCfgMgr::cleanup();
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 4);
        msg << e.what();
        logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
        throw WKCommonException(3, 3);
    } catch (const WKException& e) {
        e.log();
        logMessage(kSource, 7, "WKTaskweaveDaemon::cleanup() Exception.");
        throw WKCommonException(4, 3);
    } catch (...) {
        logMessage(kSource, 7, "WKTaskweaveDaemon::cleanup() Exception.");
        throw WKCommonException(4, 3);
    }
    logMessage(kSource, 7, "WKTaskweaveDaemon::cleanup() Finished.");
    // The closing notice still needs the message catalogue and the logger, so these two go last.
    // After an exception neither is released, and the caller can still log the failure.
    logCatalogueText(26067, 5, 5);
    WKMsgMgr::cleanup();
    WKLogger::cleanup();
}

// Returns true to accept the request. The first matching case decides alone: demo mode, portal
// login, single sign-on, the QN_LOGIN_REQUIRED rule, and finally the credential check. A portal or
// single sign-on request that fails its check is not tried again by a later case.
bool WKTaskweaveDaemon::authenticate(const Ref<WKRequestImpl>& request) {
    static const char* const kFn = "WKTaskweaveDaemon::authenticate";
    bool demo = false;
    WKSettings::QN_DEMO.read(demo);
    // Demo mode accepts every request without looking at its credential or address.
    if (demo) {
        return true;
    }
    const WKUser& user = request->getUser();
    const WKEauthCredentials& credentials = request->getCredentials();
    const struct sockaddr_storage& peer = request->getPeerAddress();
    // The shutdown mark lets nothing through: a stop is an administrator's,
    // and who the caller is comes from its credential like anyone else's. The
    // dispatcher still refuses the mark on any request but WK_Shutdown.
    if (request->isHNXLogin()) {
        // The portal vouches for its users; only the hosts the operator names
        // for it may, and never the loopback interface, which every local
        // account shares.
        if (!WKIsPortalPeer(peer)) {
            // The request is refused either way; the loopback test only chooses which explanation
            // is logged.
            if (WKIsLoopbackPeer(peer)) {
                logMessage(kSource, 3,
                           "%s: portal login of [%s] from the loopback interface refused: every "
                           "local account connects from there",
                           kFn, user.getName().c_str());
            } else {
                logMessage(kSource, 3,
                           "%s: portal login of [%s] from a host not in QN_HNX_LOGIN_HOSTS", kFn,
                           user.getName().c_str());
            }
            return false;
        }
        return WKCheckHNXLogin(user, credentials);
    }
    // Decided before QN_LOGIN_REQUIRED is read, because a single sign-on is itself a login and
    // satisfies that rule.
    if (request->isSSOLogin()) {
        return WKCheckSSOLogin(user, credentials, request->isExternalLogin());
    }
    bool loginRequired = false;
    WKSettings::QN_LOGIN_REQUIRED.read(loginRequired);
    // Only requests that carry no kind of login are left to refuse here; an external login goes on
    // to the credential check.
    if (loginRequired && !request->isExternalLogin()) {
        // The settings' own names stand in for values that cannot be read, so the message never
        // shows a blank.
        std::string host = "QN_HOST";
        std::string envdir = "QN_ENVDIR";
        WKSettings::QN_HOST.read(host);
        WKSettings::QN_ENVDIR.read(envdir);
        WKI18NMsg msg(26371, 4);
        msg << user.getName() << envdir << host;
        logMessage(kSource, 4, "%s: %s", kFn, msg.getText().c_str());
        return false;
    }
    // External logins and ordinary requests are checked by different managers, chosen by this
    // flag.
    return WKEauthManager::getEauthManager(request->isExternalLogin())
        ->verifyEauth(user, peer, credentials);
}
