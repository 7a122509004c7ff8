// The external scheduler integrations' own checks of the -ext text: cpuset,
// RMS, PSET, X1, CRAYLINUX and SLURM, each on its own and through the frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/submit/extSched.h"
#include "batchlib/submit/extSchedCpuset.h"
#include "batchlib/submit/extSchedPset.h"
#include "batchlib/submit/extSchedRms.h"
#include "batchlib/submit/extSchedSlurm.h"
#include "batchlib/support/BatchConf.h"
#include "batchlib/support/LibLog.h"

namespace {

// "ok" or the cpuset error text.
std::string cpuset(const char* text, cpusetExtSchedOpt* out = nullptr) {
    // The check fills a record of its own, and out gets a duplicate after a success alone, so a
    // refused text leaves the caller's record as it was. The error text is read after the record
    // is freed and does not depend on it.
    cpusetExtSchedOpt* opt = createCpusetExtSchedOptObj();
    int rc = cpusetSyntaxCheck(text, opt);
    if (out != nullptr && rc == 0) {
        dupCpusetExtSchedOptObj(out, opt);
    }
    freeCpusetExtSchedOptObj(opt);
    return rc == 0 ? "ok" : cpusetErrMsg();
}

// Holds nothing but the ending null row, so the built-in limits apply.
paramRow kNoConf[] = {{nullptr, nullptr}};

int rms(const char* text, paramRow* conf = kNoConf) {
    return rmsSyntaxCheck(text, conf);
}

int pset(const char* text) {
    // A null record asks for the result code alone; slurm() below does the same.
    return psetSyntaxCheck(text, nullptr, kNoConf);
}

int slurm(const char* text) {
    return slurmSyntaxCheck(text, nullptr);
}

// Taken by value because the frame wants a writable char pointer, and a literal must not be handed
// to it.
std::string frame(std::string text) {
    return extSyntaxChk(&text[0]) ? "ok" : extSyntaxErrMsg();
}

}  // namespace

TEST(CpusetOptions, ANameAloneMakesAStaticCpuset) {
    cpusetExtSchedOpt* got = createCpusetExtSchedOptObj();
    ASSERT_EQ(cpuset("CPUSET[CPUSET_NAME=set1]", got), "ok");
    EXPECT_EQ(got->cpusetType, CPUSET_TYPE_STATIC);
    EXPECT_STREQ(got->cpusetName, "set1");
    // The type is marked as specified although the text gave just the name: the name implies it.
    EXPECT_EQ(got->specified, CPUSET_SPEC_TYPE | CPUSET_SPEC_NAME);
    // A list that was not given is an empty string, not null.
    EXPECT_STREQ(got->cpuList, "");
    freeCpusetExtSchedOptObj(got);

    got = createCpusetExtSchedOptObj();
    // The SGI_CPUSET spelling opens the section too, and Dynamic matches whatever its case. The
    // empty pieces at the end of the list are dropped, so 1-3, 5,, is kept as 1-3, 5.
    ASSERT_EQ(cpuset("SGI_CPUSET[CPUSET_TYPE=Dynamic;CPU_LIST=1-3, 5,,;MAX_RADIUS=0;"
                     "RESUME_OPTION=orig_cpus;MEM_LIST=0,1]",
                     got),
              "ok");
    EXPECT_EQ(got->cpusetType, CPUSET_TYPE_DYNAMIC);
    EXPECT_STREQ(got->cpuList, "1-3, 5");
    EXPECT_STREQ(got->memList, "0,1");
    // Zero is a real radius here and does not mean that the option is missing.
    EXPECT_EQ(got->maxRadius, 0);
    EXPECT_EQ(got->resumeOption, 2);
    freeCpusetExtSchedOptObj(got);
}

