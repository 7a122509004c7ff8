#include "common/WKCfgMgr.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "common/WKException.h"
#include "common/WKLogger.h"
#include "common/WKMsgMgr.h"
#include "support/TempDir.h"

namespace {

const char* const kBatchKeys[] = {
    "VYR_CONFDIR",  "VYR_LOGDIR",      "VYR_LOG_MASK",          "VYR_BINDIR",
    "VYQ_SHAREDIR", "VYR_AUTH",        "VYR_SERVERDIR",         "VYR_USER_DOMAIN",
    "VYQ_LOCALDIR", "VYQ_KRB_TGT_FWD", "VYQ_KRB_CHECK_INTERVAL"};

// A fresh manager for each case of a table.
WKCfgMgr* freshCfgMgr() {
    WKCfgMgr::cleanup();
    WKCfgMgr::init();
    return WKCfgMgr::getCfgMgr();
}

// The environment of the machine running the tests must not leak into the
// batch keys (an environment variable of a key's name wins over vyr.conf).
void clearBatchEnvironment() {
    for (const char* key : kBatchKeys) {
        unsetenv(key);
    }
    for (const char* key : {"VYR_ENVDIR", "UXT_CONFDIR", "UXT_ENVDIR", "QN_VERSION", "QN_HOME",
                            "QN_ARCH", "VYQ_NTRIES"}) {
        unsetenv(key);
    }
    resetConfEnv_();
}

std::string param(WKCfgMgr* cfg, const std::string& key) {
    std::string value = "<absent>";
    EXPECT_TRUE(cfg->getParam(key, value)) << key;
    return value;
}

// A version command that prints the banner for "-V" and ends with the status.
void writeVyid(const TempDir& dir, const std::string& banner, int status) {
    std::string path =
        dir.write("bin/vyid", "#!/bin/sh\n[ \"$1\" = \"-V\" ] || exit 2\nprintf '" + banner +
                                  "'\nexit " + std::to_string(status) + "\n");
    chmod(path.c_str(), 0755);
}

int defaultPort() {
    struct servent* entry = getservbyname("taskweave", "tcp");
    return entry != nullptr ? ntohs(static_cast<uint16_t>(entry->s_port)) : 1966;
}

}  // namespace

TEST(WKCfgMgrFile, LineRulesOfQnConf) {
    TempDir dir;
    std::string longValue(3000, 'v');
    dir.write("qn.conf",
              "# QN_COMMENT=1\n"
              "   # QN_INDENTED_COMMENT = 1\n"
              "\n"
              "QN_NO_EQUALS\n"
              "  \t QN_SPACED \t =  a  b = c \t \n"
              "QN_FIRST=1\n"
              "QN_FIRST=2\n"
              "QN_PORT=9999\n"
              "=under the empty key\n"
              "QN_CR=value\r\n"
              "QN_EMPTY=\n"
              "QN_LONG=" +
                  longValue + "\n" + "QN_LAST_NO_NEWLINE=end");
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_ENVDIR", dir.path());
    cfg->setParam("QN_PORT", "7001");  // from the command line
    cfg->refresh("qn.conf", false);

    struct Case {
        const char* key;
        const char* expected;  // null: absent
    } cases[] = {
        {"# QN_COMMENT", nullptr},
        {"QN_COMMENT", nullptr},
        {"# QN_INDENTED_COMMENT", nullptr},
        {"QN_NO_EQUALS", nullptr},
        {"QN_SPACED", "a  b = c"},
        {"QN_FIRST", "1"},
        {"QN_PORT", "7001"},
        {"", "under the empty key"},
        {"QN_CR", "value\r"},
        {"QN_EMPTY", ""},
        {"QN_LAST_NO_NEWLINE", "end"},
        {"QN_WORK_DIR", nullptr},  // no QN_HOME
    };
    for (const Case& c : cases) {
        std::string value = "<untouched>";
        bool present = cfg->getParam(c.key, value);
        if (c.expected == nullptr) {
            EXPECT_FALSE(present) << "key <" << c.key << ">";
            EXPECT_EQ(value, "<untouched>");
        } else {
            EXPECT_TRUE(present) << "key <" << c.key << ">";
            EXPECT_EQ(value, c.expected) << "key <" << c.key << ">";
        }
    }
    EXPECT_EQ(param(cfg, "QN_LONG"), longValue);
}

