#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "DefinitionTestSupport.h"
#include "common/Ref.h"
#include "common/WKArchive.h"
#include "common/WKException.h"
#include "event/WKFlowEventDef.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/event/EventTestSupport.h"

using deftest::definitionText;
using deftest::readDamaged;
using deftest::roundTrip;
using eventtest::archived;

namespace {

Ref<WKJobEventDef> job(const std::string& name, int type, const std::string& generator = "vyr") {
    return new WKJobEventDef(name, type, generator);
}

Ref<WKJobEventDef> exitDef(const std::string& name, const std::string& op, const std::string& value,
                           const std::string& generator = "vyr") {
    return new WKJobEventDef(name, op, value, WKJobEventDef::Exit, generator);
}

Ref<WKJobEventDef> proxy(Ref<WKJobEventDef> def,
                         std::initializer_list<std::pair<const char*, const char*>> attrs = {}) {
    def->setAttribute("IsProxy", "Yes");
    for (const auto& [key, value] : attrs) {
        def->setAttribute(key, value);
    }
    return def;
}

}  // namespace

TEST(WKJobEventDef, DefinitionTextsAndDescriptions) {
    struct Case {
        Ref<WKJobEventDef> def;
        std::string definition;
        std::string shortForm;
        std::string description;
    };
    std::vector<Case> cases = {
        {new WKJobEventDef(), "Done()", "Done()", "Job Done dependency on "},
        {job("12:build", WKJobEventDef::Done), "Done(12:build)", "Done(build)",
         "Job Done dependency on 12:build"},
        {job(":build", WKJobEventDef::Start), "Start(:build)", "Start(:build)",
         "Job Start dependency on :build"},
        {job("build", WKJobEventDef::Fail), "Fail(build)", "Fail(build)",
         "Job Fail dependency on build"},
        {job("12:build", WKJobEventDef::Requeue), "Error(12:build)", "Error(build)",
         "Job Error dependency on 12:build"},
        {job("j", 42), "Error(j)", "Error(j)", "Job Error dependency on j"},
        {job("j", WKJobEventDef::All), "All(j)", "All(j)", "Job All dependency on j"},
        {exitDef("12:a:b", "==", "1 2"), "Exit(12:a:b,==,1 2)", "Exit(a:b,==,1 2)",
         "Job Exit dependency on 12:a:b"},
        {exitDef("a", "", ""), "Exit(a,,)", "Exit(a,,)", "Job Exit dependency on a"},
        {proxy(job("12:build", WKJobEventDef::End)), "End(12:build)", "End(build)",
         "Proxy Job End dependency on 12:build"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(definitionText(*c.def), c.definition);
        std::string shortForm;
        c.def->formatDefinition(shortForm, true);
        EXPECT_EQ(shortForm, c.shortForm);
        EXPECT_EQ(c.def->getDescription(), c.description);
    }
    WKJobEventDef plain;
    EXPECT_EQ(plain.getGeneratorType(), "vyr");
    EXPECT_EQ(plain.getEventType(), WKJobEventDef::Done);
    EXPECT_EQ(WKJobEventDef("a", 2).getGeneratorType(), "vyr");
}

TEST(WKJobEventDef, ParsesTheJobGeneratorsTexts) {
    LogCapture log;
    struct Accepted {
        std::string text;
        int type;
        std::string name, op, value;
    };
    std::vector<Accepted> accepted = {
        {"Done(A)", WKJobEventDef::Done, "A", "", ""},
        {"done( 12:A )", WKJobEventDef::Done, "12:A", "", ""},
        {"End(A)", WKJobEventDef::End, "A", "", ""},
        {"START(A)", WKJobEventDef::Start, "A", "", ""},
        {"New(A)", WKJobEventDef::New, "A", "", ""},
        {"Fail(A)trailing", WKJobEventDef::Fail, "A", "", ""},
        {"Exit(A,==,1 2)", WKJobEventDef::Exit, "A", "==", "1 2"},
        {"exit( A , != , 0 2 )", WKJobEventDef::Exit, "A", "!=", "0 2"},
        {"Exit(A,>,0)", WKJobEventDef::Exit, "A", ">", "0"},
    };
    for (const Accepted& c : accepted) {
        Ref<WKEventDef> parsed = WKJobEventDef::parseDefinitionText(c.text, "manual");
        auto* def = dynamic_cast<WKJobEventDef*>(parsed.get());
        ASSERT_NE(def, nullptr) << c.text;
        EXPECT_EQ(def->getEventType(), c.type) << c.text;
        EXPECT_EQ(def->getItemName(), c.name) << c.text;
        EXPECT_EQ(def->getExitCodeOperator(), c.op) << c.text;
        EXPECT_EQ(def->getExitCodeValue(), c.value) << c.text;
        EXPECT_EQ(def->getGeneratorType(), "manual") << c.text;
        // What a definition prints parses back to an equal definition.
        Ref<WKEventDef> again = WKJobEventDef::parseDefinitionText(definitionText(*def), "manual");
        EXPECT_TRUE(again->equals(def)) << c.text;
    }
    const std::vector<std::string> refused = {
        "",
        "Exit(A,,)",      // no operator and no value
        "Exit(A,==,)",    // no value
        "Exit(A,>,1 2)",  // several values for an ordering operator
        "Exit(A,=>,1)",   // no operator
        "Exit(A,==)",     // no second comma
        "Exit(A),==,1",   // the commas outside the parentheses
        "Done(A,==,1)",   // a condition on another type
        "Execute(A)",
        "Status(A)",
        "Signal(A)",
        "All(A)",
        "Error(A)",
        " Done(A)",
        "Done A",
        "Done(A",
        "DoneA)",
        ")Done(A",
        "Done()",
        "Done(  )",
        "Exit( ,==,1)",
    };
    for (const std::string& t : refused) {
        try {
            WKJobEventDef::parseDefinitionText(t, "vyr");
            ADD_FAILURE() << "accepted: " << t;
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), 18) << t;
            EXPECT_EQ(e.getSeverity(), 3) << t;
        }
    }
    EXPECT_TRUE(log.has(10, "WKJobEventGenerator::parseEvent: operator syntax error"));
    EXPECT_TRUE(log.has(10, "WKJobEventGenerator::parseEvent: comparison syntax error"));
}