TEST(CpusetOptions, RefusalsCarryTheirReason) {
    // The function named in a message tells which stage refused: checkNewSyntax reads keywords
    // inside the brackets, checkOldSyntax those outside, and cpusetSyntaxCheck judges brackets and
    // combinations. Both forms fill one record, so a CPU_LIST inside and another outside count as
    // a repeat.
    struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"CPUSET[CPUSET_TYPE=static]",
         "cpusetSyntaxCheck(): CPUSET_NAME parameter must be defined, if CPUSET_TYPE=static."},
        {"CPUSET[CPUSET_TYPE=dynamic;CPUSET_TYPE=none]",
         "checkNewSyntax(): syntax error, CPUSET_TYPE has been previously defined."},
        {"CPUSET[CPUSET_OPTIONS=CPUSET_POLICY_KILL]",
         "cpusetSyntaxCheck(): CPUSET_POLICY_PAGE or CPUSET_POLICY_KILL require "
         "CPUSET_MEMORY_MANDATORY."},
        {"CPUSET[",
         "cpusetSyntaxCheck(): syntax error, [] are not matched in cpuset external "
         "scheduling option."},
        {"x; CPUSET[CPU_LIST=1",
         "cpusetSyntaxCheck(): syntax error, [] are not matched in "
         "cpuset external scheduling option."},
        {"CPUSET[CPU_LIST=1-3,5];CPU_LIST=7",
         "checkOldSyntax(): syntax error, CPU_LIST has been previously defined."},
        {"CPUSET[MAX_CPU_PER_NODE=0]",
         "checkNewSyntax(): syntax error, the value of MAX_CPU_PER_NODE should be a positive "
         "integer."},
        {"MAX_CPU_PER_NODE=",
         "checkOldSyntax(): syntax error, the value of MAX_CPU_PER_NODE "
         "should be a positive integer or 0."},
        {"CPUSET[CPUSET_TYPE=weird]", "checkCpusetType(): unknown CPUSET_TYPE weird."},
        {"CPUSET[FOO=1]", "checkNewSyntax(): syntax error, unknown keyword FOO."},
        {"CPUSET[ lone ]",
         "checkNewSyntax(): syntax error,  lone  does not follow 'keyword = "
         "value' format."},
        {"CPUSET[CPU_LIST=1-x]",
         "checkCpuList(): The CPU ID after '-' must be a positive integer or 0"},
        {"CPUSET[MEM_LIST=a]", "checkMemList(): The MEM NODE ID must be a positive integer or 0"},
        {"CPUSET[CPUSET_OPTIONS=CPUSET_CPU_EXCLUSIVE| |CPUSET_MEMORY_LOCAL]",
         "checkCpusetOptions(): empty option in front of '|'."},
        {"CPUSET[CPUSET_OPTIONS=CPUSET_BOGUS]",
         "checkCpusetOptions(): CPUSET_BOGUS is not a valid CPUSET option"},
        {"CPUSET[CPUSET_TYPE=dynamic;CPUSET_NAME=a]",
         "cpusetSyntaxCheck(): CPUSET_NAME parameter cannot coexist with CPUSET_TYPE=dynamic."},
        {"CPUSET[CPUSET_TYPE=none;MAX_RADIUS=2]",
         "cpusetSyntaxCheck(): CPUSET_TYPE=none cannot coexist with other parameters."},
        {"CPUSET[CPUSET_NAME=a;CPU_LIST=1]",
         "cpusetSyntaxCheck(): CPUSET_NAME cannot coexist with CPU_LIST, CPUSET_OPTIONS, "
         "MAX_CPU_PER_NODE, MAX_RADIUS, MEM_LIST and RESUME_OPTION. "},
        {"CPUSET[CPUSET_OPTIONS=CPUSET_MEMORY_MANDATORY;NODE_EX=n]",
         "cpusetSyntaxCheck(): NODE_EX must be y|Y if CPUSET_MEMORY_MANDATORY is specified."},
        {"CPUSET[NODE_EX=y;MAX_CPU_PER_NODE=2]",
         "cpusetSyntaxCheck(): NODE_EX cannot coexist with MAX_CPU_PER_NODE."},
        {"CPUSET[MAX_CPU_PER_NODE=2];CPUSET_OPTIONS=CPUSET_MEMORY_MANDATORY",
         "cpusetSyntaxCheck(): MAX_CPU_PER_NODE and CPUSET_MEMORY_MANDATORY cannot be used "
         "together."},
    };
    for (const auto& c : cases) {
        // The whole message is compared, down to the blank that ends one of them.
        EXPECT_EQ(cpuset(c.text), c.reason) << c.text;
    }
}

TEST(CpusetOptions, AcceptedTexts) {
    // An empty MAX_CPU_PER_NODE passes inside the brackets, while the same text outside them is
    // refused above. The bad list in xCPUSET[...] is not judged, because the name must stand on
    // its own to open the section. A text for another integration is no error either.
    for (const char* text : {"CPUSET[CPUSET_OPTIONS=CPUSET_MEMORY_MANDATORY|CPUSET_POLICY_KILL]",
                             "CPUSET[MAX_CPU_PER_NODE=]", "xCPUSET[CPU_LIST=a];CPU_LIST=1",
                             "CPUSET[]", "CPU_LIST=1,2;MAX_CPU_PER_NODE=3", "SLURM[nodes=2]"}) {
        EXPECT_EQ(cpuset(text), "ok") << text;
    }
    // A list is judged whole however long it is: a bad id at its far end is
    // still found.
    std::string longList = "CPUSET[CPU_LIST=" + std::string(600, '1') + ",x]";
    // The 600 digits count as one valid id, so the refusal comes from the x after the comma.
    EXPECT_EQ(cpuset(longList.c_str()),
              "checkCpuList(): The CPU ID must be a positive integer or 0");
}

