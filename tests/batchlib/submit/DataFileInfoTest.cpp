// What the submission learns of a data requirement's files on this host,
// gathered on a temporary tree with the real find, stat, du and md5sum.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CommandOutput.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/submit/dataFileInfo.h"
#include "support/TempDir.h"

namespace {

// Values copied out of a gathered file, so that they can be sorted and compared without touching
// the list that owns the original.
struct Entry {
    std::string name;
    std::string hash;
    long long size;
    long long modifyTime;
};

// A requirement gathered locally: its result, error, detail and entries.
class Gathered {
  public:
    using Gatherer = int (*)(dataSpecInfo*, int*, char*, size_t);
    // The whole gathering runs in the constructor, and the tests then only read the outcome.
    // Passing the gatherer as a function lets the local, remote shell and mount table ways share
    // the same checks.
    explicit Gathered(const std::string& path, const char* signature = nullptr,
                      Gatherer gather = localGetFileInfo, const char* host = "hostA")
        : m_spec(newDataSpecInfo_(path.c_str(), path.c_str(), host)) {
        if (signature != nullptr) {
            m_spec->signature = strdup(signature);
        }
        m_result = gather(m_spec, &m_error, m_detail, sizeof m_detail);
        // The list is circular: it ends when the walk is back at its head, and a list without
        // files ends at once. The casts rely on the links standing first in both the head and the
        // nodes.
        for (vyListEntry* e = m_spec->stinfiles->forw;
             e != reinterpret_cast<vyListEntry*>(m_spec->stinfiles); e = e->forw) {
            const stinfile* f = reinterpret_cast<stinfileNode*>(e)->file;
            m_entries.push_back({f->name, f->hash, static_cast<long long>(f->size),
                                 static_cast<long long>(f->modifyTime)});
        }
        // The order in which find meets files is not fixed, so the entries are sorted by name
        // before tests pick them by index.
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
    }
    ~Gathered() { freeDataSpecInfo(m_spec); }
    // A copy would free the same requirement twice.
    Gathered(const Gathered&) = delete;
    Gathered& operator=(const Gathered&) = delete;

    int result() const { return m_result; }
    int error() const { return m_error; }
    std::string detail() const { return m_detail; }
    int fileType() const { return m_spec->fileType; }
    int infoSource() const { return m_spec->infoSource; }
    std::string host() const { return m_spec->host != nullptr ? m_spec->host : ""; }
    std::string path() const { return m_spec->path != nullptr ? m_spec->path : ""; }
    const std::vector<Entry>& entries() const { return m_entries; }

  private:
    dataSpecInfo* m_spec;
    int m_result = 0;
    int m_error = 0;
    char m_detail[5120] = "";
    std::vector<Entry> m_entries;
};

class DataTree : public ::testing::Test {
  protected:
    void SetUp() override {
        // This global outlives a test. Some tests set it to 1 and do not undo it, so each one
        // starts by setting it to 0.
        treatFolderAsFileList = 0;
        // The sizes checked later come from these texts: 5 bytes, 11 bytes and, for f.dat, 10.
        m_dir.write("D/a.txt", "alpha");
        m_dir.write("D/sub/b.txt", "bravo bravo");
        m_dir.write("f.dat", "0123456789");
    }
    std::string path(const std::string& name) const { return m_dir.file(name); }
    TempDir m_dir;
};

}  // namespace

