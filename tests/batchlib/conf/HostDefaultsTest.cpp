#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/support/LibLog.h"

namespace {

constexpr float kUp = 2147483648.0f;
constexpr float kDown = -2147483648.0f;

// Five load indices: the fourth (index 3) is the utilisation, read as a
// fraction; the fifth shrinks with load.
struct Indices {
    Indices() {
        const char* names[] = {"r15s", "r1m", "r15m", "ut", "mem"};
        for (int i = 0; i < 5; ++i) {
            res[i] = resItem{};
            strcpy(res[i].name, names[i]);
            res[i].orderType = i == 4 ? RES_DECR : RES_INCR;
            table[i] = keywordRow{names[i], nullptr, i};
        }
        table[5] = keywordRow{nullptr, nullptr, -1};
        info.nRes = 5;
        info.resTable = res;
        info.loadIndexCount = 5;
    }
    // The thresholds of one column value at an index.
    void read(int index, const char* value) {
        for (keywordRow& row : table) {
            row.val = nullptr;
        }
        table[index].val = const_cast<char*>(value);
        int line = 14;
        getThresh(&info, table, sched, stop, "lsb.hosts", &line, " in section Host");
    }
    resItem res[5];
    keywordRow table[6];
    vyInfo info{};
    float sched[5];
    float stop[5];
};

}  // namespace

TEST(HostDefaults, Thresholds) {
    struct Case {
        int index;
        const char* value;
        float sched, stop;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {1, "0.7/0.9", 0.7f, 0.9f, {}},
        {1,
         "0.9/0.7",
         0.7f,
         0.9f,
         {"getThresh: File lsb.hosts in section Host at line 14: For load index <r1m>, loadStop "
          "<0.70> is lower than loadSched <0.90>; swapped"}},
        {1,
         "/0.9",
         0.9f,
         kUp,
         {"loadStop <0.90> is lower than loadSched <2147483648.00>; swapped"}},
        {1, "0.5", 0.5f, kUp, {}},
        {3,
         "70/90",
         0.7f,
         0.9f,
         {"getThresh: File lsb.hosts  in section Host at line 14: For load index <ut>, loadSched "
          "<70.00> is greater than 1; assuming < 70.0%>",
          "getThresh: File lsb.hosts in section Host at line 14: For load index <ut>, loadStop "
          "<90.00> is greater than 1; assuming < 90.0%>"}},
        {1,
         "abc",
         kUp,
         kUp,
         {"getThresh: File lsb.hosts in section Host at line 14: Value <abc> of loadSched <r1m> is "
          "not a float number between -2147483648.0 and 2147483648.0; ignored"}},
        {1,
         "-1/2",
         -1.0f,
         2.0f,
         {"Warning: Value <-1> of loadSched <r1m> is not a positive number"}},
        {4,
         "100/200",
         200.0f,
         100.0f,
         {"For load index <mem>, loadStop <200.00> is higher than loadSched <100.00>; swapped"}},
        {4, "/50", 50.0f, kDown, {"is higher than loadSched"}},
        {4, "10/xyz", 10.0f, kDown, {"Value <xyz> of loadStop <mem> is not a float number"}},
    };
    for (const Case& c : cases) {
        LibLog log;
        Indices indices;
        vyqerrno = 0;
        indices.read(c.index, c.value);
        EXPECT_FLOAT_EQ(indices.sched[c.index], c.sched) << c.value;
        EXPECT_FLOAT_EQ(indices.stop[c.index], c.stop) << c.value;
        for (const std::string& message : c.messages) {
            EXPECT_TRUE(log.has(message)) << c.value << ": " << message << "\n" << log.text();
        }
        EXPECT_EQ(log.count("getThresh"), static_cast<int>(c.messages.size())) << c.value;
        EXPECT_EQ(vyqerrno, c.messages.empty() ? 0 : 98) << c.value;
        // The columns not given stay unset in their direction.
        EXPECT_FLOAT_EQ(indices.sched[c.index == 0 ? 1 : 0], kUp);
        if (c.index != 4) {
            EXPECT_FLOAT_EQ(indices.sched[4], kDown);
        }
    }
}

