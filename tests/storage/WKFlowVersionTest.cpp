#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "flow/WKFlowVersion.h"
#include "security/WKUser.h"
#include "support/TempDir.h"

namespace {

struct VersionCase {
    const char* text;
    bool accepted;
    const char* stored;  // the text after a successful setVersion
};

TEST(WKFlowVersionTest, SetVersionRefusesAndAcceptsAsTheRulesSay) {
    const VersionCase cases[] = {
        {"1.0", true, "1.0"},
        {"1.00", true, "1.0"},
        {"1.", true, "1.0"},
        {"0.1", true, "0.1"},
        {"2.10", true, "2.10"},
        {"+3.4", true, "3.4"},
        {" 7.2", true, "7.2"},
        {"1.2.3", true, "1.2"},
        {"2147483647.2147483647", true, "2147483647.2147483647"},
        {"12", false, nullptr},
        {"", false, nullptr},
        {"-1.2", false, nullptr},
        {"1.-2", false, nullptr},
        {"2147483648.0", false, nullptr},
        {"1.2147483648", false, nullptr},
        {"99999999999999999999.1", false, nullptr},
        {"0.0", false, nullptr},
        {"0.05", false, nullptr},
        {"0.09", false, nullptr},
        {"1.05", false, nullptr},
        {"2.0010", false, nullptr},
        {"abc.5", false, nullptr},
    };
    for (const VersionCase& c : cases) {
        WKFlowVersion version;
        ASSERT_TRUE(version.setVersion("4.4"));
        bool accepted = version.setVersion(c.text);
        EXPECT_EQ(accepted, c.accepted) << c.text;
        EXPECT_EQ(version.getVersion(), c.accepted ? std::string(c.stored) : "4.4") << c.text;
    }
}

TEST(WKFlowVersionTest, NumbersFollowTheText) {
    WKFlowVersion version;
    EXPECT_EQ(version.getVersion(), "1.0");
    ASSERT_TRUE(version.setVersion("2.5"));
    EXPECT_EQ(version.getMajor(), 2U);
    EXPECT_EQ(version.getMinor(), 5U);

    WKFlowVersion invalid("0.0");
    EXPECT_EQ(invalid.getVersion(), "");
    EXPECT_EQ(invalid.getMajor(), 0U);
    EXPECT_EQ(invalid.getMinor(), 0U);
}

TEST(WKFlowVersionTest, NextVersionCountsTheMinorNumber) {
    struct {
        const char* from;
        bool next;
        const char* to;
    } const cases[] = {
        {"1.9", true, "1.10"},
        {"1.0", true, "1.1"},
        {"3.99", true, "3.100"},
        {"5.2147483647", false, "5.2147483647"},
    };
    for (const auto& c : cases) {
        WKFlowVersion version(c.from);
        EXPECT_EQ(version.getNextVersion(), c.next) << c.from;
        EXPECT_EQ(version.getVersion(), c.to) << c.from;
    }
}

TEST(WKFlowVersionTest, ComparesMajorThenMinor) {
    EXPECT_TRUE(WKFlowVersion("2.0") > WKFlowVersion("1.99"));
    EXPECT_TRUE(WKFlowVersion("1.10") > WKFlowVersion("1.9"));
    EXPECT_FALSE(WKFlowVersion("1.9") > WKFlowVersion("1.9"));
}

// Replaces the first line of an archive by one of an older format.
void setArchiveVersion(const std::string& path, const std::string& version) {
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    content = "#" + version + " 1700000000     " + content.substr(content.find('\n'));
    std::ofstream(path, std::ios::trunc) << content;
}

TEST(WKFlowVersionTest, ArchiveRoundTripAndTheUserlessFormats) {
    TempDir dir;
    WKFlowVersion written("3.7");
    written.setUser(WKUser("alice"));
    written.setComments("second\nline");
    written.setSubmissionTime(1234567);
    for (const char* format : {"10.201000", "9.130000", "9.120000", "9.100000"}) {
        std::string path = dir.file(std::string("version.") + format);
        {
            WKArchive ar(path, WKArchive::WRITE);
            if (std::string(format) == "10.201000" || std::string(format) == "9.130000") {
                written.WriteObject(ar);
            } else {
                // The formats before the submission user carried none.
                ar << "<WKFlowVersion>" << std::string("3.7") << 1234567L
                   << std::string("second\nline") << "</WKFlowVersion>";
            }
            ar.close();
        }
        setArchiveVersion(path, format);
        WKFlowVersion read;
        read.setUser(WKUser("kept"));
        WKArchive ar(path, WKArchive::READ);
        read.ReadObject(ar);
        EXPECT_EQ(read.getVersion(), "3.7") << format;
        EXPECT_EQ(read.getSubmissionTime(), 1234567) << format;
        EXPECT_EQ(read.getComments(), "second\nline") << format;
        bool withUser = std::string(format) != "9.120000" && std::string(format) != "9.100000";
        EXPECT_EQ(read.getUser().getName(), withUser ? "alice" : "kept") << format;
    }
}

TEST(WKFlowVersionTest, BrokenArchivesRaiseTheirCodes) {
    TempDir dir;
    struct {
        const char* name;
        int code;
    } const cases[] = {{"begin", 6133}, {"end", 6134}, {"text", 6136}};
    for (const auto& c : cases) {
        std::string path = dir.file(c.name);
        {
            WKArchive ar(path, WKArchive::WRITE);
            std::string name(c.name);
            ar << (name == "begin" ? "<WKFlowVersions>" : "<WKFlowVersion>");
            ar << (name == "text" ? std::string("0.0") : std::string("1.2"));
            ar << WKUser("bob") << 5L << std::string();
            ar << (name == "end" ? "<WKFlowVersion>" : "</WKFlowVersion>");
            ar.close();
        }
        WKArchive ar(path, WKArchive::READ);
        WKFlowVersion read;
        try {
            read.ReadObject(ar);
            ADD_FAILURE() << c.name;
        } catch (const WKStorageException& e) {
            EXPECT_EQ(e.getCode(), c.code) << c.name;
            if (c.code == 6136) {
                ASSERT_EQ(e.getParameters().size(), 1U);
                EXPECT_EQ(e.getParameters()[0], "0.0");
            } else {
                EXPECT_TRUE(e.getParameters().empty());
            }
        }
    }
}

}  // namespace
