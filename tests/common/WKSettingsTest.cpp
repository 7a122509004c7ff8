/*
 * Checks the setting declarations in three ways: against the README, against the daemon's source
 * text, and by reading values through them. The first two work on files below WK_SOURCE_DIR, so
 * they need the source tree when the tests run, and compare what they find there with
 * WKSettings::all(). The others change the shared WKCfgMgr or the process environment and then
 * compare read(), which reports whether it got a value, with value(), which falls back to the
 * default.
 */
#include "common/WKSettings.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/WKCfgMgr.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error, so a wrong path shows up later
// as missing rows or unread settings.
std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README row of a declaration, as the configuration section shows it.
std::string readmeRow(const WKSetting& setting) {
    const std::string type =
        setting.source() == WKSetting::Source::Environment ? "environment" : setting.type();
    const std::string def = setting.defaultText();
    // The row is later compared as a whole string, so spacing, backticks and wording in the README
    // must match exactly. A default of 300 appears as `300` in backticks, while an empty default
    // leaves its cell blank.
    return "| `" + std::string(setting.key()) + "` | " + type + " | " +
           (def.empty() ? "" : "`" + def + "`") + " | " + setting.rangeText() + " | " +
           setting.doc() + " |";
}

// The table rows of the README's "Every setting" section.
std::set<std::string> readmeRows() {
    std::istringstream readme(readFile(fs::path(WK_SOURCE_DIR) / "README.md"));
    std::set<std::string> rows;
    std::string line;
    bool inSection = false;
    while (std::getline(readme, line)) {
        // The heading must match the whole line. After it, the first line starting with # ends the
        // section, even if it is a deeper heading.
        if (line == "### Every setting") {
            inSection = true;
        } else if (inSection && line.rfind("#", 0) == 0) {
            break;
        } else if (inSection && line.rfind("| `", 0) == 0) {
            // Only rows whose first cell opens with a backtick are kept, which leaves out the
            // table's header and separator lines.
            rows.insert(line);
        }
    }
    return rows;
}

// The daemon's sources, without the batch library (its readers are its own)
// and without the registry itself.
std::vector<fs::path> daemonSources() {
    std::vector<fs::path> files;
    const fs::path src = fs::path(WK_SOURCE_DIR) / "src";
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const fs::path& path = entry.path();
        const std::string ext = path.extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) {
            continue;
        }
        const std::string relative = fs::relative(path, src).string();
        // A result of 0 from rfind with position 0 means "starts with". The second prefix
        // therefore drops every file in common whose name begins with WKSetting, whatever its
        // ending.
        if (relative.rfind("batchlib/", 0) == 0 || relative.rfind("common/WKSetting", 0) == 0) {
            continue;
        }
        files.push_back(path);
    }
    return files;
}

TEST(Settings, TheReadmeListsEveryDeclaredSettingAndNoOther) {
    const std::set<std::string> listed = readmeRows();
    std::set<std::string> declared;
    // Comparing in both directions makes a changed default fail twice: the new row is missing from
    // the README, and the old row there matches no declaration.
    for (const WKSetting* setting : WKSettings::all()) {
        declared.insert(readmeRow(*setting));
    }
    for (const std::string& row : declared) {
        EXPECT_TRUE(listed.count(row) == 1) << "declared but not in the README as:\n" << row;
    }
    for (const std::string& row : listed) {
        EXPECT_TRUE(declared.count(row) == 1) << "in the README but not declared so:\n" << row;
    }
}

