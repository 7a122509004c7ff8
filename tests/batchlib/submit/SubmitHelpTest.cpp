// What the real vqsub shows for -h, -help and a usage error: the synopsis of
// every option it takes, and the entries of its option help table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/SimCluster.h"

namespace {

// No daemon is asked: help and usage end the command before any call.
class SubmitHelp : public ::testing::Test {
  protected:
    SimCluster::Result vqsub(const std::vector<std::string>& args) {
        return m_cluster.run("vqsub", args);
    }
    SimCluster m_cluster{1, 1};
};

// Pieces of the synopsis: every kind of option form the table holds.
const char* const kSynopsis[] = {
    "\nvqsub\nUsage: vqsub [-B] [-C core_limit] [-D data_limit]",
    "[-I | -Ip | -Is | -IS | -ISp | -ISs | -IX]",
    "[-R \"res_req\" [-R \"res_req\" ...]]",
    "[-e error_file | -eo error_file]",
    "[-o output_file | -oo output_file]",
    "[-q \"queue_name ...\"]",
    "[-m \"host_name[@cluster_name][[!] | +[pref_level]] | host_group[[!] | +[pref_level]] "
    "...\"]",
    "[-w 'dependency_expression']",
    "[-x]\n\t\t[command [argument ...] | job_script]\n",
    "       vqsub -pack job_submission_file\n",
    "       vqsub -help [category ... | -option ... | all | description]\n",
    "Categories: io limit resource schedule notify properties interactive script\n",
};

TEST_F(SubmitHelp, UsageAndHelpShowTheSynopsisOfEveryOption) {
    struct Run {
        std::vector<std::string> args;
        int status;
        const char* before;  // what stands before the synopsis
    } runs[] = {
        {{"-h"}, 255, ""},
        {{"-help"}, 0, ""},
        {{"-help", "-nosuch"}, 255, "-help: unknown option -nosuch\n\n"},
        {{"-q"}, 255, ""},  // the argument is missing
    };
    for (const Run& r : runs) {
        SimCluster::Result result = vqsub(r.args);
        EXPECT_EQ(result.exitCode, r.status) << r.args[0] << result.err;
        for (const char* piece : kSynopsis) {
            EXPECT_NE(result.err.find(piece), std::string::npos) << piece << "\n" << result.err;
        }
        size_t at = result.err.find(kSynopsis[0]);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(result.err.substr(0, at).find(r.before), 0u) << result.err;
    }
}

TEST_F(SubmitHelp, HelpShowsAnOptionOrACategory) {
    SimCluster::Result option = vqsub({"-help", "-q"});
    EXPECT_EQ(option.exitCode, 0);
    EXPECT_EQ(option.err,
              "\nvqsub -q\n\nSubmits the job to one of the queues\n\nCategory\n       schedule\n\n"
              "Synopsis\n       vqsub -q \"queue_name ...\"\n\nSubmits the job to one of the "
              "queues.\n");

    // One spelling of several finds the row.
    SimCluster::Result spelling = vqsub({"-help", "-oo"});
    EXPECT_EQ(spelling.exitCode, 0);
    EXPECT_EQ(spelling.err.find("\nvqsub -o | -oo\n\n"), 0u) << spelling.err;

    SimCluster::Result category = vqsub({"-help", "limit"});
    EXPECT_EQ(category.exitCode, 0);
    EXPECT_EQ(category.err.find("\nCategory: limit\nResource limits: "), 0u) << category.err;
    EXPECT_NE(category.err.find("\t-M\tSets a per-process resident memory limit"),
              std::string::npos);
    EXPECT_EQ(category.err.find("\t-q\t"), std::string::npos);

    SimCluster::Result all = vqsub({"-help", "all"});
    EXPECT_EQ(all.exitCode, 0);
    for (const char* row : {"\t-B\t", "\t-q\t", "\t-x\t", "\t-help\t", "\t-e | -eo\t"}) {
        EXPECT_NE(all.err.find(row), std::string::npos) << row;
    }
}

}  // namespace
