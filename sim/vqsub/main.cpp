// vqsub on the batch library's submission client: the fault switches first,
// then the batch layer, the command line's options, the options embedded in
// a job script and the submission to the master. Exit status 0 when the
// master gave a job id; otherwise the report on standard error and 255, for a
// command line this command refuses as for a job the master refuses.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/submit/optFile.h"
#include "batchlib/submit/submitCall.h"
#include "batchlib/submit/submitOptions.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/submitReply.h"
#include "batchlib/xdr/valuePairs.h"
#include "vqsub/MasterPeerCheck.h"
#include "vyr/SimConf.h"

namespace {

const char* const kProgram = "vqsub";

// The first word of the command when it names a regular file: a job script
// whose "#VQSUB" lines carry options.
std::string scriptOf(const std::string& command) {
    std::string word = command.substr(0, command.find_first_of(" \t"));
    struct stat st {};
    if (word.empty() || stat(word.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return "";
    }
    return word;
}

int submit(int argc, char** argv, jobSubReq& req, const MasterPeerCheck& master) {
    optind = 1;
    if (parseSubmitOptions(argc, argv, VQSUB_OPTION_SPEC, &req, SUB_ALL_MASKS, nullptr, 0) != 0) {
        return 255;
    }
    // A pack file's reader is not part of this command yet: refused rather
    // than the command line's job submitted alone.
    if (pFile != nullptr) {
        fprintf(stderr, "%s: -pack is not supported by this command. Job not submitted.\n",
                kProgram);
        return 255;
    }
    if (optind >= argc) {
        fprintf(stderr, "%s: no command is given\n", kProgram);
        printSubmitUsage(req.options, nullptr);
        return 255;
    }
    std::string command;
    for (int i = optind; i < argc; ++i) {
        command += (command.empty() ? "" : " ") + std::string(argv[i]);
    }
    req.command = command.data();
    std::string script = scriptOf(command);
    if (!script.empty() && parseOptFile_(script.c_str(), &req, nullptr, 0) == nullptr) {
        return 255;
    }
    submitReply reply{};
    int64_t id = saveAndChangeJobSubReq(&req, &reply);
    free(reply.text1);
    free(reply.text2);
    if (id <= 0) {
        if (!master.refusal().empty()) {
            fprintf(stderr, "%s: %s. Job not submitted.\n", kProgram, master.refusal().c_str());
        } else {
            fprintf(stderr, "%s. Job not submitted.\n", vyq_sysmsg());
        }
        return 255;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The stand-in's fault switches act before anything else, as they do for
    // every command of the stand-in batch system.
    vysim::SimConf conf;
    bool configured = false;
    if (getenv("VYQ_SHAREDIR") != nullptr || getenv("VYR_ENVDIR") != nullptr) {
        configured = vysim::loadConf(conf, kProgram);
        if (configured) {
            vysim::applyFaults(conf, kProgram);
        }
    }
    // The job goes to the cluster's own master only.
    MasterPeerCheck master(configured ? conf.administrators : std::vector<std::string>{});
    if (vyq_init(kProgram) < 0) {
        vyq_perror(kProgram);
        return 1;
    }
    // What no option sets is unset: no limits, no warning action time, no
    // user priority.
    jobSubReq req{};
    for (int& limit : req.rLimits) {
        limit = -1;
    }
    req.warningTimePeriod = -1;
    req.userPriority = -1;
    int status = submit(argc, argv, req, master);
    freeValuePairs(&req.submitExt);
    if (status == 0 && configured) {
        sleep(vysim::faultSeconds(conf, kProgram, "linger"));
    }
    return status;
}
