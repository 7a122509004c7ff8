// A submission's data requirement read whole: tags, files and folders of a
// temporary tree, data specification files and job-array indexes, as they
// end up in the outgoing request and on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CommandOutput.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/submit/dataFileInfo.h"
#include "batchlib/submit/dataRequirement.h"
#include "batchlib/support/ResolverHook.h"
#include "batchlib/support/VyqSettings.h"
#include "support/TempDir.h"

namespace {

struct Entry {
    int options;
    std::string host;
    std::string name;
    std::string hash;
    long long size;
    long long modifyTime;
};

struct Parsed {
    int result = 0;
    int error = 0;
    std::string stderrText;
    std::vector<Entry> entries;
};

using Adjust = std::function<void(jobSubReq&, submitReq&)>;

// parseDataReq of the text for a job of the name, as the submit command
// would call it; adjust changes the requests before the call.
Parsed parse(const std::string& text, const char* jobName = "j", const Adjust& adjust = {}) {
    jobSubReq req{};
    req.options4 = VYQ_SUB4_DATA_REQ;
    std::string owned = text;
    req.dataReq = owned.data();
    submitReq out{};
    out.jobName = jobName != nullptr ? strdup(jobName) : nullptr;
    if (adjust) {
        adjust(req, out);
    }
    Parsed parsed;
    vyqerrno = -1;
    testing::internal::CaptureStderr();
    parsed.result = parseDataReq(&req, &out);
    parsed.stderrText = testing::internal::GetCapturedStderr();
    parsed.error = vyqerrno;
    for (int i = 0; i < out.numDataFiles; ++i) {
        const dataFileSpec& f = out.dataFiles[i];
        auto text = [](const char* value) { return std::string(value != nullptr ? value : "-"); };
        parsed.entries.push_back({f.options, text(f.host), text(f.path), text(f.hash),
                                  static_cast<long long>(f.size),
                                  static_cast<long long>(f.modTime)});
    }
    freeSubmitReq_(&out);
    freeValuePairs(&req.submitExt);
    return parsed;
}

// The first line a command prints.
std::string firstLine(const std::string& command) {
    std::string out = commandOutput(command);
    return out.substr(0, out.find('\n'));
}

std::string thisHost() {
    char name[256] = "";
    gethostname(name, sizeof name - 1);
    return name;
}

class DataReq : public ::testing::Test {
  protected:
    void SetUp() override {
        treatFolderAsFileList = 0;
        m_resolver.add(thisHost(), "127.0.0.1", thisHost());
        m_resolver.add("localhost", "127.0.0.1", "localhost");
        m_resolver.add("10.1.2.3", "10.1.2.3", "hostA");
        m_resolver.add("hostA", "10.1.2.3", "hostA");
        m_dir.write("f.dat", "0123456789");
        m_dir.write("D/a.txt", "alpha");
        m_dir.write("D/sub/b.txt", "bravo bravo");
    }
    std::string path(const std::string& name) const { return m_dir.file(name); }
    // The MD5 digest of a text, by the system's md5sum.
    std::string md5(const std::string& text) const {
        m_dir.write("md5.in", text);
        return firstLine("md5sum " + path("md5.in") + " | cut -c1-32");
    }
    // The signature a file gets when nothing else is asked for: the digest
    // of its name, inode, size and modification time written together.
    std::string fileHash(const std::string& name) const {
        struct stat st {};
        EXPECT_EQ(stat(path(name).c_str(), &st), 0) << name;
        return md5(path(name) + std::to_string(st.st_ino) + std::to_string(st.st_size) +
                   std::to_string(st.st_mtime));
    }

    ResolverHook m_resolver;
    TempDir m_dir;
};

}  // namespace