TEST(CpusetOptions, TheRecordsDumpAndTheHostsCpusetResource) {
    // Set up before the dump, because the dump is read back from the log.
    LibLog log;
    cpusetExtSchedOpt* got = createCpusetExtSchedOptObj();
    ASSERT_EQ(cpuset("CPUSET[CPUSET_TYPE=dynamic;CPUSET_OPTIONS=CPUSET_CPU_EXCLUSIVE|"
                     "CPUSET_MEMORY_MANDATORY;NODE_EX=y]",
                     got),
              "ok");
    printCpusetExtSchedOptObj(got);
    freeCpusetExtSchedOptObj(got);
    // Options that were not given get a line too, so the dump covers the name and the limit that
    // this text leaves out.
    for (const char* line : {"The CPUSET external scheduling options are:", "CPUSET_TYPE=dynamic",
                             "CPUSET_NAME is not specified",
                             "CPUSET_OPTIONS=CPUSET_CPU_EXCLUSIVE|CPUSET_MEMORY_MANDATORY",
                             "NODE_EX=y", "MAX_CPU_PER_NODE is not specified"}) {
        EXPECT_TRUE(log.has(line)) << line << "\n" << log.text();
    }

    char cpusetName[] = "cpuset";
    char other[] = "cpusets";
    // cpusets comes first to show that the whole name must match and not just its beginning.
    char* resources[] = {other, cpusetName};
    hostInfoEnt host{};
    // With a count of 1 the matching second entry lies beyond the end and must not be looked at.
    host.nRes = 1;
    host.resources = resources;
    EXPECT_EQ(checkCpusetBooleanRsrc(&host), 0);
    host.nRes = 2;
    EXPECT_EQ(checkCpusetBooleanRsrc(&host), 1);
    EXPECT_EQ(checkCpusetBooleanRsrc(nullptr), 0);
}

TEST(RmsOptions, CodesOfTheSectionAndTheOlderForm) {
    // The code is 1 for a valid request, 0 when the text holds nothing for RMS, and negative for a
    // refusal. Outside the brackets the keywords count only next to a scheme name: ptile=abc alone
    // gives 0, but after RMS_SLOAD it gives -5. Numbers may be hexadecimal and be followed by a
    // blank, but not by a letter. Keywords inside the section are case-sensitive, so Rails is
    // unknown.
    struct {
        const char* text;
        int code;
    } cases[] = {
        {"RMS[]", 1},
        {"RMS[ptile=4]", 1},
        {"RMS[ptile]", -9},
        {"RMS[ptile=0]", -5},
        {"RMS[ptile=33]", -5},
        {"RMS[ptile=0x10]", 1},
        {"RMS[ptile=4 ]", 1},
        {"RMS[ptile=4x]", -5},
        {"RMS[RMS_SLOAD;RMS_SNODE]", -14},
        {"RMS_SLOAD;RMS_SNODE", -14},
        {"RMS[rails=2;railmask=3]", -3},
        {"RMS[nodes=2;ptile=2]", -2},
        {"RMS[nodes=1025]", -4},
        {"RMS[rails=33]", -6},
        {"RMS[Rails=2]", -1},
        {"Rails=2", 0},
        {"ptile=abc", 0},
        {"RMS_SLOAD;ptile=abc", -5},
        {"RMS_SLOAD;ptile=4", 1},
        {"RMS[", -22},
        {"RMS[ptile=4", -22},
        {"RMS[base]", -12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rms(c.text), c.code) << c.text;
    }
    // The longest base that fits has 63 characters; one more is refused.
    std::string base63 = "RMS[base=" + std::string(63, 'b') + "]";
    std::string base64 = "RMS[base=" + std::string(64, 'b') + "]";
    EXPECT_EQ(rms(base63.c_str()), 1);
    EXPECT_EQ(rms(base64.c_str()), -13);
    EXPECT_STREQ(rmsErrMsg(), "rmsSyntaxCheck: RMS base value is too long.");
    // rmsErrMsg takes no code and speaks of the latest check, so the refusal has to be made again
    // just before its text is read.
    EXPECT_EQ(rms("RMS[RMS_SLOAD;RMS_SNODE]"), -14);
    EXPECT_STREQ(
        rmsErrMsg(),
        " rmsSyntaxCheck: Cannot have more than one RMS scheme option in -extsched/-ext. ");
}

