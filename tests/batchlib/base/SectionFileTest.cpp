// The section-file framework and the readers of vyr.shared and the cluster files.
#include "batchlib/base/sectionFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/confServices.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/support/LibLog.h"
#include "support/TempDir.h"

namespace {

std::string fixture(const std::string& name) {
    return std::string(WK_SOURCE_DIR) + "/tests/fixtures/batchlib/conf/" + name;
}

// The section names that getBeginLine_ finds in a text.
std::vector<std::string> beginNames(const std::string& text) {
    TempDir dir;
    FILE* fp = fopen(dir.write("sections", text).c_str(), "r");
    std::vector<std::string> names;
    int lineNum = 0;
    char* rest;
    while ((rest = getBeginLine_(fp, &lineNum)) != nullptr) {
        names.emplace_back(rest);
        doSkipSection(fp, &lineNum, "sections", rest);
    }
    fclose(fp);
    return names;
}

const clusterHostEntry* hostNamed(const clusterConf* conf, const std::string& name) {
    for (int i = 0; i < conf->numHosts; ++i) {
        if (name == conf->hosts[i].hostName) {
            return &conf->hosts[i];
        }
    }
    return nullptr;
}

const sharedResourceMap* mapOf(const clusterConf* conf, const std::string& name) {
    for (int i = 0; i < conf->numShareRes; ++i) {
        if (name == conf->shareRes[i].resourceName) {
            return &conf->shareRes[i];
        }
    }
    return nullptr;
}

std::string hostsOf(const resourceInstance* inst) {
    std::string all;
    for (int i = 0; i < inst->nHosts; ++i) {
        all += (i > 0 ? " " : "") + std::string(inst->hostList[i]);
    }
    return all;
}

int threshold(const sharedConf* shared, const clusterHostEntry* host, const char* index) {
    // The host's thresholds follow the dynamic numeric resources in table order.
    int k = 0;
    for (int i = 0; i < shared->lsinfo->nRes; ++i) {
        const resItem& res = shared->lsinfo->resTable[i];
        if ((res.flags & RES_DYNAMIC) && res.valueType == RES_NUMERIC) {
            if (std::string(res.name) == index) {
                return static_cast<int>(host->busyThreshold[k] * 100);
            }
            ++k;
        }
    }
    return -1;
}

}  // namespace

TEST(SectionFile, BeginInAnyCaseOpensASection) {
    std::vector<std::string> names = beginNames(
        "Begin one\nx\nEnd one\n"
        "BEGIN two # comment\nEnd two\n"
        "stray line\n"
        "begin three\nEnd wrong\n");
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "one");
    EXPECT_EQ(names[1], "two");
    EXPECT_EQ(names[2], "three");

    LibLog log;
    char other[] = "End other";
    unsetenv("VYR_CONF_WARNING");
    EXPECT_EQ(isSectionEnd_(other, "f", nullptr, "host"), 1);
    EXPECT_TRUE(log.has("section host ended with wrong section name, other."));
    ASSERT_NE(getenv("VYR_CONF_WARNING"), nullptr);
    char data[] = "node1 X86";
    EXPECT_EQ(isSectionEnd_(data, "f", nullptr, "host"), 0);
}

