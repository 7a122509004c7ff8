#include "WKRegistration.h"

#include <unistd.h>

#include <ctime>
#include <list>
#include <memory>
#include <string>

#include "batch/WKVYRCfgMgr.h"
#include "batch/WKVYRClusterInfoMgr.h"
#include "batch/WKVYRJobEventGenerator.h"
#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarGenerator.h"
#include "calendar/WKCalendarSnapshotSchedule.h"
#include "calendar/WKCalendarStorageBase.h"
#include "common/WKArmProxy.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "common/WKExternalCommandRunner.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKFlowStorageBase.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKKinds.h"
#include "common/WKLogger.h"
#include "common/WKPeriodicManager.h"
#include "common/WKSettings.h"
#include "common/WKUpdateManager.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKCrypto.h"
#include "daemon/WKGenericDaemon.h"
#include "daemon/WKLockFile.h"
#include "daemon/WKServiceBase.h"
#include "daemon/WKSignalHandler.h"
#include "daemon/WKSnapshotService.h"
#include "daemon/WKStartupSlots.h"
#include "event/WKDynamicFlowArrayEventGenerator.h"
#include "event/WKDynamicFlowEventGenerator.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayEventGenerator.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKJobArrayEventGenerator.h"
#include "exception/WKAlarmExecutionAgent.h"
#include "exception/WKAlarmManager.h"
#include "exception/WKDynamicFlowArrayExceptionEventGenerator.h"
#include "exception/WKDynamicFlowExceptionEventGenerator.h"
#include "exception/WKEmailNotification.h"
#include "exception/WKFlowArrayExceptionEventGenerator.h"
#include "exception/WKFlowArrayExceptionHandlerManager.h"
#include "exception/WKFlowExceptionEventGenerator.h"
#include "exception/WKFlowExceptionHandlerManager.h"
#include "exception/WKJobArrayExceptionEventGenerator.h"
#include "exception/WKJobArrayExceptionHandlerManager.h"
#include "exception/WKJobExceptionEventGenerator.h"
#include "exception/WKJobExceptionHandlerManager.h"
#include "exception/WKMailer.h"
#include "exception/WKScriptNotificationAgent.h"
#include "exception/WKTimer.h"
#include "exception/WKTimerCalendars.h"
#include "execution/WKEemSensingAgent.h"
#include "execution/WKExternalExecution.h"
#include "execution/WKKymosExecutionAgent.h"
#include "execution/WKLocalJobEventGenerator.h"
#include "execution/WKLocalJobExecutionAgent.h"
#include "execution/WKNullEventGenerator.h"
#include "execution/WKNullExecutionAgent.h"
#include "execution/WKOtherBatchConf.h"
#include "execution/WKOtherBatchExternalExecution.h"
#include "execution/WKOtherBatchJobEventGenerator.h"
#include "execution/WKOtherBatchJobExecutionAgent.h"
#include "execution/WKScriptExecutionAgent.h"
#include "execution/WKSubmissionFormExecutionAgent.h"
#include "execution/WKVYRJobExecutionAgent.h"
#include "flow/WKEvent.h"
#include "flow/WKEventFilter.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKVariableMgr.h"
#include "history/WKHistoryLog.h"
#include "instance/WKFlowArrayInstance.h"
#include "manager/WKFlowManager.h"
#include "manager/WKInstanceManager.h"
#include "manager/WKScheduler.h"
#include "security/WKAccessMask.h"
#include "security/WKAdminMgr.h"
#include "security/WKEauthManager.h"
#include "security/WKKrbrenewdManager.h"
#include "security/WKUser.h"
#include "service/WKAccessService.h"
#include "service/WKAlarmManagerService.h"
#include "service/WKCalendarService.h"
#include "service/WKCalendarUIService.h"
#include "service/WKDaemonReconfigService.h"
#include "service/WKHistoryService.h"
#include "service/WKInstanceManagerService.h"
#include "service/WKJobService.h"
#include "service/WKManualService.h"
#include "service/WKOtherBatchCfgService.h"
#include "service/WKSchedulerService.h"
#include "service/WKServerInfoService.h"
#include "service/WKVYRCfgService.h"
#include "storage/WKFlowInstanceStorage.h"
#include "storage/WKFlowStorage.h"
#include "storage/WKFlowVersionStorage.h"
#include "storage/WKXMLWriters.h"
#include "trigger/WKFileEventGenerator.h"
#include "trigger/WKManualEventGenerator.h"
#include "trigger/WKManualExecutionAgent.h"
#include "trigger/WKManualJobManager.h"
#include "trigger/WKVariableEventGenerator.h"
#include "trigger/WKVariableExecutionAgent.h"

