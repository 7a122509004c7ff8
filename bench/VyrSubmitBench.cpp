// How long the stand-in batch system takes from a submission to the DONE
// record of a job that does nothing (`true`), next to what one fork and exec
// of the same command through /bin/sh costs. Jobs are submitted one after
// another (each waits for the previous one's DONE) and, in a second round,
// by several submitters at once. vqsub is the batch library's client; the
// stand-in master runs its jobs.
//   vyr_submit_bench [jobs ...]     (default: 50 200)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/SimCluster.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[static_cast<size_t>(p * (values.size() - 1))];
}

// One fork and exec of /bin/sh -c true, waited for.
double shellOnce() {
    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", "true", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return micros(Clock::now() - start);
}

// The count of DONE status lines in the live log, read from where the last
// call stopped.
class DoneCounter {
  public:
    explicit DoneCounter(std::string path) : m_path(std::move(path)) {}
    int count() {
        int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return m_done;
        }
        char buffer[65536];
        ssize_t n;
        while ((n = pread(fd, buffer, sizeof buffer, m_offset)) > 0) {
            m_pending.append(buffer, static_cast<size_t>(n));
            m_offset += n;
        }
        close(fd);
        size_t end;
        while ((end = m_pending.find('\n')) != std::string::npos) {
            const std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            // "JOB_STATUS" "10.1" TIME ID 64 ...
            if (line.compare(0, 12, "\"JOB_STATUS\"") == 0) {
                size_t p = line.find(' ', line.find(' ', 13) + 1);
                p = line.find(' ', p + 1);
                if (p != std::string::npos && atoi(line.c_str() + p + 1) == 64) {
                    ++m_done;
                }
            }
        }
        return m_done;
    }

  private:
    std::string m_path;
    off_t m_offset = 0;
    std::string m_pending;
    int m_done = 0;
};

void waitForDone(DoneCounter& counter, int wanted) {
    while (counter.count() < wanted) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void sequential(int jobs) {
    SimCluster cluster;
    DoneCounter done(cluster.eventsFile());
    std::vector<double> toDone;
    std::vector<double> submitOnly;
    std::vector<double> shell;
    for (int i = 0; i < jobs; ++i) {
        Clock::time_point start = Clock::now();
        SimCluster::Result r = cluster.run("vqsub", {"true"});
        Clock::time_point submitted = Clock::now();
        if (r.exitCode != 0) {
            fprintf(stderr, "vqsub failed: %s\n", r.err.c_str());
            exit(1);
        }
        waitForDone(done, i + 1);
        toDone.push_back(micros(Clock::now() - start));
        submitOnly.push_back(micros(submitted - start));
        shell.push_back(shellOnce());
    }
    printf(
        "%5d jobs one by one:   submission to DONE median %8.0f us (p90 %8.0f), vqsub "
        "returns in %6.0f us, sh -c true %6.0f us\n",
        jobs, median(toDone), percentile(toDone, 0.9), median(submitOnly), median(shell));
    fflush(stdout);
}

void concurrent(int jobs, int submitters) {
    SimCluster cluster;
    DoneCounter done(cluster.eventsFile());
    std::atomic<int> next{0};
    Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < submitters; ++t) {
        threads.emplace_back([&] {
            while (next.fetch_add(1) < jobs) {
                if (cluster.run("vqsub", {"true"}).exitCode != 0) {
                    exit(1);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    waitForDone(done, jobs);
    double total = micros(Clock::now() - start);
    printf("%5d jobs, %d submitters: all DONE after %8.0f ms, %6.0f jobs/s\n", jobs, submitters,
           total / 1000, jobs / (total / 1e6));
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(atoi(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {50, 200};
    }
    for (int jobs : sizes) {
        sequential(jobs);
    }
    for (int jobs : sizes) {
        concurrent(jobs, 8);
    }
    return 0;
}