TEST(WKJobEventDef, MatchTable) {
    deftest::expectMatchTable({
        {"vyr hears local", job("1:a", 0, "vyr"), job("1:a", 0, "local"), true},
        {"local hears vyr", job("1:a", 0, "local"), job("1:a", 0, "vyr"), true},
        {"vyr is not otherbatch", job("1:a", 0, "vyr"), job("1:a", 0, "otherbatch"), false},
        {"otherbatch is not vyr", job("1:a", 0, "otherbatch"), job("1:a", 0, "vyr"), false},
        {"same other back-end", job("1:a", 0, "otherbatch"), job("1:a", 0, "otherbatch"), true},
        {"manual is not local", job("1:a", 0, "manual"), job("1:a", 0, "local"), false},
        {"All takes Done", job("1:a", 0), job("1:a", WKJobEventDef::All), true},
        {"All takes Start", job("1:a", 2), job("1:a", WKJobEventDef::All), true},
        {"All on no job takes any job", job("1:b", 7), job("", WKJobEventDef::All, "local"), true},
        {"All takes a plain Exit", exitDef("1:a", "", ""), job("1:a", WKJobEventDef::All), true},
        {"All misses an Exit condition", exitDef("1:a", "==", "1 2"),
         job("1:a", WKJobEventDef::All), false},
        {"Done is no Start", job("1:a", 0), job("1:a", 2), false},
        {"All is no type of an event", job("1:a", WKJobEventDef::All), job("1:a", 0), false},
        {"another job", job("1:a", 0), job("1:b", 0), false},
        {"no job takes any", job("1:a", 0), job("", 0), true},
        {"same exit list", exitDef("1:a", "==", "1 2"), exitDef("1:a", "==", "1 2"), true},
        {"exit list in another order", exitDef("1:a", "==", "1 2"), exitDef("1:a", "==", "2 1"),
         false},
        {"exit operator differs", exitDef("1:a", "==", "1"), exitDef("1:a", "!=", "1"), false},
        {"another definition class", job("1:a", 0), new WKFlowEventDef("1:a", 0), false},
    });
}

