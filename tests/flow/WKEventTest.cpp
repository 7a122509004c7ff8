/*
 * Checks events as text, as archive records and as the subject of a filter, together with the rule
 * that lets proxy events expire. Archives are used in two ways. Whole objects go through the
 * stream operators, which keep class and shared references, while a bare body goes through
 * WriteObject and ReadObject. The bare form lets a test edit a well-formed body as text, to
 * imitate an older release or a damaged file, and read it back.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKArchive.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKRunOrder.h"
#include "common/WKUtils.h"
#include "event/WKGenFilter.h"
#include "flow/WKEvent.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/event/EventTestSupport.h"

using eventtest::archived;
using eventtest::OtherEvent;
using eventtest::TestJobDef;
using eventtest::TestJobEvent;

namespace {

Ref<WKEventDef> jobDef(const std::string& item, const std::string& type = "Done") {
    return new TestJobDef(item, type);
}

// A proxy for the item build. With withDuration false the TimeDuration attribute is not set at
// all, which is a different case from setting it to an empty string.
Ref<WKEventDef> proxyDef(const std::string& duration, bool withDuration = true) {
    Ref<WKEventDef> def = jobDef("build");
    def->setAttribute("IsProxy", "Yes");
    if (withDuration) {
        def->setAttribute("TimeDuration", duration);
    }
    return def;
}

// The event's body alone, as its class writes it inside an object record.
std::string writeBody(WKEvent& event, const std::string& path) {
    WKArchive ar(path, WKArchive::WRITE);
    event.WriteObject(ar);
    // Closed before the file is read back, so that nothing written is still held by the archive.
    ar.close();
    return readFile(path);
}

}  // namespace

TEST(WKEvent, TextForm) {
    Ref<WKEventDef> def = jobDef("12:build");
    TestJobEvent plain(def);
    plain.setTime(WKDateTime(1700000000));
    plain.setRuntimeInfo("host1");
    std::string time = WKDateTime(1700000000).toString();
    EXPECT_EQ(plain.toString(), def->toString() + ";Time=" + time + ";RuntimeInfo=host1;");
    // The definition's own text already ends with a semicolon and the event adds another before
    // Time, so the double one is expected.
    EXPECT_NE(plain.toString().find(";;Time="), std::string::npos);

    TestJobEvent manual(def);
    manual.setTime(WKDateTime(1700000000));
    manual.setProperty("Source", "other");
    manual.setProperty("CompletedManually", "Yes");
    // CompletedManually is set last but comes first among the properties. It appears again at the
    // end as a mark of its own, and an empty RuntimeInfo is still written out.
    EXPECT_EQ(manual.toString(), def->toString() + ";CompletedManually=Yes;Source=other;Time=" +
                                     time + ";RuntimeInfo=;CompletedManually=Yes;");

    // The braces matter: with parentheses this line would declare a function. Without a definition
    // the text starts directly at ";Time=".
    TestJobEvent noDef{Ref<WKEventDef>()};
    EXPECT_EQ(noDef.toString().substr(0, 6), ";Time=");
}

TEST(WKEvent, ProxyEventsExpireAfterTheirWindow) {
    // Read once for all cases. By the time isValid looks at the clock an event can only be older,
    // so the one aged 600 stays expired, and the one aged 590 has ten seconds to spare.
    time_t now = time(nullptr);
    struct Case {
        Ref<WKEventDef> def;
        long ageSeconds;
        bool manual;
        bool valid;
    };
    // TimeDuration counts minutes: "10" gives a window of 600 seconds, so an age of 590 is valid
    // and 600 is not. The last value has far too many digits for an integer and must not turn into
    // a short or negative window.
    std::vector<Case> cases = {
        {jobDef("1:a"), 100000, false, true},        // not a proxy
        {proxyDef("0"), 100000, false, true},        // no limit
        {proxyDef(""), 100000, false, true},         // no limit
        {proxyDef("", false), 100000, false, true},  // no limit
        {proxyDef("abc"), 100000, false, true},      // not a number: no limit
        {proxyDef("10"), 600, false, false},         // exactly at the end of the window
        {proxyDef("10"), 590, false, true},
        {proxyDef("10min"), 600, false, false},  // the leading digits count
        {proxyDef("10"), 100000, true, true},    // completed by hand
        {proxyDef("99999999999999999999999"), 100000, false, true},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        TestJobEvent event(c.def);
        event.setTime(WKDateTime(now - c.ageSeconds));
        if (c.manual) {
            event.setProperty("CompletedManually", "Yes");
        }
        EXPECT_EQ(event.isValid(), c.valid) << "case " << i;
    }
}

TEST(WKEvent, CopySharesDefinitionButNotProperties) {
    Ref<WKEventDef> def = jobDef("1:a");
    TestJobEvent event(def);
    event.setRuntimeInfo("info");
    event.setProperty("Source", "x");
    event.setTime(WKDateTime(1600000000));
    TestJobEvent copy(event);
    // Compares the references, so the copy points to the same definition object and a change to
    // that definition shows in both events.
    EXPECT_EQ(copy.getEventDef(), def);
    EXPECT_EQ(copy.getTime().getTime(), 1600000000);
    EXPECT_EQ(copy.getRuntimeInfo(), "info");
    // Properties stay behind, unlike time and runtime info. Code that copies an event has to set
    // again those it needs.
    EXPECT_EQ(copy.getProperty("Source"), "");
    EXPECT_EQ(copy.getCount(), 0);
}

TEST(WKEvent, ArchiveRoundTripSharesOneDefinition) {
    TempDir dir;
    std::string path = dir.file("events.dat");
    Ref<WKEventDef> def = jobDef("12:build");
    def->setAttribute("IsProxy", "Yes");
    def->setInstanceId(12);
    Ref<WKEvent> first = def->createEvent();
    first->setTime(WKDateTime(1700000000));
    first->setRuntimeInfo("host1");
    first->setProperty("Source", "flowA");
    Ref<WKEvent> second = def->createEvent();
    {
        WKArchive ar(path, WKArchive::WRITE);
        // A null reference is written too and takes its own place in the stream, so the reader
        // must ask for three objects.
        ar << first << second << Ref<WKEvent>();
        ar.close();
    }
    WKArchive in(path, WKArchive::READ);
    // The variable none starts out holding an event, so finding it null afterwards proves that the
    // read cleared it.
    Ref<WKEvent> a, b, none = second;
    in >> a >> b >> none;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(none, nullptr);
    // The archive records the concrete class, so reading through a Ref to the base class still
    // gives a TestJobEvent.
    EXPECT_EQ(a->getRuntimeClass(), &TestJobEvent::runtimeClass);
    EXPECT_EQ(a->toString(), first->toString());
    EXPECT_EQ(a->getTime().getTime(), 1700000000);
    EXPECT_EQ(a->getProperty("Source"), "flowA");
    EXPECT_TRUE(a->equals(first.get()));
    EXPECT_EQ(a->getEventDef(), b->getEventDef()) << "one definition object, as written";
    // Reading builds a new definition. It is shared by the two events read, but it is not the
    // object that was written.
    EXPECT_NE(a->getEventDef(), def);
}

TEST(WKEvent, ReadingAnObjectOfAnotherClassGivesNone) {
    TempDir dir;
    std::string path = dir.file("def.dat");
    {
        WKArchive ar(path, WKArchive::WRITE);
        // The file holds a definition where an event will be asked for. The mismatch ends in a
        // null reference, not in an exception.
        ar << jobDef("1:a");
        ar.close();
    }
    WKArchive in(path, WKArchive::READ);
    Ref<WKEvent> event;
    in >> event;
    EXPECT_EQ(event, nullptr);
}

TEST(WKEvent, VersionFiveZeroArchivesHoldNoInfoOrProperties) {
    TempDir dir;
    TestJobEvent event{Ref<WKEventDef>()};
    event.setTime(WKDateTime(1700000000));
    event.setRuntimeInfo("info");
    event.setProperty("k", "v");
    // No place in the daemon's order: written as earlier releases did.
    event.setOrder(0);
    std::string body = writeBody(event, dir.file("new"));
    // The part that the older format lacks: runtime info, then a property map with one entry. It
    // matches only because the order is 0. A place in the order would travel in the same map and
    // change its content.
    std::string later = archived("info") + archived("<Map>") + "1\n" + archived("k") +
                        archived("v") + archived("</Map>");
    size_t at = body.find(later);
    // Stops the test here if the text is missing, as erase would throw on a position of npos.
    ASSERT_NE(at, std::string::npos) << body;
    body.erase(at, later.size());
    // The first line carries the archive's version. Putting 5.000000 there makes the reader skip
    // the fields that were just cut out.
    body.replace(0, body.find('\n'), "#5.000000 0     ");
    std::string path = dir.write("old", body);

    TestJobEvent read;
    WKArchive ar(path, WKArchive::READ);
    read.ReadObject(ar);
    EXPECT_EQ(read.getTime().getTime(), 1700000000);
    EXPECT_EQ(read.getRuntimeInfo(), "");
    EXPECT_EQ(read.getProperty("k"), "");
    EXPECT_EQ(read.getEventDef(), nullptr);
}

// An event's place in the daemon's order rides in the archive among its
// properties without becoming one; an event of an archive without it has
// none, and the marks taken after reading one come after it.
TEST(WKEvent, ItsPlaceInTheDaemonsOrderSurvivesTheArchive) {
    TempDir dir;
    TestJobEvent event(jobDef("1:a"));
    event.setProperty("k", "v");
    ASSERT_GT(event.getOrder(), 0);
    // A million past the current mark, further than the few marks taken in this test could reach
    // by counting. The later check on next() therefore shows that the counter was moved forward.
    const int64_t far = WKRunOrder::next() + 1000000;
    event.setOrder(far);
    const std::string path = dir.file("ordered");
    (void)writeBody(event, path);
    TestJobEvent read;
    {
        WKArchive ar(path, WKArchive::READ);
        read.ReadObject(ar);
    }
    EXPECT_EQ(read.getOrder(), far);
    EXPECT_EQ(read.getProperty("k"), "v");
    // The mark is stored under this key in the archive, so reading must take it out before the
    // properties or the text can show it.
    EXPECT_EQ(read.getProperty("WKOrder"), "");
    EXPECT_EQ(read.toString().find("WKOrder"), std::string::npos) << read.toString();
    EXPECT_GT(WKRunOrder::next(), far);

    // 0 means no place in the order. The same file is written again, and the event read from it
    // must come back with 0, not with a fresh mark of its own.
    event.setOrder(0);
    (void)writeBody(event, path);
    TestJobEvent unordered;
    WKArchive ar(path, WKArchive::READ);
    unordered.ReadObject(ar);
    EXPECT_EQ(unordered.getOrder(), 0);
    EXPECT_EQ(unordered.getProperty("k"), "v");
}

TEST(WKEvent, MissingTagsThrowTheirCodes) {
    TempDir dir;
    TestJobEvent event(jobDef("1:a"));
    std::string body = writeBody(event, dir.file("good"));
    struct Case {
        std::string from;
        std::string to;
        int code;
    };
    // Each damaged tag is as long as the right one, so the stored lengths still hold and only the
    // comparison of the tag can fail. A bad opening tag gives 6030, a bad closing tag 6031.
    std::vector<Case> cases = {
        {archived("<WKEvent>"), archived("<WKEvenX>"), 6030},
        {archived("</WKEvent>"), archived("</WKEvenX>"), 6031},
    };
    for (const Case& c : cases) {
        std::string damaged = body;
        damaged.replace(damaged.find(c.from), c.from.size(), c.to);
        std::string path = dir.write("bad" + std::to_string(c.code), damaged);
        TestJobEvent read;
        WKArchive ar(path, WKArchive::READ);
        try {
            read.ReadObject(ar);
            ADD_FAILURE() << "read a damaged event";
        } catch (const WKStorageException& e) {
            EXPECT_EQ(e.getCode(), c.code);
            EXPECT_EQ(e.getSeverity(), 3);
        }
    }
}

TEST(WKEvent, DescriptionNamesDefinitionTimeAndSource) {
    LogCapture log;
    Ref<WKEventDef> def = proxyDef("10");
    def->setAttribute("Source", "hostA");
    TestJobEvent event(def);
    // Held in a variable because ctimeText takes the address of the time.
    time_t when = 1700000000;
    event.setTime(WKDateTime(when));
    EXPECT_EQ(event.getDescription(),
              "Event: Job Done on build\nTime: " + WKUtils::ctimeText(&when) + "\nSource: hostA\n");
    TestJobEvent plain(jobDef("1:a", "Exit"));
    plain.setTime(WKDateTime(when));
    plain.setProperty("CompletedManually", "Yes");
    // This definition has no Source attribute, so the Source line is left out altogether. The note
    // on manual completion follows the time on the same line.
    EXPECT_EQ(plain.getDescription(), "Event: Job Exit on 1:a\nTime: " + WKUtils::ctimeText(&when) +
                                          " (completed manually)\n");
    EXPECT_EQ(plain.getEventVariables(1), "");
}

TEST(WKGenFilter, MatchesEventsWhoseDefinitionEqualsItsOwn) {
    Ref<WKEventDef> def = jobDef("12:build");
    Ref<WKFilter> filter = new WKGenFilter(def);
    EXPECT_EQ(filter->getName(), "JobDone");
    EXPECT_EQ(filter->getEventDef(), def);

    struct Case {
        Ref<WKEvent> event;
        bool match;
    };
    // Definitions are compared by content: the third event has a separate definition object with
    // equal item and type, and it matches. A different prefix or type is enough to fail, and a
    // null event or one without a definition is refused without an error.
    std::vector<Case> cases = {
        {Ref<WKEvent>(), false},
        {new TestJobEvent(Ref<WKEventDef>()), false},
        {new TestJobEvent(jobDef("12:build")), true},
        {new OtherEvent(jobDef("12:build")), true},  // the filter looks at the definition only
        {new TestJobEvent(jobDef("13:build")), false},
        {new TestJobEvent(jobDef("12:build", "Exit")), false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(filter->match(cases[i].event), cases[i].match) << "case " << i;
    }
    Ref<WKFilter> empty = new WKGenFilter(Ref<WKEventDef>());
    // Uses the event that the first filter accepted, so the refusal can only come from the filter
    // having no definition.
    EXPECT_FALSE(empty->match(cases[2].event));
}
