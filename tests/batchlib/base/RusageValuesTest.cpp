#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/hashTable.h"
#include "batchlib/base/vyrRusage.h"
#include "batchlib/comm/commonRecords.h"

namespace {

double* valuesOf(vyrRusage& ru) {
    return &ru.utime;
}

}  // namespace

TEST(RusageValues, PrintThenScanGivesTheNineteenValues) {
    vyrRusage sent{};
    for (int i = 0; i < VYR_RUSAGE_VALUES; ++i) {
        valuesOf(sent)[i] = i * 1000 + 7;
    }
    sent.utime = 12.345678;
    sent.stime = 0.5;
    sent.exutime = -1;
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    ASSERT_GT(printRusageValues_(out, &sent), 0);
    fclose(out);
    EXPECT_EQ(std::string(text).rfind(" 12.345678 0.500000 2007 3007 ", 0), 0u) << text;
    std::string line = std::string(text) + " trailing";
    free(text);
    vyrRusage got{};
    int consumed = 0;
    EXPECT_EQ(scanRusageValues_(line.c_str(), &got, &consumed), 19);
    EXPECT_EQ(line.substr(static_cast<size_t>(consumed)), " trailing");
    for (int i = 0; i < VYR_RUSAGE_VALUES; ++i) {
        EXPECT_DOUBLE_EQ(valuesOf(got)[i], valuesOf(sent)[i]) << i;
    }
    EXPECT_EQ(scanRusageValues_(" 1 2 3", &got, &consumed), 3);
}

TEST(RusageValues, AccumulationAndConversions) {
    struct Case {
        double mine, theirs, sum;
    } cases[] = {{-1, 5, 5}, {3, 5, 8}, {-1, -1, -1}, {4, -1, 4}, {0, 0, 0}};
    for (const Case& c : cases) {
        vyrRusage to{};
        vyrRusage add{};
        initRusage_(&to);
        initRusage_(&add);
        to.nvcsw = c.mine;
        add.nvcsw = c.theirs;
        addRusage_(&to, &add);
        EXPECT_EQ(to.nvcsw, c.sum) << c.mine << " + " << c.theirs;
        EXPECT_EQ(to.utime, -1);
    }
    struct rusage sys {};
    sys.ru_utime.tv_sec = 2;
    sys.ru_utime.tv_usec = 500000;
    sys.ru_maxrss = 1024;
    sys.ru_nivcsw = 3;
    vyrRusage ru{};
    rusageFromSys_(&sys, &ru);
    EXPECT_DOUBLE_EQ(ru.utime, 2.5);
    EXPECT_EQ(ru.maxrss, 1024);
    EXPECT_EQ(ru.nivcsw, 3);
    EXPECT_EQ(ru.ismrss, -1);
    EXPECT_EQ(ru.ioch, -1);
    EXPECT_EQ(ru.exutime, -1);
    ru.minflt = 1e19;  // beyond a signed 64-bit counter
    struct rusage back {};
    rusageToSys_(&ru, &back);
    EXPECT_EQ(back.ru_utime.tv_sec, 2);
    EXPECT_EQ(back.ru_utime.tv_usec, 500000);
    EXPECT_EQ(back.ru_minflt, INT64_MAX);
    initSysRusage_(&back);
    EXPECT_EQ(back.ru_maxrss, -1);
    EXPECT_EQ(back.ru_stime.tv_sec, -1);
}

TEST(RusageValues, ConfigurationDump) {
    free(genParams_[GP_VYR_LOGDIR].paramValue);
    genParams_[GP_VYR_LOGDIR].paramValue = strdup("/from/library");
    char mine[] = "/from/caller";
    char other[] = "y";
    paramRow table[] = {
        {"VYR_LOGDIR", mine}, {"VYQ_OWN", other}, {"VYQ_UNSET", nullptr}, {nullptr, nullptr}};
    paramList list{};
    ASSERT_EQ(collect_conf_params(&list, table), 0);
    int logdirs = 0;
    for (int i = 0; i < list.numParams; ++i) {
        logdirs += strcmp(list.params[i].key, "VYR_LOGDIR") == 0 ? 1 : 0;
        EXPECT_NE(list.params[i].value, nullptr);
    }
    EXPECT_EQ(logdirs, 2);
    ASSERT_NE(list.timeStamp, nullptr);
    hTable index{};
    ASSERT_EQ(confParamsToTab_(&list, &index), 0);
    hEnt* ent = h_getEnt_(&index, "VYR_LOGDIR");
    ASSERT_NE(ent, nullptr);
    EXPECT_STREQ(static_cast<paramEntry*>(ent->hData)->value, "/from/caller");
    const char* drop[] = {"VYQ_OWN", nullptr};
    EXPECT_EQ(dropConfParams_(drop, &index, 0), 0);
    EXPECT_EQ(h_getEnt_(&index, "VYQ_OWN"), nullptr);
    int count = 0;
    paramEntry** sorted = sortedConfParams_(&index, &count);
    ASSERT_NE(sorted, nullptr);
    ASSERT_GE(count, 1);
    for (int i = 1; i < count; ++i) {
        EXPECT_LT(strcmp(sorted[i - 1]->key, sorted[i]->key), 0);
    }
    free(sorted);
    h_freeTabWith_(&index, H_KEEP_VALUES);
    freeConfParams_(&list);
    EXPECT_EQ(collect_conf_params(nullptr, table), -1);
    free(genParams_[GP_VYR_LOGDIR].paramValue);
    genParams_[GP_VYR_LOGDIR].paramValue = nullptr;
}