TEST(Settings, EveryKeyIsReadThroughItsDeclarationAndEveryDeclarationIsRead) {
    // A read that asks the configuration or the environment itself goes
    // around the registry: its key could be missing from the README.
    const std::regex around(
        R"((getCfgMgr\(\)->|cfg->)(getParam|getBool|getInt|getNonNegInt|hasParam)\()"
        R"(|\bgetenv\()");
    // Collects qualified names such as WKSettings::QN_DEMO from all files. It has to be complete
    // before the loop over the declarations below, since a setting may be read in just one file.
    std::set<std::string> used;
    for (const fs::path& file : daemonSources()) {
        const std::string text = readFile(file);
        std::istringstream lines(text);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            ++number;
            // The regular expression only where a read can be: it is slow.
            const bool maybe = line.find("getenv(") != std::string::npos ||
                               line.find("getCfgMgr()->") != std::string::npos ||
                               line.find("cfg->") != std::string::npos;
            // The && runs the expression only on lines that passed the cheap search.
            EXPECT_FALSE(maybe && std::regex_search(line, around))
                << file.string() << ":" << number << " reads a setting around the registry:\n"
                << line;
        }
        for (const char* space : {"WKSettings::", "WKEnvironment::"}) {
            const std::string prefix = space;
            // Finds each occurrence of the prefix in the whole text and takes the name behind it.
            // WKSettings::QN_DEMO.value() gives WKSettings::QN_DEMO, because the dot ends the
            // name. WKSettings::all() gives the bare prefix, which equals no declared name.
            for (size_t at = text.find(prefix); at != std::string::npos;
                 at = text.find(prefix, at + 1)) {
                size_t end = at + prefix.size();
                // The cast is needed because isupper and isdigit are undefined for negative
                // values, which a plain char can have for bytes outside ASCII.
                while (end < text.size() &&
                       (isupper(static_cast<unsigned char>(text[end])) ||
                        isdigit(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
                    ++end;
                }
                used.insert(text.substr(at, end - at));
            }
        }
    }
    for (const WKSetting* setting : WKSettings::all()) {
        // Builds the name as the sources spell it, so the C++ constant of a setting must be named
        // exactly like its key.
        const std::string name =
            std::string(setting->source() == WKSetting::Source::Environment ? "WKEnvironment"
                                                                            : "WKSettings") +
            "::" + setting->key();
        EXPECT_TRUE(used.count(name) == 1) << name << " is declared but read nowhere";
    }
}

TEST(Settings, EachKeyIsDeclaredOncePerSource) {
    std::set<std::string> seen;
    for (const WKSetting* setting : WKSettings::all()) {
        // The number of the source goes in front of the key, so one key may be declared once for
        // the configuration and once for the environment, but not twice for either.
        const std::string name =
            std::to_string(static_cast<int>(setting->source())) + setting->key();
        EXPECT_TRUE(seen.insert(name).second) << setting->key();
        EXPECT_NE(std::string(setting->doc()), "") << setting->key();
    }
}

TEST(Settings, ANumberOutsideItsRangeOrMissingGivesTheDefault) {
    const WKIntSetting& bounded = WKSettings::QN_EAUTH_TIMEOUT;  // 300, 10 to 3600
    // read() returns the number as parsed, without a range check, while value() applies the range.
    // For "9", read() gives 9 but value() gives 300, as 9 is below 10. "42abc" counts as 42, which
    // is in range; "abc" parses as 0, which is not, and so ends at 300.
    const struct {
        const char* text;  // null: not set
        int read;          // what read() gives, -999 when it answers false
        int value;
    } cases[] = {{nullptr, -999, 300}, {"10", 10, 10},    {"3600", 3600, 3600}, {"9", 9, 300},
                 {"3601", 3601, 300},  {"42abc", 42, 42}, {"abc", 0, 300},      {"-5", -5, 300}};
    for (const auto& c : cases) {
        // Edits a copy of all parameters and puts it back whole, since the first case needs the
        // key to be absent and not merely empty.
        auto params = WKCfgMgr::getCfgMgr()->allParams();
        params.erase(bounded.key());
        if (c.text != nullptr) {
            params[bounded.key()] = c.text;
        }
        WKCfgMgr::getCfgMgr()->replaceParams(params);
        // When the key is unset, read() must answer false and leave the variable alone, so -999
        // has to survive.
        int read = -999;
        EXPECT_EQ(bounded.read(read), c.text != nullptr);
        EXPECT_EQ(read, c.read) << (c.text ? c.text : "<unset>");
        EXPECT_EQ(bounded.value(), c.value) << (c.text ? c.text : "<unset>");
    }
}

TEST(Settings, AnAnswerIsTrueYesY1OrFalseNoN0InAnyCase) {
    // Two switches with opposite defaults get the same text. Only this pair shows that "maybe"
    // yields the default: true for one and false for the other, where a single switch could not
    // tell a default from a parsed answer.
    const WKBoolSetting& defaultTrue = WKSettings::QN_FLOW_STATE_MAIL;
    const WKBoolSetting& defaultFalse = WKSettings::QN_DEMO;
    const struct {
        const char* text;
        bool value;  // with a default of false
        bool understood;
    } cases[] = {{"true", true, true},   {"Y", true, true},   {"FALSE", false, true},
                 {"n", false, true},     {"yes", true, true}, {"No", false, true},
                 {"True", true, true},   {"1", true, true},   {"0", false, true},
                 {"maybe", false, false}};
    for (const auto& c : cases) {
        defaultTrue.set(c.text);
        defaultFalse.set(c.text);
        bool read = false;
        EXPECT_EQ(defaultFalse.read(read), c.understood) << c.text;
        EXPECT_EQ(defaultFalse.value(), c.value) << c.text;
        EXPECT_EQ(defaultTrue.value(), c.understood ? c.value : true) << c.text;
    }
}

TEST(Settings, AnEnvironmentSettingIsReadFromTheEnvironmentOnly) {
    // Restored by the tests' isolation with the rest of the environment.
    unsetenv("TMPDIR");
    // The same key is set in the configuration as a decoy. The reads below must still find nothing
    // until setenv supplies a value.
    WKCfgMgr::getCfgMgr()->setParam("TMPDIR", "/from/the/configuration");
    std::string value = "untouched";
    EXPECT_FALSE(WKEnvironment::TMPDIR.read(value));
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(WKEnvironment::TMPDIR.environmentValue(), nullptr);
    setenv("TMPDIR", "/from/the/environment", 1);
    EXPECT_TRUE(WKEnvironment::TMPDIR.read(value));
    EXPECT_EQ(value, "/from/the/environment");
    EXPECT_EQ(WKEnvironment::USER.value(), std::string(getenv("USER") ? getenv("USER") : "root"));
}

}  // namespace

