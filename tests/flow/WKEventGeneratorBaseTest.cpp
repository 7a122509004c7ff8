/*
 * Exercises the process-wide registry of event generators, the filters of a single generator, and
 * the last-event book kept in a directory as lastevent.dat. Registry tests register recording
 * generators by name, drive them through the static recoverAll, startupAll and cleanupAll calls,
 * and read the results from counters held outside the generators. Because the registry is shared
 * by the whole process, their fixture empties and refills it after each test. The book tests need
 * no fixture, since the caller passes in both the directory and the map.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKException.h"
#include "flow/WKEventFilter.h"
#include "flow/WKEventGeneratorBase.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/event/EventTestSupport.h"
#include "support/flow/TestEventModel.h"

using eventtest::archived;
using eventtest::TestJobDef;
using eventtest::TestJobEvent;
using Book = WKEventGeneratorBase::LastEventMap;

namespace {

// What the test generators were asked to do, kept outside them so that it
// survives their deletion.
struct Calls {
    int recover = 0;
    int startup = 0;
    // Counts calls of the one-argument registerEvent, whether made directly or reached through a
    // longer overload.
    int registered = 0;
    int deleted = 0;
};

// A generator that does no work beyond counting. Its class name is given by the test, so two
// instances can be told apart in lookups and in the log.
class RecordingGenerator final : public WKEventGeneratorBase {
  public:
    RecordingGenerator(std::string name, Calls& calls) : m_name(std::move(name)), m_calls(calls) {}
    ~RecordingGenerator() override { ++m_calls.deleted; }

    std::string getClassName() const override { return m_name; }
    void recover() override { ++m_calls.recover; }
    void startup() override { ++m_calls.startup; }
    void cleanup() override {}
    // The whole text becomes the item name and the type is fixed, so "1:a" gives a definition of
    // item 1:a with type Done.
    Ref<WKEventDef> parseEvent(const std::string& text) override {
        return new TestJobDef(text, "Done");
    }
    // Overriding one overload hides the others of the same name in the base class. The using
    // declaration below brings them back, and the three-argument call in the filter test depends
    // on it.
    void registerEvent(const Ref<WKEventDef>&) override { ++m_calls.registered; }
    using WKEventGeneratorBase::registerEvent;
    void unregisterEvent(const Ref<WKEventDef>&) override {}
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}

  private:
    std::string m_name;
    Calls& m_calls;
};

// Gives a fixed answer and counts how often it was asked, which shows where passedFilters stops.
class CountingFilter final : public WKEventFilter {
  public:
    explicit CountingFilter(bool answer) : m_answer(answer) {}
    bool passedFilter(const Ref<WKEvent>&) override {
        ++asked;
        return m_answer;
    }
    int asked = 0;

  private:
    bool m_answer;
};

class WKEventGeneratorRegistry : public ::testing::Test {
  protected:
    // The registry is emptied before it is refilled. In the opposite order the cleanup would also
    // drop the generators just registered for later tests.
    void TearDown() override {
        WKEventGeneratorBase::cleanupAll();
        // The process's own generators, for the tests that follow.
        registerTestGenerators();
    }
};

// Splits a file at its line feeds and leaves them out, so "a\n\n" gives "a" and "". Text after the
// last line feed is not returned. In that case start stays short of the file's size and the check
// at the end fails. An empty file gives no lines and passes.
std::vector<std::string> fileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = readFile(path);
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the last line ends with a line feed";
    return lines;
}

// True for a directory as well as for a file. A failing stat counts as absent, whatever the reason
// for the failure.
bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST_F(WKEventGeneratorRegistry, OneGeneratorUnderFourNamesIsRecoveredOnce) {
    LogCapture log;
    Calls vyr;
    Calls flow;
    Ref<WKEventGeneratorBase> jobs = new RecordingGenerator("WKVYRJobEventGenerator", vyr);
    // One object goes in under four names. The registry has to tell generators apart by identity,
    // not by name, or the counts below would be 4.
    for (const char* name : {"vyr", "kymos", "script", "submissionForm"}) {
        WKEventGeneratorBase::registerEventGenerator(name, jobs);
    }
    WKEventGeneratorBase::registerEventGenerator(
        "flow", new RecordingGenerator("WKFlowEventGenerator", flow));
    for (const char* name : {"vyr", "kymos", "script", "submissionForm"}) {
        EXPECT_EQ(WKEventGeneratorBase::getEventGenerator(name), jobs) << name;
    }

    WKEventGeneratorBase::recoverAll();
    WKEventGeneratorBase::startupAll();
    EXPECT_EQ(vyr.recover, 1);
    EXPECT_EQ(vyr.startup, 1);
    EXPECT_EQ(flow.recover, 1);
    EXPECT_EQ(flow.startup, 1);
    // Counting the message, not just finding it, shows that the log names the shared generator
    // once as well.
    EXPECT_EQ(log.count("Recovered event generator <WKVYRJobEventGenerator>."), 1);
    EXPECT_TRUE(log.has(
        6,
        "WKEventGeneratorBase::recoverAll(): Recovered event generator <WKFlowEventGenerator>."));
}

TEST_F(WKEventGeneratorRegistry, UnknownNameFailsWithCodeTwo) {
    LogCapture log;
    Calls calls;
    WKEventGeneratorBase::registerEventGenerator("flowarray", new RecordingGenerator("G", calls));
    // The lookup is exact: a difference in case, an empty name and a trailing blank each miss the
    // registered "flowarray".
    for (const char* name : {"FlowArray", "", "flowarray "}) {
        try {
            WKEventGeneratorBase::getEventGenerator(name);
            // Reached only when the lookup returns instead of throwing.
            ADD_FAILURE() << "found <" << name << ">";
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), 2);
            EXPECT_EQ(e.getSeverity(), 3);
        }
    }
    // The source line number is matched as any digits, so that edits to the implementation do not
    // break the test. The name in the text is the first one tried above.
    std::regex line(
        " 3 WKEventGeneratorBase::getEventGenerator: Line [0-9]+ No event generator is "
        "registered under the type name FlowArray\\.\n");
    EXPECT_TRUE(std::regex_search(log.text(), line)) << log.text();
}

TEST_F(WKEventGeneratorRegistry, ReplacedGeneratorIsStillHeldAndRecovered) {
    Calls first;
    Calls second;
    // The registry holds the only references to both generators.
    WKEventGeneratorBase::registerEventGenerator("x", new RecordingGenerator("First", first));
    WKEventGeneratorBase::registerEventGenerator("x", new RecordingGenerator("Second", second));
    EXPECT_EQ(WKEventGeneratorBase::getEventGenerator("x")->getClassName(), "Second");
    // Registering a second generator under x changes what the name finds but does not release the
    // first one. With no reference outside the registry, a release would have deleted it and made
    // this 1.
    EXPECT_EQ(first.deleted, 0);
    WKEventGeneratorBase::recoverAll();
    WKEventGeneratorBase::startupAll();
    EXPECT_EQ(first.recover, 1);
    EXPECT_EQ(first.startup, 1);
    EXPECT_EQ(second.recover, 1);

    // Both the current and the replaced generator lose their last reference here, so each
    // destructor runs once.
    WKEventGeneratorBase::cleanupAll();
    EXPECT_EQ(first.deleted, 1);
    EXPECT_EQ(second.deleted, 1);
    EXPECT_THROW(WKEventGeneratorBase::getEventGenerator("x"), WKCommonException)
        << "a name let go of finds nothing";
    WKEventGeneratorBase::recoverAll();
    EXPECT_EQ(first.recover, 1) << "nothing left to recover";
}

TEST_F(WKEventGeneratorRegistry, CleanupLeavesOutsideReferencesAlive) {
    Calls calls;
    Ref<WKEventGeneratorBase> kept = new RecordingGenerator("Kept", calls);
    WKEventGeneratorBase::registerEventGenerator("a", kept);
    WKEventGeneratorBase::registerEventGenerator("b", kept);
    WKEventGeneratorBase::cleanupAll();
    EXPECT_EQ(calls.deleted, 0);
    // Two names were registered, yet only the reference in kept remains, so cleanup has given back
    // all that the registry took. Clearing kept then deletes the object.
    EXPECT_EQ(kept->getCount(), 1);
    kept = nullptr;
    EXPECT_EQ(calls.deleted, 1);
}

TEST_F(WKEventGeneratorRegistry, FiltersAreAskedInOrderUntilOneRefuses) {
    Calls calls;
    Ref<WKEventGeneratorBase> generator = new RecordingGenerator("G", calls);
    Ref<WKEvent> event = new TestJobEvent(new TestJobDef("1:a", "Done"));
    EXPECT_TRUE(generator->passedFilters(event)) << "no filters";

    CountingFilter yes(true);
    CountingFilter no(false);
    CountingFilter last(true);
    generator->addEventFilter(&yes);
    EXPECT_TRUE(generator->passedFilters(event));
    generator->addEventFilter(&no);
    generator->addEventFilter(&last);
    EXPECT_FALSE(generator->passedFilters(event));
    // The filter yes was asked in both calls that had filters. The filter no was asked in the
    // second call only and ended it, so last, though added, was never reached.
    EXPECT_EQ(yes.asked, 2);
    EXPECT_EQ(no.asked, 1);
    EXPECT_EQ(last.asked, 0);

    generator->registerEvent(generator->parseEvent("1:a"), false, 1000);
    EXPECT_EQ(calls.registered, 1) << "the full registration falls back to the short one";
}

TEST(WKEventGeneratorLastEvent, BookHoldsTheExactLines) {
    TempDir dir;
    Book book;
    // A key is added with an empty value. Only updateLastEvent gives it a time, which it also
    // hands back through its third argument.
    WKEventGeneratorBase::addLastEvent(dir.path(), "12:build", book);
    WKEventGeneratorBase::addLastEvent(dir.path(), "3:load", book);
    std::string stamped;
    WKEventGeneratorBase::updateLastEvent(dir.path(), "3:load", stamped, book);
    // The clock is read after the stamp was taken, so the stamp cannot lie ahead of it. The 60
    // seconds leave room for a slow machine.
    long now = static_cast<long>(time(nullptr));
    EXPECT_LE(std::stol(stamped), now);
    EXPECT_GE(std::stol(stamped), now - 60);

    std::vector<std::string> lines = fileLines(dir.file("lastevent.dat"));
    // One header line and 13 lines of map. Each string is preceded by a line with its length, such
    // as 8 for 12:build, while the entry count 2 stands alone. The empty value still takes two
    // lines, "0" and "".
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("#10\\.201000 [0-9]+     "))) << lines[0];
    std::vector<std::string> rest(lines.begin() + 1, lines.end());
    EXPECT_EQ(rest,
              (std::vector<std::string>{"5", "<Map>", "2", "8", "12:build", "0", "", "6", "3:load",
                                        std::to_string(stamped.size()), stamped, "6", "</Map>"}));
    // The new book is written under this temporary name, which must be gone once the update has
    // succeeded.
    EXPECT_FALSE(exists(dir.file("lastevent.dat.update")));

    Book loaded;
    WKEventGeneratorBase::loadLastEvent(dir.path(), loaded);
    EXPECT_EQ(loaded, book);
    // An empty result has two meanings: the key is known but was never stamped, or it is absent.
    // Callers cannot tell these apart from the return value.
    EXPECT_EQ(WKEventGeneratorBase::getLastEvent("12:build", loaded), "") << "added, never stamped";
    EXPECT_EQ(WKEventGeneratorBase::getLastEvent("3:load", loaded), stamped);
    EXPECT_EQ(WKEventGeneratorBase::getLastEvent("absent", loaded), "");
}

TEST(WKEventGeneratorLastEvent, KnownKeysAreNotAddedAndUnknownKeysNotStamped) {
    TempDir dir;
    std::string path = dir.file("lastevent.dat");
    Book book = {{"k", "1700000000"}};
    WKEventGeneratorBase::addLastEvent(dir.path(), "k", book);
    EXPECT_EQ(book.at("k"), "1700000000");
    EXPECT_FALSE(exists(path)) << "a known key writes nothing";

    std::string stamped;
    WKEventGeneratorBase::updateLastEvent(dir.path(), "other", stamped, book);
    // The time is handed back even for an unknown key, though neither the map nor the disk
    // changes.
    EXPECT_FALSE(stamped.empty());
    EXPECT_EQ(book, (Book{{"k", "1700000000"}}));
    EXPECT_FALSE(exists(path)) << "an unknown key writes nothing";
}

TEST(WKEventGeneratorLastEvent, LoadingKeepsPresentValuesAndSurvivesBadFiles) {
    LogCapture log;
    TempDir dir;
    Book book = {{"a", "present"}};
    WKEventGeneratorBase::loadLastEvent(dir.path(), book);
    EXPECT_EQ(book, (Book{{"a", "present"}})) << "no file at the first start";
    EXPECT_TRUE(log.has(7,
                        "WKEventGeneratorBase::loadLastEvent(): Unable to read or write the "
                        "last-event book " +
                            dir.file("lastevent.dat") + "."));

    std::string first = "#10.201000 0     \n";
    // The file holds a=1 and b=2. Loading merges into the map: a keeps "present" because it is
    // already there, and only b is taken over.
    dir.write("lastevent.dat", first + archived("<Map>") + "2\n" + archived("a") + archived("1") +
                                   archived("b") + archived("2") + archived("</Map>"));
    WKEventGeneratorBase::loadLastEvent(dir.path(), book);
    EXPECT_EQ(book, (Book{{"a", "present"}, {"b", "2"}}));

    // The entries read before the damage stay.
    Book partial;
    // The count promises two entries but only c follows, and the closing tag is wrong. Loading
    // does not throw, and it does not undo c.
    dir.write("lastevent.dat", first + archived("<Map>") + "2\n" + archived("c") + archived("3") +
                                   archived("</Mop>"));
    WKEventGeneratorBase::loadLastEvent(dir.path(), partial);
    EXPECT_EQ(partial, (Book{{"c", "3"}}));

    Book empty;
    dir.write("lastevent.dat", first + archived("<Map>") + "0\n" + archived("</Map>"));
    WKEventGeneratorBase::loadLastEvent(dir.path(), empty);
    EXPECT_TRUE(empty.empty());
}

TEST(WKEventGeneratorLastEvent, FailedWriteKeepsThePreviousBook) {
    LogCapture log;
    TempDir dir;
    Book book;
    WKEventGeneratorBase::addLastEvent(dir.path(), "a", book);
    std::string before = dir.read("lastevent.dat");
    ASSERT_FALSE(before.empty());
    // Nothing can be written under the temporary name.
    ASSERT_EQ(mkdir(dir.file("lastevent.dat.update").c_str(), 0755), 0);

    WKEventGeneratorBase::addLastEvent(dir.path(), "b", book);
    std::string stamped;
    WKEventGeneratorBase::updateLastEvent(dir.path(), "a", stamped, book);
    // The book on disk is still the one holding only a, because a failed write under the temporary
    // name never touches the real file.
    EXPECT_EQ(dir.read("lastevent.dat"), before);
    EXPECT_EQ(book, (Book{{"a", stamped}, {"b", ""}})) << "the map keeps the changes";
    std::string text =
        "Unable to read or write the last-event book " + dir.file("lastevent.dat") + ".";
    // Failed writes are logged with 4, while the missing file at loading above is logged with 7.
    EXPECT_TRUE(log.has(4, "WKEventGeneratorBase::addLastEvent(): " + text)) << log.text();
    EXPECT_TRUE(log.has(4, "WKEventGeneratorBase::updateLastEvent(): " + text));

    // A directory that does not exist is reported the same way.
    Book other;
    WKEventGeneratorBase::addLastEvent(dir.file("missing"), "x", other);
    // The key enters the map even though its directory cannot be written to.
    EXPECT_EQ(other.size(), 1u);
}
