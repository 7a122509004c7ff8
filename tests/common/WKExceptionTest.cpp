/*
 * Drives exceptions through building, copying and logging, and compares what their getters and the
 * log file give back. Parameters are appended with chained insertions and read back as strings,
 * while nested exceptions are kept in a list of their own. The logging test also relies on state
 * shared by the process, namely the file logger, the message catalogue and the filter mode, so it
 * sets these up before it logs.
 */
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "common/WKException.h"
#include "common/WKLogger.h"
#include "common/WKMsgMgr.h"
#include "support/TempDir.h"
#include "support/common/LogTestSupport.h"

using Params = std::vector<std::string>;

TEST(WKException, ParametersAreFormattedByType) {
    WKException e(26001, 3);
    // The unsigned long is the largest 32-bit value and would come out as -1 if it passed through
    // an int.
    e << 7 << 'x' << 2.5 << -3L << 4294967295UL << 5U << std::string("text") << "chars";
    EXPECT_EQ(e.getParameters(),
              (Params{"7", "x", "2.5", "-3", "4294967295", "5", "text", "chars"}));
    EXPECT_EQ(e.getCode(), 26001);
    EXPECT_EQ(e.getSeverity(), 3);
}

TEST(WKException, ChainingKeepsTheSubclass) {
    WKCommonException common(3, 3);
    // The operand of decltype is not evaluated, so common gains no parameter here.
    static_assert(std::is_same<decltype(common << 1), WKCommonException&>::value,
                  "chained parameters keep the thrown type");
    WKFileException located(26252, 3, 42, "WKFile.cpp");
    located << "path";
    EXPECT_EQ(located.getLine(), 42);
    EXPECT_EQ(located.getFile(), "WKFile.cpp");
    try {
        // A throw uses the static type of its expression. If the insertion returned the base
        // class, a plain WKException would fly past the handler below.
        throw WKCommonException(2, 3) << 17;
    } catch (const WKCommonException& caught) {
        EXPECT_EQ(caught.getParameters(), Params{"17"});
    }
}

TEST(WKException, CopiesAreIndependent) {
    WKException source(26001, 3);
    source << "a";
    source.addNested(WKCommonException(2, 3) << "inner");
    WKException copy(source);
    copy << "b";
    copy.addNested(WKException(4, 3));
    EXPECT_EQ(source.getParameters(), Params{"a"});
    EXPECT_EQ(source.getNested().size(), 1u);
    EXPECT_EQ(source.getNested().front().getParameters(), Params{"inner"});
    EXPECT_EQ(copy.getParameters(), (Params{"a", "b"}));
    EXPECT_EQ(copy.getNested().size(), 2u);

    WKException assigned(1, 1);
    assigned << "gone";
    assigned = source;
    // Changing the source after the assignment shows that assigned holds its own parameters, and
    // "gone" shows that the old ones are replaced.
    source << "later";
    EXPECT_EQ(assigned.getParameters(), Params{"a"});
    EXPECT_EQ(assigned.getCode(), 26001);

    // An exception of code 0 is copied without its parameters.
    WKException zero(0, 3);
    zero << "p";
    EXPECT_TRUE(WKException(zero).getParameters().empty());
}

TEST(WKException, NestedOfNoneIsEmpty) {
    WKException e(1, 3);
    EXPECT_TRUE(e.getNested().empty());
    e << 1;
    EXPECT_TRUE(e.getNested().empty());
}

TEST(WKException, LogWritesTheCodeAndTextAtItsSeverityPastTheSourceFilter) {
    TempDir dir;
    logtest::useFileLogger(dir.path(), "LOG_ERR");
    // The catalogue of this test's configuration (none), not one an earlier
    // test of the process loaded.
    WKMsgMgr::cleanup();
    // The source filter of logMessage does not apply to exceptions. The
    // filter is the process's: the tests after this one get back the mode
    // they had.
    struct FilterBack {
        // Reads the mode at construction, so the object has to exist before the filter is changed.
        int mode = WKLogger::getFilterMode();
        ~FilterBack() { WKLogger::setFilterMode(mode); }
    } filterBack;
    WKLogger::setFilterMode(WKLogger::FILTER_CLASSES);
    WKException e(26001, 3);
    e << 12;
    e.log();
    WKException(26002, 4).log();  // above the mask
    std::vector<std::string> got = logtest::lines(readFile(logtest::logFile(dir.path())));
    ASSERT_EQ(got.size(), 1u);
    std::string expected = " 3 Exception 26001: " + e.getText();
    // Without this check a shorter line would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(got[0].size(), expected.size());
    EXPECT_EQ(got[0].substr(got[0].size() - expected.size()), expected);
    EXPECT_EQ(e.getText(), "No text found for this message, parameters are: `12', ");
}