TEST(WKCfgMgrFile, WorkDirDefaultsUnderHome) {
    TempDir dir;
    dir.write("qn.conf", "QN_HOME=/opt/qn\n");
    dir.write("other.conf", "QN_HOME=/opt/qn\nQN_WORK_DIR=/var/work\n");
    WKCfgMgr* cfg = freshCfgMgr();
    cfg->setParam("QN_ENVDIR", dir.path());
    cfg->refresh("qn.conf", false);
    EXPECT_EQ(param(cfg, "QN_WORK_DIR"), "/opt/qn/work");

    cfg = freshCfgMgr();
    cfg->setParam("QN_ENVDIR", dir.path());
    cfg->refresh("other.conf", false);
    EXPECT_EQ(param(cfg, "QN_WORK_DIR"), "/var/work");
}

TEST(WKCfgMgrFile, OneKeyRefreshReplacesOnlyThatKeyFromItsFirstLine) {
    TempDir dir;
    dir.write("qn.conf", "QN_OTHER=new\nQN_KEY = fresh \nQN_KEY=later\n");
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_ENVDIR", dir.path());
    cfg->setParam("QN_KEY", "old");
    cfg->refresh("qn.conf", std::string("QN_KEY"));
    EXPECT_EQ(param(cfg, "QN_KEY"), "fresh");
    EXPECT_FALSE(cfg->hasParam("QN_OTHER"));
    // A key the file does not hold keeps its value; the read still succeeds.
    cfg->setParam("QN_MISSING", "kept");
    cfg->refresh("qn.conf", std::string("QN_MISSING"));
    EXPECT_EQ(param(cfg, "QN_MISSING"), "kept");
}

TEST(WKCfgMgrFile, UnreadableFileThrows5WithThePath) {
    TempDir dir;
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_ENVDIR", dir.path());
    std::string path = dir.path() + "//qn.conf";
    for (bool oneKey : {false, true}) {
        try {
            if (oneKey) {
                cfg->refresh("qn.conf", std::string("QN_PORT"));
            } else {
                cfg->refresh("qn.conf", true);
            }
            ADD_FAILURE() << "no exception";
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), 5);
            EXPECT_EQ(e.getSeverity(), 3);
            ASSERT_EQ(e.getParameters().size(), 1u);
            EXPECT_EQ(e.getParameters()[0], path);
        }
    }
    EXPECT_FALSE(cfg->readConfigFile(path, std::string()));
}

TEST(WKCfgMgrGetters, TypedGettersKeepTheCallersDefault) {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    struct BoolCase {
        const char* text;
        bool recognised;
        bool value;
    } bools[] = {
        {"true", true, true},   {"TRUE", true, true},    {"y", true, true},    {"Y", true, true},
        {"false", true, false}, {"FaLsE", true, false},  {"n", true, false},   {"N", true, false},
        {"yes", true, true},    {"Yes", true, true},     {"no", true, false},  {"NO", true, false},
        {"1", true, true},      {"0", true, false},      {"on", false, false}, {"", false, false},
        {" true", true, true},  {"maybe", false, false}, {"10", false, false}};
    for (const BoolCase& c : bools) {
        cfg->setParam("QN_BOOL", c.text);
        for (bool callerDefault : {false, true}) {
            bool value = callerDefault;
            EXPECT_EQ(cfg->getBool("QN_BOOL", value), c.recognised) << "<" << c.text << ">";
            EXPECT_EQ(value, c.recognised ? c.value : callerDefault) << "<" << c.text << ">";
        }
    }

    struct IntCase {
        const char* text;
        int asInt;
        bool nonNeg;
    } ints[] = {{"12abc", 12, true}, {"  42", 42, true}, {"+7", 7, true}, {"-5", -5, false},
                {"abc", 0, true},    {"", 0, true},      {"0", 0, true},  {"-0", 0, true}};
    for (const IntCase& c : ints) {
        cfg->setParam("QN_INT", c.text);
        int value = 99;
        EXPECT_TRUE(cfg->getInt("QN_INT", value)) << "<" << c.text << ">";
        EXPECT_EQ(value, c.asInt) << "<" << c.text << ">";
        value = 99;
        EXPECT_EQ(cfg->getNonNegInt("QN_INT", value), c.nonNeg) << "<" << c.text << ">";
        EXPECT_EQ(value, c.nonNeg ? c.asInt : 99) << "<" << c.text << ">";
    }

    std::string text = "default";
    bool flag = true;
    int number = 99;
    EXPECT_FALSE(cfg->getParam("QN_NONE", text));
    EXPECT_FALSE(cfg->hasParam("QN_NONE"));
    EXPECT_FALSE(cfg->getBool("QN_NONE", flag));
    EXPECT_FALSE(cfg->getInt("QN_NONE", number));
    EXPECT_FALSE(cfg->getNonNegInt("QN_NONE", number));
    EXPECT_EQ(text, "default");
    EXPECT_TRUE(flag);
    EXPECT_EQ(number, 99);
    // Keys compare exactly.
    cfg->setParam("QN_CASE", "x");
    EXPECT_FALSE(cfg->hasParam("qn_case"));
}