TEST_F(DataReq, TagsPassTheNameTestAndDoNotMixWithFiles) {
    Parsed split = parse("tag: t1");
    ASSERT_EQ(split.result, 0) << split.stderrText;
    EXPECT_EQ(split.error, 0);
    ASSERT_EQ(split.entries.size(), 1u);
    EXPECT_EQ(split.entries[0].options, 2);
    EXPECT_EQ(split.entries[0].name, "t1");
    EXPECT_EQ(split.entries[0].host, "");
    EXPECT_EQ(split.entries[0].hash, "");

    Parsed two = parse("tag:a@b tag:x_1");
    ASSERT_EQ(two.result, 0);
    ASSERT_EQ(two.entries.size(), 2u);
    EXPECT_EQ(two.entries[0].name, "a@b");
    EXPECT_EQ(two.entries[1].name, "x_1");

    struct Case {
        std::string text;
        int error;
    };
    const Case cases[] = {
        {"tag:@ab", 697},
        {"tag:ab@", 697},
        {"tag:a@b@c", 697},
        {"tag:..", 697},
        {"tag:-a", 697},
        {"tag:", 697},
        {"tag:a/b", 697},
        // A file is read before the tag seen earlier refuses it.
        {"tag:t1 " + path("f.dat"), 713},
        {path("f.dat") + " tag:t1", 713},
    };
    for (const Case& c : cases) {
        Parsed refused = parse(c.text);
        EXPECT_EQ(refused.result, c.error) << c.text;
        EXPECT_EQ(refused.error, c.error) << c.text;
        EXPECT_TRUE(refused.entries.empty()) << c.text;
        EXPECT_EQ(refused.stderrText, "") << c.text;
    }
    Parsed group = parse("tag:t1", "j", [](jobSubReq& req, submitReq&) {
        req.options4 |= VYQ_SUB4_DATA_USER_GROUP;
    });
    EXPECT_EQ(group.result, 737);
}

TEST_F(DataReq, RefusedWordsAreNamedOnStandardError) {
    struct Case {
        std::string word;
        int error;
        std::string named;
    };
    std::string longWord = "/" + std::string(4095, 'a');
    const Case cases[] = {
        {path("D/./a.txt"), 708, path("D/./a.txt")},
        {"D/a.txt", 708, "D/a.txt"},
        {path("D/a.txt*"), 710, path("D/a.txt*")},
        {path("D/%Jx"), 712, path("D/%Jx")},
        {path("D/a;b"), 711, path("D/a;b")},
        {"localhost:" + path("f.dat"), 698, "localhost:" + path("f.dat")},
        {"10.1.2.3:" + path("f.dat"), 698, "10.1.2.3:" + path("f.dat")},
        {":" + path("f.dat"), 728, ":" + path("f.dat")},
        {longWord, 697, longWord},
        {path("missing"), 707, path("missing")},
        {path("D"), 770, path("D")},
    };
    for (const Case& c : cases) {
        Parsed refused = parse(path("f.dat") + "  " + c.word);
        EXPECT_EQ(refused.result, c.error) << c.word.substr(0, 60);
        EXPECT_EQ(refused.error, c.error) << c.word.substr(0, 60);
        EXPECT_TRUE(refused.entries.empty()) << c.word.substr(0, 60);
        EXPECT_EQ(refused.stderrText, "Error in <" + c.named + ">.\n") << c.word.substr(0, 60);
    }
}

TEST_F(DataReq, FilesAndFoldersOfThisHost) {
    Parsed parsed = parse(" " + path("f.dat") + "\t" + path("D/") + " " + path("D//*"));
    ASSERT_EQ(parsed.result, 0) << parsed.stderrText;
    ASSERT_EQ(parsed.entries.size(), 3u);
    const Entry& file = parsed.entries[0];
    EXPECT_EQ(file.options, 1);
    EXPECT_EQ(file.host, thisHost());
    EXPECT_EQ(file.name, path("f.dat"));
    EXPECT_EQ(file.size, 10);
    struct stat st {};
    ASSERT_EQ(stat(path("f.dat").c_str(), &st), 0);
    EXPECT_EQ(file.modifyTime, static_cast<long long>(st.st_mtime));
    EXPECT_EQ(file.hash, fileHash("f.dat"));

    // A folder keeps the digest of its files' states as its signature.
    const Entry& folder = parsed.entries[1];
    EXPECT_EQ(folder.name, path("D/"));
    EXPECT_EQ(folder.hash.size(), 32u);
    EXPECT_EQ(folder.hash.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(std::to_string(folder.size), firstLine("du -b -s " + path("D/") + " | cut -f1"));
    EXPECT_EQ(parsed.entries[2].name, path("D/*"));
    EXPECT_EQ(parsed.entries[2].options, 1);
}

TEST_F(DataReq, FoldersBecomeFileListsThroughTheEnvironment) {
    setenv("VYQ_DATA_FOLDER_AS_FILELIST", "Y", 1);
    Parsed parsed = parse(path("D"));
    unsetenv("VYQ_DATA_FOLDER_AS_FILELIST");
    EXPECT_EQ(treatFolderAsFileList, 1);
    ASSERT_EQ(parsed.result, 0) << parsed.stderrText;
    ASSERT_EQ(parsed.entries.size(), 2u);
    std::vector<std::string> names{parsed.entries[0].name, parsed.entries[1].name};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{path("D/a.txt"), path("D/sub/b.txt")}));
    for (const Entry& e : parsed.entries) {
        std::string name = e.name.substr(path("").size());
        EXPECT_EQ(e.hash, fileHash(name)) << name;
    }
}

