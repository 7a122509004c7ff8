// Where the stand-in batch system keeps its state, read from vyr.conf and the
// shared cluster file. All of its configuration reading is here, so that it
// can move to the batch library's configuration services in one step.
#pragma once

#include <string>
#include <vector>

namespace vysim {

struct SimConf {
    std::string confDir;             // VYR_CONFDIR
    std::string shareDir;            // VYQ_SHAREDIR
    std::string clusterName;         // the first cluster of vyr.shared
    std::string clusterDir;          // shareDir/clusterName
    std::string logDir;              // clusterDir/logdir
    std::string stateDir;            // clusterDir/sim: lock, id counter, job table
    std::vector<std::string> hosts;  // the Host section of the cluster file
    // The ClusterAdmins section of the cluster file: the accounts the
    // cluster's daemons may run as, besides root.
    std::vector<std::string> administrators;

    std::string eventsFile() const { return logDir + "/vyq.events"; }
    std::string lockFile() const { return stateDir + "/lock"; }
    std::string counterFile() const { return stateDir + "/jobid"; }
    std::string jobsDir() const { return stateDir + "/jobs"; }
    // The copies the last writes put aside, written over by the next ones.
    std::string sparesDir() const { return stateDir + "/spares"; }
    std::string faultsFile() const { return confDir + "/sim.faults"; }
};

// Reads the configuration and makes the state folders that are missing.
// False with a message on standard error when it cannot.
bool loadConf(SimConf& conf, const char* program);

// This host's name as the batch system reports it.
std::string localHost();

// A switch of the fault file (VYR_CONFDIR/sim.faults), one per line:
//   COMMAND down | COMMAND exit CODE MESSAGE... | COMMAND hang |
//   COMMAND sleep SECONDS
// COMMAND is a program name or "*". The first line that names the program
// (or "*") wins. Acts on it (prints, exits or hangs) and returns only when no
// switch applies; "sleep" waits the seconds and returns (a slow command).
void applyFaults(const SimConf& conf, const std::string& program);

// Whether the fault file holds the line "COMMAND SWITCH" for the program (or
// "*"), a switch that acts while the program runs rather than at its start:
//   vqmaster holdnew: a job the master takes is in its job table at once
//   (so that a query finds it), but its JOB_NEW record and its runners wait
//   until the line is gone (a batch system whose event log lags).
bool faultSwitch(const SimConf& conf, const std::string& program, const std::string& what);

// The seconds of the line "COMMAND SWITCH SECONDS" for the program (or "*"),
// 0 when there is none:
//   vqsub linger SECONDS: the command ends that long after the master took
//   the job (a submission that outlasts its caller's time limit);
//   vqkill lateend SECONDS: the end of a job killed by a signal is written
//   that long after the job died (a kill whose end the batch system reports
//   late).
//   vqmaster slowstart SECONDS: a job's process takes that long to become
//   the job's user (a slow login), the time a kill finds the job about to
//   start.
unsigned faultSeconds(const SimConf& conf, const std::string& program, const std::string& what);

}  // namespace vysim
