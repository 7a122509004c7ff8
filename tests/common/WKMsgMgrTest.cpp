#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKMsgMgr.h"
#include "support/TempDir.h"
#include "support/common/LogTestSupport.h"

using Params = std::vector<std::string>;

namespace {

// A product tree with the four catalogue files of LANG=en_US.UTF-8.
class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("LANG", "en_US.UTF-8", 1);
        WKCfgMgr::getCfgMgr()->setParam("QN_HOME", m_home.path());
        WKCfgMgr::getCfgMgr()->setParam("QN_VERSION", "10.2");
        write("wksrvResource_en_US.UTF-8.properties", "100 = most specific\n");
        write("wksrvResource_en_US.properties",
              "100 = country\n"
              "101 = country 101\n");
        // Written with carriage returns, which stay part of the texts.
        write("wksrvResource_en.properties",
              "101 = language 101\r\n"
              "102 = language 102\r\n");
        write("wksrvResource.properties",
              "// 100 = a comment line, never a text\n"
              "//103 = also a comment\n"
              "100 = default\n"
              "102 = default 102\n"
              "103 = default 103\n"
              "103 = second line of 103\n"
              "5 = a catalogue text for 5\n"
              "\n"
              "   =  \n"
              "200 = {0} and {1}\n"
              "201 = {1} before {0}\n"
              "202 = keep {abc} and {0}{}, {x{1}\n"
              "   203 =  a = b  c\n"
              "204\n"
              "205 = \n"
              "abc = counted as zero\n");
        // Every file read is logged at level 7.
        logtest::useFileLogger(m_home.path(), "LOG_DEBUG");
        // The catalogue is made anew from this product tree at its first use.
        WKMsgMgr::cleanup();
    }
    // The next test's catalogue is not this tree's.
    void TearDown() override { WKMsgMgr::cleanup(); }

    void write(const std::string& name, const std::string& content) {
        m_home.write("10.2/resources/" + name, content);
    }

    std::string text(unsigned code, const Params& params = {}) {
        return WKMsgMgr::getMsgMgr()->getMessage(code, params);
    }

    TempDir m_home;
};

}  // namespace

TEST_F(CatalogueTest, FilesAreReadFromSpecificToGeneralAndTheFirstTextWins) {
    EXPECT_EQ(text(100), "most specific");
    EXPECT_EQ(text(101), "country 101");
    EXPECT_EQ(text(102), "language 102\r");
    EXPECT_EQ(text(103), "default 103");

    std::string base = m_home.path() + "/10.2/resources/wksrvResource";
    std::vector<std::string> loaded;
    for (const std::string& line : logtest::lines(readFile(logtest::logFile(m_home.path())))) {
        const std::string marker = "WKMsgMgr::WKMsgMgr: load resource file: ";
        size_t at = line.find(marker);
        if (at != std::string::npos) {
            loaded.push_back(line.substr(at + marker.size()));
        }
    }
    std::vector<std::string> expected = {base + "_en_US.UTF-8.properties",
                                         base + "_en_US.properties", base + "_en.properties",
                                         base + ".properties"};
    EXPECT_EQ(loaded, expected);
}

TEST_F(CatalogueTest, LinesAndPlaces) {
    EXPECT_EQ(text(200, {"A", "B"}), "A and B");
    EXPECT_EQ(text(200, {"A"}), "A and *");
    EXPECT_EQ(text(200), "* and *");
    EXPECT_EQ(text(200, {"A", "B", "unused"}), "A and B");
    EXPECT_EQ(text(201, {"first", "second"}), "second before first");
    EXPECT_EQ(text(202, {"P", "Q"}), "keep {abc} and PP, {x{1}");
    EXPECT_EQ(text(203), "a = b  c");
    EXPECT_EQ(text(204), "");
    EXPECT_EQ(text(205), " = ");
    EXPECT_EQ(text(0), "counted as zero");

    WKCommonException e(201, 3);
    e << 1 << 2;
    EXPECT_EQ(e.getText(), "2 before 1");
}

TEST_F(CatalogueTest, BuiltInAndMissingTexts) {
    EXPECT_EQ(text(5), "Unable to read configuration parameters.");
    EXPECT_EQ(text(5, {"/etc/qn.conf"}),
              "Unable to read configuration parameters from `/etc/qn.conf'.");
    EXPECT_EQ(text(999), "No text found for this message.");
    EXPECT_EQ(text(999, {"a", "b"}), "No text found for this message, parameters are: `a', `b', ");
}

TEST(WKMsgMgr, WithoutHomeEveryTextIsMissingButFive) {
    setenv("LANG", "C", 1);
    WKMsgMgr::cleanup();  // none an earlier test of the process loaded
    EXPECT_EQ(WKMsgMgr::getMsgMgr()->getMessage(26001, {}), "No text found for this message.");
    EXPECT_EQ(WKMsgMgr::getMsgMgr()->getMessage(5, {}), "Unable to read configuration parameters.");
    // A catalogue made after cleanup follows the configuration of that moment.
    TempDir home;
    home.write("v/resources/wksrvResource.properties", "26001 = Manager missing at line {0}.\n");
    WKCfgMgr::getCfgMgr()->setParam("QN_HOME", home.path());
    WKCfgMgr::getCfgMgr()->setParam("QN_VERSION", "v");
    WKMsgMgr::cleanup();
    WKMsgMgr::init();
    EXPECT_EQ((WKI18NMsg(26001, 3) << 88).getText(), "Manager missing at line 88.");
    WKMsgMgr::cleanup();  // this tree's texts are not the next test's
}

// Before the configuration manager puts its default version in place (the
// batch version check comes first, and its failure is a catalogue message),
// the catalogue reads the folder that default names: the environment's
// QN_VERSION, else 10.2.
TEST(WKMsgMgr, WithoutAConfiguredVersionTheDefaultVersionFolderIsRead) {
    setenv("LANG", "C", 1);
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    const std::map<std::string, std::string> saved = cfg->allParams();
    std::map<std::string, std::string> params = saved;
    params.erase("QN_VERSION");
    TempDir home;
    home.write("10.2/resources/wksrvResource.properties", "26014 = Default {0}.\n");
    home.write("9.9/resources/wksrvResource.properties", "26014 = Nine {0}.\n");
    params["QN_HOME"] = home.path();
    cfg->replaceParams(params);
    unsetenv("QN_VERSION");
    WKMsgMgr::cleanup();
    EXPECT_EQ((WKCommonException(26014, 3) << "vyid").getText(), "Default vyid.");
    setenv("QN_VERSION", "9.9", 1);
    WKMsgMgr::cleanup();
    EXPECT_EQ((WKCommonException(26014, 3) << "vyid").getText(), "Nine vyid.");
    unsetenv("QN_VERSION");
    WKMsgMgr::cleanup();  // this tree's texts are not the next test's
    cfg->replaceParams(saved);
}
