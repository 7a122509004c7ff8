// The submit command's "-help" answers, printed on standard error from a
// small table shaped as the command's own.
#include "batchlib/submit/optionHelp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const optionHelpRow kTable[] = {
    {"", "", "", "Submits a job.\n"},
    {"", "description", "", "What the submission options do.\n"},
    {"", "io", "", "Input and output.\n"},
    {"", "limits", "", "Resource limits.\n"},
    {"-o|-oo", "io", "output file", "Writes the output to a file.\n"},
    {"-W", "limits,io", "run limit", "Sets the run limit.\n"},
    {"-q", "description", nullptr, "Names the queue.\n"},
    {nullptr, nullptr, nullptr, nullptr},
};

struct Printed {
    int result;
    std::string text;
};

Printed help(const char* topic) {
    testing::internal::CaptureStderr();
    int result = printOptionHelp("vsub", topic, kTable);
    return {result, testing::internal::GetCapturedStderr()};
}

TEST(OptionHelp, TopicsPrintTheirEntries) {
    struct Case {
        const char* topic;
        int result;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, 1, "\nvsub\nSubmits a job.\n"},
        // The description category prints without its label.
        {"description", 1, "\ndescription\nWhat the submission options do.\n\t-q\t\n"},
        {"  io  ", 1,
         "\nCategory: io\nInput and output.\n\t-o|-oo\toutput file\n\t-W\trun limit\n"},
        // An option of two categories is listed under either.
        {"limits", 1, "\nCategory: limits\nResource limits.\n\t-W\trun limit\n"},
        {"all", 1, "\t-o|-oo\toutput file\n\t-W\trun limit\n\t-q\t\n"},
        // One spelling of a "|" field finds the option.
        {"-oo", 1,
         "\nvsub -o|-oo\n\noutput file\n\nCategory\n       io\n\nWrites the output to a file.\n"},
        {"-q", 1, "\nvsub -q\n\nCategory\n       description\n\nNames the queue.\n"},
        {"-z", 0, "-help: unknown option -z\n\n"},
        {"-o|", 0, "-help: unknown option -o|\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic != nullptr ? c.topic : "(none)");
        Printed printed = help(c.topic);
        EXPECT_EQ(printed.result, c.result);
        EXPECT_EQ(printed.text, c.expected);
    }
}

}  // namespace