TEST(WKCfgMgrFile, LocalJobsLimitOfLettersIsComputedFromTheProcessorCount) {
    TempDir dir;
    struct Case {
        const char* value;
        int cpus;
        const char* expected;
    } cases[] = {{"many", 8, "6"}, {"many", 2, "1"}, {"many", 4, "2"}, {"many", 3, "1"},
                 {"0", 8, "0"},    {"5", 8, "5"},    {"-3", 8, "6"},   {"", 16, "14"}};
    for (const Case& c : cases) {
        dir.write("qn.conf", std::string("QN_LOCAL_JOBS_LIMIT=") + c.value + "\n");
        int cpus = c.cpus;
        WKCfgMgr::setLocalCpuCountSource([cpus] { return cpus; });
        WKCfgMgr* cfg = freshCfgMgr();
        cfg->setParam("QN_ENVDIR", dir.path());
        cfg->refresh("qn.conf", false);
        EXPECT_EQ(param(cfg, "QN_LOCAL_JOBS_LIMIT"), c.expected)
            << "<" << c.value << "> with " << c.cpus << " processors";
    }
    // A host record that cannot be had counts as no processors.
    WKCfgMgr::setLocalCpuCountSource([]() -> int { throw WKCommonException(3, 3); });
    WKCfgMgr* cfg = freshCfgMgr();
    std::string value = "lots";
    cfg->validateParameterValue("QN_LOCAL_JOBS_LIMIT", value);
    EXPECT_EQ(value, "1");
    value = "lots";
    cfg->validateParameterValue("QN_OTHER", value);
    EXPECT_EQ(value, "lots");
}

TEST(WKCfgMgrRefresh, FullRefreshCompletesTheMapFromTheBatchSystemAndDefaults) {
    clearBatchEnvironment();
    TempDir dir;
    dir.write("qn.conf", "QN_HOME=/opt/qn\nVYR_LOGDIR=/from/qn\n");
    dir.write("vyr.conf",
              "# the batch system's own configuration\n"
              "VYR_CONFDIR=/vyr/conf\n"
              "VYR_SERVERDIR=/vyr/serv\n"
              "VYR_LOGDIR=/vyr/log\n"
              "VYQ_SHAREDIR=\"/vyr/share\"\n"
              "VYR_NOT_COPIED=x\n"
              "VYR_ENABLE_UXT=N\n");
    setenv("VYR_BINDIR", WK_SIM_BIN_DIR, 1);
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_ENVDIR", dir.path());
    cfg->setParam("VYR_ENVDIR", dir.path());
    cfg->refresh("qn.conf", true);

    EXPECT_DOUBLE_EQ(cfg->getVYRVersion(), 10.1);
    ASSERT_NE(getenv("VYQ_NTRIES"), nullptr);
    EXPECT_STREQ(getenv("VYQ_NTRIES"), "2");
    ASSERT_NE(getenv("VYR_ENVDIR"), nullptr);
    EXPECT_EQ(std::string(getenv("VYR_ENVDIR")), dir.path());
    EXPECT_EQ(getenv("UXT_CONFDIR"), nullptr);
    EXPECT_EQ(getenv("UXT_ENVDIR"), nullptr);

    EXPECT_EQ(param(cfg, "VYR_CONFDIR"), "/vyr/conf");
    EXPECT_EQ(param(cfg, "VYR_SERVERDIR"), "/vyr/serv");
    EXPECT_EQ(param(cfg, "VYR_LOGDIR"), "/from/qn");  // the map's value stays
    EXPECT_EQ(param(cfg, "VYQ_SHAREDIR"), "/vyr/share");
    EXPECT_EQ(param(cfg, "VYR_BINDIR"), WK_SIM_BIN_DIR);  // from the environment
    EXPECT_FALSE(cfg->hasParam("VYR_AUTH"));
    EXPECT_FALSE(cfg->hasParam("VYR_NOT_COPIED"));

    EXPECT_EQ(param(cfg, "QN_DEBUG_LEVEL"), "1");
    EXPECT_EQ(param(cfg, "QN_PORT"), std::to_string(defaultPort()));
    EXPECT_EQ(param(cfg, "QN_VERSION"), "10.2");
    EXPECT_EQ(param(cfg, "QN_WORK_DIR"), "/opt/qn/work");
}

