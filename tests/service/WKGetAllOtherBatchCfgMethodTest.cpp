// The other batch systems as the daemon finds them under QN_ENVDIR
// "/other_batch" and as a client reads them: the folders, their settings and
// submission options through the loader, the records through the method.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <string>

#include "common/WKCfgMgr.h"
#include "common/WKXMLTranscoder.h"
#include "common/WKXMLUtils.h"
#include "execution/WKOtherBatchConf.h"
#include "service/ServiceTestSupport.h"
#include "service/WKGetAllOtherBatchCfgMethod.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using Attributes = std::map<std::string, std::string>;

// The attributes of every "item" of the answer, as a client's parser gives them.
std::list<Attributes> items(const std::string& answerText) {
    daemontest::Parsed parsed(answerText);
    std::list<Attributes> result;
    xercesc::DOMNodeList* list = parsed.document()->getElementsByTagName(WKXMLText("item").get());
    for (XMLSize_t i = 0; i < list->getLength(); ++i) {
        Attributes attributes;
        xercesc::DOMNamedNodeMap* map = list->item(i)->getAttributes();
        for (XMLSize_t a = 0; a < map->getLength(); ++a) {
            attributes[WKXMLUtils::getNodeName(map->item(a))] =
                WKXMLUtils::getNodeValue(map->item(a));
        }
        result.push_back(attributes);
    }
    return result;
}

class OtherBatchCfg : public servicetest::ServiceTest {
  protected:
    OtherBatchCfg() { WKCfgMgr::getCfgMgr()->setParam("QN_ENVDIR", m_env.path()); }
    ~OtherBatchCfg() override { WKOtherBatchConf::cleanup(); }

    // A system's folder with the files given (name to text); the four
    // required ones are made empty unless given or left out.
    void makeSystem(const std::string& name, std::map<std::string, std::string> files,
                    const std::list<std::string>& without = {}) {
        const std::string dir = m_env.path() + "/other_batch/" + name;
        std::filesystem::create_directories(dir);
        for (const char* required : {"submit.sh", "control.sh", "query.sh", "settings.conf"}) {
            files.emplace(required, "");
        }
        for (const std::string& gone : without) {
            files.erase(gone);
        }
        for (const auto& file : files) {
            std::ofstream(dir + "/" + file.first) << file.second;
        }
    }
    std::string ask() { return servicetest::answer(method, "<WK_GetAllOtherBatchCfg/>"); }

    LogCapture m_log;
    TempDir m_env;
    WKGetAllOtherBatchCfgMethod method;
};

const char* const kSettings = "QN_EE_HOST=gate.example\nQN_EE_USER=ops\n";

}  // namespace

TEST_F(OtherBatchCfg, AFolderWithTheFourFilesIsListedWithItsSettingsAndOptions) {
    makeSystem("zeta", {{"settings.conf", kSettings},
                        {"submit.conf", "# option attribute flag\n\"-q\" QUEUE 1\n-n NPROC 0\n"}});
    // No submit.conf: still listed, without options.
    makeSystem("alpha", {{"settings.conf", "QN_EE_HOST=\nQN_EE_USER=u\nQN_EE_TMP_DIR=/var/tmp\n"}});
    // A folder that lacks query.sh is no system.
    makeSystem("broken", {{"settings.conf", kSettings}}, {"query.sh"});
    // Settings without a user: listed with what was read, logged.
    makeSystem("halfway", {{"settings.conf", "QN_EE_HOST=h\n"}});
    WKOtherBatchConf::load();

    std::list<std::string> names;
    EXPECT_EQ(WKOtherBatchConf::getBatchNames(names), 3);
    EXPECT_EQ(names, (std::list<std::string>{"alpha", "halfway", "zeta"}));
    EXPECT_EQ(WKOtherBatchConf::getConf("broken"), nullptr);

    const std::string text = ask();
    EXPECT_NE(text.find("<return>0</return></WK_GetAllOtherBatchCfgResponse>"), std::string::npos)
        << text;
    const std::list<Attributes> expected = {
        // An empty host is accepted and not written.
        {{"Name", "alpha"},
         {"User", "u"},
         {"TmpDir", "/var/tmp"},
         {"QueryInterval", "30"},
         {"TimeOut", "300"}},
        {{"Name", "halfway"},
         {"Host", "h"},
         {"TmpDir", "/tmp"},
         {"QueryInterval", "30"},
         {"TimeOut", "300"}},
        {{"Name", "zeta"},
         {"Host", "gate.example"},
         {"User", "ops"},
         {"TmpDir", "/tmp"},
         {"QueryInterval", "30"},
         {"TimeOut", "300"},
         {"SubOpt", "\"-q\" QUEUE 1;-n NPROC 0;"}},
    };
    EXPECT_EQ(items(text), expected) << text;
    EXPECT_EQ(
        m_log.count("WKOtherBatchConf::readConfig() : Can't find valid USER in halfway.config"), 1);
}