TEST(WKJobEventDef, ProxiesComparePlaceAndWindowAndInstanceOnlyInEquals) {
    const std::initializer_list<std::pair<const char*, const char*>> place = {
        {"Destination", "d"}, {"PositionX", "1"}, {"PositionY", "2"}, {"TimeDuration", "30"}};
    Ref<WKJobEventDef> event = proxy(job("12:build", 0), place);
    event->setInstanceId(7);
    Ref<WKJobEventDef> same = proxy(job("12:build", 0), place);
    same->setInstanceId(7);
    EXPECT_TRUE(event->matches(same.get()));
    EXPECT_TRUE(event->equals(same.get()));
    EXPECT_EQ(event->getInstanceId(), 7) << "a proxy answers its stored id";

    for (const char* key : {"Destination", "PositionX", "PositionY", "TimeDuration"}) {
        Ref<WKJobEventDef> other = proxy(job("12:build", 0), place);
        other->setInstanceId(7);
        other->setAttribute(key, "other");
        EXPECT_FALSE(event->matches(other.get())) << key;
    }
    // An absent attribute reads as the empty text.
    Ref<WKJobEventDef> bare = proxy(job("1:a", 0));
    Ref<WKJobEventDef> blank = job("1:a", 0);
    blank->setAttribute("Destination", "");
    EXPECT_TRUE(bare->matches(blank.get()));

    Ref<WKJobEventDef> elsewhere = proxy(job("12:build", 0), place);
    elsewhere->setInstanceId(8);
    EXPECT_TRUE(event->matches(elsewhere.get()));
    EXPECT_FALSE(event->equals(elsewhere.get())) << "another instance's proxy";

    // Without the proxy mark the ids come from the names and are not compared.
    Ref<WKJobEventDef> plain = job("12:build", 0);
    plain->setInstanceId(5);
    Ref<WKJobEventDef> other = job("12:build", 0);
    other->setInstanceId(6);
    EXPECT_EQ(plain->getInstanceId(), 12);
    EXPECT_TRUE(plain->equals(other.get()));
    EXPECT_EQ(job("build", 0)->getInstanceId(), 0);
}

TEST(WKJobEventDef, CreatesCopiesAndClones) {
    Ref<WKJobEventDef> def = exitDef("3:j", "!=", "0", "local");
    def->setAttribute("Destination", "x");
    def->setContext("ctx");
    Ref<WKEvent> event = def->createEvent();
    auto* jobEvent = dynamic_cast<WKJobEvent*>(event.get());
    ASSERT_NE(jobEvent, nullptr);
    EXPECT_EQ(jobEvent->getEventDef().get(), def.get()) << "shared, not copied";
    EXPECT_EQ(jobEvent->getJobId(), 0);
    EXPECT_EQ(jobEvent->getExecHost(), "");
    for (const Ref<WKEventDef>& made : {def->clone(), def->copy()}) {
        ASSERT_NE(made.get(), def.get());
        EXPECT_EQ(made->toString(), def->toString());
        EXPECT_TRUE(made->equals(def.get()));
    }
    WKJobEventDef assigned;
    assigned = *def;
    EXPECT_EQ(assigned.toString(), def->toString());
    EXPECT_EQ(assigned.getGeneratorType(), "local");
}

