#pragma once

// Reading a queues file written by a test over the fixture's cluster: the
// helpers of every queues reader test.
#include <gtest/gtest.h>

#include <string>

#include "ClusterFixture.h"
#include "ParamsRead.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/queuesFile.h"

// The cluster of the fixture; hostA of the hosts table has the CPU factor 2.
struct QueuesFile : ::testing::Test, ClusterFixture {
    QueuesFile() {
        addHostEntry("hostA");
        hostEntries[0]->cpuFactor = 2.0f;
    }
    ~QueuesFile() {
        freeQConf(1);
        if (qConf != nullptr) {
            qConf->numQueues = 0;
        }
    }
    // One read of a queues file written with the text; the log of the read
    // alone and vyqerrno as it left it.
    queuesFileConf* read(const std::string& text, int options = 0) {
        Read::log.take();
        size_t before = Read::log.text().size();
        confHandle* handle = vy_getconf(dir.write("vyq.queues", text).c_str());
        EXPECT_NE(handle, nullptr);
        queuesFileConf* result = vyq_readqueue(handle, shared != nullptr ? shared->lsinfo : nullptr,
                                               options, options != 0 ? shared : nullptr, nullptr);
        err = vyqerrno;
        freeConfHandle_(handle);
        logText = Read::log.text().substr(before);
        return result;
    }
    // The only queue of a read of one section with these lines.
    const queueInfoEnt* one(const std::string& lines, int options = 0) {
        queuesFileConf* result = read(queue("q1", lines), options);
        if (result == nullptr || result->numQueues != 1) {
            ADD_FAILURE() << "no single queue; log:\n" << logText;
            return nullptr;
        }
        return &result->queues[0];
    }
    static std::string queue(const std::string& name, const std::string& lines) {
        return "Begin Queue\nQUEUE_NAME = " + name + "\n" + lines + "End Queue\n";
    }
    bool logged(const std::string& words) const { return logText.find(words) != std::string::npos; }
    int err = -1;
    std::string logText;
};