TEST(SectionFile, VerticalLinesMatchTheHeaderWhole) {
    keywordRow keys[] = {{"NAME", nullptr, -1},
                         {"VALUE", nullptr, -1},
                         {"UNUSED", nullptr, -1},
                         {nullptr, nullptr, -1}};
    char header[] = "name  Value";
    ASSERT_EQ(setKeyIndexes_(keys, header, 0), 1);
    EXPECT_EQ(keys[2].position, -1);
    struct Case {
        std::string line;
        int result;
        const char* name;
        const char* value;
    } cases[] = {
        {"a b", 0, "a", "b"},        {"a b c", -1, nullptr, nullptr},
        {"a", -1, nullptr, nullptr}, {"- (x  y z)", 0, "", "x y z"},
        {"(p q) -", 0, "p q", ""},   {"a (unterminated", -1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::string line = c.line;
        EXPECT_EQ(fillKeyValues_(keys, &line[0]), c.result) << c.line;
        if (c.result == 0) {
            EXPECT_STREQ(keys[0].val, c.name) << c.line;
            EXPECT_STREQ(keys[1].val, c.value) << c.line;
        } else {
            EXPECT_EQ(keys[0].val, nullptr) << c.line;
            EXPECT_EQ(keys[1].val, nullptr) << c.line;
        }
    }
    freeKeyValues_(keys);
    // A header naming a keyword twice, or an unknown one, is refused.
    for (std::string bad : {"NAME NAME", "NAME OTHER"}) {
        EXPECT_EQ(setKeyIndexes_(keys, &bad[0], 0), 0) << bad;
    }
    std::string partial = "NAME";
    EXPECT_EQ(setKeyIndexes_(keys, &partial[0], 1), 0);
}

// The second layout's filling keeps the spacing inside a parenthesised
// value and leaves the value of a keyword without a column alone; a line
// that does not match the positioned keywords is still rejected whole.
TEST(SectionFile, VerticalLinesOfTheSecondLayoutKeepTheirSpacing) {
    keywordRowAlt keys[] = {{"NAME", nullptr, 0},
                            {"VALUE", nullptr, 1},
                            {"UNUSED", nullptr, -1},
                            {nullptr, nullptr, -1}};
    struct Case {
        std::string line;
        int result;
        const char* name;
        const char* value;
    } cases[] = {
        {"a b", 0, "a", "b"},        {"- (x  y z)", 0, "", "x  y z"},
        {"(p q) -", 0, "p q", ""},   {"a b c", -1, nullptr, nullptr},
        {"a", -1, nullptr, nullptr}, {"a (unterminated", -1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        keys[2].val = putstr_("kept");
        std::string line = c.line;
        EXPECT_EQ(fillKeyValuesAlt_(keys, &line[0]), c.result) << c.line;
        if (c.result == 0) {
            EXPECT_STREQ(keys[0].val, c.name) << c.line;
            EXPECT_STREQ(keys[1].val, c.value) << c.line;
            EXPECT_STREQ(keys[2].val, "kept") << c.line;
        } else {
            for (const keywordRowAlt& row : {keys[0], keys[1], keys[2]}) {
                EXPECT_EQ(row.val, nullptr) << c.line << " " << row.key;
            }
        }
        for (keywordRowAlt& row : keys) {
            free(row.val);
            row.val = nullptr;
        }
    }
}

TEST(SectionFile, TimeWindows) {
    LibLog log;
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"8:30-18:00", "8:30-18:00"},
        {"5:8:30-18:00", nullptr},
        {"8-25", nullptr},
        {"1:8:00-5:18:00 bad 9-17", "1:8:00-5:18:00 9-17"},
        {"0:1:00-7:2:00", "0:1:00-7:2:00"},
    };
    for (const Case& c : cases) {
        char* valid = parseTimeWindows_(c.text, "f", 1, "Host");
        if (c.result == nullptr) {
            EXPECT_EQ(valid, nullptr) << c.text;
        } else {
            ASSERT_NE(valid, nullptr) << c.text;
            EXPECT_STREQ(valid, c.result);
        }
        free(valid);
    }
    EXPECT_TRUE(log.has("Ambiguous time in Host"));
    EXPECT_TRUE(log.has("Bad time expression <8-25>; ignored."));

    // One time of a window: [[day:]hour:]minute forms, day 0 being 7.
    struct Time {
        const char* text;
        int result;
        float hour;
        int day;
    } times[] = {
        {"8", 0, 8.0f, 0},
        {"8:30", 0, 8.5f, 0},
        {"0:23:45", 0, 23.75f, 7},
        {"7:0:0", 0, 0.0f, 7},
        {"000000009:0", 0, 9.0f, 0},
        {"8:", -1, 0, 0},
        {":30", -1, 0, 0},
        {"", -1, 0, 0},
        {"1:2:3:4", -1, 0, 0},
        {"8:60", -1, 0, 0},
        {"24", -1, 0, 0},
        {"8:00:00", -1, 0, 0},
        {"0000000008", -1, 0, 0},
        {"8a", -1, 0, 0},
        {"-1", -1, 0, 0},
    };
    for (const Time& t : times) {
        float hour = -1;
        int day = -1;
        ASSERT_EQ(parseTimeOfWeek_(t.text, &hour, &day), t.result) << t.text;
        if (t.result == 0) {
            EXPECT_FLOAT_EQ(hour, t.hour) << t.text;
            EXPECT_EQ(day, t.day) << t.text;
        }
    }
    EXPECT_EQ(parseTimeOfWeek_(nullptr, nullptr, nullptr), -1);
}