// The group-administrator switch written "yes" is on; a switch no reader
// takes is named so that start-up refuses it rather than take it as off.
TEST(Settings, AnUnreadableSwitchIsNamedForStartUpToRefuse) {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    // A copy, not a view of the live parameters, so the last line can put back what the calls to
    // set() change.
    const std::map<std::string, std::string> kept = cfg->allParams();
    for (const char* text : {"yes", "True", "1", "Y"}) {
        WKSettings::QN_ENABLE_GROUP_ADMIN.set(text);
        EXPECT_TRUE(WKSettings::QN_ENABLE_GROUP_ADMIN.value()) << text;
        EXPECT_TRUE(cfg->unreadableBoolSettings().empty()) << text;
    }
    for (const char* text : {"no", "False", "0"}) {
        WKSettings::QN_ENABLE_GROUP_ADMIN.set(text);
        EXPECT_FALSE(WKSettings::QN_ENABLE_GROUP_ADMIN.value()) << text;
    }
    WKSettings::QN_ENABLE_GROUP_ADMIN.set("maybe");
    // The switch holding "n" is readable and must not be listed, which leaves one entry out of the
    // three settings changed here.
    WKSettings::QN_DEMO.set("n");
    // A text setting that happens to hold the word is no switch.
    WKSettings::QN_WORK_DIR.set("maybe");
    const std::vector<const WKSetting*> refused = cfg->unreadableBoolSettings();
    // Stops the test on a wrong size, so that refused[0] below is never taken from an empty list.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_STREQ(refused[0]->key(), "QN_ENABLE_GROUP_ADMIN");
    cfg->replaceParams(kept);
}
