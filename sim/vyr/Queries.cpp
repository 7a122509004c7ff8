// The listing commands: the cluster's hosts, its one queue, its parameters,
// and the identification banner, in the column forms their readers parse.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "JobTable.h"

namespace vysim {

namespace {

long processors() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? n : 1;
}

long memoryMb() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? pages / 1024 * size / 1024 : 0;
}

struct Counts {
    int total = 0;
    int pend = 0;
    int run = 0;
    int ssusp = 0;
    int ususp = 0;
};

Counts jobCounts(const SimConf& conf) {
    Counts c;
    for (const JobEntry& e : allEntries(conf)) {
        if (e.ended()) {
            continue;
        }
        ++c.total;
        if (e.state == kRun) {
            ++c.run;
        } else if (e.state == kUsusp) {
            ++c.ususp;
        } else {
            ++c.pend;
        }
    }
    return c;
}

int illegal(const char* program, const char* option) {
    fprintf(stderr, "%s: illegal option -- %s\nUsage: %s [-w | -l] [name ...]\n", program, option,
            program);
    return 255;
}

// The options -w and -l, and the names after them. False after an illegal
// option has been reported.
bool listingArgs(const char* program, int argc, char** argv, bool& wide, bool& longForm,
                 std::vector<std::string>& names, int& rc) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-w") == 0) {
            wide = true;
        } else if (strcmp(argv[i], "-l") == 0) {
            longForm = true;
        } else if (argv[i][0] == '-') {
            rc = illegal(program, argv[i] + 1);
            return false;
        } else {
            names.emplace_back(argv[i]);
        }
    }
    return true;
}

