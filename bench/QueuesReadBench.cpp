// How fast the queues file is read: a generated file of 1,000 Queue sections
// of 30 keywords each (limits, windows, commands, controls, requirements),
// and one of ten times as many, read as written (options 0: no name checks).
// Beside it the floor of any reader that looks at every line: counting the
// lines of the same file, as `wc -l` does. Lines per second are the items.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "batchlib/base/confPreproc.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/conf/queuesFile.h"

namespace {

struct QueueFiles {
    std::string dir;
    std::string path[2];
    long lines[2] = {0, 0};

    QueueFiles() {
        char templ[] = "/tmp/wkqueuebench.XXXXXX";
        dir = mkdtemp(templ) != nullptr ? templ : "/tmp";
        openLogFiles_("queuebench", dir.c_str(), 0, "LOG_CRIT");
        for (int size = 0; size < 2; ++size) {
            path[size] = dir + "/vyq.queues." + std::to_string(size);
            lines[size] = write(path[size], size == 0 ? 1000 : 10000);
        }
    }
    ~QueueFiles() {
        for (const std::string& file : path) {
            unlink(file.c_str());
        }
        std::string logs = "rm -f '" + dir + "'/queuebench.log.*";
        if (system(logs.c_str()) != 0) {
            fprintf(stderr, "could not remove the logs of %s\n", dir.c_str());
        }
        rmdir(dir.c_str());
    }

    static long write(const std::string& file, int queues) {
        FILE* out = fopen(file.c_str(), "w");
        if (out == nullptr) {
            return 0;
        }
        long lines = 0;
        for (int q = 0; q < queues; ++q) {
            const std::string n = std::to_string(q);
            const char* keywords[] = {"PRIORITY = ",
                                      "NICE = 10",
                                      "UJOB_LIMIT = 20",
                                      "PJOB_LIMIT = 1.5",
                                      "QJOB_LIMIT = 500",
                                      "HJOB_LIMIT = 4",
                                      "RUN_WINDOW = 20:00-8:00",
                                      "DISPATCH_WINDOW = 19:00-9:00",
                                      "CPULIMIT = 60 120",
                                      "RUNLIMIT = 1:30",
                                      "FILELIMIT = 100000",
                                      "DATALIMIT = 1000 2000",
                                      "STACKLIMIT = 8192",
                                      "CORELIMIT = 0",
                                      "MEMLIMIT = 4000 8000",
                                      "SWAPLIMIT = 16000",
                                      "PROCESSLIMIT = 64 128",
                                      "TASKLIMIT = 1 2 8",
                                      "INTERACTIVE = n",
                                      "JOB_ACCEPT_INTERVAL = 2m",
                                      "NEW_JOB_SCHED_DELAY = 5",
                                      "PRE_EXEC = /usr/local/bin/prepare --queue q",
                                      "POST_EXEC = /usr/local/bin/tidy",
                                      "REQUEUE_EXIT_VALUES = 99 100",
                                      "JOB_CONTROLS = SUSPEND[SIGTSTP] RESUME[SIGCONT]",
                                      "CHKPNT = /var/ckpt 30",
                                      "RERUNNABLE = yes",
                                      "RES_REQ = select[mem>100] rusage[mem=50]",
                                      "DESCRIPTION = A generated queue of the reader's benchmark"};
            fprintf(out, "Begin Queue\nQUEUE_NAME = q%s\n", n.c_str());
            lines += 2;
            for (const char* keyword : keywords) {
                if (strcmp(keyword, "PRIORITY = ") == 0) {
                    fprintf(out, "%s%d\n", keyword, q % 100 + 1);
                } else {
                    fprintf(out, "%s\n", keyword);
                }
                ++lines;
            }
            fputs("End Queue\n", out);
            ++lines;
        }
        fclose(out);
        return lines;
    }
};

QueueFiles& files() {
    static QueueFiles made;
    return made;
}

int64_t fileBytes(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

vyInfo* queueBenchInfo() {
    static vyInfo* info = [] {
        auto* made = static_cast<vyInfo*>(calloc(1, sizeof(vyInfo)));
        made->nRes = builtInResCount_;
        made->resTable = const_cast<resItem*>(builtInRes);
        for (int i = 0; i < builtInResCount_; ++i) {
            made->loadIndexCount +=
                (builtInRes[i].flags & RES_DYNAMIC) != 0 && builtInRes[i].valueType == RES_NUMERIC;
        }
        return made;
    }();
    return info;
}

void BM_ReadQueues(benchmark::State& state) {
    int size = static_cast<int>(state.range(0));
    const std::string& path = files().path[size];
    confHandle* handle = vy_getconf(path.c_str());
    if (handle == nullptr) {
        state.SkipWithError("no queues file");
        return;
    }
    const int expected = size == 0 ? 1000 : 10000;
    for (auto _ : state) {
        queuesFileConf* conf = vyq_readqueue(handle, queueBenchInfo(), 0, nullptr, nullptr);
        if (conf == nullptr || conf->numQueues != expected) {
            state.SkipWithError("the read failed");
            break;
        }
        benchmark::DoNotOptimize(conf->queues);
    }
    freeQConf(1);
    freeConfHandle_(handle);
    state.SetItemsProcessed(state.iterations() * files().lines[size]);
    state.SetBytesProcessed(state.iterations() * fileBytes(path));
}
BENCHMARK(BM_ReadQueues)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the lines of the same file counted, as `wc -l` does.
void BM_CountQueueLines(benchmark::State& state) {
    const std::string& path = files().path[state.range(0)];
    char buffer[1 << 16];
    for (auto _ : state) {
        FILE* in = fopen(path.c_str(), "r");
        if (in == nullptr) {
            state.SkipWithError("no queues file");
            break;
        }
        long count = 0;
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) {
            for (size_t i = 0; i < got; ++i) {
                count += buffer[i] == '\n';
            }
        }
        fclose(in);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * files().lines[state.range(0)]);
}
BENCHMARK(BM_CountQueueLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