TEST(WKCfgMgrRefresh, DefaultsReplaceMissingOrInvalidPortDebugLevelAndVersion) {
    clearBatchEnvironment();
    TempDir dir;
    dir.write("vyr.conf", "VYR_ENABLE_UXT=N\nVYR_CONFDIR=/c\nVYR_SERVERDIR=/s\n");
    const std::string port = std::to_string(defaultPort());
    struct Case {
        const char* key;
        const char* value;  // null: absent
        const char* expected;
    } cases[] = {
        {"QN_PORT", nullptr, nullptr},  {"QN_PORT", "abc", nullptr},
        {"QN_PORT", "0", nullptr},      {"QN_PORT", "-5", nullptr},
        {"QN_PORT", "7001", "7001"},    {"QN_DEBUG_LEVEL", nullptr, "1"},
        {"QN_DEBUG_LEVEL", "x", "1"},   {"QN_DEBUG_LEVEL", "0", "1"},
        {"QN_DEBUG_LEVEL", "2", "2"},   {"QN_VERSION", nullptr, "10.2"},
        {"QN_VERSION", "11.0", "11.0"},
    };
    for (const Case& c : cases) {
        WKCfgMgr* cfg = freshCfgMgr();
        cfg->setParam("VYR_ENVDIR", dir.path());
        if (c.value != nullptr) {
            cfg->setParam(c.key, c.value);
        }
        cfg->refreshVYR();
        EXPECT_EQ(param(cfg, c.key), c.expected != nullptr ? c.expected : port)
            << c.key << " <" << (c.value != nullptr ? c.value : "absent") << ">";
    }
    // QN_VERSION from the environment when the map has none.
    setenv("QN_VERSION", "9.9", 1);
    WKCfgMgr* cfg = freshCfgMgr();
    cfg->setParam("VYR_ENVDIR", dir.path());
    cfg->refreshVYR();
    EXPECT_EQ(param(cfg, "QN_VERSION"), "9.9");
}

TEST(WKCfgMgrRefresh, UnreadableBatchConfigurationThrows5WithTheDirectory) {
    if (access("/etc/vyr.conf", F_OK) == 0) {
        GTEST_SKIP() << "/etc/vyr.conf exists on this host";
    }
    clearBatchEnvironment();
    TempDir dir;  // no vyr.conf
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("VYR_ENVDIR", dir.path());
    try {
        cfg->refreshVYR();
        FAIL() << "no exception";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 5);
        ASSERT_EQ(e.getParameters().size(), 1u);
        EXPECT_EQ(e.getParameters()[0], dir.path());
    }
}