TEST(HostDefaults, Affinity) {
    struct Case {
        const char* value;
        const char* result;
        const char* message;
    };
    const Case cases[] = {
        {"Y", "all", nullptr},
        {"n", "", nullptr},
        {"", "", nullptr},
        {"CPU_LIST=\"0-3,8\"", "0-3,8", nullptr},
        {"CPU_LIST=\"0-3, 8\"", "0-3,8", nullptr},
        {"CPU_LIST=\"1 2\"", "",
         "File lsb.hosts section Host at line 6: CPU_LIST format is incorrect in AFFINITY column "
         "<CPU_LIST=\"1 2\">. Ignored."},
        {"CPU_LIST=\"1,2", "", "CPU_LIST format is incorrect in AFFINITY column"},
        {"CPU_LIST=\"3-1\"", "", "CPU_LIST format is incorrect in AFFINITY column"},
        {"CPU_LIST=\"70000\"", "",
         "File lsb.hosts section Host at line 6: error in AFFINITY column <CPU_LIST=\"70000\">. "
         "The CPU list must be between 0 and 65535. Ignored."},
        {"Y CPU_LIST=\"1\"", "",
         "File lsb.hosts section Host at line 6: error in AFFINITY column <Y CPU_LIST=\"1\">. "
         "Multiple specifiers are not valid for AFFINITY. Ignored."},
        {"maybe", "",
         "File lsb.hosts section Host at line 6: error in AFFINITY column <maybe>. Incorrect "
         "keyword <maybe> for AFFINITY. Ignored."},
    };
    for (const Case& c : cases) {
        LibLog log;
        int line = 6;
        vyerrno = 0;
        char* got = parseAffinity(c.value, "lsb.hosts", &line, "Host");
        EXPECT_STREQ(got, c.result) << c.value;
        free(got);
        if (c.message != nullptr) {
            EXPECT_TRUE(log.has(c.message)) << c.value << "\n" << log.text();
            EXPECT_EQ(vyerrno, 68) << c.value;
        } else {
            EXPECT_EQ(vyerrno, 0) << c.value;
        }
    }
}

TEST(HostDefaults, CpuLists) {
    struct Case {
        const char* list;
        int result;
    };
    const Case cases[] = {
        {"3-1", -1},   {"1,,2", -1},
        {"1,", -1},    {"1-", -1},
        {",1", -1},    {"-1", -1},
        {"1--2", -1},  {"1a", -1},
        {"70000", -2}, {"1,65536", -2},
        {"", 0},       {"65535", 0},
        {"0-2,5", 0},  {"99999999999999999999", -2},
    };
    for (const Case& c : cases) {
        int count = -1;
        unsigned short* cpus = reinterpret_cast<unsigned short*>(1);
        EXPECT_EQ(validateCpulist(c.list, &count, &cpus), c.result) << c.list;
        if (c.result != 0) {
            EXPECT_EQ(cpus, nullptr) << c.list;
        }
        free(cpus);
    }
    EXPECT_EQ(validateCpulist(nullptr, nullptr, nullptr), -1);
    int count = 0;
    unsigned short* cpus = nullptr;
    ASSERT_EQ(validateCpulist("0-2,5", &count, &cpus), 0);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<unsigned short>(cpus, cpus + count),
              (std::vector<unsigned short>{0, 1, 2, 5}));
    free(cpus);
    // Past the first sixteen places the array grows.
    ASSERT_EQ(validateCpulist("0-39", &count, &cpus), 0);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(cpus[39], 39);
    free(cpus);
}