TEST(SharedFile, FixtureTypesModelsResourcesAndClusters) {
    resetConfEnv_();
    LibLog log;
    sharedConf* shared = vy_readshared(fixture("vyr.shared").c_str());
    ASSERT_NE(shared, nullptr) << vyerrno;
    vyInfo* info = shared->lsinfo;

    ASSERT_EQ(shared->numCls, 1);
    EXPECT_STREQ(shared->clusterNames[0], "testcl");
    EXPECT_STREQ(shared->servers[0], "node1 node2");
    EXPECT_TRUE(log.has("Ignoring duplicate cluster testcl"));

    ASSERT_EQ(info->nTypes, 1);
    EXPECT_STREQ(info->hostTypes[0], "LINUX64");
    EXPECT_TRUE(log.has("host type LINUX64 multiply defined"));
    EXPECT_TRUE(log.has("ignoring type bad.type"));

    // A model with two architectures takes two entries.
    ASSERT_EQ(info->nModels, 4);
    const char* models[][2] = {
        {"X86_64", "x86_64"}, {"X86_64", "amd64"}, {"ARM", "aarch64"}, {"NoArch", ""}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(info->hostModels[i], models[i][0]);
        EXPECT_STREQ(info->hostArchs[i], models[i][1]);
    }
    EXPECT_FLOAT_EQ(info->cpuFactor[2], 2.5f);
    EXPECT_TRUE(log.has("Bad cpuFactor for host model Broken"));
    EXPECT_TRUE(log.has("Duplicate host architecture type found in section HostModel"));

    std::vector<std::string> added;
    for (int i = builtInResCount_; i < info->nRes; ++i) {
        added.emplace_back(info->resTable[i].name);
    }
    std::vector<std::string> expected = {"vnode", "linux",  "licenses", "scratch",
                                         "arch",  "nprocs", "ncores",   "nthreads"};
    EXPECT_EQ(added, expected);
    EXPECT_TRUE(log.has("No INCREASING specified for a numeric resource <nodirection>"));
    EXPECT_TRUE(log.has("INCREASING <Y> is not used by the resource <linux> with type <BOOLEAN>"));
    EXPECT_TRUE(log.has("Batch built-in resource <swap> cannot be defined"));
    EXPECT_TRUE(log.has("Resource name mem reserved or previously defined"));
    EXPECT_TRUE(log.has("Resource name <9lives> begun with a digit is illegal"));
    const resItem& licenses = info->resTable[builtInResCount_ + 2];
    EXPECT_EQ(licenses.valueType, RES_NUMERIC);
    EXPECT_EQ(licenses.orderType, RES_DECR);
    EXPECT_EQ(licenses.flags, RES_HOSTBASED);
    EXPECT_STREQ(licenses.des, "Floating licences");
    const resItem& scratch = info->resTable[builtInResCount_ + 3];
    EXPECT_EQ(scratch.flags, RES_HOSTBASED | RES_DYNAMIC | RES_RELEASE);
    EXPECT_EQ(info->loadIndexCount, 12);
    EXPECT_EQ(info->extraIndexCount, 1);
}

TEST(SharedFile, LimitsAndMissingSections) {
    resetConfEnv_();
    TempDir dir;
    std::string types = "Begin HostType\nTYPENAME\n";
    for (int i = 1; i <= 129; ++i) {
        types += "T" + std::to_string(i) + "\n";
    }
    types += std::string(40, 'L') + "\nEnd HostType\n";
    std::string models = "Begin HostModel\nMODELNAME CPUFACTOR ARCHITECTURE\n" +
                         std::string(40, 'M') + " 1.0 a1\nGood 1.0 " + std::string(128, 'a') +
                         "\nEnd HostModel\n";
    {
        LibLog log;
        sharedConf* shared = vy_readshared(dir.write("many", types + models).c_str());
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->lsinfo->nTypes, 128);
        EXPECT_STREQ(shared->lsinfo->hostTypes[127], "T128");
        EXPECT_TRUE(log.has("You can only define up to 128 host types; host type T129 ignored"));
        // Names longer than their fields are refused, never cut.
        EXPECT_TRUE(log.has("host type name " + std::string(40, 'L') + " is too long"));
        EXPECT_TRUE(log.has("host model name " + std::string(40, 'M') + " is too long"));
        EXPECT_TRUE(log.has("is too long (maximum is 127 characters)"));
        EXPECT_EQ(shared->lsinfo->nModels, 0);
        EXPECT_TRUE(log.has("Cluster section missing or invalid"));
    }
    {
        LibLog log;
        std::string path =
            dir.write("notypes", "Begin Resource\nRESOURCENAME TYPE\nok Boolean\nEnd Resource\n");
        sharedConf* shared = vy_readshared(path.c_str());
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->lsinfo->nTypes, 0);
        EXPECT_TRUE(log.has(path + ": HostType section missing or invalid"));
        EXPECT_FALSE(log.has(path + ": Resource section missing or invalid"));
    }
    EXPECT_EQ(vy_readshared(dir.file("absent").c_str()), nullptr);
    EXPECT_EQ(vyerrno, 80);
    EXPECT_EQ(vy_readshared(nullptr), nullptr);
    EXPECT_EQ(vyerrno, 80);
}