TEST(WKCfgMgrVersion, BatchVersionFromTheBannerDecidesTheOrchestrationVariables) {
    clearBatchEnvironment();
    TempDir dir;
    setenv("VYR_BINDIR", (dir.path() + "/bin").c_str(), 1);
    struct Case {
        const char* banner;
        int status;
        double version;
        bool uxt;
    } cases[] = {
        {"VYR Stand-in 6.2.0.0, Jan 1 2020\\nbinary type: x, VYR 6.2.0.0\\n", 0, 6.2, true},
        {"VYR Stand-in 7.0, Jan 1 2020\\nbinary type: x, VYR 7.0\\n", 0, 7.0, false},
        {"VYR Stand-in 10.1.0.0, Jan 1 2020\\nbinary type: x, VYR 10.1.0.0\\n", 0, 10.1, false},
        // The exit status does not count, only the output.
        {"Stand-in, VYR 6.2\\n", 1, 6.2, true},
        // No comma, or the comma right after " VYR ": the version stays 0.
        {"Stand-in VYR 6.2\\n", 0, 0, false},
        {"Stand-in VYR ,6.2\\n", 0, 0, false},
        {"Stand-in, version 6.2\\n", 0, 0, false},
    };
    for (const Case& c : cases) {
        writeVyid(dir, c.banner, c.status);
        unsetenv("UXT_CONFDIR");
        unsetenv("UXT_ENVDIR");
        WKCfgMgr* cfg = freshCfgMgr();
        cfg->setParam("QN_ENVDIR", "/qn/env");
        cfg->setVYRVersion();
        cfg->checkUXTConf();
        EXPECT_DOUBLE_EQ(cfg->getVYRVersion(), c.version) << c.banner;
        const char* confDir = getenv("UXT_CONFDIR");
        const char* envDir = getenv("UXT_ENVDIR");
        if (c.uxt) {
            ASSERT_NE(confDir, nullptr) << c.banner;
            ASSERT_NE(envDir, nullptr) << c.banner;
            EXPECT_STREQ(confDir, "/qn/env");
            EXPECT_STREQ(envDir, "/qn/env");
        } else {
            EXPECT_EQ(confDir, nullptr) << c.banner;
            EXPECT_EQ(envDir, nullptr) << c.banner;
        }
    }
}

TEST(WKCfgMgrVersion, MissingVersionCommandThrows26014WithTheCommand) {
    clearBatchEnvironment();
    TempDir dir;
    struct Case {
        const char* bindir;  // null: VYR_BINDIR unset
        std::string expected;
    } cases[] = {
        {nullptr, "vyid"},
        {dir.path().c_str(), dir.path() + "//vyid"},
    };
    for (const Case& c : cases) {
        if (c.bindir == nullptr) {
            unsetenv("VYR_BINDIR");
        } else {
            setenv("VYR_BINDIR", c.bindir, 1);
        }
        WKCfgMgr* cfg = freshCfgMgr();
        try {
            cfg->setVYRVersion();
            ADD_FAILURE() << "no exception for " << c.expected;
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), 26014);
            EXPECT_EQ(e.getSeverity(), 3);
            ASSERT_EQ(e.getParameters().size(), 1u);
            EXPECT_EQ(e.getParameters()[0], c.expected);
        }
    }
    // A command that reports a failure on its first line is no version either.
    writeVyid(dir, "Failed to connect, VYR 6.2\\n", 0);
    setenv("VYR_BINDIR", (dir.path() + "/bin").c_str(), 1);
    WKCfgMgr* cfg = freshCfgMgr();
    EXPECT_THROW(cfg->setVYRVersion(), WKCommonException);
    EXPECT_DOUBLE_EQ(cfg->getVYRVersion(), 0);
}

TEST(WKCfgMgrJava, PortalServerOptions) {
    struct Case {
        const char* url;  // null: absent
        const char* path;
        const char* expected;
    } cases[] = {
        {"https://portal.example:8443", nullptr,
         " -DQN_HNX_PROTOCOL=https  -DQN_HNX_HOST=portal.example  -DQN_HNX_PORT=8443 "},
        {"http://portal", nullptr,
         " -DQN_HNX_PROTOCOL=http  -DQN_HNX_HOST=portal  -DQN_HNX_PORT=80 "},
        {"portal:8080", nullptr, ""},
        {"://portal:8080", nullptr, ""},
        {"http://", nullptr, ""},
        {"http://portal:", nullptr, ""},
        {"http://:8080", nullptr, ""},
        {nullptr, "/ws/forms", " -DQN_HNX_SERVICE_PATH=/ws/forms "},
        {"http://portal", "/ws",
         " -DQN_HNX_PROTOCOL=http  -DQN_HNX_HOST=portal  -DQN_HNX_PORT=80  "
         "-DQN_HNX_SERVICE_PATH=/ws "},
    };
    for (const Case& c : cases) {
        WKCfgMgr* cfg = freshCfgMgr();
        if (c.url != nullptr) {
            cfg->setParam("QN_HNX_SERVER_URL", c.url);
        }
        if (c.path != nullptr) {
            cfg->setParam("QN_HNX_SERVICE_PATH", c.path);
        }
        std::string options = "-Xmx64m";
        cfg->getHNXJavaOptions(options);
        EXPECT_EQ(options, std::string("-Xmx64m") + c.expected) << (c.url ? c.url : "no url");
    }
}

