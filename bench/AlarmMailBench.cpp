// What an alarm by mail costs until the mail program has it: alarm work items
// handed to the "alarm" agent, which gives them to the e-mail agent, whose
// sender thread runs the stand-in mail program (sim/mailrec) for each; the
// clock stops when the program's record file of the last alarm of a burst
// has appeared. Bursts of 1 and 20 alarms; the median and the 99th centile
// over the iterations are reported per burst. The engine runs with its real
// switchboard, history log and variables.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchEngine.h"
#include "common/WKCfgMgr.h"
#include "exception/WKAlarmExecutionAgent.h"
#include "exception/WKAlarmManager.h"
#include "exception/WKEmailNotification.h"
#include "exception/WKNotificationAgentBase.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"
#include "security/WKAccessMask.h"
#include "security/WKAdminMgr.h"
#include "support/MailBox.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_AlarmToMailProgram(benchmark::State& state) {
    const int burst = static_cast<int>(state.range(0));
    wkbench::BenchEngine engine;
    char pattern[] = "/tmp/wkmailbench.XXXXXX";
    if (!engine.ready() || mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no work directory");
        return;
    }
    const std::string mailbox = pattern;
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    std::string work;
    cfg->getParam("QN_WORK_DIR", work);
    cfg->setParam("QN_ADMINS", "root");
    cfg->setParam("QN_MAILPROG", std::string(WK_SIM_BIN_DIR) + "/mailrec");
    setenv("WK_SIM_MAILBOX", mailbox.c_str(), 1);
    WKAccessMask::initGranted();
    WKAccessMask::initDenied();
    WKAdminMgr::init();
    WKEmailNotification::init();
    WKNotificationAgentBase::registerAgent("email", WKEmailNotification::getEmailAgent());
    WKNotificationAgentBase::startAll();
    std::string alarms = work + "/alarms";
    std::string made = "mkdir -p " + alarms +
                       " && printf 'DESCRIPTION=Disk full\\n"
                       "NOTIFICATION=email[ops admin]\\n' > " +
                       alarms + "/disk.alarm";
    if (system(made.c_str()) != 0) {
        state.SkipWithError("no alarm file");
        return;
    }
    WKAlarmManager::init();
    WKAlarmExecutionAgent agent;

    Ref<WKJob> job = new WKJob("alarm");
    job->setName("bench:disk");
    job->setAttribute("AlarmDef", "disk");
    job->setAttribute("Description", "Disk #{D} is full");
    std::vector<double> seconds;
    int item = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < burst; ++i) {
            Ref<WKJobInstance> run =
                new WKJobInstance(job, "1:bench:disk" + std::to_string(item++));
            run->setOwner("root");
            if (agent.submitJob(run) != 0) {
                state.SkipWithError("the alarm was not handed over");
                break;
            }
        }
        while (mailFiles(mailbox).size() < static_cast<size_t>(burst)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        for (const std::string& name : mailFiles(mailbox)) {
            unlink((mailbox + "/" + name).c_str());
        }
        state.ResumeTiming();
    }
    std::sort(seconds.begin(), seconds.end());
    if (!seconds.empty()) {
        state.counters["median_ms"] = seconds[seconds.size() / 2] * 1e3;
        state.counters["p99_ms"] = seconds[(seconds.size() * 99) / 100] * 1e3;
    }
    WKNotificationAgentBase::cleanupAll();
    WKAlarmManager::cleanup();
    WKAdminMgr::cleanup();
    unsetenv("WK_SIM_MAILBOX");
    std::string remove = "rm -rf " + mailbox;
    if (system(remove.c_str()) != 0) {
        perror("removing the mailbox");
    }
}
BENCHMARK(BM_AlarmToMailProgram)
    ->Arg(1)
    ->Arg(20)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