TEST(ClusterFile, FixtureManagersHostsAndResourceMap) {
    resetConfEnv_();
    LibLog log;
    sharedConf* shared = vy_readshared(fixture("vyr.shared").c_str());
    ASSERT_NE(shared, nullptr);
    clusterConf* conf = vy_readcluster(fixture("vyr.cluster.testcl").c_str(), shared->lsinfo, 0);
    ASSERT_NE(conf, nullptr) << vyerrno;

    // ClusterManager after ClusterAdmins still puts the managers first.
    ASSERT_EQ(conf->clinfo->nAdmins, 3);
    EXPECT_STREQ(conf->clinfo->admins[0], "daemon");
    EXPECT_STREQ(conf->clinfo->admins[1], "root");
    EXPECT_STREQ(conf->clinfo->admins[2], "nobody");
    EXPECT_EQ(conf->clinfo->adminIds[1], 0);
    EXPECT_STREQ(conf->clinfo->managerName, "daemon");
    EXPECT_TRUE(log.has("Duplicate user name <root> for VYR administrator; ignored"));

    // A host listed twice keeps its first line; a short line is dropped.
    ASSERT_EQ(conf->numHosts, 3);
    EXPECT_TRUE(log.has("host <node1> redefined, using previous definition"));
    const clusterHostEntry* node1 = hostNamed(conf, "node1");
    const clusterHostEntry* node2 = hostNamed(conf, "node2");
    const clusterHostEntry* node3 = hostNamed(conf, "node3");
    ASSERT_TRUE(node1 != nullptr && node2 != nullptr && node3 != nullptr);
    EXPECT_STREQ(node1->hostModel, "X86_64");
    EXPECT_EQ(hostNamed(conf, "node4"), nullptr);

    // R and SERVER in one header: SERVER, with one warning.
    EXPECT_EQ(log.count("you cannot define both 'R' and 'SERVER'. 'R' ignored"), 1);
    EXPECT_EQ(node1->isServer, 0);
    EXPECT_EQ(node3->isServer, 1);

    // ut 80 is a percentage; absent thresholds take the defaults of their order.
    EXPECT_EQ(threshold(shared, node1, "ut"), 80);
    EXPECT_TRUE(log.has("value for threshold ut <80.00> is greater than 1"));
    EXPECT_EQ(threshold(shared, node2, "ut"), 50);
    EXPECT_EQ(threshold(shared, node2, "mem"), 10000);
    EXPECT_FLOAT_EQ(node3->busyThreshold[3], 2147483648.0f);
    EXPECT_FLOAT_EQ(node1->busyThreshold[10], -2147483648.0f);

    ASSERT_EQ(node2->nRes, 2);
    EXPECT_STREQ(node2->resList[1], "linux");
    EXPECT_TRUE(log.has("boolean resource <linux> cannot have value <yes>; ignoring the value"));

    // "all ~node2" before the Host section lists nothing, after it node1 and node3.
    const sharedResourceMap* arch = mapOf(conf, "arch");
    EXPECT_TRUE(arch == nullptr || arch->numInstances == 0);
    EXPECT_TRUE(log.has("convertNegNotation_: all the hosts are to be excluded"));
    const sharedResourceMap* licenses = mapOf(conf, "licenses");
    ASSERT_NE(licenses, nullptr);
    ASSERT_EQ(licenses->numInstances, 2);
    EXPECT_STREQ(licenses->instances[0]->value, "4");
    EXPECT_EQ(hostsOf(licenses->instances[0]), "node3");
    EXPECT_STREQ(licenses->instances[1]->value, "5");
    EXPECT_EQ(hostsOf(licenses->instances[1]), "node1 node3");
    EXPECT_EQ(shared->lsinfo->resTable[builtInResCount_ + 2].flags & (RES_SHARED | RES_HOSTBASED),
              RES_SHARED);

    // A dynamic resource takes no value; a built-in one cannot be mapped.
    const sharedResourceMap* scratch = mapOf(conf, "scratch");
    ASSERT_NE(scratch, nullptr);
    ASSERT_EQ(scratch->numInstances, 3);
    EXPECT_STREQ(scratch->instances[2]->value, "");
    EXPECT_EQ(hostsOf(scratch->instances[2]), "node2");
    EXPECT_EQ(mapOf(conf, "mem"), nullptr);
    EXPECT_TRUE(log.has("Built-in resource mem can't be redefined as shared resource here"));
}

