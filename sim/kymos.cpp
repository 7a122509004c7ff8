// Stand-in for the companion program that runs a job on the Kymos mainframe.
// There is no mainframe here: it checks that it was told where and what to
// run, and writes the job's output file as a report of what it was asked,
// one "NAME=value" line per KYMOS_ variable (the password only as given or
// missing, never its value). It ends 0, or 2 with a message when the host or
// the output file is missing or the report cannot be written.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "StandInIO.h"

int main() {
    const std::string host = standin::env("KYMOS_HOST");
    const std::string out = standin::env("KYMOS_OUT_FILE");
    if (host.empty() || out.empty()) {
        fprintf(stderr, "kymos: no mainframe host or no output file given\n");
        return 2;
    }
    std::string report;
    for (const char* name :
         {"KYMOS_HOST", "KYMOS_LOGIN", "KYMOS_BTL_ON_KYMOS", "KYMOS_BTL_FILE", "KYMOS_OUT_FILE",
          "KYMOS_RUN_TIME", "KYMOS_INTERVAL", "KYMOS_TIMEOUT"}) {
        report += std::string(name) + "=" + standin::env(name) + "\n";
    }
    report += std::string("KYMOS_PASS ") +
              (standin::env("KYMOS_PASS").empty() ? "missing" : "given") + "\n";
    // Written whole under another name first: a reader never sees half a report.
    const std::string temporary = out + ".part." + std::to_string(getpid());
    FILE* file = fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        perror("kymos");
        return 2;
    }
    const bool written = fputs(report.c_str(), file) >= 0;
    if (fclose(file) != 0 || !written || rename(temporary.c_str(), out.c_str()) != 0) {
        perror("kymos");
        unlink(temporary.c_str());
        return 2;
    }
    return 0;
}
