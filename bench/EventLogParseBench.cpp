// How fast the follower's line reader turns batch event-log lines into
// records: a mixed log of the job records the follower reads, a log of
// JOB_STATUS lines alone, and a log of every record type the library writes,
// all of format 10.1 and at two sizes, beside the time "wc -w" takes to count
// the words of the same file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "batchlib/events/eventRec.h"
#include "support/records/EventRecords.h"

namespace {

// A log of lines written by the record writers: the built records of the
// given types in turn, each with its own job id.
struct Log {
    std::string path;
    std::string text;
    std::vector<std::string> lines;
};

// The log files are removed when the program ends.
struct LogFiles {
    std::vector<std::string> paths;
    ~LogFiles() {
        for (const std::string& path : paths) {
            unlink(path.c_str());
        }
    }
};
LogFiles g_logFiles;

Log makeLog(const std::vector<int>& types, size_t lineCount) {
    Log log;
    std::vector<std::string> samples;
    for (int type : types) {
        eventRec rec = wktest::buildRecord(type);
        samples.push_back(wktest::recordLine(rec));
        freeLogRec(&rec);
    }
    for (size_t i = 0; i < lineCount; ++i) {
        std::string line = samples[i % samples.size()];
        // A job id of its own per line, in place of the builders' 4242.
        size_t at = line.find(" 4242 ");
        if (at != std::string::npos) {
            line.replace(at, 6, " " + std::to_string(10000 + i) + " ");
        }
        log.text += line;
        log.lines.push_back(line);
    }
    char path[] = "/tmp/wkeventlog.XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
        if (write(fd, log.text.data(), log.text.size()) != static_cast<ssize_t>(log.text.size())) {
            log.text.clear();
        }
        close(fd);
    }
    log.path = path;
    g_logFiles.paths.push_back(log.path);
    return log;
}

const Log& mixedLog(size_t lines) {
    static std::vector<std::pair<size_t, Log>> made;
    for (const auto& entry : made) {
        if (entry.first == lines) {
            return entry.second;
        }
    }
    made.emplace_back(lines, makeLog({EVENT_JOB_NEW, EVENT_JOB_START, EVENT_JOB_START_ACCEPT,
                                      EVENT_JOB_EXECUTE, EVENT_JOB_STATUS, EVENT_JOB_SIGNAL,
                                      EVENT_JOB_EXT_MSG, EVENT_JOB_STATUS, EVENT_JOB_FINISH},
                                     lines));
    return made.back().second;
}

const Log& statusLog(size_t lines) {
    static std::vector<std::pair<size_t, Log>> made;
    for (const auto& entry : made) {
        if (entry.first == lines) {
            return entry.second;
        }
    }
    made.emplace_back(lines, makeLog({EVENT_JOB_STATUS}, lines));
    return made.back().second;
}

const Log& everyTypeLog(size_t lines) {
    static std::vector<std::pair<size_t, Log>> made;
    for (const auto& entry : made) {
        if (entry.first == lines) {
            return entry.second;
        }
    }
    made.emplace_back(lines, makeLog(wktest::builtTypes(), lines));
    return made.back().second;
}

void parseAll(benchmark::State& state, const Log& log) {
    eventRec rec{};
    for (auto _ : state) {
        for (const std::string& line : log.lines) {
            if (vyq_geteventrecbyline(line.c_str(), &rec) != 0) {
                state.SkipWithError("a line did not read");
                return;
            }
        }
        benchmark::DoNotOptimize(rec.eventTime);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(log.text.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(log.lines.size()));
}

// The processor time that ended children took so far, in seconds.
double childrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// wc -w over the same file, process start included, timed by the processor
// time of the shell and wc (as the readers are timed by their own), so a
// busy machine weighs on both alike.
void countWords(benchmark::State& state, const Log& log) {
    std::string command = "wc -w < " + log.path + " > /dev/null";
    for (auto _ : state) {
        double before = childrenCpuSeconds();
        if (system(command.c_str()) != 0) {
            state.SkipWithError("wc -w failed");
            return;
        }
        state.SetIterationTime(childrenCpuSeconds() - before);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(log.text.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(log.lines.size()));
}

void BM_EventLogMixed(benchmark::State& state) {
    parseAll(state, mixedLog(static_cast<size_t>(state.range(0))));
}

void BM_EventLogJobStatus(benchmark::State& state) {
    parseAll(state, statusLog(static_cast<size_t>(state.range(0))));
}

void BM_EventLogEveryType(benchmark::State& state) {
    parseAll(state, everyTypeLog(static_cast<size_t>(state.range(0))));
}

void BM_WcWordsEveryType(benchmark::State& state) {
    countWords(state, everyTypeLog(static_cast<size_t>(state.range(0))));
}

void BM_WcWordsMixed(benchmark::State& state) {
    countWords(state, mixedLog(static_cast<size_t>(state.range(0))));
}

void BM_WcWordsJobStatus(benchmark::State& state) {
    countWords(state, statusLog(static_cast<size_t>(state.range(0))));
}

}  // namespace

BENCHMARK(BM_EventLogMixed)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WcWordsMixed)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventLogJobStatus)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WcWordsJobStatus)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_EventLogEveryType)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WcWordsEveryType)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