// A host is a repeat whatever its case or domain, within one read only: the
// next file read starts with none of the last one's hosts.
TEST(ClusterFile, RedefinedHostsByShortNameEachRead) {
    resetConfEnv_();
    TempDir dir;
    sharedConf* shared = vy_readshared(fixture("vyr.shared").c_str());
    ASSERT_NE(shared, nullptr);
    const std::string head = "Begin Host\nHOSTNAME MODEL TYPE RESOURCES\n";
    std::string path = dir.write("vyr.cluster.a", head +
                                                      "n1 X86_64 LINUX64 (vnode)\n"
                                                      "n2 X86_64 LINUX64 (vnode)\n"
                                                      "N1.dom X86_64 LINUX64 (vnode)\n"
                                                      "n10 X86_64 LINUX64 (vnode)\n"
                                                      "n2 X86_64 LINUX64 (vnode)\nEnd Host\n");
    {
        LibLog log;
        clusterConf* conf = vy_readcluster(path.c_str(), shared->lsinfo, 0);
        ASSERT_NE(conf, nullptr);
        ASSERT_EQ(conf->numHosts, 3);
        EXPECT_STREQ(conf->hosts[0].hostName, "n1");
        EXPECT_STREQ(conf->hosts[1].hostName, "n2");
        EXPECT_STREQ(conf->hosts[2].hostName, "n10");
        EXPECT_TRUE(log.has("host <N1.dom> redefined, using previous definition"));
        EXPECT_TRUE(log.has("host <n2> redefined, using previous definition"));
    }
    path = dir.write("vyr.cluster.b", head +
                                          "n2 X86_64 LINUX64 (vnode)\n"
                                          "n1 X86_64 LINUX64 (vnode)\nEnd Host\n");
    LibLog log;
    clusterConf* conf = vy_readcluster(path.c_str(), shared->lsinfo, 0);
    ASSERT_NE(conf, nullptr);
    ASSERT_EQ(conf->numHosts, 2);
    EXPECT_STREQ(conf->hosts[0].hostName, "n2");
    EXPECT_STREQ(conf->hosts[1].hostName, "n1");
    EXPECT_FALSE(log.has("redefined"));
}

TEST(ClusterFile, RequiredAdministratorsAndMissingFiles) {
    resetConfEnv_();
    TempDir dir;
    sharedConf* shared = vy_readshared(fixture("vyr.shared").c_str());
    ASSERT_NE(shared, nullptr);
    std::string path = dir.write("vyr.cluster.x",
                                 "Begin Host\nHOSTNAME MODEL TYPE RESOURCES\n"
                                 "n1 X86_64 LINUX64 (vnode)\nEnd Host\n");
    EXPECT_EQ(vy_readclusterAdm_(path.c_str(), shared->lsinfo), nullptr);
    clusterConf* conf = vy_readcluster(path.c_str(), shared->lsinfo, 0);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(conf->numHosts, 1);
    EXPECT_EQ(conf->clinfo->nAdmins, 0);
    EXPECT_EQ(vy_readcluster(dir.file("absent").c_str(), shared->lsinfo, 0), nullptr);
    EXPECT_EQ(vyerrno, 80);

    // A host name longer than the entry's field is refused, not cut.
    std::string longName = std::string(70, 'h');
    path = dir.write("vyr.cluster.y", "Begin Host\nHOSTNAME MODEL TYPE RESOURCES\n" + longName +
                                          " X86_64 LINUX64 (vnode)\nEnd Host\n");
    conf = vy_readcluster(path.c_str(), shared->lsinfo, 0);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(conf->numHosts, 0);
}