TEST(WKJobEventDef, ArchiveRoundTripAndDamage) {
    TempDir dir;
    Ref<WKJobEventDef> def =
        proxy(exitDef("12:build", "==", "1 2", "otherbatch"), {{"TimeDuration", "30"}});
    def->setContext("flow ctx");
    def->setInstanceId(12);
    Ref<WKJobEventDef> read = roundTrip(dir, def);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->toString(), def->toString());
    EXPECT_EQ(read->getExitCodeValue(), "1 2");
    EXPECT_EQ(read->getGeneratorType(), "otherbatch");
    EXPECT_EQ(read->getEventType(), WKJobEventDef::Exit);
    EXPECT_EQ(read->getInstanceId(), 12);
    EXPECT_TRUE(read->equals(def.get()));

    // The record: own tags, base form, four texts and the type, nothing more.
    std::string record = deftest::recordOf(*def, dir.file("record.dat"));
    EXPECT_NE(record.find(archived("</WKEventDef>") + archived("12:build") + archived("==") +
                          archived("1 2") + archived("otherbatch") + "6\n" +
                          archived("</WKJobEventDef>")),
              std::string::npos)
        << record;

    auto begin = readDamaged<WKJobEventDef>(dir, *def, archived("<WKJobEventDef>"),
                                            archived("<WKJobEventDeX>"));
    EXPECT_EQ(begin.code, 6058);
    EXPECT_EQ(begin.parameters, std::vector<std::string>{dir.file("damaged.dat")});
    auto end = readDamaged<WKJobEventDef>(dir, *def, archived("</WKJobEventDef>"),
                                          archived("</WKJobEventDeX>"));
    EXPECT_EQ(end.code, 6059);
    auto range = readDamaged<WKJobEventDef>(dir, *def, archived("otherbatch") + "6\n",
                                            archived("otherbatch") + "4294967302\n");
    EXPECT_EQ(range.code, 6059) << "a type beyond int is a damaged record";
}

// Generator types compare as numbers where both are known and as texts
// otherwise; whatever path a definition took (made, copied, assigned, read
// back), its answers are those of its generator type's text.
TEST(WKJobEventDef, GeneratorTypesCompareTheSameWhereverTheDefinitionCameFrom) {
    TempDir dir;
    struct Case {
        const char* event;
        const char* subscription;
        bool heard;
    };
    const Case cases[] = {
        {"vyr", "vyr", true},
        {"local", "local", true},
        {"vyr", "local", true},
        {"local", "vyr", true},
        {"vyr", "flow", false},
        {"flow", "vyr", false},
        {"vyr", "vyrx", false},
        {"vyrx", "vyr", false},
        {"oracle", "oracle", true},
        {"oracle", "script", false},
        {"", "", true},
        {"", "vyr", false},
        {"VYR", "vyr", false},
        {"jobarray", "jobarray", true},
    };
    for (const Case& c : cases) {
        Ref<WKJobEventDef> event = job("1:a", 0, c.event);
        Ref<WKJobEventDef> subscription = job("1:a", 0, c.subscription);
        WKJobEventDef assigned;
        assigned = *subscription;
        Ref<WKJobEventDef> read = roundTrip(dir, subscription);
        ASSERT_NE(read, nullptr);
        Ref<WKEventDef> clone = subscription->clone();
        for (const WKEventDef* other :
             {static_cast<WKEventDef*>(subscription.get()), static_cast<WKEventDef*>(&assigned),
              static_cast<WKEventDef*>(read.get()), clone.get()}) {
            EXPECT_EQ(event->matches(other), c.heard) << c.event << " / " << c.subscription;
            EXPECT_EQ(other->getGeneratorType(), c.subscription);
        }
        EXPECT_EQ(event->sameGeneratorType(subscription.get()),
                  std::string(c.event) == c.subscription)
            << c.event << " / " << c.subscription;
    }
}

// The proxy mark follows the attribute whichever way it is set.
TEST(WKJobEventDef, ProxyMarkFollowsTheAttribute) {
    TempDir dir;
    Ref<WKJobEventDef> def = job("12:a", 0);
    def->setInstanceId(7);
    EXPECT_FALSE(def->isProxy());
    def->setAttribute("IsProxy", "Yes");
    EXPECT_TRUE(def->isProxy());
    EXPECT_EQ(def->getInstanceId(), 7) << "a proxy answers its stored id";
    Ref<WKJobEventDef> read = roundTrip(dir, def);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isProxy());
    EXPECT_TRUE(def->clone()->isProxy());
    def->setAttribute("IsProxy", "yes");
    EXPECT_FALSE(def->isProxy()) << "only Yes marks a proxy";
    EXPECT_EQ(def->getInstanceId(), 12);
    WKJobEventDef assigned;
    assigned = *read;
    EXPECT_TRUE(assigned.isProxy());
    assigned = *def;
    EXPECT_FALSE(assigned.isProxy());
}
