// What WK_RerunInstance of a completed 1,000-job instance costs in the real
// daemon: from the request to its answer, and to the last of its jobs handed
// to the execution agent again. The daemon's "vyr" jobs go to the tests'
// recording agent, which plays every job to an Exit, so that each rerun has
// all the jobs to run again and the instance ends once more. Each repetition
// takes one rerun of a fresh daemon's freshly completed instance.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kServing = "The daemon is accepting client requests.";
const int kJobs = 1000;

// A flow of root's with that many independent "vyr" jobs.
std::string flowDocument(int jobs) {
    const std::string full = "root:big";
    std::string definitions;
    std::string activities;
    for (int i = 0; i < jobs; ++i) {
        const std::string job = "j" + std::to_string(i);
        definitions += "<JobDef ExecutionType=\"vyr\" Name=\"" + full + ":" + job +
                       "\"><UserName Value=\"root\"/><Command Value=\"/bin/true\"/></JobDef>";
        activities += "<ActivityDef Name=\"" + job + "\" ImplementType=\"Job\" ImplementRefer=\"" +
                      full + ":" + job + "\"/>";
    }
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           definitions + "<TaskweaveDef Name=\"" + full + "\">" + activities +
           "</TaskweaveDef></TaskweaveReq>";
}

size_t submissions(const std::string& agentLog) {
    const std::string text = readFile(agentLog);
    size_t n = 0;
    for (size_t at = text.find("submit "); at != std::string::npos;
         at = text.find("submit ", at + 1)) {
        ++n;
    }
    return n;
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string request(const DaemonRunner& daemon, const std::string& service, const std::string& name,
                    const std::string& inner) {
    return sendRequest(daemon.port(), service, "<" + name + ">" + inner + "</" + name + ">", {},
                       "root")
        .body;
}

}  // namespace

static void BM_RerunCompletedThousandJobInstance(benchmark::State& state) {
    DaemonRunner::Options o;
    o.conf = {{"QN_ADMINS", "root"}, {"QN_DEMO", "Y"}};
    o.binary = DaemonRunner::testBinary();
    DaemonRunner daemon(o);
    const std::string agentLog = daemon.dir().file("agent.log");
    daemon.setEnv("WK_TEST_AGENT_LOG", agentLog);
    daemon.setEnv("WK_TEST_AGENT_AUTORUN", "1");
    daemon.setEnv("WK_TEST_AGENT_EXIT", "root:big");
    if (!daemon.start() || !daemon.waitForLog(kServing)) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    const std::string finished = daemon.workDir() + "/storage/flow_instance_storage/finished/1.dat";
    const std::string active = daemon.workDir() + "/storage/flow_instance_storage/active/1.dat";
    auto ended = [&] {
        return eventually([&] { return exists(finished) && !exists(active); }, 300);
    };
    const std::string submitted = request(
        daemon, "WKScheduler", "WK_SubmitFlow",
        "<ready>true</ready><xmlFlowDef><![CDATA[" + flowDocument(kJobs) + "]]></xmlFlowDef>");
    const std::string triggered =
        request(daemon, "WKScheduler", "WK_TriggerFlow",
                "<flowName>root:big</flowName><variableList></variableList>");
    if (elementText(submitted, "return") != "0" || elementText(triggered, "instanceId") != "1" ||
        !ended()) {
        state.SkipWithError("the instance did not run to its end");
        return;
    }
    size_t expected = kJobs;
    double answerSeconds = 0;
    const std::string rerun =
        "<id>1</id><variableList></variableList><startPointsOnly>false</startPointsOnly>";
    for (auto _ : state) {
        // Until the flow manager has let the ended instance go it answers 2016.
        std::string answer;
        std::chrono::steady_clock::time_point begin;
        std::chrono::steady_clock::time_point answered;
        for (int attempt = 0; attempt < 30000; ++attempt) {
            begin = std::chrono::steady_clock::now();
            answer = request(daemon, "WKInstanceManager", "WK_RerunInstance", rerun);
            answered = std::chrono::steady_clock::now();
            if (elementText(answer, "return") != "2016") {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (elementText(answer, "return") != "0") {
            state.SkipWithError("the rerun was refused");
            break;
        }
        expected += kJobs;
        while (submissions(agentLog) < expected) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto last = std::chrono::steady_clock::now();
        answerSeconds += std::chrono::duration<double>(answered - begin).count();
        state.SetIterationTime(std::chrono::duration<double>(last - begin).count());
        if (!ended()) {
            state.SkipWithError("the rerun instance did not end");
            break;
        }
    }
    state.counters["answer_ms"] =
        benchmark::Counter(answerSeconds * 1000, benchmark::Counter::kAvgIterations);
    (void)daemon.stop();
}
BENCHMARK(BM_RerunCompletedThousandJobInstance)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