bool knownHost(const SimConf& conf, const std::string& name) {
    for (const std::string& h : conf.hosts) {
        if (h == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

int vyidMain(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "-V") == 0) {
        fprintf(stderr,
                "VYR Stand-in 10.1.0.0, Dec 14 2026\nCopyright stand-in for tests.\n"
                "binary type: linux-x86_64, VYR 10.1.0.0\n");
        return 0;
    }
    printf("My cluster name is %s\nMy master name is %s\n", "wkcluster", "localhost");
    return 0;
}

int vqhostsMain(const SimConf& conf, int argc, char** argv) {
    bool wide = false;
    bool longForm = false;
    std::vector<std::string> names;
    int rc = 0;
    if (!listingArgs("vqhosts", argc, argv, wide, longForm, names, rc)) {
        return rc;
    }
    Counts c = jobCounts(conf);
    std::vector<std::string> hosts = names.empty() ? conf.hosts : names;
    if (longForm) {
        for (const std::string& h : hosts) {
            if (!knownHost(conf, h)) {
                fprintf(stderr, "%s: Bad host name, host group name or cluster name\n", h.c_str());
                return 255;
            }
            printf("HOST  %s\n", h.c_str());
            printf(
                "STATUS           CPUF  JL/U    MAX  NJOBS    RUN  SSUSP  USUSP    RSV "
                "DISPATCH_WINDOW\n");
            printf("ok              1.00     -  %5ld  %5d  %5d  %5d  %5d  %5d      -\n\n",
                   processors(), c.total, c.run, c.ssusp, c.ususp, 0);
        }
        return 0;
    }
    printf("HOST_NAME          STATUS       JL/U    MAX  NJOBS    RUN  SSUSP  USUSP    RSV\n");
    for (const std::string& h : hosts) {
        if (!knownHost(conf, h)) {
            fprintf(stderr, "%s: Bad host name, host group name or cluster name\n", h.c_str());
            return 255;
        }
        printf("%-18s %-12s %4s %6ld %6d %6d %6d %6d %6d\n", h.c_str(), "ok", "-", processors(),
               c.total, c.run, c.ssusp, c.ususp, 0);
    }
    return 0;
}

int vyhostsMain(const SimConf& conf, int argc, char** argv) {
    bool wide = false;
    bool longForm = false;
    std::vector<std::string> names;
    int rc = 0;
    if (!listingArgs("vyhosts", argc, argv, wide, longForm, names, rc)) {
        return rc;
    }
    std::vector<std::string> hosts = names.empty() ? conf.hosts : names;
    const long mem = memoryMb();
    if (longForm) {
        for (const std::string& h : hosts) {
            if (!knownHost(conf, h)) {
                fprintf(stderr, "%s: Unknown host\n", h.c_str());
                return 255;
            }
            printf("\nHOST_NAME:               %s\n", h.c_str());
            printf(
                "type             model  cpuf ncpus ndisks maxmem maxswp maxtmp rexpri server "
                "nprocs ncores nthreads\n");
            printf("LINUX64         X86_64   1.0 %5ld %6d %5ldM %5dM %5dM %6d %6s %6ld %6d %8d\n",
                   processors(), 1, mem, 0, 0, 0, "Yes", processors(), 1, 1);
            printf("\nRESOURCES: (linux)\nRUN_WINDOWS:  (always open)\n");
        }
        return 0;
    }
    printf("HOST_NAME      type    model  cpuf ncpus maxmem maxswp server RESOURCES\n");
    for (const std::string& h : hosts) {
        if (!knownHost(conf, h)) {
            fprintf(stderr, "%s: Unknown host\n", h.c_str());
            return 255;
        }
        printf("%-14s %-7s %-6s %4.1f %5ld %5ldM %5dM %6s (linux)\n", h.c_str(), "LINUX64",
               "X86_64", 1.0, processors(), mem, 0, "Yes");
    }
    return 0;
}

int vqqueuesMain(const SimConf& conf, int argc, char** argv) {
    bool wide = false;
    bool longForm = false;
    std::vector<std::string> names;
    int rc = 0;
    if (!listingArgs("vqqueues", argc, argv, wide, longForm, names, rc)) {
        return rc;
    }
    for (const std::string& q : names) {
        if (!isQueue(q)) {
            fprintf(stderr, "%s: No such queue\n", q.c_str());
            return 255;
        }
    }
    Counts c = jobCounts(conf);
    if (longForm) {
        printf("\nQUEUE: %s\n  -- The cluster's one queue.\n\n", kDefaultQueue);
        printf(
            "PARAMETERS/STATISTICS\nPRIO NICE STATUS          MAX JL/U JL/P JL/H NJOBS  PEND"
            "   RUN SSUSP USUSP  RSV\n");
        printf(" 30    0  Open:Active       -    -    -    - %5d %5d %5d %5d %5d %4d\n\n", c.total,
               c.pend, c.run, c.ssusp, c.ususp, 0);
        printf("SCHEDULING PARAMETERS\nUSERS: all\nHOSTS:  all\n");
        return 0;
    }
    printf("QUEUE_NAME      PRIO STATUS          MAX JL/U JL/P JL/H NJOBS  PEND   RUN  SUSP\n");
    printf("%-15s %4d %-15s %3s %4s %4s %4s %5d %5d %5d %5d\n", kDefaultQueue, 30, "Open:Active",
           "-", "-", "-", "-", c.total, c.pend, c.run, c.ssusp + c.ususp);
    return 0;
}

int vqappMain(const SimConf&, int argc, char** argv) {
    bool wide = false;
    bool longForm = false;
    std::vector<std::string> names;
    int rc = 0;
    if (!listingArgs("vqapp", argc, argv, wide, longForm, names, rc)) {
        return rc;
    }
    // The cluster defines no application profile.
    if (!names.empty()) {
        fprintf(stderr, "%s: No such application profile\n", names.front().c_str());
        return 255;
    }
    printf("No application profile found\n");
    return 0;
}

int vqslaMain(const SimConf&, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            return illegal("vqsla", argv[i] + 1);
        }
        // The cluster defines no service class.
        fprintf(stderr, "%s: No such service class\n", argv[i]);
        return 255;
    }
    printf("No service class found\n");
    return 0;
}

int vqparamsMain(const SimConf&, int argc, char** argv) {
    bool longForm = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-l") == 0) {
            longForm = true;
        } else {
            return illegal("vqparams", argv[i][0] == '-' ? argv[i] + 1 : argv[i]);
        }
    }
    if (!longForm) {
        printf(
            "Default Queues:  %s\nJob Dispatch Interval:  1 seconds\n"
            "Job Checking Interval:  1 seconds\n",
            kDefaultQueue);
        return 0;
    }
    printf(
        "System default queues for automatic queue selection:\n    DEFAULT_QUEUE = %s\n\n"
        "The interval for dispatching jobs by the master batch daemon:\n"
        "    MBD_SLEEP_TIME = 1 (seconds)\n\n"
        "The maximum job priority a user can give:\n    MAX_USER_PRIORITY = 100\n\n"
        "The maximum number of elements of a job array:\n    MAX_JOB_ARRAY_SIZE = 1000\n",
        kDefaultQueue);
    return 0;
}

}  // namespace vysim