TEST_F(DataReq, ASpecificationFileGivesSignaturesAndSizes) {
    std::string spec =
        m_dir.write("req.spec", "\n  #@dataspec\n\n# a comment\n  " + path("f.dat") + " abc 1.5\n" +
                                    path("D/a.txt") + "  # the second file\n" +
                                    path("D/sub/b.txt") + " x .5\n");
    Parsed parsed = parse(spec);
    ASSERT_EQ(parsed.result, 0) << parsed.stderrText;
    ASSERT_EQ(parsed.entries.size(), 3u);
    EXPECT_EQ(parsed.entries[0].name, path("f.dat"));
    EXPECT_EQ(parsed.entries[0].hash, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(parsed.entries[0].size, 1572864);
    EXPECT_EQ(parsed.entries[1].name, path("D/a.txt"));
    EXPECT_EQ(parsed.entries[1].hash, fileHash("D/a.txt"));
    EXPECT_EQ(parsed.entries[1].size, 5);
    EXPECT_EQ(parsed.entries[2].size, 524288);

    struct Case {
        std::string line;
        int error;
        std::string detail;
    };
    const Case cases[] = {
        {path("f.dat") + " abc -1", 706, ""},
        {path("f.dat") + " abc 1.2.3", 706, ""},
        {path("f.dat") + " abc 8796093022207.5", 706, ""},
        {path("f.dat") + " abc 1.5 x", 697, ""},
        {path("f%I") + " abc", 719, ""},
        {path("missing"), 707, ""},
        {"localhost:" + path("f.dat"), 698, "localhost:" + path("f.dat")},
    };
    for (const Case& c : cases) {
        std::string bad = m_dir.write("bad.spec", "#@dataspec\n" + path("f.dat") + "\n" + c.line);
        Parsed refused = parse(path("D/a.txt") + " " + bad);
        EXPECT_EQ(refused.result, c.error) << c.line;
        EXPECT_TRUE(refused.entries.empty()) << c.line;
        std::string detail = c.detail.empty() ? c.line : c.detail;
        EXPECT_EQ(refused.stderrText,
                  "Error in <" + bad + "> at line number <3>: <" + detail + ">.\n")
            << c.line;
    }

    // The largest size there is, exactly; fractions of a byte are dropped.
    std::string edge =
        m_dir.write("edge.spec", "#@dataspec\n" + path("f.dat") + " a 8796093022207\n" +
                                     path("f.dat") + " b 0.0000009\n");
    Parsed sized = parse(edge);
    ASSERT_EQ(sized.result, 0) << sized.stderrText;
    ASSERT_EQ(sized.entries.size(), 2u);
    EXPECT_EQ(sized.entries[0].size, 8796093022207LL * 1048576);
    EXPECT_EQ(sized.entries[1].size, 0);

    // Comments alone give no file at all; a folder is no specification file.
    std::string empty = m_dir.write("empty.spec", "#@dataspec\n# nothing\n");
    EXPECT_EQ(parse(empty).result, 709);
    EXPECT_EQ(parse(empty).stderrText, "");
}

TEST_F(DataReq, JobArrayIndexesExpandThePath) {
    for (const char* name : {"F0", "F1", "F2", "F3", "F5"}) {
        m_dir.write(name, name);
    }
    auto names = [this](const Parsed& parsed) {
        std::vector<std::string> out;
        for (const Entry& e : parsed.entries) {
            out.push_back(e.name.substr(path("").size()));
        }
        return out;
    };
    using Names = std::vector<std::string>;
    Parsed array = parse(path("F%I"), "j[1-3]");
    ASSERT_EQ(array.result, 0) << array.stderrText;
    EXPECT_EQ(names(array), (Names{"F1", "F2", "F3"}));
    EXPECT_EQ(array.entries[1].hash, fileHash("F2"));

    Parsed single = parse(path("F%I"), "j");
    ASSERT_EQ(single.result, 0) << single.stderrText;
    EXPECT_EQ(names(single), (Names{"F0"}));

    // Ranges in their order, an index that an earlier range gave only once.
    Parsed ranges = parse(path("F%I"), "j[3,1-3,1-5:4]");
    ASSERT_EQ(ranges.result, 0) << ranges.stderrText;
    EXPECT_EQ(names(ranges), (Names{"F3", "F1", "F2", "F5"}));

    // The job name of the extension list wins over the request's.
    Parsed named = parse(path("F%I"), "plain", [](jobSubReq& req, submitReq&) {
        addValuePair(&req.submitExt, 11, "arr[2]");
    });
    ASSERT_EQ(named.result, 0) << named.stderrText;
    EXPECT_EQ(names(named), (Names{"F2"}));

    // A missing index file is named with its index.
    Parsed missing = parse(path("F%I"), "j[3-4]");
    EXPECT_EQ(missing.result, 707);
    EXPECT_TRUE(missing.entries.empty());
    EXPECT_EQ(missing.stderrText, "Error in <" + path("F%I") + ": " + path("F4") + ">.\n");
    EXPECT_EQ(parse(path("F%I"), "j[0-2]").result, 134);
    EXPECT_EQ(parse(path("F%I"), nullptr).result, 52);
}

TEST_F(DataReq, OptionsDecideWhetherAnythingIsRead) {
    // The outgoing request holds an earlier list, which stays on failure.
    auto earlier = [](submitReq& out) {
        out.numDataFiles = 1;
        out.dataFiles = static_cast<dataFileSpec*>(calloc(1, sizeof(dataFileSpec)));
        out.dataFiles[0].path = strdup("/earlier");
    };
    struct Case {
        unsigned options;
        unsigned options4;
        unsigned delOptions4;
        const char* text;
        int result;
        int entries;
    };
    const Case cases[] = {
        {0, VYQ_SUB4_DATA_REQ, VYQ_SUB4_DATA_REQ, "/missing/x", 690, 1},
        {0, VYQ_SUB4_DATA_REQ | VYQ_SUB4_DATA_USER_GROUP, VYQ_SUB4_DATA_USER_GROUP, "/missing/x",
         734, 1},
        {VYQ_SUB_CHKPNT_DIR, VYQ_SUB4_DATA_REQ, 0, "/missing/x", 699, 1},
        {0, VYQ_SUB4_DATA_REQ, 0, "", 689, 1},
        {0, VYQ_SUB4_DATA_REQ, 0, " \t ", 709, 1},
        {0, 0, 0, "/missing/x", 0, 0},
        {0, VYQ_SUB4_DATA_USER_GROUP, VYQ_SUB4_DATA_REQ, "/missing/x", 0, 0},
    };
    for (const Case& c : cases) {
        Parsed parsed = parse(c.text, "j", [&c, &earlier](jobSubReq& req, submitReq& out) {
            req.options = c.options;
            req.options4 = c.options4;
            req.delOptions4 = c.delOptions4;
            earlier(out);
        });
        EXPECT_EQ(parsed.result, c.result) << c.text << " " << c.options4;
        EXPECT_EQ(parsed.error, c.result) << c.text << " " << c.options4;
        EXPECT_EQ(static_cast<int>(parsed.entries.size()), c.entries) << c.text;
        EXPECT_EQ(parsed.stderrText, "") << c.text;
    }
    // A requirement replaces the earlier list.
    Parsed replaced =
        parse(path("f.dat"), "j", [&earlier](jobSubReq&, submitReq& out) { earlier(out); });
    ASSERT_EQ(replaced.result, 0);
    ASSERT_EQ(replaced.entries.size(), 1u);
    EXPECT_EQ(replaced.entries[0].name, path("f.dat"));
    EXPECT_EQ(parseDataReq(nullptr, nullptr), 35);
    EXPECT_EQ(vyqerrno, 35);
}

TEST_F(DataReq, AnotherHostsFilesComeThroughTheRemoteShellOrAMount) {
    VyqSettings settings;
    settings.set(VYR_DATA_SSH_CMD, WK_SIM_BIN_DIR "/remoteshell -q -n -o BatchMode=yes");
    Parsed parsed = parse("hostA:" + path("f.dat") + " hostA:" + path("D/"));
    ASSERT_EQ(parsed.result, 0) << parsed.stderrText;
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].host, "hostA");
    EXPECT_EQ(parsed.entries[0].size, 10);
    EXPECT_EQ(parsed.entries[0].hash, fileHash("f.dat"));
    EXPECT_EQ(parsed.entries[1].host, "hostA");
    EXPECT_EQ(parsed.entries[1].name, path("D/"));

    Parsed missing = parse("hostA:" + path("gone"));
    EXPECT_EQ(missing.result, 703);
    EXPECT_EQ(missing.stderrText, "Error in <hostA:" + path("gone") + ">.\n");

    // A mount of the host's export serves its files here, under this host.
    m_dir.write("mnt/f", "mounted");
    m_dir.write("mtab", "hostA:/exp " + path("mnt") + " nfs rw 0 0\n");
    setMountTableFile_(path("mtab").c_str());
    Parsed mounted = parse("hostA:/exp/f");
    setMountTableFile_(nullptr);
    ASSERT_EQ(mounted.result, 0) << mounted.stderrText;
    ASSERT_EQ(mounted.entries.size(), 1u);
    EXPECT_EQ(mounted.entries[0].host, thisHost());
    EXPECT_EQ(mounted.entries[0].name, path("mnt/f"));
    EXPECT_EQ(mounted.entries[0].size, 7);
}