TEST(HostDefaults, SlotTables) {
    LibLog log;
    handlePredefinedPtile(nullptr, PTILE_CLEAR, PTILE_HOST_TYPE | PTILE_HOST_MODEL);
    char name[16];
    for (int i = 0; i < VY_MAX_PTILE_TYPES + 1; ++i) {
        snprintf(name, sizeof name, "t%d", i);
        ptileEnt entry{name, i + 1, nullptr};
        handlePredefinedPtile(&entry, PTILE_ADD, PTILE_HOST_TYPE);
    }
    ptileEnt none{nullptr, 0, nullptr};
    EXPECT_EQ(handlePredefinedPtile(&none, 5, PTILE_HOST_TYPE), 0);  // a bad action
    EXPECT_TRUE(log.has("handlePredefinedPtile:Bad action(5), ignored."));
    EXPECT_EQ(handlePredefinedPtile(&none, PTILE_COPY, PTILE_HOST_TYPE), VY_MAX_PTILE_TYPES);
    EXPECT_TRUE(
        log.has("handlePredefinedPtile: the host type table is full at 128 entries; "
                "<t128> ignored"));
    ASSERT_NE(none.copies, nullptr);
    EXPECT_STREQ(none.copies[127].name, "t127");
    for (int i = 0; i < VY_MAX_PTILE_TYPES; ++i) {
        free(none.copies[i].name);
    }
    free(none.copies);
    // Update: a new count, a removal by count 0, and an unknown name added.
    ptileEnt change{const_cast<char*>("t5"), 9, nullptr};
    handlePredefinedPtile(&change, PTILE_UPDATE, PTILE_HOST_TYPE);
    ptileEnt drop{const_cast<char*>("t0"), 0, nullptr};
    EXPECT_EQ(handlePredefinedPtile(&drop, PTILE_UPDATE, PTILE_HOST_TYPE), VY_MAX_PTILE_TYPES - 1);
    ptileEnt model{const_cast<char*>("m1"), 4, nullptr};
    EXPECT_EQ(handlePredefinedPtile(&model, PTILE_UPDATE, PTILE_HOST_MODEL), 1);
    ptileEnt copy{nullptr, 0, nullptr};
    handlePredefinedPtile(&copy, PTILE_COPY, PTILE_HOST_TYPE);
    EXPECT_STREQ(copy.copies[0].name, "t1");  // later entries moved up
    EXPECT_EQ(copy.copies[4].slots, 9);
    for (int i = 0; i < VY_MAX_PTILE_TYPES - 1; ++i) {
        free(copy.copies[i].name);
    }
    free(copy.copies);
    EXPECT_EQ(handlePredefinedPtile(nullptr, PTILE_CLEAR, PTILE_HOST_TYPE | PTILE_HOST_MODEL), 0);

    for (int i = 0; i < VY_MAX_PTILE_MODELS + 1; ++i) {
        snprintf(name, sizeof name, "m%d", i);
        ptileEnt entry{name, 2, nullptr};
        handlePredefinedPtile(&entry, PTILE_ADD, PTILE_HOST_MODEL);
    }
    EXPECT_EQ(handlePredefinedPtile(&none, 99, PTILE_HOST_MODEL), 0);
    EXPECT_TRUE(
        log.has("handlePredefinedPtile: the host model table is full at 1026 entries; "
                "<m1026> ignored"));
    ptileEnt lastModel{nullptr, 0, nullptr};
    EXPECT_EQ(handlePredefinedPtile(&lastModel, PTILE_COPY, PTILE_HOST_MODEL), VY_MAX_PTILE_MODELS);
    for (int i = 0; i < VY_MAX_PTILE_MODELS; ++i) {
        free(lastModel.copies[i].name);
    }
    free(lastModel.copies);
    handlePredefinedPtile(nullptr, PTILE_CLEAR, PTILE_HOST_MODEL);
}