TEST(RmsOptions, TheRecordAndTheConfiguredLimits) {
    rmsOptions got{};
    // The record has one slot for nodes or ptile and one for rails or railmask, each with a kind
    // and a value. That is why giving both of a pair is refused in the table above.
    ASSERT_EQ(parseRmsOptions("RMS[RMS_SNODE;ptile=8;rails=2;base=node0]", &got, kNoConf), 1);
    EXPECT_EQ(got.scheme, 2);
    EXPECT_EQ(got.allocKind, 1);
    EXPECT_EQ(got.allocValue, 8);
    EXPECT_EQ(got.railsKind, 1);
    EXPECT_EQ(got.railsValue, 2);
    EXPECT_EQ(got.hasBase, 1);
    EXPECT_STREQ(got.base, "node0");
    // Arrays rather than literals, because the table's values are writable char pointers.
    char ptile[] = "40";
    char junk[] = "-3";
    // The first row raises the ptile limit from the default, under which 33 was refused: now 40
    // passes and 41 fails.
    paramRow conf[] = {
        {"VYQ_RMS_MAXPTILE", ptile}, {"VYQ_RMS_MAXNUMRAILS", junk}, {nullptr, nullptr}};
    EXPECT_EQ(rms("RMS[ptile=40]", conf), 1);
    EXPECT_EQ(rms("RMS[ptile=41]", conf), -5);
    EXPECT_EQ(rms("RMS[rails=32]", conf), 1);  // a non-positive limit keeps the default
}

TEST(PsetOptions, CodesOfThePsetSection) {
    // An empty value counts as not given, so CELLS= may stand beside PTILE=3, while two real
    // values give -5. Cell ids run from 0 to 127: 128 has a code of its own, and a reversed,
    // half-open or overflowing range shares -10. An unclosed bracket gives -2 after PSET in its
    // place and -100 after xPSET.
    struct {
        const char* text;
        int code;
    } cases[] = {
        {"PSET[CELLS=2]", 1},
        {"PSET[CELLS=2;PTILE=3]", -5},
        {"PSET[CELLS=;PTILE=3]", 1},
        {"PSET[CELLS=2;CELLS=3]", -4},
        {"PSET[PTILE=64]", 1},
        {"PSET[PTILE=65]", -7},
        {"PSET[CELL_LIST=0-127]", 1},
        {"PSET[CELL_LIST=128]", -11},
        {"PSET[CELL_LIST=5-3]", -10},
        {"PSET[CELL_LIST=0x10]", 1},
        {"PSET[CELL_LIST=1-]", -10},
        {"PSET[CELL_LIST=99999999999999999999]", -10},
        {"PSET[FOO=1]", -8},
        {"PSET[CELLS]", -9},
        {"PSET[CELLS=0]", -6},
        {"PSET[]", 1},
        {"no section", 0},
        {"PSET[CELLS=2", -2},
        {"xPSET[CELLS=2", -100},
        // Only the section in its place is read: the first, out of place,
        // would be refused twice over.
        {"xPSET[CELLS=2;CELLS=2;FOO];PSET[CELLS=3]", 1},
        {"xPSET[CELLS=2];PSET[FOO=1]", -8},
        {"xPSET[CELLS=2];PSET[CELLS=3]", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pset(c.text), c.code) << c.text;
    }
    EXPECT_STREQ(psetErrMsg(-11),
                 "Syntax error, cell id in PSET CELL_LIST must be between 0 and 127");
    psetOptions got{};
    // Blanks around a value are dropped, so the list is kept as 1,4-6.
    ASSERT_EQ(psetSyntaxCheck("PSET[PTILE=3; CELL_LIST= 1,4-6 ]", &got, kNoConf), 1);
    EXPECT_EQ(got.ptile, 3);
    // CELLS was not given and stays 0, a value that cannot be asked for, since CELLS=0 is refused.
    EXPECT_EQ(got.cells, 0);
    EXPECT_STREQ(got.cellList, "1,4-6");
    // The list is the caller's to free.
    free(got.cellList);
    psetOptions second{};
    ASSERT_EQ(psetSyntaxCheck("xPSET[CELLS=2];PSET[CELLS=3]", &second, kNoConf), 1);
    // The record must come from the section in its place: 3, not the 2 of the one before it.
    EXPECT_EQ(second.cells, 3);
}

