/*
 * Checks how a host_spec name is turned into a CPU factor, how the fastest host is picked for
 * runtime estimates, and the default of the metric sample period. The Hosts fixture fills the
 * global host table and points paramConf at its own record, and its destructor undoes both.
 * resolveHostSpec works through two pointers, to the spec text and to the factor, so the tests
 * follow what becomes of each when a name is found, refused or already resolved.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/paramsConf.h"
#include "batchlib/conf/queueValues.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/support/ResolverHook.h"

namespace {

// Two host models and a host table of three hosts, one of them without a
// known CPU factor; names resolve through the test's own name server.
struct Hosts {
    Hosts() {
        resolver.add("b-alias", "192.0.2.7", "hostb");
        // Names and factors are parallel arrays: hostModels[1], Xeon, goes with cpuFactor[1],
        // 12.0, and nModels covers both.
        info.nModels = 2;
        strcpy(info.hostModels[0], "Opteron");
        info.cpuFactor[0] = 9.5f;
        strcpy(info.hostModels[1], "Xeon");
        info.cpuFactor[1] = 12.0f;
        add("hosta.example.com", 4.0f);
        add("hostb", 7.0f);
        add("hostc", 2147483648.0f);
        paramConf = &params;
    }
    ~Hosts() {
        freeHostTables(1);
        freeParameterRecordTexts(&params);
        // paramConf points into this object and must not outlive it.
        paramConf = nullptr;
        estRuntimeHostRequested = 0;
    }
    // The new record belongs to the global table and is freed with it. initHostConf has to run
    // first, since malloc leaves the fields undefined, and numofhosts must grow in step with the
    // array.
    void add(const char* name, float factor) {
        hostEntries =
            static_cast<hostConfEnt**>(realloc(hostEntries, (numofhosts + 1) * sizeof(void*)));
        auto* host = static_cast<hostConfEnt*>(malloc(sizeof(hostConfEnt)));
        initHostConf(host);
        host->host = strdup(name);
        host->cpuFactor = factor;
        hostEntries[numofhosts++] = host;
    }
    ResolverHook resolver;
    vyInfo info{};
    parameterInfo params{};
};

}  // namespace

// A name that is found sets the factor pointer and leaves the spec text to the caller, who frees
// it.
TEST(HostSpec, ModelsThenHosts) {
    LibLog log;
    Hosts hosts;
    char* spec = strdup("Xeon");
    float* factor = nullptr;
    resolveHostSpec(&spec, &factor, 0, "lsb.queues", 3, "do_Queues", &hosts.info, 1);
    ASSERT_NE(factor, nullptr);
    EXPECT_FLOAT_EQ(*factor, 12.0f);
    // A factor already known or a switched-off call leaves everything.
    float* known = factor;
    resolveHostSpec(&spec, &factor, 0, "lsb.queues", 3, "do_Queues", &hosts.info, 1);
    EXPECT_EQ(factor, known);
    free(spec);

    spec = strdup("HOSTA");  // case and domain do not matter
    factor = nullptr;
    resolveHostSpec(&spec, &factor, 0, "lsb.queues", 3, "do_Queues", &hosts.info, 1);
    ASSERT_NE(factor, nullptr);
    EXPECT_FLOAT_EQ(*factor, 4.0f);
    EXPECT_STREQ(spec, "HOSTA");
    free(spec);

    spec = strdup("b-alias");  // through its official name
    factor = nullptr;
    resolveHostSpec(&spec, &factor, 0, "lsb.queues", 3, "do_Queues", &hosts.info, 1);
    ASSERT_NE(factor, nullptr);
    EXPECT_FLOAT_EQ(*factor, 7.0f);
    free(spec);

    spec = strdup("nosuch");
    factor = nullptr;
    resolveHostSpec(&spec, &factor, 0, "lsb.queues", 3, "do_Queues", &hosts.info, 0);
    EXPECT_STREQ(spec, "nosuch");
    vyqerrno = 0;
    // The call above, with a last argument of 0, left the unknown name alone. With 1 the name is
    // freed and its pointer set to null, so no free() follows here.
    resolveHostSpec(&spec, &factor, 0, "lsb.queues", 3, "do_Queues", &hosts.info, 1);
    EXPECT_EQ(spec, nullptr);
    EXPECT_EQ(factor, nullptr);
    EXPECT_EQ(vyqerrno, 98);
    EXPECT_TRUE(
        log.has("do_Queues: File lsb.queues in section Queue end at line 3: Invalid "
                "host_spec <nosuch>; ignored"));
}

// The third argument, 1, marks the text as the default host spec. An unknown name then clears the
// caller's copy and the one in the parameters, and the message names DEFAULT_HOST_SPEC.
TEST(HostSpec, AnInvalidDefaultHostSpecIsClearedOnce) {
    LibLog log;
    Hosts hosts;
    hosts.params.defaultHostSpec = strdup("bogus");
    char* copy = strdup("bogus");
    float* factor = nullptr;
    resolveHostSpec(&copy, &factor, 1, "lsb.params", 9, "do_Param", &hosts.info, 1);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(hosts.params.defaultHostSpec, nullptr);
    EXPECT_TRUE(
        log.has("do_Param: File lsb.params in section Queue end at line 9: Invalid "
                "DEFAULT_HOST_SPEC <bogus>; ignored"));
    // Handed the parameters' own text, it is freed once (the sanitizer
    // reports a second free).
    hosts.params.defaultHostSpec = strdup("bogus");
    resolveHostSpec(&hosts.params.defaultHostSpec, &factor, 1, "lsb.params", 9, "do_Param",
                    &hosts.info, 1);
    EXPECT_EQ(hosts.params.defaultHostSpec, nullptr);
}

// hostb and hostd tie at 7.0, and the earlier entry wins. A call that answers 1 uses up the
// request, so the next one gives 0.
TEST(HostSpec, EstimatedRuntimeHostIsTheFastestKnown) {
    Hosts hosts;
    EXPECT_EQ(pickEstimatedRuntimeHost(), 0);  // not requested
    estRuntimeHostRequested = 1;
    hosts.add("hostd", 7.0f);  // as fast as hostb, but later
    EXPECT_EQ(pickEstimatedRuntimeHost(), 1);
    // hostc's factor is the unset value, not a speed.
    EXPECT_STREQ(hosts.params.hostspecEstimatedRuntime, "hostb");
    EXPECT_EQ(estRuntimeHostRequested, 0);
    EXPECT_EQ(pickEstimatedRuntimeHost(), 0);

    // With an empty host table the request still counts as answered, but with an empty text.
    freeHostTables(1);
    estRuntimeHostRequested = 1;
    EXPECT_EQ(pickEstimatedRuntimeHost(), 1);
    EXPECT_STREQ(hosts.params.hostspecEstimatedRuntime, "");
}

TEST(HostSpec, SamplePeriod) {
    EXPECT_EQ(getSchedMetricSamplePeriod(), 60);
    parameterInfo params{};
    params.schedMetricSamplePeriod = 90;
    paramConf = &params;
    EXPECT_EQ(getSchedMetricSamplePeriod(), 90);
    // params lives on this test's stack, so the global pointer is dropped before it goes.
    paramConf = nullptr;
}
