// Flow definitions in the text archive: the current format, its failures and
// the formats written by earlier releases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "flow/WKFlow.h"
#include "support/TempDir.h"
#include "support/flow/FlowTestSupport.h"
#include "support/flow/TestEventModel.h"

using flowtest::sameFlow;

namespace {

// Builds flow definitions in memory, writes them to a text archive in a temporary directory and
// reads them back. The same write and read helpers serve the checks on the current layout and on
// damaged records. The damage test edits the closed file between the two steps, while the test of
// earlier formats writes its records through a support helper and then changes the version in the
// header. The read helper lets exceptions pass, because the damage test looks at their code and
// parameter.
Ref<WKJob> job(const std::string& name) {
    Ref<WKJob> j(new WKJob("vyr"));
    j->setName(name);
    j->setAttribute("Stdout", "/tmp/" + name);
    return j;
}

// Every member a definition archives, items of every kind, nested twice.
Ref<WKFlow> fullFlow() {
    // The graph is built from the inside out: leaf goes into middle and middle into root, so
    // u:leaf:j ends up two levels below the root. The round-trip test looks for that job from the
    // root.
    Ref<WKFlow> leaf(new WKFlow("u:leaf"));
    leaf->addJob(job("u:leaf:j"));
    Ref<WKFlow> middle(new WKFlow("u:middle"));
    middle->addFlow(leaf, {testEvent("vyr", "Done(u:middle:m)")}, "And");
    middle->addJob(job("u:middle:m"));
    Ref<WKFlow> root(new WKFlow("u:root"));
    root->addJob(job("u:root:a"),
                 {testEvent("vyr", "Done(u:root:b)"), testEvent("CalendarTime_v1", "Daily@u")},
                 "Or");
    root->addJob(job("u:root:b"));
    root->addJobArray(job("u:root:arr"), "[1-10:3]", {testEvent("vyr", "Exit(u:root:b,>,0)")},
                      "And");
    root->addFlow(middle, {testEvent("vyr", "Done(u:root:b)")}, "And");
    // The upper bound is a variable reference and not a number, so the bounds of an array have to
    // survive the archive as text.
    root->addFlowArray(Ref<WKFlow>(new WKFlow("u:fa")), "1", "#{LAST}",
                       {testEvent("jobarray", "ElementDone(u:root:arr)")}, "And");
    Ref<WKDynamicFlow> dynamic(new WKDynamicFlow());
    dynamic->setName("u:root:dyn");
    dynamic->setAttribute("TargetFlowDefName", "v:target");
    WKExceptionHandlerList dynamicHandlers;
    // A delay of 2 and a limit of 4 lie within what the handler's constructor accepts, so they are
    // stored unchanged and a difference after reading comes from the archive.
    dynamicHandlers.emplace_back(testEvent("dynamicflow_except", "Overrun,u:root:dyn,3"),
                                 WKExceptionHandler(WKExceptionHandler::Rerun, 2, 4));
    dynamic->setExceptionHandlers(dynamicHandlers);
    root->addDynamicFlow(dynamic, {testEvent("vyr", "Done(u:root:b)")}, "And");
    // This item has no target and is added without conditions, which covers the dynamic array
    // record in its barest form next to the fully filled dynamic item above.
    Ref<WKDynamicFlow> dynamicArray(new WKDynamicFlow());
    dynamicArray->setName("u:root:dyna");
    root->addDynamicFlowArray(dynamicArray, "2", "5");
    Ref<WKEventDef> trigger = testEvent("CalendarTime_v1", "Daily:8:0@u");
    trigger->setAttribute("Destination", "u:root");
    root->setTriggeringEvents({trigger, testEvent("vyr", "Done(v:other:j)")}, "Or");
    root->setAttribute("EndBehaviour", "FlowContinue");
    // The line break inside the value matters in a line-based file: a string is stored with its
    // length in front, so the reader need not stop at the first newline.
    root->setAttribute("Description", "multi\nline & more");
    WKExceptionHandlerList handlers;
    Ref<WKJob> alarmJob(new WKJob("alarm"));
    alarmJob->setName("u:root:alarm");
    WKExceptionHandler alarm(WKExceptionHandler::Alarm, 1, 2);
    // The handler gets its job before it is put into the list, so the archived handler list also
    // contains a nested job record.
    alarm.setJob(alarmJob);
    handlers.emplace_back(testEvent("flow_except", "Overrun,u:root,60"), alarm);
    root->setExceptionHandlers(handlers);
    WKFlowVersion version("2.3");
    version.setUser(WKUser("u"));
    version.setComments("why");
    root->setFlowVersion(version);
    root->setEffective(true);
    root->setDraft(true);
    root->setState(1);
    // The mark is set on the flow alone. The round-trip test also expects it on the security
    // descriptor, which nothing here marks directly.
    root->setPublished(true);
    root->setReleaseTime(1700000001);
    // Two ids make the order visible: the layout test expects a count of 2 followed by 7 and then
    // 9.
    root->addFlowId(7);
    root->addFlowId(9);
    root->getSecurityDescriptor().setOwner(WKUser("u"));
    root->getSecurityDescriptor().setUser(WKUser("v"));
    // The tag is set after all items are in place. The round-trip test expects this same text on
    // the nested u:leaf and on its job.
    root->setAllNameTags("u:root%%%%%12");
    return root;
}

// Returns the path of the finished file. The archive is closed before returning because callers
// read, damage or reopen the file at once.
std::string writeFlow(const TempDir& dir, const Ref<WKFlow>& flow,
                      const std::string& name = "flow.dat") {
    std::string path = dir.file(name);
    WKArchive ar(path, WKArchive::WRITE);
    ar << flow;
    ar.close();
    return path;
}

// Nothing is caught here: a storage exception raised while reading reaches the test, which is how
// the damage cases see its code.
Ref<WKFlow> readFlow(const std::string& path) {
    WKArchive ar(path, WKArchive::READ);
    Ref<WKFlow> flow;
    ar >> flow;
    return flow;
}

TEST(WKFlowArchiveTest, WrittenAndReadBackEqual) {
    TempDir dir;
    Ref<WKFlow> flow = fullFlow();
    std::string path = writeFlow(dir, flow);
    std::string text = readFile(path);
    std::string firstLine = text.substr(0, text.find('\n'));
    // The whole first line has to match: the format version 10.201000, a space, a number of any
    // length and five spaces. The number is left open, so the test does not depend on its value.
    EXPECT_TRUE(std::regex_match(firstLine, std::regex("#10\\.201000 [0-9]+     "))) << firstLine;
    // Name, tag, ids, marks: the layout's first values.
    const std::string head =
        "8\n<WKFlow>\n6\nu:root\n13\nu:root%%%%%12\n6\n<List>\n2\n7\n9\n7\n</List>\nF\nT\n"
        "15\n<WKFlowVersion>\n";
    // The comparison starts after the header line. A string is its length and then its text, so 6
    // precedes u:root and 13 precedes the tag. In the id list, 2 is the count, 7 and 9 are the
    // ids, and the second 7 is the length of the closing mark, not a third id.
    EXPECT_EQ(text.substr(text.find('\n') + 1, head.size()), head);

    Ref<WKFlow> read = readFlow(path);
    EXPECT_TRUE(sameFlow(flow, read));
    // This holds although the definition only had its own published mark set, so the descriptor
    // has to follow the flow.
    EXPECT_TRUE(read->getSecurityDescriptor().isPublished());
    // The tag reaches the nested definitions and their jobs again.
    Ref<WKJob> deep;
    ASSERT_TRUE(read->getJob("u:leaf:j", deep));
    EXPECT_EQ(deep->getFlowTag(), "u:root%%%%%12");
    EXPECT_EQ(read->getSubFlowOrFlowArray("u:leaf")->ObservableReferable::getName(),
              "u:root%%%%%12");
}

TEST(WKFlowArchiveTest, ABareDefinitionBeginsWithTheDocumentedLines) {
    TempDir dir;
    Ref<WKFlow> bare(new WKFlow("A"));
    std::string path = writeFlow(dir, bare);
    std::string text = readFile(path);
    const std::string head =
        "8\n<WKFlow>\n1\nA\n0\n\n6\n<List>\n0\n7\n</List>\nF\nF\n15\n<WKFlowVersion>\n";
    // The layout keeps its places when nothing is set: the empty tag is a length of 0 followed by
    // an empty line, and the id list is a count of 0 between its marks. Leaving either out would
    // shift the fields behind it.
    EXPECT_EQ(text.substr(text.find('\n') + 1, head.size()), head);
    Ref<WKFlow> read = readFlow(path);
    EXPECT_TRUE(sameFlow(bare, read));
}

// Replaces one occurrence of a sentinel by a text of the same length.
void damage(const std::string& path, const std::string& from, const std::string& to,
            bool last = false) {
    // The equal length is needed because the length stands in front of each string in the file. A
    // longer or shorter text would misplace everything after it, and the read could fail for a
    // reason other than the damaged mark.
    std::string text = readFile(path);
    // Searching from the end finds the outermost closing mark, since the root's record opens first
    // and closes last, after those of the nested flows.
    size_t at = last ? text.rfind(from) : text.find(from);
    // A failed assertion leaves this helper but not the calling test. The file then stays intact,
    // the read succeeds and the caller reports a second failure for the same mark.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    writeFile(path, text);
}

TEST(WKFlowArchiveTest, BrokenSentinelsRaiseTheCodeOfTheirRecord) {
    // A row holds the mark, its damaged spelling, whether to hit the last occurrence, and the
    // expected code. Opening and closing marks of one record have different codes. The leading
    // bracket is part of the search text, so FlowArrayEvents is not found inside
    // DynamicFlowArrayEvents.
    struct {
        const char* from;
        const char* to;
        bool last;
        int code;
    } const cases[] = {
        {"<WKFlow>", "<WKFlop>", false, 6022},
        {"</WKFlow>", "</WKFlop>", true, 6023},
        {"<JobEvents>", "<JobEventz>", false, 6024},
        {"</JobEvents>", "</JobEventz>", false, 6025},
        {"<JobArrayEvents>", "<JobArrayEventz>", false, 6026},
        {"</JobArrayEvents>", "</JobArrayEventz>", false, 6027},
        {"<SubFlowEvents>", "<SubFlowEventz>", false, 6028},
        {"</SubFlowEvents>", "</SubFlowEventz>", true, 6029},
        {"<DynamicSubFlowEvents>", "<DynamicSubFlowEventz>", false, 6094},
        {"</DynamicSubFlowEvents>", "</DynamicSubFlowEventz>", false, 6095},
        {"<DynamicFlowArrayEvents>", "<DynamicFlowArrayEventz>", false, 6096},
        {"</DynamicFlowArrayEvents>", "</DynamicFlowArrayEventz>", false, 6097},
        {"<FlowArrayEvents>", "<FlowArrayEventz>", false, 6117},
        {"</FlowArrayEvents>", "</FlowArrayEventz>", false, 6118},
        {"<DependedItemValueType>", "<DependedItemValueTypo>", false, 6131},
        {"</DependedItemValueType>", "</DependedItemValueTypo>", false, 6132},
        {"<WKEventsDefListType>", "<WKEventsDefListTypo>", false, 6060},
        {"</WKEventsDefListType>", "</WKEventsDefListTypo>", false, 6061},
        {"<WKDynamicFlow>", "<WKDynamicFlop>", false, 6092},
        {"</WKDynamicFlow>", "</WKDynamicFlop>", false, 6093},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The full definition is written anew for each row, so damage from one row does not reach
        // the next, and it contains items of all kinds so that the marks in the table occur. The
        // file name is the mark without its first bracket.
        std::string path = writeFlow(dir, fullFlow(), c.from + 1);
        damage(path, c.from, c.to, c.last);
        try {
            readFlow(path);
            // Reached when the damaged file was read without complaint. An exception of another
            // type is not caught below and fails the test as well.
            ADD_FAILURE() << c.from;
        } catch (const WKStorageException& e) {
            EXPECT_EQ(e.getCode(), c.code) << c.from;
            // Asserted and not merely expected, because the next line reads the first parameter.
            ASSERT_EQ(e.getParameters().size(), 1U) << c.from;
            EXPECT_EQ(e.getParameters()[0], path);
        }
    }
}

TEST(WKFlowArchiveTest, EarlierFormatsAreReadWithTheirOwnFields) {
    using flowtest::OldFormat;
    // The flags do not simply grow with the version. The first is set for 5.210000 and clear for
    // 5.400000, and the fifth is set for 8.110000, clear for 9.000000 and set again for 9.106000.
    // A reader cannot assume that a higher version has all the fields of a lower one.
    const OldFormat formats[] = {
        {"5.200000", false, false, false, false, false, false, false},
        {"5.210000", true, false, false, false, false, false, false},
        {"5.400000", false, false, false, true, false, true, false},
        {"7.000000", true, false, false, true, false, true, true},
        {"8.110000", true, false, true, true, true, true, true},
        {"9.000000", true, false, true, true, false, true, true},
        {"9.106000", true, false, true, true, true, true, true},
        {"10.100000", true, false, true, true, true, true, true},
        {"10.200000", true, true, true, true, true, true, true},
    };
    TempDir dir;
    for (const OldFormat& f : formats) {
        std::string path = dir.file(std::string("old.") + f.version);
        {
            WKArchive ar(path, WKArchive::WRITE);
            flowtest::writeOld(ar, f);
            // The archive has to be closed before the version in the file is changed, as the
            // header is edited from outside the writer.
            ar.close();
        }
        flowtest::setArchiveVersion(path, f.version);
        WKArchive ar(path, WKArchive::READ);
        Ref<WKFlow> read;
        std::string after;
        try {
            // The string behind the flow shows that the reader consumed exactly the fields of that
            // format. One field too many or too few would make this read start at the wrong place.
            ar >> read >> after;
        } catch (const WKException& e) {
            FAIL() << f.version << ": exception " << e.getCode();
        }
        EXPECT_EQ(after, "after") << f.version;
        EXPECT_EQ(read->getName(), "u:old");
        EXPECT_EQ(read->ObservableReferable::getName(), f.tag ? "u:old%%%%%3" : "") << f.version;
        Ref<WKJob> j;
        ASSERT_TRUE(read->getJob("u:old:j", j));
        EXPECT_EQ(j->getFlowTag(), f.tag ? "u:old%%%%%3" : "") << f.version;
        std::list<int> ids;
        read->getFlowIds(ids);
        // A format without the tag has no flow id either, and the list then comes back empty.
        EXPECT_EQ(ids.size(), f.tag ? 1U : 0U) << f.version;
        EXPECT_EQ(read->isDraft(), f.draft) << f.version;
        // Formats without version data fall back to 1.0 and are neither effective nor published.
        EXPECT_EQ(read->getFlowVersion().getVersion(), f.versioned ? "5.1" : "1.0") << f.version;
        EXPECT_EQ(read->isEffective(), f.versioned) << f.version;
        EXPECT_EQ(read->isPublished(), f.versioned) << f.version;
        EXPECT_EQ(read->getSecurityDescriptor().isPublished(), f.versioned) << f.version;
        EXPECT_TRUE(read->isReleased());
        // Of the rows above, 10.100000 and 10.200000 pass this bound. With 9.106000 the user is
        // still u.
        EXPECT_EQ(read->getSecurityDescriptor().getUser().getName(),
                  atof(f.version) >= 9.107 ? "v" : "u")
            << f.version;
        EXPECT_EQ(read->getReleaseTime(), 1600000000);
        EXPECT_EQ(read->getAttribute("Exclusive"), "Yes");
        std::list<DependedItemValueType> items;
        EXPECT_EQ(read->getDependedItems("u:old:j", items), f.depended) << f.version;
        // The index an old format lacks is what the flow storage rebuilds.
        read->restructFlowData();
        // A format that has the events but no index answers false above and true here, after the
        // rebuild. One with neither has nothing to rebuild from and still answers false.
        EXPECT_EQ(read->getDependedItems("u:old:j", items), f.events || f.depended) << f.version;
        // A job without dependencies comes back with no list at all.
        EXPECT_EQ(read->getJobEventsMap().at("u:old:j")->events, nullptr);
    }
}

}  // namespace
