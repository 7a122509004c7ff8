#include <gtest/gtest.h>

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Ref.h"
#include "common/WKArchive.h"
#include "common/WKException.h"
#include "flow/WKEventDef.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/event/EventTestSupport.h"

using eventtest::archived;
using eventtest::TestJobDef;

namespace {

Ref<WKEventDef> makeDef(const std::string& item, const std::string& type,
                        std::initializer_list<std::pair<std::string, std::string>> attributes = {},
                        const std::string& context = "") {
    Ref<WKEventDef> def = new TestJobDef(item, type);
    for (const auto& [key, value] : attributes) {
        def->setAttribute(key, value);
    }
    def->setContext(context);
    return def;
}

// The base form of a definition as an archive of the given version holds it.
std::string baseForm(const std::string& version, const std::string& map, const std::string& tail) {
    return "#" + version + " 0     \n" + archived("<WKEventDef>") + map + tail;
}

}  // namespace

TEST(WKEventDef, TextForm) {
    struct Case {
        Ref<WKEventDef> def;
        std::string text;
    };
    std::vector<Case> cases = {
        {makeDef("12:build", "Done", {{"IsProxy", "Yes"}, {"TimeDuration", "30"}}),
         "GeneratorType=vyr;IsProxy=Yes;TimeDuration=30;Definition=Done(12:build);Context=;"},
        {makeDef("build", "Exit"),
         "GeneratorType=vyr;TimeDuration=0;Definition=Exit(build);Context=;"},
        // An empty window is written as it is and then once more as 0.
        {makeDef("7:a", "Done", {{"TimeDuration", ""}}, "7:flow"),
         "GeneratorType=vyr;TimeDuration=;TimeDuration=0;Definition=Done(7:a);Context=7:flow;"},
        // Keys in byte order: upper case before lower case.
        {makeDef("7:a", "Done", {{"b", "2"}, {"A", "1"}}),
         "GeneratorType=vyr;A=1;b=2;TimeDuration=0;Definition=Done(7:a);Context=;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.def->toString(), c.text);
    }
}

TEST(WKEventDef, AttributesReadEmptyWhenAbsentAndListInByteOrder) {
    Ref<WKEventDef> def = makeDef("1:j", "Done", {{"b", "x"}, {"a", "y"}, {"B", "z"}});
    EXPECT_EQ(def->getAttribute("missing"), "");
    def->setAttribute("a", "replaced");
    EXPECT_EQ(def->getAttribute("a"), "replaced");
    std::list<std::string> names = {"first"};
    def->getAttributeNames(names);
    EXPECT_EQ(names, (std::list<std::string>{"first", "B", "a", "b"}));
    names.clear();
    def->getAttributeNames(names);
    EXPECT_EQ(names.size(), 3u) << "asking changed nothing";
}

TEST(WKEventDef, ArchiveRoundTripKeepsClassFieldsAndSharing) {
    TempDir dir;
    std::string path = dir.file("defs.dat");
    Ref<WKEventDef> proxy =
        makeDef("12:build", "Done", {{"IsProxy", "Yes"}, {"TimeDuration", "30"}}, "ctx");
    proxy->setInstanceId(12);
    Ref<WKEventDef> plain = makeDef("3:load", "Exit");
    {
        WKArchive ar(path, WKArchive::WRITE);
        ar << proxy << plain << proxy;
        ar.close();
    }
    // The base form sits between the class's own tags, all five items present.
    std::string expected =
        archived("<TestJobDef>") + archived("<WKEventDef>") + archived("<Map>") + "2\n" +
        archived("IsProxy") + archived("Yes") + archived("TimeDuration") + archived("30") +
        archived("</Map>") + archived("ctx") + "12\n" + archived("</WKEventDef>") +
        archived("12:build") + archived("Done") + archived("vyr") + archived("</TestJobDef>");
    EXPECT_NE(readFile(path).find(expected), std::string::npos) << readFile(path);

    WKArchive in(path, WKArchive::READ);
    Ref<WKEventDef> a, b, c;
    in >> a >> b >> c;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->getRuntimeClass(), &TestJobDef::runtimeClass);
    EXPECT_EQ(a->toString(), proxy->toString());
    EXPECT_EQ(a->getContext(), "ctx");
    EXPECT_EQ(a->getInstanceId(), 12);
    EXPECT_TRUE(a->isProxy());
    EXPECT_TRUE(a->equals(proxy.get()));
    EXPECT_EQ(b->toString(), plain->toString());
    EXPECT_EQ(c, a) << "a definition written twice reads back as one object";
}

