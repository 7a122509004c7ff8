// The users and hosts readers meet files made of their own words in random
// order: section frames cut short or doubled, columns and values mixed,
// ranges, exclusions and groups. None may crash, read or write out of bounds
// (the sanitizers watch) or fail a read for what is only a bad line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ClusterFixture.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confPreproc.h"
#include "batchlib/conf/hostsReader.h"
#include "batchlib/conf/usersReader.h"
#include "batchlib/support/LibLog.h"

namespace {

// Each round builds a text from the two word lists, writes it out, opens it through the
// preprocessor and gives the one handle to the users reader and then to the hosts reader. Both
// readers thus also meet the sections meant for the other. Nothing is checked about what a round
// yields beyond a result that is not null and an accepted error code, since the text has no
// expected meaning.
TEST(ReaderNoise, RandomFilesAreReadOrRefusedLineByLine) {
    ClusterFixture f;
    LibLog log;
    // The seed is fixed and the numbers are drawn with plain remainders instead of a library
    // distribution. The standard fixes what mt19937 returns, so each run makes the same 300 files
    // and a failing round comes back.
    std::mt19937 random(20261216);
    // Begin and End lines are separate entries, so a section may stay open, be closed under
    // another name, or be closed without having begun. Adding or removing an entry changes what
    // later draws select, and with it the files of all rounds.
    const std::vector<std::string> frames = {"Begin Host\n",
                                             "End Host\n",
                                             "Begin HostGroup\n",
                                             "End HostGroup\n",
                                             "Begin HostPartition\n",
                                             "End HostPartition\n",
                                             "Begin User\n",
                                             "End User\n",
                                             "Begin UserGroup\n",
                                             "End UserGroup\n",
                                             "Begin UserMap\n",
                                             "End UserMap\n",
                                             "Begin\n",
                                             "Begin Other\n",
                                             "End Other\n"};
    // Well-formed words stand beside broken forms of the same thing, such as h[1-3] and h[1-, or a
    // lone bracket beside a pair. Shares like [default, 1] are split in two entries, so that a
    // half can turn up without its partner.
    const std::vector<std::string> words = {"HOST_NAME",
                                            "MXJ",
                                            "JL/U",
                                            "MIG",
                                            "CHKPNT",
                                            "EXIT_RATE",
                                            "RUN_WINDOW",
                                            "AFFINITY",
                                            "r1m",
                                            "GROUP_NAME",
                                            "GROUP_MEMBER",
                                            "USER_SHARES",
                                            "USER_NAME",
                                            "MAX_JOBS",
                                            "JL/P",
                                            "PRIORITY",
                                            "LOCAL",
                                            "REMOTE",
                                            "DIRECTION",
                                            "HPART_NAME",
                                            "HOSTS",
                                            "=",
                                            "default",
                                            "all",
                                            "others",
                                            "hostA",
                                            "hostB",
                                            "~hostA",
                                            "h[1-3]",
                                            "h[1-",
                                            "hg1",
                                            "g1@",
                                            "u1",
                                            "u2@clB",
                                            "export",
                                            "!",
                                            "C",
                                            "()",
                                            "(",
                                            ")",
                                            "[default,",
                                            "1]",
                                            "[u1,",
                                            "2]",
                                            "-1",
                                            "0",
                                            "2147483647",
                                            "35791394",
                                            "0.5/0.9",
                                            "8:00-18:00",
                                            "Y",
                                            "x/",
                                            "@",
                                            "-"};
    // Joins zero to six words with a space after each; zero words give a blank line. The lambda
    // holds the generator by reference, so its draws advance the same sequence that the loops
    // below use.
    auto line = [&]() {
        std::string made;
        for (size_t n = random() % 7; n > 0; --n) {
            made += words[random() % words.size()] + " ";
        }
        return made + "\n";
    };
    for (int round = 0; round < 300; ++round) {
        std::string body;
        // A file has 0 to 29 lines, so an empty file is among the possible inputs.
        for (size_t n = random() % 30; n > 0; --n) {
            // About one line in four is a section frame. The first draw decides the kind, and a
            // second is taken from the frames only when that kind was chosen.
            body += random() % 4 == 0 ? frames[random() % frames.size()] : line();
        }
        std::string path = f.dir.write("noise", body);
        confHandle* handle = vy_getconf(path.c_str());
        if (handle == nullptr) {
            continue;  // a directive the preprocessor refuses
        }
        // Rounds 0, 3, 6 and so on read with options 0, the other two thirds with 1, so both
        // values meet many different files.
        int options = round % 3 == 0 ? 0 : 1;
        usersFileConf* users = vyq_readuser(handle, options, cConf);
        // The whole text is printed on failure, as it exists nowhere else in readable form once
        // the round is over.
        ASSERT_NE(users, nullptr) << body;
        // 98 is the code a reader leaves for a bad line. Another value would mean that noise was
        // taken for a different kind of failure.
        EXPECT_TRUE(vyqerrno == 0 || vyqerrno == 98) << vyqerrno << "\n" << body;
        hostsFileConf* hosts = vyq_readhost(handle, f.shared->lsinfo, options, cConf);
        ASSERT_NE(hosts, nullptr) << body;
        EXPECT_TRUE(vyqerrno == 0 || vyqerrno == 98) << vyqerrno << "\n" << body;
        freeConfHandle_(handle);
    }
}

}  // namespace