TEST_F(DataReq, TheSignatureCommandSignsPlainFileRequirementsOnly) {
    VyqSettings settings;
    settings.set(VYQ_DATA_SIGNATURE_CMD, "md5sum");
    std::string spec = m_dir.write("s.spec", "#@dataspec\n" + path("D/a.txt") + " abc\n");
    Parsed parsed = parse(path("f.dat") + " " + spec);
    ASSERT_EQ(parsed.result, 0) << parsed.stderrText;
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].hash, md5(firstLine("md5sum " + path("f.dat"))));
    EXPECT_EQ(parsed.entries[1].hash, "900150983cd24fb0d6963f7d28e17f72");
}

// Without a name server answer for this host, its files are taken on trust:
// no size, no time, the host and path as the signature.
TEST(DataReqUnresolved, EntriesOfAnUnknownHostAreNotInspected) {
    ResolverHook resolver;
    treatFolderAsFileList = 0;
    Parsed parsed = parse("/nowhere/f");
    ASSERT_EQ(parsed.result, 0) << parsed.stderrText;
    ASSERT_EQ(parsed.entries.size(), 1u);
    EXPECT_EQ(parsed.entries[0].host, thisHost());
    EXPECT_EQ(parsed.entries[0].size, -1);
    EXPECT_EQ(parsed.entries[0].modifyTime, 0);
    TempDir dir;
    dir.write("in", thisHost() + ":/nowhere/f");
    EXPECT_EQ(parsed.entries[0].hash, firstLine("md5sum " + dir.file("in") + " | cut -c1-32"));
    EXPECT_EQ(parse("/nowhere/").result, 715);
    EXPECT_EQ(parse("/nowhere/*").result, 716);
}