TEST_F(OtherBatchCfg, SettingsLinesAreTrimmedAndOnlyPositiveNumbersTaken) {
    struct Case {
        const char* settings;
        int interval;
        int timeOut;
        const char* host;
    };
    const Case cases[] = {
        {"QN_EE_QUERY_INTERVAL=0\nQN_EE_CONN_TIMEOUT=-5\n", 30, 300, "h"},
        {"QN_EE_QUERY_INTERVAL=abc\nQN_EE_CONN_TIMEOUT=45x\n", 30, 45, "h"},
        // A key given twice keeps its last value; blanks around key and value go.
        {"  QN_EE_HOST = first \nQN_EE_HOST=second\n", 30, 300, "second"},
        // Blanks before "#" still make a comment; a line without "=" is skipped.
        {"   # QN_EE_QUERY_INTERVAL=7\nQN_EE_QUERY_INTERVAL\n", 30, 300, "h"},
    };
    for (const Case& c : cases) {
        makeSystem("s",
                   {{"settings.conf", std::string("QN_EE_HOST=h\nQN_EE_USER=u\n") + c.settings}});
        WKOtherBatchConf conf("s");
        EXPECT_TRUE(conf.readConfig()) << c.settings;
        EXPECT_EQ(conf.getQueryInterval(), c.interval) << c.settings;
        EXPECT_EQ(conf.getTimeOut(), c.timeOut) << c.settings;
        EXPECT_EQ(conf.getHost(), c.host) << c.settings;
    }
}

TEST_F(OtherBatchCfg, SubmitConfLinesNeedThreeWordsAndAFlagOfZeroOrOne) {
    makeSystem("s", {{"settings.conf", kSettings},
                     {"submit.conf",
                      "-a A\n-b B 0 extra\n-c C 2\n-d D yes\n"
                      "'-q x' QUEUE 0\n\"-e\" E 1\n"}});
    WKOtherBatchConf conf("s");
    ASSERT_TRUE(conf.readFiles());
    EXPECT_EQ(conf.getSubmitOptionsText(), "'-q x' QUEUE 0;\"-e\" E 1;");
}

TEST(OtherBatchSubmitOptions, AJobsOwnOptionsParseUpToTheFirstIncompleteEntry) {
    struct Case {
        const char* text;
        const char* parsed;  // "option|attribute|flag;" per entry
    };
    const Case cases[] = {
        {"\"-q\" QUEUE 1;\"-n\" NPROC 0;", "\"-q\"|QUEUE|1;\"-n\"|NPROC|0;"},
        {"-q QUEUE 1;", ""},
        {"\"-q\" QUEUE 1", ""},
        {"\"-q\" QUEUE 1;\"-n\"", "\"-q\"|QUEUE|1;"},
        {"\"-q\"", ""},
    };
    for (const Case& c : cases) {
        std::list<WKOtherBatchSubmitOption> options;
        const int count = WKOtherBatchConf::parseSubmitOptions(c.text, options);
        std::string parsed;
        for (const WKOtherBatchSubmitOption& option : options) {
            parsed +=
                option.option + "|" + option.attribute + "|" + std::to_string(option.flag) + ";";
        }
        EXPECT_EQ(parsed, c.parsed) << c.text;
        EXPECT_EQ(count, static_cast<int>(options.size())) << c.text;
    }
}

TEST_F(OtherBatchCfg, NoOtherBatchFolderIsAnEmptyList) {
    WKOtherBatchConf::load();
    EXPECT_EQ(ask(),
              "<WK_GetAllOtherBatchCfgResponse><otherbatch_cfg/><return>0</return>"
              "</WK_GetAllOtherBatchCfgResponse>");
}