TEST(WKEventDef, OlderArchivesRestoreOnlyTheirFields) {
    TempDir dir;
    std::string map =
        archived("<Map>") + "1\n" + archived("k") + archived("v") + archived("</Map>");
    std::string end = archived("</WKEventDef>");
    struct Case {
        std::string version;
        std::string tail;
        std::string context;
        int64_t id;
    };
    // The definition read into starts with context "keep" and instance id 99.
    std::vector<Case> cases = {
        {"5.000000", end, "keep", 99},
        {"5.100000", archived("ctx") + end, "ctx", 99},
        {"5.400000", archived("ctx") + end, "ctx", 99},
        {"5.500000", archived("ctx") + "77\n" + end, "ctx", 77},
        {"10.201000", archived("") + "-5\n" + end, "", -5},
    };
    for (const Case& c : cases) {
        std::string path = dir.write("v" + c.version, baseForm(c.version, map, c.tail));
        TestJobDef def("1:j", "Done");
        def.setContext("keep");
        def.setInstanceId(99);
        WKArchive ar(path, WKArchive::READ);
        def.WKEventDef::ReadObject(ar);
        EXPECT_EQ(def.getAttribute("k"), "v") << c.version;
        EXPECT_EQ(def.getContext(), c.context) << c.version;
        EXPECT_EQ(def.WKEventDef::getInstanceId(), c.id) << c.version;
    }
}

TEST(WKEventDef, ReadingMergesIntoPresentAttributes) {
    TempDir dir;
    std::string map = archived("<Map>") + "2\n" + archived("a") + archived("read") + archived("b") +
                      archived("read") + archived("</Map>");
    std::string path = dir.write(
        "m", baseForm("10.201000", map, archived("") + "0\n" + archived("</WKEventDef>")));
    TestJobDef def("1:j", "Done");
    def.setAttribute("a", "kept");
    WKArchive ar(path, WKArchive::READ);
    def.WKEventDef::ReadObject(ar);
    EXPECT_EQ(def.getAttribute("a"), "kept");
    EXPECT_EQ(def.getAttribute("b"), "read");
}

TEST(WKEventDef, MissingTagsThrowTheirCodes) {
    TempDir dir;
    std::string map =
        archived("<Map>") + "1\n" + archived("k") + archived("v") + archived("</Map>");
    TestJobDef def("1:j", "Done");
    def.setAttribute("k", "old");
    def.setContext("keep");

    std::string noBegin = dir.write("nb", "#10.201000 0     \n" + archived("<WKEventDefX>") + map);
    WKArchive first(noBegin, WKArchive::READ);
    try {
        def.WKEventDef::ReadObject(first);
        FAIL() << "no begin tag";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6030);
        EXPECT_EQ(e.getSeverity(), 3);
    }
    EXPECT_EQ(def.toString(),
              "GeneratorType=vyr;k=old;TimeDuration=0;Definition=Done(1:j);Context=keep;")
        << "nothing changed";

    std::string noEnd = dir.write(
        "ne", baseForm("10.201000", map, archived("read") + "4\n" + archived("</Other>")));
    WKArchive second(noEnd, WKArchive::READ);
    try {
        def.WKEventDef::ReadObject(second);
        FAIL() << "no end tag";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6031);
    }
    EXPECT_EQ(def.getContext(), "read") << "what was read before the end tag stays";
}

