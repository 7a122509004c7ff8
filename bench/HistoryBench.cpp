// History queries over large rotated histories, beside grep -c reading the
// same files, and the latency of an append while queries run.
//
// The generator writes what a busy daemon leaves behind: records of flows,
// jobs, calendars and alarms of fifty users, a record a second up to now,
// in numbered files cut at the default QN_HISTORY_SIZE (500000 bytes).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKHistoryCursorBase.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "history/WKHistoryLog.h"
#include "security/WKUser.h"

namespace {

constexpr const char* kNoMatchQuery = "SELECT * FROM FLOW, JOB WHERE USERNAME = nobody";

// Writes records into history.log.1, .2, ... under dir, each file cut once
// it holds more than fileSize bytes; the last record is stamped now. The
// file names, in order.
std::vector<std::string> generateHistory(const std::string& dir, long records, long fileSize) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> files;
    const int64_t start = static_cast<int64_t>(time(nullptr)) - records;
    std::string buffer;
    int number = 0;
    auto flush = [&] {
        if (buffer.empty()) {
            return;
        }
        files.push_back(dir + "/history.log." + std::to_string(++number));
        std::ofstream(files.back(), std::ios::binary) << buffer;
        buffer.clear();
    };
    static const char* const kActions[] = {"Started", "Submitted", "Done", "Exit", "Killed"};
    for (long i = 0; i < records; ++i) {
        const std::string user = "user" + std::to_string(i % 50);
        const std::string id = std::to_string(1000 + i / 40);
        const int64_t t = start + i;
        int category = i % 97 == 0   ? WKHistoryRecord::CALENDAR
                       : i % 10 == 0 ? WKHistoryRecord::FLOW
                                     : WKHistoryRecord::JOB;
        std::string key =
            category == WKHistoryRecord::CALENDAR
                ? "weekdays@" + user
                : id + ":" + user + ":nightly" +
                      (category == WKHistoryRecord::JOB
                           ? ":load" + std::to_string(i % 7) + "%" + std::to_string(i % 3)
                           : "");
        std::string data = "JOBID=" + std::to_string(500000 + i) +
                           "|EXITCODE=0|STARTTIME=" + std::to_string(t - 30);
        buffer += WKHistoryRecord(category, user, key, kActions[i % 5], data, t).toLogString();
        buffer += '\n';
        if (static_cast<long>(buffer.size()) > fileSize) {
            flush();
        }
    }
    flush();
    return files;
}

class CountingCursor final : public WKHistoryCursorBase {
  public:
    bool addRecord(const WKHistoryRecord&) override {
        ++count;
        return true;
    }
    long count = 0;
};

// One generated history per size, with its own log, kept for the run.
struct History {
    History() = default;
    ~History() {
        std::error_code ec;
        std::filesystem::remove_all(work, ec);
    }
    History(const History&) = delete;
    History& operator=(const History&) = delete;
    std::string work;
    std::vector<std::string> files;
    long records = 0;
    double grepSeconds = 0;
};

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The best of three runs of grep -c over the files, as a pattern that
// matches no line.
double timeGrep(const std::vector<std::string>& files) {
    std::string command = "grep -c nobody";
    for (const std::string& f : files) {
        command += " '" + f + "'";
    }
    command += " >/dev/null";
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        if (system(command.c_str()) == -1) {
            return 0;
        }
        best = std::min(best, seconds(std::chrono::steady_clock::now() - t0));
    }
    return best;
}

History& history(long records) {
    static std::map<long, std::unique_ptr<History>> made;
    WKHistoryRecord::initCategoryNames();
    auto& slot = made[records];
    if (!slot) {
        slot = std::make_unique<History>();
        char templ[] = "/tmp/wkhistbench.XXXXXX";
        slot->work = mkdtemp(templ);
        slot->records = records;
        slot->files = generateHistory(slot->work + "/history", records, 500000);
        slot->grepSeconds = timeGrep(slot->files);
    }
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_LOG_MASK", "LOG_WARNING");
    cfg->setParam("QN_WORK_DIR", slot->work);
    // Nothing of the generated history may leave while appends change files.
    cfg->setParam("QN_HISTORY_CLEAN_PERIOD", "3650");
    WKHistoryLog::init();
    return *slot;
}

void BM_HistoryQueryNoMatch(benchmark::State& state) {
    History& h = history(state.range(0));
    WKUser root("root");
    for (auto _ : state) {
        CountingCursor cursor;
        WKHistoryLogBase::getHistoryLog()->getHistory(root, kNoMatchQuery, cursor, false);
        if (cursor.count != 0) {
            state.SkipWithError("the query matched");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * h.records);
    state.counters["files"] = static_cast<double>(h.files.size());
    state.counters["grep_records/s"] = h.grepSeconds > 0 ? h.records / h.grepSeconds : 0;
    state.counters["grep_s"] = h.grepSeconds;
    WKHistoryLogBase::cleanup();
}
BENCHMARK(BM_HistoryQueryNoMatch)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Appends one record at a time while the given number of threads run the
// no-match query over the history again and again; the percentiles of the
// append's latency, in microseconds.
void BM_HistoryAppendWhileQueriesRun(benchmark::State& state) {
    const int queries = static_cast<int>(state.range(1));
    History& h = history(state.range(0));
    std::atomic<bool> stop{false};
    std::atomic<long> queriesDone{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < queries; ++i) {
        readers.emplace_back([&] {
            WKUser root("root");
            while (!stop.load()) {
                CountingCursor cursor;
                WKHistoryLogBase::getHistoryLog()->getHistory(root, kNoMatchQuery, cursor, false);
                ++queriesDone;
            }
        });
    }
    std::vector<double> latencies;
    WKHistoryLogBase* log = WKHistoryLogBase::getHistoryLog();
    for (auto _ : state) {
        WKHistoryRecord record(WKHistoryRecord::JOB, "user1", "9:user1:nightly:load%1", "Done",
                               "JOBID=1|EXITCODE=0");
        auto t0 = std::chrono::steady_clock::now();
        log->logHistory(record);
        latencies.push_back(seconds(std::chrono::steady_clock::now() - t0) * 1e6);
    }
    stop = true;
    for (std::thread& t : readers) {
        t.join();
    }
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return latencies.empty()
                   ? 0.0
                   : latencies[std::min(
                         latencies.size() - 1,
                         static_cast<size_t>(p * static_cast<double>(latencies.size())))];
    };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["max_us"] = latencies.empty() ? 0 : latencies.back();
    state.counters["queries"] = static_cast<double>(queriesDone.load());
    (void)h;
    WKHistoryLogBase::cleanup();
}
BENCHMARK(BM_HistoryAppendWhileQueriesRun)
    ->Args({1000000, 0})
    ->Args({1000000, 4})
    ->Iterations(20000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