TEST(HostDefaults, TypeAndModelTemplates) {
    LibLog log;
    predefinedThresholdTypeModel(nullptr, TM_CLEAR, nullptr, nullptr);
    float sched[2] = {0.5f, -2.0f};
    float stop[2] = {-3.0f, 0.8f};
    typeModelEnt given{};
    initHostConf(&given.host);
    given.name = const_cast<char*>("linux");
    given.host.maxJobs = -2;
    given.host.userJobLimit = 4;
    given.host.nIdx = 2;
    given.host.loadSched = sched;
    given.host.loadStop = stop;
    EXPECT_EQ(predefinedThresholdTypeModel(&given, TM_MERGE, nullptr, nullptr), 0);
    typeModelEnt found{};
    ASSERT_EQ(predefinedThresholdTypeModel(&found, TM_FIND, "linux", "none"), 0);
    EXPECT_EQ(found.host.maxJobs, INT_MAX);  // the marker became the unset value
    EXPECT_EQ(found.host.userJobLimit, 4);
    EXPECT_FLOAT_EQ(found.host.loadSched[1], kUp);
    EXPECT_FLOAT_EQ(found.host.loadStop[0], kDown);
    free(found.name);
    freeHostConf(&found.host);

    // A merge into the entry takes what is given and keeps what is marked.
    float sched2[2] = {-2.0f, 0.3f};
    float stop2[2] = {0.6f, -3.0f};
    given.host.maxJobs = 8;
    given.host.userJobLimit = -2;
    given.host.loadSched = sched2;
    given.host.loadStop = stop2;
    EXPECT_EQ(predefinedThresholdTypeModel(&given, TM_MERGE, nullptr, nullptr), 0);
    EXPECT_EQ(predefinedThresholdTypeModel(nullptr, TM_COUNT, nullptr, nullptr), 1);
    typeModelEnt merged{};
    ASSERT_EQ(predefinedThresholdTypeModel(&merged, TM_FIND, "x", "linux"), 0);
    EXPECT_EQ(merged.host.maxJobs, 8);
    EXPECT_EQ(merged.host.userJobLimit, 4);
    EXPECT_FLOAT_EQ(merged.host.loadSched[0], 0.5f);
    EXPECT_FLOAT_EQ(merged.host.loadSched[1], 0.3f);
    EXPECT_FLOAT_EQ(merged.host.loadStop[0], 0.6f);
    EXPECT_FLOAT_EQ(merged.host.loadStop[1], 0.8f);
    free(merged.name);
    freeHostConf(&merged.host);
    typeModelEnt missing{};
    EXPECT_EQ(predefinedThresholdTypeModel(&missing, TM_FIND, "a", "b"), -1);

    // The table holds 1154 templates; the next is refused with a message.
    given.host = hostConfEnt{};
    initHostConf(&given.host);
    char name[16];
    given.name = name;
    for (int i = 1; i < VY_MAX_TYPE_MODEL_TEMPLATES; ++i) {
        snprintf(name, sizeof name, "m%d", i);
        ASSERT_EQ(predefinedThresholdTypeModel(&given, TM_ADD, nullptr, nullptr), 0);
    }
    strcpy(name, "over");
    EXPECT_EQ(predefinedThresholdTypeModel(&given, TM_ADD, nullptr, nullptr), -1);
    EXPECT_TRUE(
        log.has("predefinedThresholdTypeModel: the host type and model table is full at "
                "1154 entries; <over> ignored"));
    EXPECT_EQ(predefinedThresholdTypeModel(nullptr, 9, nullptr, nullptr), -1);
    EXPECT_EQ(predefinedThresholdTypeModel(nullptr, TM_CLEAR, nullptr, nullptr), 0);
    EXPECT_EQ(predefinedThresholdTypeModel(nullptr, TM_COUNT, nullptr, nullptr), 0);
}

TEST(HostDefaults, HostEntriesAndTheDefaultTemplate) {
    hostConfEnt host;
    initHostConf(&host);
    EXPECT_FLOAT_EQ(host.cpuFactor, kUp);
    EXPECT_EQ(host.maxJobs, INT_MAX);
    EXPECT_EQ(host.chkSig, INT_MAX);
    EXPECT_EQ(host.nIdx, 0);
    EXPECT_EQ(assignHostDefaultValue(&host, 0), -1);  // no template yet
    host.host = strdup("default");
    host.nIdx = 1;
    host.loadSched = static_cast<float*>(malloc(sizeof(float)));
    host.loadSched[0] = 0.4f;
    host.affinity = strdup("all");
    EXPECT_EQ(assignHostDefaultValue(&host, 1), 0);
    hostConfEnt copy;
    initHostConf(&copy);
    EXPECT_EQ(assignHostDefaultValue(&copy, 0), 0);
    EXPECT_STREQ(copy.host, "default");
    EXPECT_NE(copy.host, host.host);
    EXPECT_FLOAT_EQ(copy.loadSched[0], 0.4f);
    EXPECT_EQ(copy.loadStop, nullptr);
    EXPECT_STREQ(copy.affinity, "all");
    freeHostConf(&copy);
    freeHostConf(&host);
    EXPECT_EQ(assignHostDefaultValue(nullptr, 1), 0);  // drops the template
    EXPECT_EQ(assignHostDefaultValue(&copy, 0), -1);

    setDefaultUserJobLimit(3);
    EXPECT_EQ(hasDefaultUserJobLimit(), 1);
    EXPECT_EQ(getDefaultUserJobLimit(), 3);
    resetDefaultUserJobLimit();
    EXPECT_EQ(getDefaultUserJobLimit(), -1);
}
