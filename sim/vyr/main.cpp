// The stand-in VYR batch system's commands: one program whose name chooses
// the command. They list, stop, resume and kill the jobs the stand-in master
// runs (on this host, each as its user): they read its job table and event
// log, and a user's stop, resume or kill is the master's to write.
#include <libgen.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "SimConf.h"

int main(int argc, char** argv) {
    std::string self = argc > 0 ? argv[0] : "vyr";
    size_t slash = self.rfind('/');
    std::string program = slash == std::string::npos ? self : self.substr(slash + 1);
    if (program == "vyid") {
        return vysim::vyidMain(argc, argv);
    }
    vysim::SimConf conf;
    if (!vysim::loadConf(conf, program.c_str())) {
        return 255;
    }
    vysim::applyFaults(conf, program);
    if (program == "vqkill" || program == "vqstop" || program == "vqresume") {
        return vysim::controlMain(conf, program, argc, argv);
    }
    if (program == "vqhosts") {
        return vysim::vqhostsMain(conf, argc, argv);
    }
    if (program == "vyhosts") {
        return vysim::vyhostsMain(conf, argc, argv);
    }
    if (program == "vqqueues") {
        return vysim::vqqueuesMain(conf, argc, argv);
    }
    if (program == "vqapp") {
        return vysim::vqappMain(conf, argc, argv);
    }
    if (program == "vqsla") {
        return vysim::vqslaMain(conf, argc, argv);
    }
    if (program == "vqparams") {
        return vysim::vqparamsMain(conf, argc, argv);
    }
    if (program == "vysim-append") {
        return vysim::appendMain(conf, argc, argv);
    }
    if (program == "vysim-roll") {
        return vysim::rollMain(conf, argc, argv);
    }
    fprintf(stderr, "%s: not a command of the stand-in batch system\n", program.c_str());
    return 255;
}