TEST(PsetOptions, X1AndCraylinux) {
    // Starts at a value that none of the sections gives, so a check that stored nothing would be
    // noticed.
    int mode = -1;
    EXPECT_EQ(x1SyntaxCheck("X1[MSP]", &mode), 1);
    EXPECT_EQ(mode, 1);
    // The keyword may be in small letters and have blanks around it.
    EXPECT_EQ(x1SyntaxCheck("X1[ ssp ]", &mode), 1);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(x1SyntaxCheck("X1[]", &mode), 1);
    // An empty section is valid and puts the mode back to 0 from the 2 of the check before.
    EXPECT_EQ(mode, 0);
    // Two different modes conflict with -7, while the same mode twice is a repeat with -4.
    EXPECT_EQ(x1SyntaxCheck("X1[MSP;SSP]", nullptr), -7);
    EXPECT_EQ(x1SyntaxCheck("X1[SSP;SSP]", nullptr), -4);
    EXPECT_EQ(x1SyntaxCheck("X1[MSP=1]", nullptr), -6);
    EXPECT_EQ(x1SyntaxCheck("X1[FOO]", nullptr), -5);
    EXPECT_EQ(x1SyntaxCheck("", nullptr), 0);
    EXPECT_STREQ(x1ErrMsg(-7),
                 "Syntax error, you cannot specify both MSP and SSP in the X1 "
                 "external scheduler option");

    craylinuxOptions cray{};
    // The content is taken as it stands, without a look at keywords or separators; the closing
    // bracket is still required.
    EXPECT_EQ(craylinuxSyntaxCheck("CRAYLINUX[anything at all=;;]", &cray), 1);
    EXPECT_STREQ(cray.options, "anything at all=;;");
    free(cray.options);
    EXPECT_EQ(craylinuxSyntaxCheck("CRAYLINUX[open", nullptr), -2);
    // A code without a text of its own gets a general message that carries the number.
    EXPECT_STREQ(craylinuxErrMsg(-9), "Syntax error, Unknown Error <-9>");
}

TEST(SlurmOptions, TheRecordOfAValidSection) {
    slurmOptions got{};
    // A range is split into its two ends, so 2-4 gives a minimum of 2 and a maximum of 4.
    ASSERT_EQ(slurmSyntaxCheck("SLURM[nodes=2-4;mincpus=2;contiguous=yes]", &got), 1);
    EXPECT_EQ(got.minNodes, 2);
    EXPECT_EQ(got.maxNodes, 4);
    EXPECT_EQ(got.mincpus, 2);
    EXPECT_EQ(got.contiguous, 1);
    // An option that was not given stays 0, unlike one given without a value, as the next section
    // shows.
    EXPECT_EQ(got.mem, 0);

    slurmOptions empty{};
    // An empty value switches an option off instead of leaving it unset: a number becomes -1, and
    // a text becomes the word checked below.
    ASSERT_EQ(slurmSyntaxCheck("SLURM[nodes=;constraint=;nodelist=h[1]]", &empty), 1);
    EXPECT_EQ(empty.minNodes, -1);
    EXPECT_EQ(empty.maxNodes, -1);
    EXPECT_STREQ(empty.constraint, "EXTSCH_OPTION_DISABLE");
    // The section's brackets nest: the node list is read whole.
    EXPECT_STREQ(empty.nodelist, "h[1]");
    // Both texts are the caller's to free, the word for a disabled option included.
    free(empty.constraint);
    free(empty.nodelist);
}