TEST_F(DataTree, AFolderIsOneEntrySignedByItsFilesAndSizedByDu) {
    Gathered folder(path("D/"));
    ASSERT_EQ(folder.result(), 0) << folder.error() << " " << folder.detail();
    EXPECT_EQ(folder.fileType(), 1);
    ASSERT_EQ(folder.entries().size(), 1u);
    const Entry& e = folder.entries()[0];
    EXPECT_EQ(e.name, path("D/"));
    // The folder's signature has the form of an MD5 sum: 32 lower-case hexadecimal digits.
    EXPECT_EQ(e.hash.size(), 32u);
    EXPECT_EQ(e.hash.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The command's output ends in a newline. Cutting it to as many characters as the size has
    // digits leaves just the number: "4123\n" becomes "4123".
    EXPECT_EQ(std::to_string(e.size), commandOutput("du -b -s " + path("D/") + " | cut -f1")
                                          .substr(0, std::to_string(e.size).size()));
    struct stat st {};
    ASSERT_EQ(stat(path("D").c_str(), &st), 0);
    EXPECT_EQ(e.modifyTime, static_cast<long long>(st.st_mtime));

    // A changed file changes the folder's signature.
    m_dir.write("D/sub/b.txt", "bravo bravo bravo");
    Gathered changed(path("D/"));
    ASSERT_EQ(changed.entries().size(), 1u);
    EXPECT_NE(changed.entries()[0].hash, e.hash);
}

TEST_F(DataTree, FoldersAsFileListsGiveOneEntryPerFile) {
    treatFolderAsFileList = 1;
    Gathered folder(path("D"));
    ASSERT_EQ(folder.result(), 0) << folder.error() << " " << folder.detail();
    ASSERT_EQ(folder.entries().size(), 2u);
    EXPECT_EQ(folder.entries()[0].name, path("D/a.txt"));
    EXPECT_EQ(folder.entries()[0].size, 5);
    EXPECT_EQ(folder.entries()[1].name, path("D/sub/b.txt"));
    EXPECT_EQ(folder.entries()[1].size, 11);
    // The simple signature: name, inode, size and time written together.
    struct stat st {};
    // The inode and time differ on each run, so the expected text is built from stat: path, inode,
    // the size 5 and the time, with nothing between them.
    ASSERT_EQ(stat(path("D/a.txt").c_str(), &st), 0);
    EXPECT_EQ(folder.entries()[0].hash,
              path("D/a.txt") + std::to_string(st.st_ino) + "5" + std::to_string(st.st_mtime));
    // A signature cannot be given for a folder then.
    Gathered signed_(path("D/"), "abc");
    EXPECT_EQ(signed_.error(), 719);
}

TEST_F(DataTree, AFileAndAFolderListing) {
    Gathered file(path("f.dat"));
    ASSERT_EQ(file.result(), 0) << file.error() << " " << file.detail();
    EXPECT_EQ(file.fileType(), 0);
    ASSERT_EQ(file.entries().size(), 1u);
    EXPECT_EQ(file.entries()[0].name, path("f.dat"));
    EXPECT_EQ(file.entries()[0].size, 10);

    // A listing is summarised as one entry, or, with folders as file lists,
    // gives the folder's own files and not those of its sub-folders.
    Gathered listing(path("D/*"));
    ASSERT_EQ(listing.result(), 0) << listing.error() << " " << listing.detail();
    EXPECT_EQ(listing.fileType(), 2);
    ASSERT_EQ(listing.entries().size(), 1u);
    EXPECT_EQ(listing.entries()[0].name, path("D/*"));
    EXPECT_EQ(listing.entries()[0].hash.size(), 32u);
    treatFolderAsFileList = 1;
    Gathered files(path("D/*"));
    ASSERT_EQ(files.result(), 0) << files.error() << " " << files.detail();
    ASSERT_EQ(files.entries().size(), 1u);
    EXPECT_EQ(files.entries()[0].name, path("D/a.txt"));
}

TEST_F(DataTree, MissingFoldersLinksAndBadPathsAreRefused) {
    // One link points at nothing and the other at a readable file. Both are refused, with 769 and
    // 714, so following a link successfully does not make it acceptable.
    ASSERT_EQ(symlink(path("gone").c_str(), path("dangling").c_str()), 0);
    ASSERT_EQ(symlink(path("f.dat").c_str(), path("link").c_str()), 0);
    struct Case {
        std::string path;
        int error;
    };
    // The final slash matters: D without it is refused as a folder with 770, a missing name gives
    // 707 without it and 771 with it, and a plain file written as a folder gives 721. Blanks and
    // shell characters give 711 before anything else is said about the path.
    const Case cases[] = {
        {path("D"), 770},         {path("dangling"), 769},
        {path("missing"), 707},   {path("missing/"), 771},
        {path("f.dat/x"), 721},   {path("f.dat/"), 721},
        {path("link"), 714},      {"/dev/null", 717},
        {path("D/a b"), 711},     {path("D/$(touch x)"), 711},
        {path("D/./a.txt"), 708}, {path("D*"), 710},
    };
    for (const Case& c : cases) {
        Gathered refused(c.path);
        EXPECT_EQ(refused.result(), -1) << c.path;
        EXPECT_EQ(refused.error(), c.error) << c.path;
        // The detail is the path as it was asked for, so a user with several requirements can tell
        // which one failed.
        EXPECT_EQ(refused.detail(), c.path) << c.path;
        EXPECT_TRUE(refused.entries().empty()) << c.path;
    }
}

TEST(DataFileInfo, AccessProbeLines) {
    struct Case {
        const char* command;
        int result;
        const char* detail;
    };
    const Case cases[] = {
        {"echo 'find: x'", 771, "x"},
        {"echo 'tail: cannot read'", 772, "cannot read"},
        {"echo 'ab: Permission denied'", 771, "ab: Permission denied"},
        {"echo 'l: broken symbolic link'", 769, "l: broken symbolic link"},
        {"echo 'Cannot access /d'", 772, "Cannot access /d"},
        {"printf 'a\\nb\\n'", 0, ""},
    };
    for (const Case& c : cases) {
        char detail[64] = "";
        // The probe judges the text a command prints. The "find: " and "tail: " prefixes are cut
        // from the detail, other complaints are kept whole, and ordinary lines give 0 and leave
        // the detail empty.
        EXPECT_EQ(checkSymbolicLinks(c.command, detail, sizeof detail), c.result) << c.command;
        EXPECT_STREQ(detail, c.detail) << c.command;
    }
    EXPECT_EQ(checkSymbolicLinks(nullptr, nullptr, 0), 35);
}

TEST(DataFileInfo, FolderStateOutputIsChecked) {
    dataSpecInfo* spec = newDataSpecInfo_("/d/", "/d", "hostA");
    // Set by hand, as no gatherer has looked at the path here.
    spec->fileType = 1;
    char detail[128] = "";
    EXPECT_EQ(readFolderState(spec, "echo FAIL", detail, sizeof detail), 694);
    // The doubled backslashes leave \n for the shell's printf to turn into newlines. Three lines
    // are expected: checksum, size with path, and time. "short" is no checksum, so the detail
    // quotes that line.
    EXPECT_EQ(readFolderState(spec, "printf 'short -\\n12 /d\\n5\\n'", detail, sizeof detail), 694);
    EXPECT_STREQ(detail, "Bad output format:short -");
    ASSERT_EQ(readFolderState(
                  spec, "printf '0123456789abcdef0123456789abcdef  -\\n12\\t/d\\n1700000000\\n'",
                  detail, sizeof detail),
              0);
    const stinfile* f = reinterpret_cast<stinfileNode*>(spec->stinfiles->forw)->file;
    // The entry is named after the first text given to the requirement, "/d/", and not after the
    // second, "/d", which the printed size line also shows.
    EXPECT_STREQ(f->name, "/d/");
    EXPECT_STREQ(f->host, "hostA");
    EXPECT_STREQ(f->hash, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(f->size, 12);
    EXPECT_EQ(f->modifyTime, 1700000000);
    freeDataSpecInfo(spec);
}

TEST(DataFileInfo, SignaturesOfTexts) {
    stinfile file{};
    file.hash = strdup("abc");
    // The text in hash is replaced by its own MD5 sum; the expected value is the well-known sum of
    // "abc".
    MD5Sigature(&file);
    EXPECT_STREQ(file.hash, "900150983cd24fb0d6963f7d28e17f72");
    free(file.hash);
    // The file name is added to the command as its last argument, and the output comes back
    // without its newline.
    char* first = doSimpleLocalSignature("/etc/hostname", "echo sig");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "sig /etc/hostname");
    free(first);
    // A command that exits with a failure gives no signature. Below, the semicolon in the file
    // name is enough for a null, although echo itself would succeed.
    EXPECT_EQ(doSimpleLocalSignature("/etc/hostname", "false"), nullptr);
    EXPECT_EQ(doSimpleLocalSignature("/x;y", "echo"), nullptr);
}

namespace {

// The stand-in remote shell in place of ssh, with options it must drop.
class RemoteShell {
  public:
    RemoteShell() {
        // The parameter is a global holding allocated text, so the old value is freed before it is
        // replaced.
        free(vyqParams[VYR_DATA_SSH_CMD].paramValue);
        vyqParams[VYR_DATA_SSH_CMD].paramValue =
            strdup(WK_SIM_BIN_DIR "/remoteshell -q -n -o BatchMode=yes");
    }
    ~RemoteShell() {
        free(vyqParams[VYR_DATA_SSH_CMD].paramValue);
        // Null marks the parameter as unset and keeps the next RemoteShell from freeing the same
        // text again.
        vyqParams[VYR_DATA_SSH_CMD].paramValue = nullptr;
    }
    RemoteShell(const RemoteShell&) = delete;
    RemoteShell& operator=(const RemoteShell&) = delete;
};

}  // namespace

TEST_F(DataTree, TheRemoteShellGivesTheLocalAnswers) {
    RemoteShell shell;
    for (const char* name : {"D/", "D/*", "f.dat"}) {
        Gathered local(path(name));
        Gathered remote(path(name), nullptr, sshGetFileInfo);
        ASSERT_EQ(remote.result(), 0) << name << " " << remote.error() << " " << remote.detail();
        // The source 3 shows that the answer really came over the remote shell; equal entries
        // alone could not tell.
        EXPECT_EQ(remote.infoSource(), 3) << name;
        EXPECT_EQ(remote.fileType(), local.fileType()) << name;
        ASSERT_EQ(remote.entries().size(), 1u) << name;
        ASSERT_EQ(local.entries().size(), 1u) << name;
        EXPECT_EQ(remote.entries()[0].name, local.entries()[0].name) << name;
        EXPECT_EQ(remote.entries()[0].hash, local.entries()[0].hash) << name;
        EXPECT_EQ(remote.entries()[0].size, local.entries()[0].size) << name;
        EXPECT_EQ(remote.entries()[0].modifyTime, local.entries()[0].modifyTime) << name;
    }
    ASSERT_EQ(symlink(path("gone").c_str(), path("dangling").c_str()), 0);
    struct Case {
        std::string path;
        int error;
    };
    // The numbers match the local ones except for a missing file, which is 703 here and 707
    // locally.
    const Case cases[] = {
        {path("missing"), 703},  {path("D"), 770},      {path("dangling"), 769},
        {path("missing/"), 771}, {path("f.dat/"), 721}, {path("D/x;y"), 711},
    };
    for (const Case& c : cases) {
        Gathered refused(c.path, nullptr, sshGetFileInfo);
        EXPECT_EQ(refused.error(), c.error) << c.path;
        EXPECT_EQ(refused.detail(), c.path) << c.path;
    }
    // A host name with a shell character is refused with 727, since it would become part of a
    // command.
    Gathered badHost(path("f.dat"), nullptr, sshGetFileInfo, "h;x");
    EXPECT_EQ(badHost.error(), 727);
}

TEST_F(DataTree, AMountOfTheRemoteExportServesItsFilesLocally) {
    RemoteShell shell;
    m_dir.write("mnt/f", "mounted");
    // The first line is a mount from another host that must not match. The second maps /exp of
    // hostA, so "/exp//f" loses that prefix and the extra slash and becomes mnt/f.
    m_dir.write("mtab", "hostB:/other " + path("elsewhere") + " nfs rw 0 0\n" + "hostA:/exp " +
                            path("mnt") + " nfs rw 0 0\n");
    setMountTableFile_(path("mtab").c_str());
    Gathered mounted("/exp//f", nullptr, mtabGetFileInfo, "hostA");
    ASSERT_EQ(mounted.result(), 0) << mounted.error() << " " << mounted.detail();
    EXPECT_EQ(mounted.infoSource(), 2);
    char thisHost[256] = "";
    ASSERT_EQ(gethostname(thisHost, sizeof thisHost), 0);
    // The requirement is rewritten to where the file was found: this host and the local path, no
    // longer hostA and /exp.
    EXPECT_EQ(mounted.host(), thisHost);
    EXPECT_EQ(mounted.path(), path("mnt/f"));
    ASSERT_EQ(mounted.entries().size(), 1u);
    EXPECT_EQ(mounted.entries()[0].size, 7);

    // Another host's file is asked for over the remote shell, which here
    // answers from this host.
    Gathered remote(path("f.dat"), nullptr, mtabGetFileInfo, "hostC");
    ASSERT_EQ(remote.result(), 0) << remote.error() << " " << remote.detail();
    EXPECT_EQ(remote.infoSource(), 3);
    EXPECT_EQ(remote.host(), "hostC");
    // The table's path is kept beyond the call, so it is reset before the temporary folder goes
    // away.
    setMountTableFile_(nullptr);
}

TEST_F(DataTree, TheConfiguredSignatureCommandSignsEachFile) {
    RemoteShell shell;
    vyqParams[VYQ_DATA_SIGNATURE_CMD].paramValue = strdup("md5sum");
    std::string expected = commandOutput("md5sum " + path("f.dat"));
    // The command's newline is dropped. The rest is compared whole, so the signature is the full
    // md5sum line with the path and not the digest alone.
    expected.pop_back();
    for (auto gather : {localGetFileInfo, sshGetFileInfo}) {
        dataSpecInfo* spec = newDataSpecInfo_("f", path("f.dat").c_str(), "localhost");
        int error = 0;
        char detail[256] = "";
        ASSERT_EQ(gather(spec, &error, detail, sizeof detail), 0) << error << " " << detail;
        stinfile* file = reinterpret_cast<stinfileNode*>(spec->stinfiles->forw)->file;
        EXPECT_EQ(makeSignature(spec, file), 0);
        EXPECT_STREQ(file->hash, expected.c_str()) << spec->infoSource;
        freeDataSpecInfo(spec);
    }
    // A remote command that fails names the host and the file instead; a
    // local one that fails gives no signature.
    free(vyqParams[VYQ_DATA_SIGNATURE_CMD].paramValue);
    vyqParams[VYQ_DATA_SIGNATURE_CMD].paramValue = strdup("false");
    stinfile file{};
    file.host = strdup("hostR");
    file.name = strdup("/d/f");
    file.hash = strdup("old");
    // Only the source is set: 3 for the remote shell here and 1 for local below, which is enough
    // to choose between the two ways of failing.
    dataSpecInfo remote{};
    remote.infoSource = 3;
    EXPECT_EQ(makeSignature(&remote, &file), 0);
    EXPECT_STREQ(file.hash, "hostR:/d/f");
    dataSpecInfo local{};
    local.infoSource = 1;
    EXPECT_EQ(makeSignature(&local, &file), 694);
    // Still the text from the remote step: a local failure returns 694 and leaves the earlier
    // signature in place.
    EXPECT_STREQ(file.hash, "hostR:/d/f");
    free(file.host);
    free(file.name);
    free(file.hash);
    free(vyqParams[VYQ_DATA_SIGNATURE_CMD].paramValue);
    // Unset again, so that later tests do not sign with a command that fails or use the freed
    // text.
    vyqParams[VYQ_DATA_SIGNATURE_CMD].paramValue = nullptr;
}