TEST(WKEventDef, SubclassTagsAreReportedWithTheFileName) {
    LogCapture log;
    TempDir dir;
    std::string path = dir.write("sub", "#10.201000 0     \n" + archived("<WKEventDef>"));
    TestJobDef def;
    WKArchive ar(path, WKArchive::READ);
    try {
        def.ReadObject(ar);
        FAIL() << "the class's own begin tag is missing";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), TestJobDef::kBeginCode);
        EXPECT_EQ(e.getParameters(), std::vector<std::string>{path});
    }
    EXPECT_TRUE(log.has(7, "TestJobDef::ReadObject(): Begin not found"));
    EXPECT_NE(log.text().find("Exception 6058: "), std::string::npos) << log.text();
}

TEST(WKEventDef, ComparisonsAndProxies) {
    Ref<WKEventDef> done12 = makeDef("12:build", "Done");
    Ref<WKEventDef> done13 = makeDef("13:build", "Done");
    Ref<WKEventDef> exit12 = makeDef("12:build", "Exit");
    Ref<WKEventDef> anyDone = makeDef("", "Done");
    EXPECT_TRUE(done12->equals(done12->clone().get()));
    EXPECT_FALSE(done12->notEquals(done12->clone().get()));
    EXPECT_TRUE(done12->notEquals(done13.get()));
    EXPECT_TRUE(done12->notEquals(exit12.get()));
    EXPECT_TRUE(done12->matches(anyDone.get())) << "an empty name in the pattern matches any item";
    EXPECT_FALSE(anyDone->matches(done12.get()));

    // Proxies compare their stored ids; repeatable follows the proxy mark.
    Ref<WKEventDef> proxyA = makeDef("build", "Done", {{"IsProxy", "Yes"}});
    Ref<WKEventDef> proxyB = makeDef("build", "Done", {{"IsProxy", "Yes"}});
    proxyA->setInstanceId(5);
    proxyB->setInstanceId(6);
    EXPECT_TRUE(proxyA->isRepeatable());
    EXPECT_FALSE(done12->isRepeatable());
    EXPECT_TRUE(proxyA->notEquals(proxyB.get()));
    proxyB->setInstanceId(5);
    EXPECT_TRUE(proxyA->equals(proxyB.get()));
    Ref<WKEventDef> notQuite = makeDef("build", "Done", {{"IsProxy", "yes"}});
    EXPECT_FALSE(notQuite->isProxy()) << "only the exact text Yes makes a proxy";

    EXPECT_FALSE(done12->isExpired());
    EXPECT_EQ(done12->getTimeRangeText(), "");
}

TEST(WKEventDef, InstanceIdsFromItemNames) {
    LogCapture log;
    EXPECT_EQ(makeDef("12:build", "Done")->getInstanceId(), 12);
    EXPECT_EQ(makeDef("0012:x", "Done")->getInstanceId(), 12);
    EXPECT_EQ(WKEventDef::getInstanceId("9000000000:a:b"), 9000000000LL);
    EXPECT_EQ(log.count("WKEventDef::getInstanceId()"), 0);
    EXPECT_EQ(makeDef("build", "Done")->getInstanceId(), 0);
    EXPECT_EQ(log.count(" 4 WKEventDef::getInstanceId(): "), 1) << log.text();
    EXPECT_NE(log.text().find("build"), std::string::npos);
}

TEST(WKEventDef, CopiesAreIndependentAndUncounted) {
    Ref<WKEventDef> source = makeDef("4:j", "Done", {{"a", "1"}}, "ctx");
    source->setInstanceId(4);
    TestJobDef copy(*static_cast<TestJobDef*>(source.get()));
    EXPECT_EQ(copy.getCount(), 0);
    EXPECT_EQ(copy.toString(), source->toString());
    EXPECT_EQ(copy.WKEventDef::getInstanceId(), 4);
    copy.setAttribute("a", "2");
    EXPECT_EQ(source->getAttribute("a"), "1");

    TestJobDef target("9:z", "Exit");
    target.setAttribute("old", "x");
    static_cast<WKEventDef&>(target) = *source;
    EXPECT_EQ(target.getAttribute("old"), "") << "assignment replaces the whole map";
    EXPECT_EQ(target.getAttribute("a"), "1");
    EXPECT_EQ(target.getContext(), "ctx");
    EXPECT_EQ(target.WKEventDef::getInstanceId(), 4);
}