TEST(SlurmOptions, CodesOfTheSlurmSection) {
    // A repeat is refused even after nodes=0, so a zero value is not taken for an option not yet
    // seen. In a node list nothing but a comma may follow a closing bracket, a name cannot start
    // with a digit, and brackets cannot nest. The nested list gives -58 when the section closes,
    // but with one bracket fewer the section itself stays open and gives -4.
    struct {
        const char* text;
        int code;
    } cases[] = {
        {"SLURM[nodes=4-2]", -53},
        {"SLURM[nodes=2;nodes=3]", -52},
        {"SLURM[nodes=0;nodes=3]", -52},
        {"SLURM[nodes=99999999999]", -53},
        {"SLURM[constraint=a&b|c_d]", 1},
        {"SLURM[constraint=a&&b]", -57},
        {"SLURM[constraint=a;constraint=b]", -52},
        {"SLURM[nodelist=h[1-3,5],x-1]", 1},
        {"SLURM[nodelist=h[1-3]z]", -58},
        {"SLURM[nodelist=h[1,2]z]", -58},
        {"SLURM[nodelist=1h]", -58},
        {"SLURM[nodelist=h[1,[2]]]", -58},
        {"SLURM[nodelist=h[1,[2]]", -4},
        {"SLURM[exclude=h[]]", -59},
        {"SLURM[contiguous=maybe]", -60},
        {"SLURM[foo=1]", -51},
        {"SLURM[nodes]", -6},
        {"SLURM[mincpus=x]", -54},
        {"SLURM[mem=99999999999999999999]", -55},
        {"SLURM[tmp=1]", 1},
        {"xSLURM[nodes]", 0},
        {"SLURM[]", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slurm(c.text), c.code) << c.text;
    }
    EXPECT_STREQ(slurmErrMsg(-58), "Syntax error, incorrect SLURM option for NODELIST");
}

TEST(SlurmOptions, NodeListsAndRanges) {
    char* out = nullptr;
    // A blank list is accepted and stands for a disabled option, as in the section.
    EXPECT_EQ(checkSlurmNodeList(&out, "  "), 1);
    EXPECT_STREQ(out, "EXTSCH_OPTION_DISABLE");
    EXPECT_EQ(checkSlurmNodeList(&out, "_a[1-2],b"), 1);
    EXPECT_STREQ(out, "_a[1-2],b");
    free(out);
    out = nullptr;
    // Called directly, the check tells a nested bracket (-4) from a missing one (-1); within a
    // section both come out as other codes.
    EXPECT_EQ(checkSlurmNodeList(&out, "h[1,[2]]"), -4);
    EXPECT_EQ(checkSlurmNodeList(&out, "h[1,2"), -1);
    EXPECT_EQ(checkSlurmNodeList(nullptr, "h"), -3);
    // The refused lists left the pointer null, so there is nothing to free.
    EXPECT_EQ(out, nullptr);
    int low = 0;
    int high = 0;
    EXPECT_EQ(parseSlurmRange(&low, &high, " 3 - 7 "), 1);
    EXPECT_EQ(low, 3);
    EXPECT_EQ(high, 7);
    // An empty range gives 0, neither a range nor an error, while a missing upper end is an error.
    EXPECT_EQ(parseSlurmRange(&low, &high, ""), 0);
    EXPECT_EQ(parseSlurmRange(&low, &high, "3-"), -1);
    // This is 2 to the power of 32, which would become 0 if it were cut to 32 bits; it must be
    // refused and not wrap.
    EXPECT_EQ(parseSlurmRange(&low, &high, "4294967296"), -1);
    EXPECT_EQ(parseSlurmRange(&low, &high, nullptr), -3);
}

TEST(ExtSchedFrame, EachIntegrationsRefusalIsTheFramesReason) {
    // Lowers the PSET limit to 8, so that the refusal of PTILE=9 below shows the configuration
    // reaching the check through the frame; the default allows 64.
    BatchConf conf("VYR_ENABLE_EXTSCHEDULER=Y\nVYQ_PSET_MAXPTILE=8\n");
    EXPECT_EQ(frame("CPUSET[CPUSET_TYPE=static]"),
              "cpusetSyntaxCheck(): CPUSET_NAME parameter must be defined, if CPUSET_TYPE=static.");
    EXPECT_EQ(frame("RMS[ptile=0]"), "rmsSyntaxCheck: invalid value for ptile.");
    EXPECT_EQ(frame("PSET[PTILE=9]"), "Syntax error, value of PSET PTILE is not correct");
    EXPECT_EQ(frame("SLURM[foo=1]"), "Syntax error, unknown SLURM option");
    EXPECT_EQ(frame("X1[MSP;SSP]"),
              "Syntax error, you cannot specify both MSP and SSP in the X1 "
              "external scheduler option");
    // Each check picks its own section out of the one text and passes over the others. PTILE=8
    // lies exactly on the configured limit.
    EXPECT_EQ(frame("SLURM[nodes=2]; RMS[ptile=2]; PSET[PTILE=8]; X1[MSP]; CRAYLINUX[x y]"), "ok");
    // The cpuset check runs first.
    EXPECT_EQ(frame("CPUSET[FOO=1];SLURM[foo=1]"),
              "checkNewSyntax(): syntax error, unknown keyword FOO.");
}
