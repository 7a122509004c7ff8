#pragma once

// The event log of a stand-in cluster read back through the batch library's
// own line reader, each record reduced to the fields the tests look at.

#include <string>
#include <vector>

#include "support/SimCluster.h"

struct SimRecord {
    int type = -1;
    int jobId = 0;
    int idx = 0;
    int jStatus = 0;
    int exitStatus = 0;
    std::string jobName;
    std::string userName;
    std::string queue;
    std::string fromHost;
    std::string flowId;
    std::string command;
    std::string firstHost;
    int numExHosts = 0;
    std::string signal;
    int msgIdx = 0;
    std::string desc;
};

// Every record line of the live log; a line the reader refuses fails the
// test that reads it (ok false).
std::vector<SimRecord> readRecords(const SimCluster& cluster, bool* ok = nullptr);
SimRecord parseRecord(const std::string& line, bool* ok);

// The records of one job (all its elements), in log order.
std::vector<SimRecord> jobRecords(const std::vector<SimRecord>& all, int jobId);

// The job id a vqsub answer names, or -1.
int submittedId(const std::string& out);

// Waits until the log holds the job's JOB_FINISH records (one per element).
bool waitForFinish(const SimCluster& cluster, int jobId, int elements = 1);
// Waits until the log holds a JOB_STATUS of the job with these status bits.
bool waitForStatus(const SimCluster& cluster, int jobId, int jStatus);

// This host's name, as the stand-in reports it.
std::string localHostName();

// A short text of a record's type and status, for messages.
std::string describe(const std::vector<SimRecord>& records);