// A definition keeps no attribute store until its first attribute: threads
// that give a bare definition its first attributes at once all keep theirs,
// and a bare definition assigned over one with attributes leaves none.
TEST(WKEventDef, FirstAttributesFromManyThreadsAreAllKept) {
    for (int round = 0; round < 20; ++round) {
        TestJobDef def("1:j", "Done");
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&def, t] {
                def.setAttribute("k" + std::to_string(t), std::to_string(t));
                EXPECT_EQ(def.getAttribute("k" + std::to_string(t)), std::to_string(t));
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        std::list<std::string> names;
        def.getAttributeNames(names);
        ASSERT_EQ(names.size(), 8u) << "round " << round;
    }
    TestJobDef bare("2:j", "Done");
    TestJobDef target("3:j", "Done");
    target.setAttribute("a", "1");
    static_cast<WKEventDef&>(target) = bare;
    std::list<std::string> names;
    target.getAttributeNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(target.toString().find("a=1"), std::string::npos);
}

// The definitions of an instance share its name as their context: each reads
// and is written as the text it was given, and a later name given to one of
// them, or to the instance, leaves the others as they were.
TEST(WKEventDef, ASharedContextReadsAndArchivesAsItsText) {
    TempDir dir;
    auto name = std::make_shared<const std::string>("12345:root:waits");
    Ref<WKEventDef> shared = makeDef("12345:root:waits:w", "Done");
    Ref<WKEventDef> other = makeDef("12345:root:waits:j0", "Done");
    Ref<WKEventDef> text = makeDef("12345:root:waits:w", "Done", {}, "12345:root:waits");
    shared->setContext(name);
    other->setContext(name);
    EXPECT_EQ(shared->getContext(), "12345:root:waits");
    EXPECT_EQ(shared->toString(), text->toString());

    const std::string sharedPath = dir.file("shared.dat");
    const std::string textPath = dir.file("text.dat");
    for (const auto& [path, def] : {std::pair{sharedPath, shared}, std::pair{textPath, text}}) {
        WKArchive ar(path, WKArchive::WRITE);
        ar << def;
        ar.close();
    }
    EXPECT_EQ(readFile(sharedPath), readFile(textPath));
    WKArchive in(sharedPath, WKArchive::READ);
    Ref<WKEventDef> read;
    in >> read;
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getContext(), "12345:root:waits");

    TestJobDef copy(*static_cast<TestJobDef*>(shared.get()));
    shared->setContext("renamed");
    EXPECT_EQ(other->getContext(), "12345:root:waits");
    EXPECT_EQ(copy.getContext(), "12345:root:waits");
    EXPECT_EQ(*name, "12345:root:waits");
    shared->setContext("");
    EXPECT_EQ(shared->getContext(), "");
    EXPECT_NE(shared->toString().find("Context=;"), std::string::npos);
}

// What was missed: a flow's trigger definition is shared with the instances
// it started, and the scheduler named it again while an instance holding it
// was being written: the name was replaced under the reader, which could
// read a freed text. Now each reads a whole name, the old or the new.
TEST(WKEventDef, ItsContextIsReadWhileAnotherThreadNamesItAgain) {
    Ref<WKEventDef> def = makeDef("root:f:j", "Done", {}, "first");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            def->setContext(i % 2 == 0 ? std::string(40, 'a') : std::string(40, 'b'));
        }
        done = true;
    });
    size_t reads = 0;
    bool whole = true;
    while (!done) {
        const std::string context = def->getContext();
        whole = whole && (context == "first" || context == std::string(40, 'a') ||
                          context == std::string(40, 'b'));
        ++reads;
    }
    writer.join();
    EXPECT_TRUE(whole);
    EXPECT_GT(reads, 0u);
}
