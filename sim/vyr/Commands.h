// The commands of the stand-in batch system; main chooses one by the name it
// was called by.
#pragma once

#include <string>

#include "SimConf.h"

namespace vysim {

inline constexpr const char* kDefaultQueue = "normal";
// The cluster's one queue.
inline bool isQueue(const std::string& name) {
    return name == kDefaultQueue;
}

// vqkill, vqstop and vqresume.
int controlMain(const SimConf& conf, const std::string& program, int argc, char** argv);
int vyidMain(int argc, char** argv);
int vqhostsMain(const SimConf& conf, int argc, char** argv);
int vyhostsMain(const SimConf& conf, int argc, char** argv);
int vqqueuesMain(const SimConf& conf, int argc, char** argv);
int vqappMain(const SimConf& conf, int argc, char** argv);
int vqslaMain(const SimConf& conf, int argc, char** argv);
int vqparamsMain(const SimConf& conf, int argc, char** argv);
// Appends JOB_SIGNAL and JOB_EXT_MSG records of a job.
int appendMain(const SimConf& conf, int argc, char** argv);
// Rolls the event log over into numbered files.
int rollMain(const SimConf& conf, int argc, char** argv);

}  // namespace vysim