TEST(WKCfgMgrJava, JavaPathsPreferTheEnvironment) {
    clearBatchEnvironment();
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    std::string home = "unchanged";
    std::string lib = "unchanged";
    cfg->setParam("QN_HOME", "/map/home");
    cfg->setParam("QN_VERSION", "10.2");
    EXPECT_FALSE(cfg->getJavaEnv(home, lib));  // no QN_ARCH
    EXPECT_EQ(home, "unchanged");

    cfg->setParam("QN_ARCH", "linux-x86_64");
    setenv("QN_HOME", "/env/home", 1);
    ASSERT_TRUE(cfg->getJavaEnv(home, lib));
    EXPECT_EQ(home, "/env/home/10.2/linux-x86_64/jre");
    EXPECT_EQ(lib, "/env/home/10.2/lib/java");
}

TEST(WKCfgMgrJava, PortalClientLogSettingsFollowTheLoggerMask) {
    TempDir dir;
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_LOGDIR", dir.path());
    WKLogger::getLogger()->setMask(4);
    std::string options;
    cfg->getHNXClientLogConfig(options);
    char host[128] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(options, "-DWKSRV_LOG_LEVEL=ERROR -DWKSRV_LOG_PATH=" + dir.path() +
                           "/hnx.client.log." + host + " ");

    WKLogger::getLogger()->setMask(7);
    WKCfgMgr* fresh = freshCfgMgr();  // no QN_LOGDIR
    fresh->getHNXClientLogConfig(options);
    EXPECT_EQ(options, "-DWKSRV_LOG_LEVEL=DEBUG ");
}

TEST(WKCfgMgrLog, DirectoryKeyWarningsLogTheCatalogueTextAsData) {
    TempDir dir;
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_LOGDIR", dir.path());
    cfg->setParam("QN_DEBUG_LEVEL", "1");
    WKLogger::init();  // a file logger in that directory
    // A catalogue text with conversions in it must come out literally.
    std::string catalogue = dir.write("catalogue.properties", "26282 = {0} is old %n%s%d\n");
    // The first text of a number wins: none an earlier test loaded.
    WKMsgMgr::cleanup();
    WKMsgMgr::getMsgMgr()->loadFile(catalogue);
    cfg->setParam("QN_HISTORY_DIR", "/h");
    cfg->setParam("QN_STORAGE_DIR", "/s");
    cfg->checkDirectoryParams();

    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("wksrv.log.", 0) == 0) {
            log = readFile(entry.path().string());
        }
    }
    size_t storage = log.find("WKCfgMgr: QN_STORAGE_DIR is old %n%s%d");
    size_t history = log.find("WKCfgMgr: QN_HISTORY_DIR is old %n%s%d");
    ASSERT_NE(storage, std::string::npos) << log;
    ASSERT_NE(history, std::string::npos) << log;
    EXPECT_LT(storage, history) << "list order";
    EXPECT_EQ(log.find("QN_ALARMS_DIR"), std::string::npos);
    WKMsgMgr::cleanup();
}

TEST(WKCfgMgrSingleton, ConcurrentFirstUseMakesOneManager) {
    std::atomic<bool> go{false};
    std::vector<WKCfgMgr*> seen(16, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&go, &seen, i] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            seen[i] = WKCfgMgr::getCfgMgr();
            seen[i]->setParam("QN_T" + std::to_string(i), "x");
        });
    }
    go.store(true);
    for (std::thread& t : threads) {
        t.join();
    }
    for (WKCfgMgr* mgr : seen) {
        EXPECT_EQ(mgr, seen[0]);
    }
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(seen[0]->hasParam("QN_T" + std::to_string(i)));
    }
    WKCfgMgr::cleanup();
    EXPECT_FALSE(WKCfgMgr::getCfgMgr()->hasParam("QN_T0"));
}