namespace {

// The job and the job-array exception handler managers, those that exist.
template <class Step>
void forEachJobHandlerManager(Step step) {
    if (WKJobExceptionHandlerManager* jobs = WKJobExceptionHandlerManager::getInstance()) {
        step(*jobs);
    }
    if (WKJobArrayExceptionHandlerManager* arrays =
            WKJobArrayExceptionHandlerManager::getInstance()) {
        step(*arrays);
    }
}
// Each exception generator of a timed exception (jobs, job arrays,
// sub-flows and flows, flow arrays) that is registered.
template <typename Step>
void forEachTimedExceptionGenerator(Step step) {
    for (const char* kind : {WKKinds::kJobExcept, WKKinds::kJobArrayExcept, WKKinds::kFlowExcept,
                             WKKinds::kFlowArrayExcept}) {
        if (!WKEventGeneratorBase::hasEventGenerator(kind)) {
            continue;
        }
        if (auto* generator = dynamic_cast<WKExceptionEventGeneratorBase*>(
                WKEventGeneratorBase::getEventGenerator(kind).get())) {
            step(*generator);
        }
    }
}
// A service's factory: a new service object for one request.
template <class Service>
WKServiceBase* makeService() {
    return new Service();
}

// The account the authentication programs must find when VYR_EAUTH_USER is
// not set: the cluster's first administrator, else its manager.
std::string clusterAccount() {
    WKVYRClusterInfoMgr* cluster = WKVYRClusterInfoMgr::getClusterInfoMgr();
    if (!cluster->getAdmins().empty()) {
        return cluster->getAdmins().front();
    }
    return cluster->getClusterManager();
}

// The user groups, from the master daemon within QN_VYR_COMMAND_TIMEOUT.
void loadUserGroups(std::list<Ref<WKVYRUserGroupInfo>>& groups) {
    WKVYRCfgMgr::init();
    WKVYRCfgMgr::loadUserGroupsWithin(groups,
                                      commandTimeoutSetting(WKSettings::QN_VYR_COMMAND_TIMEOUT));
}

int maxUserPriority() {
    return WKVYRCfgMgr::getVYRCfgMgr()->getMaxUserPriority(true);
}

int decipherChannel(const std::string& channel, std::string& plain) {
    return WKCrypto::unmarshallChannel(channel, plain);
}

// The daemon's own records: category DAEMON, user "root" and key "daemon",
// whoever started it.
void writeDaemonRecord(const char* action) {
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(WKHistoryRecord::DAEMON, "root", "daemon", action, ""));
}

void takeLockFile() {
    WKLockFile::init();
    if (!WKLockFile::getInstance()->getLockAtStartup()) {
        // Stopped while another daemon keeps the work directory: nothing in it
        // is this daemon's to write or clean up, so none of the shutdown steps
        // may run; the start simply did not happen.
        WKLogger::flushAll();
        _exit(0);
    }
    WKLockFile::startup();
}
}  // namespace