TEST(SharedFile, IncludedFilesAndPredefinedResources) {
    resetConfEnv_();
    resetSharedConf_();
    ASSERT_EQ(setGenParam_("UXT_PREDEFINED_RESOURCES", "TLU nosuch"), 0);
    TempDir dir;
    dir.write("types.inc", "Begin HostType\nTYPENAME\nINC\nEnd HostType\n");
    dir.write("broken.inc", "Begin HostModel\nMODELNAME CPUFACTOR\nM1 1.0\n");
    dir.write("late.inc", "Begin HostType\nTYPENAME\nLATE\nEnd HostType\n");
    std::string path = dir.write(
        "vyr.shared",
        "#include \"" + dir.file("types.inc") + "\"\n#include \"" + dir.file("broken.inc") +
            "\"\nBegin Cluster\nCLUSTERNAME\nc1\nEnd Cluster\n#include \"" + dir.file("late.inc") +
            "\"\nBegin Resource\nRESOURCENAME TYPE INTERVAL INCREASING\n"
            "tlu Numeric 15 Y\nEnd Resource\n");
    LibLog log;
    sharedConf* shared = vy_readshared(path.c_str());
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->lsinfo->nTypes, 1);
    EXPECT_STREQ(shared->lsinfo->hostTypes[0], "INC");
    EXPECT_EQ(shared->lsinfo->nModels, 0);
    EXPECT_TRUE(log.has("Section HostModel incomplete in include file."));
    EXPECT_TRUE(log.has("All configuration #include lines must come before any sections"));
    EXPECT_TRUE(log.has("Predefined external resource <tlu> cannot be overridden"));
    EXPECT_FALSE(log.has("HostType section missing or invalid"));
    EXPECT_EQ(isPredefinedExtRes_("tlu"), 1);
    EXPECT_EQ(isPredefinedExtRes_("llu"), 0);

    // Switched on and in the table, tlu is mapped to its default location.
    std::string cluster = dir.write("vyr.cluster.c1",
                                    "Begin Host\nHOSTNAME MODEL TYPE RESOURCES\n"
                                    "n1 M INC (vnode)\nEnd Host\n");
    clusterConf* conf = vy_readcluster(cluster.c_str(), shared->lsinfo, 0);
    ASSERT_NE(conf, nullptr);
    const sharedResourceMap* tlu = mapOf(conf, "tlu");
    ASSERT_NE(tlu, nullptr);
    ASSERT_EQ(tlu->numInstances, 1);
    EXPECT_EQ(hostsOf(tlu->instances[0]), "default");
}

// The in-place splitter of the predefined resources: words are cut at blanks
// inside the caller's buffer, no more than the limit are taken, and a buffer
// of nothing but blanks is one empty word.
TEST(SharedFile, SplitWordsCutsTheBufferInPlace) {
    struct Case {
        const char* text;
        int limit;
        std::vector<std::string> words;
        std::vector<int> offsets;  // where each word starts in the buffer
    };
    const std::vector<Case> cases = {
        {"", 4, {""}, {0}},
        {"   ", 4, {""}, {3}},
        {"tlu", 4, {"tlu"}, {0}},
        {"a bb  ccc", 256, {"a", "bb", "ccc"}, {0, 2, 6}},
        {"  lead trail  ", 4, {"lead", "trail"}, {2, 7}},
        {"one two three four", 2, {"one", "two"}, {0, 4}},
        {"one two", 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("<") + c.text + "> limit " + std::to_string(c.limit));
        char buffer[64];
        snprintf(buffer, sizeof buffer, "%s", c.text);
        char* words[8] = {};
        int count = -1;
        EXPECT_EQ(splitWords_(buffer, &count, words, c.limit), static_cast<int>(c.words.size()));
        ASSERT_EQ(count, static_cast<int>(c.words.size()));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(words[i], c.words[i]);
            EXPECT_EQ(words[i] - buffer, c.offsets[i]) << "word " << i << " is not in the buffer";
        }
    }
    int count = -1;
    char* words[1];
    EXPECT_EQ(splitWords_(nullptr, &count, words, 4), 0);
    EXPECT_EQ(count, 0);
}