void registerComponents() {
    WKStartupSlots::add(WKStartupSlots::CREATE_ADMIN_MANAGER, [] {
        WKAdminMgr::setBatchQueries({&loadUserGroups, &maxUserPriority});
        WKAdminMgr::init();
    });
    WKStartupSlots::add(WKStartupSlots::CREATE_CLUSTER_INFO,
                        [] { WKVYRClusterInfoMgr::createInstance(); });
    WKStartupSlots::add(WKStartupSlots::CREATE_ARM, &WKArmProxy::init);
    WKStartupSlots::add(WKStartupSlots::START_SIGNAL_HANDLER, &WKSignalHandler::init);
    // The alarm reader checks every alarm's method against the agents, so
    // they are registered first.
    // The monitors' port is taken beside the request port, before anything
    // runs: held by another, it would hear every job's reports, and no job's
    // end would come. A daemon that cannot have it does not start, as one
    // that cannot have its request port. An unreadable QN_PORT ends the
    // daemon once it runs, below.
    WKStartupSlots::add(WKStartupSlots::OPEN_MONITOR_PORT, [] {
        int port = 0;
        if (WKSettings::QN_PORT.read(port) && !WKEemSensingAgent::getInstance()->open()) {
            throw WKCommonException(14, 3);
        }
    });
    WKStartupSlots::add(WKStartupSlots::CREATE_NOTIFICATION_AGENTS, [] {
        WKEmailNotification::init();
        WKNotificationAgentBase::registerAgent("email", WKEmailNotification::getEmailAgent());
        WKScriptNotificationAgent::init();
        WKNotificationAgentBase::registerAgent("cmd", WKScriptNotificationAgent::getAgent());
        WKAlarmManager::init();
    });
    WKStartupSlots::add(WKStartupSlots::CREATE_VARIABLE_MANAGER, &WKVariableMgr::init);
    WKStartupSlots::add(WKStartupSlots::CREATE_STORAGES, &registerXMLWriters);
    WKStartupSlots::add(WKStartupSlots::CREATE_STORAGES, &WKFlowStorage::create);
    WKStartupSlots::add(WKStartupSlots::CREATE_STORAGES, &WKFlowInstanceStorage::create);
    WKStartupSlots::add(WKStartupSlots::CREATE_HISTORY_LOG, [] {
        WKHistoryRecord::initCategoryNames();
        WKHistoryLog::init();
    });
    WKStartupSlots::add(WKStartupSlots::TAKE_LOCK_FILE, &takeLockFile);
    // Clients find the daemon of a work directory through its address file:
    // only the daemon that owns the directory may write it, never one that
    // waits for, or gives up on, another daemon's lock.
    WKStartupSlots::add(WKStartupSlots::TAKE_LOCK_FILE, &WKHistoryLog::initServerAddress);
    WKStartupSlots::add(WKStartupSlots::CREATE_BATCH_CONFIG, &WKVYRCfgMgr::init);
    WKStartupSlots::add(WKStartupSlots::CREATE_EAUTH_MANAGERS, [] {
        WKEauthManager::setClusterAccountSource(&clusterAccount);
        WKEauthManager::init();
    });
    WKStartupSlots::add(WKStartupSlots::CREATE_LATE_COMPONENTS, &WKMailer::init);
    WKStartupSlots::add(WKStartupSlots::CREATE_LATE_COMPONENTS, &WKSnapshotService::init);
    WKStartupSlots::add(WKStartupSlots::CREATE_LATE_COMPONENTS, &WKUpdateManager::init);
    WKStartupSlots::add(WKStartupSlots::CREATE_LATE_COMPONENTS, [] {
        WKKrbrenewdManager::setChannelDecipher(&decipherChannel);
        WKKrbrenewdManager::init();
    });
    WKStartupSlots::add(WKStartupSlots::CREATE_ENGINE_MANAGERS, &WKEventService::init);
    WKStartupSlots::add(WKStartupSlots::CREATE_ENGINE_MANAGERS, &WKScheduler::init);
    WKStartupSlots::add(WKStartupSlots::CREATE_ENGINE_MANAGERS, &WKFlowManager::init);
    WKStartupSlots::add(WKStartupSlots::CREATE_ENGINE_MANAGERS, &WKManualJobManager::init);
    WKStartupSlots::add(WKStartupSlots::CREATE_ENGINE_MANAGERS, [] {
        WKJobExceptionHandlerManager::init();
        WKJobArrayExceptionHandlerManager::init();
        WKFlowExceptionHandlerManager::init();
        WKFlowArrayExceptionHandlerManager::init();
        // A job's or job array's rerun that waits for its delay is kept by
        // the event log alone, and so is what a run of any item has had of
        // Overrun and Underrun: each snapshot carries them into the new log, so that
        // the next start, after a clean shutdown too, waits for the rerun
        // again and publishes none of those exceptions again.
        WKEventService::getEventService()->getEventStorage().addCarryOver([] {
            WKJobExceptionHandlerManager* jobs = WKJobExceptionHandlerManager::getInstance();
            WKJobArrayExceptionHandlerManager* arrays =
                WKJobArrayExceptionHandlerManager::getInstance();
            std::list<Ref<WKEvent>> waiting =
                jobs != nullptr ? jobs->waitingReruns() : std::list<Ref<WKEvent>>();
            if (arrays != nullptr) {
                waiting.splice(waiting.end(), arrays->waitingReruns());
            }
            forEachTimedExceptionGenerator([&](WKExceptionEventGeneratorBase& generator) {
                waiting.splice(waiting.end(), generator.publishedRecords());
            });
            return waiting;
        });
    });
    // The calendar generator comes first among the generators: making it
    // brings up the calendar files, the cache loaded from them and the timer
    // thread, which the time events of flows, exceptions and snapshots need.
    WKStartupSlots::add(WKStartupSlots::CREATE_EVENT_GENERATORS, [] {
        WKEventGeneratorBase::registerEventGenerator("CalendarTime_v1", new WKCalendarGenerator());
        WKTimer::setCalendars(std::make_shared<WKTimerCalendars>());
        WKSnapshotService::setSchedule(std::make_unique<WKCalendarSnapshotSchedule>());
    });
    // Timers serve the exception generators from their creation on.
    WKStartupSlots::add(WKStartupSlots::CREATE_EVENT_GENERATORS, &WKTimer::init);
    WKStartupSlots::add(WKStartupSlots::CREATE_EVENT_GENERATORS, [] {
        // Each dependency generator asks the exception generator of its kind
        // before it publishes,
        // and each exception generator asks its handler manager in turn.
        Ref<WKFlowExceptionEventGenerator> flowExcept(new WKFlowExceptionEventGenerator());
        flowExcept->addEventFilter(WKFlowExceptionHandlerManager::getInstance());
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kFlowExcept, flowExcept);
        // Exceptions of dynamic items are only read until the flow expands
        // them into the flow and flow array kinds.
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kDynamicFlowExcept,
                                                     new WKDynamicFlowExceptionEventGenerator());
        WKEventGeneratorBase::registerEventGenerator(
            WKKinds::kDynamicFlowArrayExcept, new WKDynamicFlowArrayExceptionEventGenerator());
        Ref<WKEventGeneratorBase> flow(new WKFlowEventGenerator());
        flow->addEventFilter(flowExcept.get());
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kFlow, flow);
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kDynamicFlow,
                                                     new WKDynamicFlowEventGenerator());
        Ref<WKFlowArrayExceptionEventGenerator> flowArrayExcept(
            new WKFlowArrayExceptionEventGenerator());
        flowArrayExcept->addEventFilter(WKFlowArrayExceptionHandlerManager::getInstance());
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kFlowArrayExcept, flowArrayExcept);
        Ref<WKEventGeneratorBase> flowArray(new WKFlowArrayEventGenerator());
        flowArray->addEventFilter(flowArrayExcept.get());
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kFlowArray, flowArray);
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kDynamicFlowArray,
                                                     new WKDynamicFlowArrayEventGenerator());
        // Files are watched by the file agent's polling thread, which starts
        // with the generators.
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kFileAgent,
                                                     new WKFileEventGenerator());
        // Links and alarm items each have a generator object of their own.
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kLink, new WKNullEventGenerator());
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kManual,
                                                     new WKManualEventGenerator());
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kVariable,
                                                     new WKVariableEventGenerator());
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kAlarm, new WKNullEventGenerator());
        // The execution agents report failed starts and jobs that cannot run
        // through the two exception generators of jobs and job arrays.
        // The job exception generator sees every job event of the batch
        // system before the instances do.
        Ref<WKJobExceptionEventGenerator> jobExcept(new WKJobExceptionEventGenerator());
        jobExcept->addEventFilter(WKJobExceptionHandlerManager::getInstance());
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kJobExcept, jobExcept);
        WKExecutionAgentBase::setExceptionRaiser(WKKinds::kJobExcept,
                                                 WKJobExceptionEventGenerator::raiser());
        // The batch follower offers its job events to the job exception
        // generator's filter before it publishes them.
        Ref<WKEventGeneratorBase> batch(new WKVYRJobEventGenerator());
        batch->addEventFilter(jobExcept.get());
        for (const char* name :
             {WKKinds::kVyr, WKKinds::kKymos, WKKinds::kScript, WKKinds::kSubmissionForm}) {
            WKEventGeneratorBase::registerEventGenerator(name, batch);
        }
        Ref<WKJobArrayExceptionEventGenerator> arrayExcept(new WKJobArrayExceptionEventGenerator());
        arrayExcept->addEventFilter(WKJobArrayExceptionHandlerManager::getInstance());
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kJobArrayExcept, arrayExcept);
        WKExecutionAgentBase::setExceptionRaiser(WKKinds::kJobArrayExcept,
                                                 WKJobArrayExceptionEventGenerator::raiser());
        Ref<WKEventGeneratorBase> jobArray(new WKJobArrayEventGenerator());
        jobArray->addEventFilter(arrayExcept.get());
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kJobArray, jobArray);
        // Local jobs report through their execution monitor.
        Ref<WKEventGeneratorBase> local(new WKLocalJobEventGenerator());
        local->addEventFilter(jobExcept.get());
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kLocal, local);
    });
    // Jobs of other batch systems report through their execution monitors,
    // past the job exception generator's filter like the batch system's.
    WKStartupSlots::add(WKStartupSlots::CREATE_EVENT_GENERATORS, [] {
        Ref<WKEventGeneratorBase> other(new WKOtherBatchJobEventGenerator());
        Ref<WKEventGeneratorBase> jobExcept =
            WKEventGeneratorBase::getEventGenerator(WKKinds::kJobExcept);
        if (auto* filter = dynamic_cast<WKEventFilter*>(jobExcept.get())) {
            other->addEventFilter(filter);
        }
        WKEventGeneratorBase::registerEventGenerator(WKKinds::kOtherBatch, other);
    });
    // Every other batch system found under QN_ENVDIR "/other_batch" gets its
    // runner first, then its agent, which looks the runner up by name.
    WKStartupSlots::add(WKStartupSlots::CREATE_EXECUTION_AGENTS, [] {
        WKOtherBatchConf::load();
        WKExecutionAgentBase::setOtherBatchAgentLookup(
            [] { return WKOtherBatchJobExecutionAgent::getAgent(); });
        std::list<std::string> names;
        (void)WKOtherBatchConf::getBatchNames(names);
        for (const std::string& name : names) {
            WKOtherBatchExternalExecution::registerExternalExecution(
                WKKinds::otherBatchAgentOf(name), new WKOtherBatchExternalExecution(name));
        }
        for (const std::string& name : names) {
            auto* agent = new WKOtherBatchJobExecutionAgent(WKKinds::otherBatchAgentOf(name), name);
            agent->initialize();
            WKExecutionAgentBase::registerExecutionAgent(WKKinds::otherBatchAgentOf(name), agent);
        }
    });
    WKStartupSlots::add(WKStartupSlots::CREATE_EXECUTION_AGENTS, [] {
        // Commands that must run as another user go through the external
        // execution program.
        WKExternalCommandRunner::install([](const std::string& command, std::string& output,
                                            int timeout, int maxLength, const std::string& user) {
            return WKExternalExecution::getExternalExecution()->runCommand(command, output, timeout,
                                                                           maxLength, user);
        });
        // Batch jobs are submitted through the batch system's submit command.
        WKExecutionAgentBase::registerExecutionAgent(WKKinds::kVyr, new WKVYRJobExecutionAgent());
        // Script jobs run their own command line on this host as their user.
        WKExecutionAgentBase::registerExecutionAgent(WKKinds::kScript,
                                                     new WKScriptExecutionAgent());
        WKExecutionAgentBase::registerExecutionAgent(WKKinds::kLink, new WKNullExecutionAgent());
        // Local jobs run on this host under the execution monitor "eem.local";
        // the folder of its status files is made here, before the local
        // generator's recovery reads it.
        WKLocalJobExecutionAgent::init();
        WKExecutionAgentBase::registerExecutionAgent(WKKinds::kLocal,
                                                     WKLocalJobExecutionAgent::getInstance());
        // Manual jobs mail their task and wait for a user to complete them.
        WKExecutionAgentBase::registerExecutionAgent(WKKinds::kManual,
                                                     new WKManualExecutionAgent());
        // Variable jobs complete at once with the events of their branches.
        WKExecutionAgentBase::registerExecutionAgent(WKKinds::kVariable,
                                                     new WKVariableExecutionAgent());
        WKExecutionAgentBase::registerExecutionAgent(WKKinds::kAlarm, new WKAlarmExecutionAgent());
        // Web-portal forms go out through the portal's command-line client.
        WKExecutionAgentBase::registerExecutionAgent(WKKinds::kSubmissionForm,
                                                     new WKSubmissionFormExecutionAgent());
        // Mainframe jobs are batch jobs that run the companion program.
        WKExecutionAgentBase::registerExecutionAgent(WKKinds::kKymos, new WKKymosExecutionAgent());
    });
    WKStartupSlots::add(WKStartupSlots::RECOVER_SNAPSHOT_SERVICE,
                        [] { WKSnapshotService::getSnapshotService()->recover(); });
    // What the event log holds, and the items the stored instances had not
    // yet started, were recorded by the run before: from here until the
    // flow manager has restarted them the history writes none of those
    // records twice.
    WKStartupSlots::add(WKStartupSlots::RECOVER_SNAPSHOT_SERVICE, [] {
        const int64_t begun =
            WKEventService::getEventService()->getEventStorage().getLogStartTime();
        // A record of the log's first second may come just before its line.
        WKHistoryLogBase::getHistoryLog()->beginReplay(begun > 0 ? begun - 1 : time(nullptr));
    });
    // The version histories exist before the stored definitions are loaded.
    WKStartupSlots::add(WKStartupSlots::RECOVER_FLOW_CACHE, [] {
        WKFlowVersionStorage::init();
        WKFlowPtrCacheManager::getFlowPtrCacheManager()->recover();
    });
    WKStartupSlots::add(WKStartupSlots::RECOVER_MAILER, &WKMailer::recover);
    WKStartupSlots::add(WKStartupSlots::RECOVER_FLOW_MANAGER, &WKFlowManager::recover);
    WKStartupSlots::add(WKStartupSlots::RECOVER_SCHEDULER,
                        [] { WKScheduler::getScheduler()->recover(); });
    // The finished-instance cache, the removal policy and its task.
    WKStartupSlots::add(WKStartupSlots::RECOVER_FLOW_INSTANCE_CACHE, &WKInstanceManager::init);
    WKStartupSlots::add(WKStartupSlots::RECOVER_INSTANCE_MANAGER, &WKInstanceManager::recover);
    // Every stored instance, active or finished, holds its definition by now.
    WKStartupSlots::add(WKStartupSlots::RECOVER_INSTANCE_MANAGER, [] {
        WKFlowPtrCacheManager::getFlowPtrCacheManager()->releaseUnclaimed();
    });
    WKStartupSlots::add(WKStartupSlots::RECOVER_EVENT_SWITCHBOARD, [] {
        WKEventService* switchboard = WKEventService::getEventService();
        switchboard->setState(WKEventService::STATE_REPLAYING);
        switchboard->recover();
    });
    // Replayed events are delivered, not logged again; from the first empty
    // queue on every matched event is logged.
    WKStartupSlots::add(WKStartupSlots::WAIT_EVENT_QUEUE_EMPTY, [] {
        WKEventService* switchboard = WKEventService::getEventService();
        switchboard->waitUntilQueueIsEmpty();
        switchboard->setState(WKEventService::STATE_RUNNING);
    });
    WKStartupSlots::add(WKStartupSlots::RECOVER_USER_VARIABLES, &WKVariableMgr::recover);
    // From here until the restored instances run again, reruns due at once
    // and kills are only collected.
    WKStartupSlots::add(WKStartupSlots::RECOVER_EXCEPTION_HANDLERS, [] {
        forEachJobHandlerManager([](WKHandlerManagerBase& manager) { manager.startRecovery(); });
        // The exceptions the restored items' states call for wait for the
        // event log's replay, which tells those published before the stop;
        // the generators' recovery, after it, publishes the others.
        forEachTimedExceptionGenerator(
            [](WKExceptionEventGeneratorBase& generator) { generator.startRecovery(); });
    });
    WKStartupSlots::add(WKStartupSlots::RECOVER_EVENT_GENERATORS,
                        &WKEventGeneratorBase::recoverAll);
    WKStartupSlots::add(WKStartupSlots::RECOVER_AGENTS, &WKUpdateManager::recover);
    WKStartupSlots::add(WKStartupSlots::RECOVER_AGENTS, &WKNotificationAgentBase::recoverAll);
    WKStartupSlots::add(WKStartupSlots::REGISTER_PERIODIC_TASKS, [] {
        WKAdminMgr::registerUpdates();
        WKKrbrenewdManager::registerHealthCheck();
        WKKrbrenewdManager::start();
        // Exclusive flow arrays start their next element from here.
        WKPeriodicManager::getPeriodicManager()->registerMethod(
            "processEndedElements", makeThreadInfo(&WKFlowArrayInstance::processEndedElements), 5);
        // The exception handlers' kills and reruns of flows and flow arrays.
        WKPeriodicManager::getPeriodicManager()->registerMethod(
            "processRerunFlows",
            makeThreadInfo(WKFlowExceptionHandlerManager::getInstance(),
                           &WKFlowExceptionHandlerManager::processRerunFlows),
            5);
        WKPeriodicManager::getPeriodicManager()->registerMethod(
            "processRerunFlowArrays",
            makeThreadInfo(WKFlowArrayExceptionHandlerManager::getInstance(),
                           &WKFlowArrayExceptionHandlerManager::processRerunFlows),
            5);
    });
    WKStartupSlots::add(WKStartupSlots::START_COMPONENTS, &WKVariableMgr::startup);
    WKStartupSlots::add(WKStartupSlots::START_COMPONENTS, &WKFlowManager::startup);
    // After the flow manager has restarted its instances, before the
    // generators start: the restored definitions, listening since the
    // scheduler's recovery, act on what they heard meanwhile.
    WKStartupSlots::add(WKStartupSlots::START_COMPONENTS, &WKScheduler::endRecovery);
    WKStartupSlots::add(WKStartupSlots::START_COMPONENTS, &WKMailer::startup);
    // The restored instances run again: the collected reruns and kills follow.
    WKStartupSlots::add(WKStartupSlots::START_COMPONENTS, [] {
        forEachJobHandlerManager([](WKHandlerManagerBase& manager) { manager.endRecovery(); });
        // The flows' own waiting kills and reruns came back with their
        // instances; an end held for a rerun that could not is let go.
        if (WKFlowExceptionHandlerManager* flows = WKFlowExceptionHandlerManager::getInstance()) {
            flows->endRecovery();
        }
    });
    WKStartupSlots::add(WKStartupSlots::START_GENERATORS_AND_AGENTS,
                        &WKEventGeneratorBase::startupAll);
    WKStartupSlots::add(WKStartupSlots::START_GENERATORS_AND_AGENTS,
                        &WKExecutionAgentBase::startAll);
    WKStartupSlots::add(WKStartupSlots::START_GENERATORS_AND_AGENTS,
                        &WKNotificationAgentBase::startAll);
    // The execution monitors report on QN_PORT + 1 once every generator and
    // agent runs.
    WKStartupSlots::add(WKStartupSlots::START_GENERATORS_AND_AGENTS, [] {
        int port = 0;
        if (!WKSettings::QN_PORT.read(port)) {
            (void)WKEemSensingAgent::getInstance()->start();
            if (mydaemon != nullptr) {
                mydaemon->setExitStatus(255);
                mydaemon->stop();
            }
            return;
        }
        (void)WKEemSensingAgent::getInstance()->start();
    });
    WKStartupSlots::add(WKStartupSlots::REGISTER_SERVICES, [] {
        // The services in the order clients expect them to appear; the others
        // join as their subsystems are built.
        WKServiceBase::registerService("WKHistory", &makeService<WKHistoryService>);
        WKServiceBase::registerService("WKAccessService", &makeService<WKAccessService>);
        WKServiceBase::registerService("WKManual", &makeService<WKManualService>);
        WKServiceBase::registerService("WKAlarmManager", &makeService<WKAlarmManagerService>);
        WKServiceBase::registerService("WKVYRCfg", &makeService<WKVYRCfgService>);
        WKServiceBase::registerService("WKOtherBatchCfgService",
                                       &makeService<WKOtherBatchCfgService>);
        WKServiceBase::registerService("WKServerInfoService", &makeService<WKServerInfoService>);
        WKServiceBase::registerService("WKDaemonReconfig", &makeService<WKDaemonReconfigService>);
        WKServiceBase::registerService("WKScheduler", &makeService<WKSchedulerService>);
        WKServiceBase::registerService("WKInstanceManager", &WKInstanceManagerService::create);
        WKServiceBase::registerService("WKCalendarService", &makeService<WKCalendarService>);
        WKServiceBase::registerService("WKCalendarUIService", &makeService<WKCalendarUIService>);
        WKServiceBase::registerService("WKJobService", &makeService<WKJobService>);
    });
    WKStartupSlots::add(WKStartupSlots::START_SNAPSHOT_SCHEDULE,
                        [] { WKSnapshotService::getSnapshotService()->startup(); });
    WKStartupSlots::add(WKStartupSlots::START_UPDATE_MANAGER, &WKUpdateManager::startup);
    WKStartupSlots::add(WKStartupSlots::WRITE_STARTUP_RECORD, [] { writeDaemonRecord("Startup"); });
    WKStartupSlots::add(WKStartupSlots::BUILD_ACCESS_TABLES, [] {
        WKAccessMask::initGranted();
        WKAccessMask::initDenied();
    });
    // Shutdown, in the order of the slots' steps. The agents take no further
    // job first: what waits in their queues stays with the instances for the
    // restart, and neither the snapshot nor the shutdown waits for it.
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_SNAPSHOT, &WKExecutionAgentBase::stopWorkAll);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_SNAPSHOT,
                        [] { WKEemSensingAgent::getInstance()->stop(); });
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_SNAPSHOT, &WKSnapshotService::cleanup);
    // The switchboard's workers stop first of the engine: no handler runs
    // while the managers go.
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, [] {
        if (WKEventService::isCreated()) {
            WKEventService::getEventService()->stopThreads();
        }
    });
    // The flow cache closes before the flow manager lets its instances go:
    // a definition marked deleted (a run-once flow, a dynamic flow's expanded
    // copy, a removed flow) is held only by the instances that run it, and
    // released now it would take its file along, leaving their stored files
    // nothing to be read back with at the next start.
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, [] {
        WKFlowPtrCacheManager::cleanup();
        WKFlowVersionStorage::cleanup();
    });
    // No instance is started, completed or written by the flow manager from
    // here on; the instances' files keep them for the next run.
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKFlowManager::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKMailer::cleanup);
    // The mail and alarm threads end here: nothing queues for them any more,
    // and what they publish still finds the switchboard.
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKNotificationAgentBase::cleanupAll);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKScheduler::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKVYRCfgMgr::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKManualJobManager::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKInstanceManager::cleanup);
    // A start-up that failed early made no managers.
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, [] {
        forEachJobHandlerManager([](WKHandlerManagerBase& manager) { manager.forgetAll(); });
    });
    // The generators go after the managers that use them have been cleaned up
    // and before the switchboard: keep the managers' lines above this one.
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKEventGeneratorBase::cleanupAll);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKExecutionAgentBase::cleanupAll);
    // The other batch systems' monitors stop once no agent sends to them.
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, [] {
        WKOtherBatchExternalExecution::cleanup();
        WKOtherBatchConf::cleanup();
    });
    // After the alarm agent, the last to look definitions up.
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKAlarmManager::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKFlowInstanceStorageBase::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, [] {
        WKTimer::setCalendars(nullptr);
        WKCalendarCache::cleanup();
        WKCalendarStorageBase::cleanup();
    });
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKFlowStorageBase::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKEauthManager::cleanup);
    // The switchboard goes last of the engine, after the managers, generators
    // and storages whose subscriptions it may still hold.
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_ENGINE, &WKEventService::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_LATE, &WKSignalHandler::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_LATE, &WKKrbrenewdManager::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_LATE, &WKArmProxy::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_LATE, &WKVYRClusterInfoMgr::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_LATE, &WKVariableMgr::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_LATE, &WKUpdateManager::cleanup);
    // A start-up that failed before the history log existed writes no record.
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_LATE, [] {
        if (WKHistoryLogBase::exists()) {
            writeDaemonRecord("Shutdown");
        }
    });
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_LATE, &WKHistoryLogBase::cleanup);
    WKStartupSlots::add(WKStartupSlots::SHUTDOWN_LATE, &WKLockFile::cleanup);
}
