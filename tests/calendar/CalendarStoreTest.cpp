// Calendars kept: the calendar requests on the real calendar files and the
// real cache in a work directory of their own, restarts included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CalendarStoreTestSupport.h"
#include "calendar/WKCalendarDef.h"
#include "calendar/WKCalendarException.h"
#include "calendar/WKCalendarUtil.h"
#include "security/WKUser.h"

using caltest::CalendarStoreTest;
using caltest::element;
using caltest::has;
using caltest::items;
using Lines = std::vector<std::string>;

namespace {
// The clock reading that stored calendars carry as their creation time as long as a test has not
// moved m_clock.
const long kStart = 1705276830;
}  // namespace

// Shortcuts for the requests that the tests repeat. Names and owners are pasted into the XML as
// they are, so a text with markup characters has to come already escaped.
class CalendarStore : public CalendarStoreTest {
  protected:
    // Returns the whole answer, so that a test can pick the return code or a single field out of
    // it.
    std::string get(const std::string& name, const std::string& owner,
                    const std::string& caller = "ann") {
        return request("<WK_GetCalendar><calendarOwner>" + owner +
                           "</calendarOwner><calendarName>" + name +
                           "</calendarName></WK_GetCalendar>",
                       caller);
    }
    // Returns only the code: "0" when done, also for a calendar that does not exist, and "101"
    // when the caller may not touch the owner's calendars.
    std::string remove(const std::string& name, const std::string& owner,
                       const std::string& caller = "ann") {
        return element(request("<WK_DeleteCalendar><calendarOwner>" + owner +
                                   "</calendarOwner><calendarName>" + name +
                                   "</calendarName></WK_DeleteCalendar>",
                               caller),
                       "return");
    }
    // Days of 2024 as month/day with the month counted from 0, so 25 December reads "11/25". The
    // list is also empty when the answer holds no calendarDays, so an empty result does not tell a
    // failure from a calendar without days.
    std::vector<std::string> daysOf(const std::string& name, const std::string& owner) {
        return items(request("<WK_GetDaysFromCalendar><calendarOwner>" + owner +
                                 "</calendarOwner><calendarName>" + name +
                                 "</calendarName><year>2024</year></WK_GetDaysFromCalendar>",
                             "ann"),
                     "calendarDays");
    }
};

// An id is the name, five underscores, a running number, "@" and the owner, and it doubles as the
// file name. The number is shared by all calendars of the store and is not used again.
TEST_F(CalendarStore, AddWritesTheEightLineFileAndAReplacementLeavesOneCurrentVersion) {
    EXPECT_EQ(addCalendar("weekdays", "*:mon-fri", "ann", "ann", "work days"), "0");
    EXPECT_EQ(files(), Lines{"weekdays_____1@ann"});
    EXPECT_EQ(fileLines("weekdays_____1@ann"),
              (Lines{"#10.201000", "weekdays_____1@ann", "weekdays", "*:mon-fri", "ann",
                     "work days", std::to_string(kStart), ""}));

    // Even an identical definition makes a new version with the next number; the old file goes
    // because nothing refers to it.
    EXPECT_EQ(addCalendar("weekdays", "*:mon-fri", "ann", "ann", "work days"), "0");
    EXPECT_EQ(files(), Lines{"weekdays_____2@ann"});
    EXPECT_EQ(items(request("<WK_GetAllCalendarsIndex/>", "ann"), "calendarList"),
              Lines{"weekdays@ann"});
    EXPECT_EQ(items(request("<WK_GetCalendarIndex><calendarOwner>ann</calendarOwner>"
                            "</WK_GetCalendarIndex>",
                            "ann"),
                    "calendarList"),
              Lines{"weekdays"});
    std::string answer = get("weekdays", "ann");
    EXPECT_EQ(element(answer, "calendar_expr"), "*:mon-fri");
    EXPECT_EQ(element(answer, "calendar_desc"), "work days");
    // The old version's deletion is recorded before the addition of its replacement.
    EXPECT_EQ(m_history->records(), (Lines{"1|ann|weekdays_____1@ann|Add calendar",
                                           "1|ann|weekdays_____1@ann|Delete calendar",
                                           "1|ann|weekdays_____2@ann|Add calendar"}));
}

// The codes tell the refusals apart: 107 for the guest user, 101 for a caller who may not act for
// the owner, 104 for a name, owner or expression that is not accepted. An expression that names
// the same calendar twice gets 104, as does one that names an unknown calendar.
TEST_F(CalendarStore, RefusedAddsWriteNothing) {
    // Stored first, so that "(hol) || (hol)" names a calendar that exists, and so that the checks
    // below also show that a refusal leaves existing files alone.
    ASSERT_EQ(addCalendar("hol", "(2024/12/25)", "ann", "ann"), "0");
    // The cases sent by root, an administrator in this fixture, are meant to get past the
    // ownership check, so that the name or owner itself is what gets refused. Expressions are
    // written as XML text, hence the escaped ampersands, and "&#9;" puts a tab into a name.
    const struct {
        const char* name;
        const char* expression;
        const char* owner;
        const char* caller;
        const char* answer;
    } cases[] = {
        {"c", "*:mon-fri", "guest", "guest", "107"},
        {"c", "*:mon-fri", "ann", "bob", "101"},
        {"c", "*:mon-fri &amp;&amp; !(nosuch)", "ann", "ann", "104"},
        {"c", "(hol) || (hol)", "ann", "ann", "104"},
        {"c", "*:mon-fri &amp;&amp;", "ann", "ann", "104"},
        // Names and owners that would make a file outside the calendar
        // folder, or a hidden one, are refused as well.
        {"", "*:mon-fri", "ann", "root", "104"},
        {"../c", "*:mon-fri", "ann", "root", "104"},
        {"c", "*:mon-fri", "../../x", "root", "104"},
        {".c", "*:mon-fri", "ann", "root", "104"},
        {"c&#9;d", "*:mon-fri", "ann", "root", "104"},
        {"c", "*:mon-fri", "", "root", "104"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(addCalendar(c.name, c.expression, c.owner, c.caller), c.answer)
            << c.name << " " << c.expression << " " << c.owner << " by " << c.caller;
        EXPECT_EQ(files(), Lines{"hol_____1@ann"}) << c.name;
    }
    // Looks one level above the calendar folder, where a name such as "../c" would have put its
    // file.
    EXPECT_EQ(entryNames(m_work.path()), (Lines{"calendar", "storage"}));
    // Without a required parameter the answer's return is 16001, and its
    // reason names the parameter.
    std::string answer = request(
        "<WK_AddCalendar><calendar_expr>*</calendar_expr><calendar_owner>ann</calendar_owner>"
        "<calendar_desc/></WK_AddCalendar>",
        "ann");
    EXPECT_EQ(element(answer, "return"), "16001") << answer;
    EXPECT_NE(answer.find("calendar_name"), std::string::npos) << answer;
    answer = request("<WK_GetCalendar><calendarOwner>ann</calendarOwner></WK_GetCalendar>");
    EXPECT_EQ(element(answer, "return"), "16001") << answer;
    EXPECT_NE(answer.find("calendarName"), std::string::npos) << answer;
    EXPECT_EQ(files(), Lines{"hol_____1@ann"});
}

TEST_F(CalendarStore, DaysOfAnExpressionAndOfAStoredCalendar) {
    std::string answer = request(
        "<WK_GetDaysFromExpr><expression>*:mon-fri</expression><year>2024</year>"
        "</WK_GetDaysFromExpr>",
        "ann");
    EXPECT_EQ(element(answer, "return"), "0");
    Lines days = items(answer, "calendarDays");
    // 2024 has 366 days, which is 52 weeks and two days. It starts on a Monday, so the two extra
    // days are a Monday and a Tuesday: 52 * 5 + 2 = 262.
    ASSERT_EQ(days.size(), 262u);
    EXPECT_EQ(days.front(), "0/1");
    EXPECT_EQ(days.back(), "11/31");

    answer = request(
        "<WK_GetDaysFromExpr><expression>*:mon-fri &amp;&amp;</expression><year>2024</year>"
        "</WK_GetDaysFromExpr>",
        "ann");
    // An expression that does not parse gives 200 and no calendarDays element at all, which
    // differs from an empty list.
    EXPECT_EQ(element(answer, "return"), "200");
    EXPECT_FALSE(has(answer, "calendarDays"));
    answer = request("<WK_GetDaysFromExpr><expression>*:mon-fri</expression></WK_GetDaysFromExpr>",
                     "ann");
    EXPECT_EQ(element(answer, "return"), "16001") << answer;
    EXPECT_NE(answer.find("year"), std::string::npos) << answer;
    EXPECT_FALSE(has(answer, "calendarDays"));

    answer = request(
        "<WK_GetDaysFromCalendar><calendarOwner>ann</calendarOwner><calendarName>none"
        "</calendarName><year>2024</year></WK_GetDaysFromCalendar>",
        "ann");
    // A calendar that does not exist gives the same 200 here, whereas WK_GetCalendar answers 102.
    EXPECT_EQ(element(answer, "return"), "200");
    ASSERT_EQ(addCalendar("fifth", "(2024/1/5)", "ann", "ann"), "0");
    EXPECT_EQ(daysOf("fifth", "ann"), Lines{"0/5"});
}

TEST_F(CalendarStore, ReplacingACalendarReLinksTheCalendarsThatReferToIt) {
    ASSERT_EQ(addCalendar("hol", "(2024/12/25)", "ann", "ann"), "0");
    m_clock.set(kStart + 100);
    ASSERT_EQ(addCalendar("work", "*:mon-fri &amp;&amp; !(hol)", "ann", "ann"), "0");
    // On storing, the name in parentheses is replaced by the id of the version current at that
    // moment, so the file pins exactly one version of hol.
    EXPECT_EQ(fileLines("work_____2@ann").at(3), "*:mon-fri && !(hol_____1@ann)");

    m_clock.set(kStart + 200);
    ASSERT_EQ(addCalendar("hol", "(2024/12/24)", "ann", "ann"), "0");
    // One request uses two numbers: 3 for the new hol and 4 for the copy of work that points to
    // it. Both older files go, since nothing refers to them after that.
    EXPECT_EQ(files(), (Lines{"hol_____3@ann", "work_____4@ann"}));
    Lines work = fileLines("work_____4@ann");
    EXPECT_EQ(work.at(3), "*:mon-fri && !(hol_____3@ann)");
    // The re-linked copy is stamped one second past the clock, not with the time at which work was
    // first added.
    EXPECT_EQ(work.at(6), std::to_string(kStart + 201));
    // Clients see the name and owner again, without the version number that the file holds.
    EXPECT_EQ(element(get("work", "ann"), "calendar_expr"), "*:mon-fri &amp;&amp; !(hol@ann)");
    // The re-linked calendar gives the new holiday's days.
    Lines days = daysOf("work", "ann");
    // 262 weekdays less the one holiday. The 25th is a working day again and the 24th, a Tuesday,
    // has taken its place.
    EXPECT_EQ(days.size(), 261u);
    EXPECT_NE(std::find(days.begin(), days.end(), "11/25"), days.end());
    EXPECT_EQ(std::find(days.begin(), days.end(), "11/24"), days.end());

    // A name that ends the expression is stored as written.
    ASSERT_EQ(addCalendar("alias", "hol", "ann", "ann"), "0");
    EXPECT_EQ(fileLines("alias_____5@ann").at(3), "hol");
}

TEST_F(CalendarStore, AnOlderVersionStaysWhileACalendarStillRefersToIt) {
    // "alias" names hol as the last word of its text, so it is stored as
    // written and not re-linked: its parse keeps the version it was made with.
    ASSERT_EQ(addCalendar("hol", "(2024/12/25)", "ann", "ann"), "0");
    ASSERT_EQ(addCalendar("alias", "hol", "ann", "ann"), "0");
    ASSERT_EQ(addCalendar("hol", "(2024/12/24)", "ann", "ann"), "0");
    // Version 1 is kept for alias alone, while version 3 is what the name hol now means. Both
    // files therefore exist, yet the index below lists hol once.
    EXPECT_EQ(files(), (Lines{"alias_____2@ann", "hol_____1@ann", "hol_____3@ann"}));
    EXPECT_EQ(daysOf("alias", "ann"), Lines{"11/25"});
    EXPECT_EQ(daysOf("hol", "ann"), Lines{"11/24"});
    EXPECT_EQ(items(request("<WK_GetAllCalendarsIndex/>", "ann"), "calendarList"),
              (Lines{"alias@ann", "hol@ann"}));
    // Also after a restart the older version goes with its last reference.
    restart();
    // The restart has to bring alias back on version 1 and not on the current version.
    EXPECT_EQ(daysOf("alias", "ann"), Lines{"11/25"});
    EXPECT_EQ(remove("alias", "ann"), "0");
    // Deleting alias drops the last reference to version 1, which takes that file along in the
    // same request.
    EXPECT_EQ(files(), Lines{"hol_____3@ann"});
}

TEST_F(CalendarStore, ACircleIsRefusedWhenMade) {
    ASSERT_EQ(addCalendar("a", "(2024/1/1)", "ann", "ann"), "0");
    // The parentheses make b refer to version 1 of a by its id, which is the link that would close
    // the circle.
    ASSERT_EQ(addCalendar("b", "*:mon &amp;&amp; !(a)", "ann", "ann"), "0");
    // a would refer to b, which refers to a: no valid calendar to name, and
    // nothing changes.
    EXPECT_EQ(addCalendar("a", "*:tue &amp;&amp; !(b)", "ann", "ann"), "104");
    // The failed request leaves version 1 of a in place, and b is neither re-linked nor
    // renumbered.
    EXPECT_EQ(files(), (Lines{"a_____1@ann", "b_____2@ann"}));
    EXPECT_EQ(element(get("a", "ann"), "calendar_expr"), "(2024/1/1)");
    EXPECT_EQ(element(get("b", "ann"), "calendar_expr"), "*:mon &amp;&amp; !(a@ann)");
    EXPECT_EQ(daysOf("a", "ann"), Lines{"0/1"});
    // 2024 starts on a Monday and has 53 of them; a takes out 1 January, which leaves 52.
    EXPECT_EQ(daysOf("b", "ann").size(), 52u);
}

TEST_F(CalendarStore, ACalendarInUseLeavesWithItsLastUser) {
    ASSERT_EQ(addCalendar("c", "*:mon", "ann", "ann"), "0");
    // Takes a hold on the current version by its name. The matching release further down goes by
    // id, because after the removal the name no longer leads to it.
    ASSERT_NE(cache()->accessCalendar("c@ann"), nullptr);
    EXPECT_EQ(remove("c", "ann"), "0");
    EXPECT_EQ(element(get("c", "ann"), "return"), "102");
    // Removed for clients, who get 102, but the file stays for as long as the hold does.
    EXPECT_EQ(files(), Lines{"c_____1@ann"});
    cache()->releaseCalendar("c_____1@ann");
    EXPECT_EQ(files(), Lines{});
    // Deleting what does not exist is done as well.
    EXPECT_EQ(remove("c", "ann"), "0");
    // The caller's right is checked even though the calendar is gone, so bob gets 101 and not the
    // 0 that ann gets.
    EXPECT_EQ(remove("c", "ann", "bob"), "101");
}

// A version a client removed while something still used it is marked so in
// its file; a restart loads it for its users only, and it leaves with the
// last of them. Deleting it and replacing it are both such removals.
TEST_F(CalendarStore, AVersionRemovedInUseStaysRemovedAfterARestart) {
    ASSERT_EQ(addCalendar("gone", "*:mon", "ann", "ann"), "0");
    ASSERT_NE(cache()->accessCalendar("gone@ann"), nullptr);
    EXPECT_EQ(remove("gone", "ann"), "0");
    // The mark sits on its own line after the creation time, before the closing empty line, which
    // makes nine lines instead of eight.
    EXPECT_EQ(fileLines("gone_____1@ann"),
              (Lines{"#10.201000", "gone_____1@ann", "gone", "*:mon", "ann", "",
                     std::to_string(kStart), "removed", ""}));
    // Replaced while in use, and then the newer version deleted: neither
    // version is the calendar any more.
    ASSERT_EQ(addCalendar("old", "*:tue", "ann", "ann"), "0");
    ASSERT_NE(cache()->accessCalendar("old@ann"), nullptr);
    ASSERT_EQ(addCalendar("old", "*:wed", "ann", "ann"), "0");
    EXPECT_EQ(remove("old", "ann"), "0");
    // The replacement was old_____3@ann. Nothing held it, so its file went at once, while version
    // 2 stays for its hold.
    EXPECT_EQ(files(), (Lines{"gone_____1@ann", "old_____2@ann"}));

    restart();
    for (const char* name : {"gone", "old"}) {
        EXPECT_EQ(element(get(name, "ann"), "return"), "102") << name;
        // Access by name finds no removed version, so a new user cannot pick one up by accident.
        EXPECT_EQ(cache()->accessCalendar(std::string(name) + "@ann"), nullptr) << name;
    }
    EXPECT_EQ(items(request("<WK_GetAllCalendarsIndex/>", "ann"), "calendarList"), Lines{});
    EXPECT_EQ(items(request("<WK_GetCalendarIndex><calendarOwner>ann</calendarOwner>"
                            "</WK_GetCalendarIndex>",
                            "ann"),
                    "calendarList"),
              Lines{});
    // A removed calendar cannot gain new references either: the expression is refused as if the
    // name were unknown.
    EXPECT_EQ(addCalendar("uses", "*:fri &amp;&amp; !(gone)", "ann", "ann"), "104");
    // What held a version takes it again by its id, and it goes with them.
    CalRecord* held = cache()->accessCalendar("gone_____1@ann");
    ASSERT_NE(held, nullptr);
    EXPECT_STREQ(held->expr, "*:mon");
    ASSERT_NE(cache()->accessCalendar("old_____2@ann"), nullptr);
    // One release is enough for each version, since the holds taken before the restart are not
    // carried over; only those taken again above count.
    cache()->releaseCalendar("gone_____1@ann");
    cache()->releaseCalendar("old_____2@ann");
    EXPECT_EQ(files(), Lines{});
    // The name is free for a calendar of its own.
    ASSERT_EQ(addCalendar("old", "*:thu", "ann", "ann"), "0");
    // A second restart shows that the earlier removal does not stick to the name: the new version
    // is loaded as the current one.
    restart();
    EXPECT_EQ(element(get("old", "ann"), "calendar_expr"), "*:thu");
}

// An earlier daemon left the older version of a calendar that another one
// still named without marking it: the start marks it, so that it does not
// become the calendar once the current version is deleted.
TEST_F(CalendarStore, AnOlderVersionLeftUnmarkedIsMarkedAtTheStart) {
    // Written straight into the folder with an empty eighth line, so without a mark. alias names
    // version 1 by its id, which is what keeps that version needed beside version 3.
    m_work.write("calendar/hol_____1@ann",
                 "#10.201000\nhol_____1@ann\nhol\n(2024/12/25)\nann\n\n1\n\n");
    m_work.write("calendar/alias_____2@ann",
                 "#10.201000\nalias_____2@ann\nalias\nhol_____1@ann\nann\n\n2\n\n");
    m_work.write("calendar/hol_____3@ann",
                 "#10.201000\nhol_____3@ann\nhol\n(2024/12/24)\nann\n\n3\n\n");
    // The running cache knows nothing of these files; they are read only when it starts again.
    restart();
    // The mark reaches the file as well as memory, so it still holds at the next start. The newest
    // version stays unmarked.
    EXPECT_EQ(fileLines("hol_____1@ann").at(7), "removed");
    EXPECT_EQ(fileLines("hol_____3@ann").at(7), "");
    EXPECT_EQ(daysOf("alias", "ann"), Lines{"11/25"});
    EXPECT_EQ(daysOf("hol", "ann"), Lines{"11/24"});
    EXPECT_EQ(remove("hol", "ann"), "0");
    restart();
    // With version 3 gone, version 1 must not step up as the calendar; it only goes on serving
    // alias.
    EXPECT_EQ(element(get("hol", "ann"), "return"), "102");
    EXPECT_EQ(daysOf("alias", "ann"), Lines{"11/25"});
    EXPECT_EQ(remove("alias", "ann"), "0");
    // Version 1 of hol leaves together with alias, its last user.
    EXPECT_EQ(files(), Lines{});
}

TEST_F(CalendarStore, AfterARestartReferencesAreCountedAgainAndTheCounterGoesOn) {
    ASSERT_EQ(addCalendar("hol", "(2024/12/25)", "ann", "ann"), "0");
    m_clock.set(kStart + 1);
    ASSERT_EQ(addCalendar("work", "*:mon-fri &amp;&amp; !(hol)", "ann", "ann"), "0");
    restart();
    int accesses = -1;
    // Starts at a value that no count can have, so the 1 checked below has to come from getCounts.
    int references = -1;
    bool marked = true;
    ASSERT_TRUE(cache()->getCounts("hol_____1@ann", accesses, references, marked));
    // The counts are not in the file. Loading work finds hol_____1@ann in its expression and
    // counts that reference anew.
    EXPECT_EQ(references, 1);
    EXPECT_EQ(daysOf("work", "ann").size(), 261u);

    EXPECT_EQ(remove("hol", "ann"), "0");
    EXPECT_EQ(element(get("hol", "ann"), "return"), "102");
    // hol can no longer be reached by name, but its file stays because work still needs it;
    // deleting work then clears both.
    EXPECT_EQ(files(), (Lines{"hol_____1@ann", "work_____2@ann"}));
    EXPECT_EQ(remove("work", "ann"), "0");
    EXPECT_EQ(files(), Lines{});
    ASSERT_EQ(addCalendar("next", "*", "ann", "ann"), "0");
    // Numbers 1 and 2 were given out before the restart, so the next one is 3, although the folder
    // is empty by now.
    EXPECT_EQ(files(), Lines{"next_____3@ann"});
}

TEST_F(CalendarStore, OwnersWithADashAndTheStatusQuery) {
    ASSERT_EQ(addCalendar("team", "*:mon", "ann-b", "root"), "0");
    // A dash in the owner is stored as "00__00__00", both in the file name and on the owner line.
    // Requests and answers use the plain form, so a client never meets the stored one.
    EXPECT_EQ(files(), Lines{"team_____1@ann00__00__00b"});
    EXPECT_EQ(fileLines("team_____1@ann00__00__00b").at(4), "ann00__00__00b");
    std::string answer = get("team", "ann-b");
    EXPECT_EQ(element(answer, "return"), "0");
    EXPECT_EQ(element(answer, "calendar_owner"), "ann-b");
    EXPECT_EQ(element(answer, "calendar_name"), "team");
    EXPECT_EQ(items(request("<WK_GetAllCalendarsIndex/>"), "calendarList"), Lines{"team@ann-b"});
    answer = request("<WK_GetAllCalendars/>", "bob");
    EXPECT_NE(answer.find("<calendar><name>team</name><expr>*:mon</expr><owner>ann-b</owner>"
                          "<descr></descr></calendar>"),
              std::string::npos)
        << answer;
    answer = request(
        "<WK_CalendarStatus><calendarName>team</calendarName><calendarOwner>ann-b"
        "</calendarOwner></WK_CalendarStatus>",
        "bob");
    // False, because no other calendar refers to team and nothing holds it.
    EXPECT_EQ(element(answer, "calendarInUse"), "false");
    EXPECT_EQ(element(answer, "return"), "0");
}

TEST_F(CalendarStore, FilesOfOlderFormsAndEscapedIds) {
    // The older form has five lines with the name first and neither a header nor an id, so the id
    // has to come from the file name. The second file has "#6" as its name: a leading "#" alone
    // must not be taken for the header of the newer form.
    m_work.write("calendar/old_____7@ann", "old\n*:mon\nann\nolder\n1600000000\n");
    m_work.write("calendar/six_____8@ann", "#6\n*:tue\nann\nsix\n1600000001\n");
    const struct {
        const char* id;
        const char* name;
        const char* expression;
    } cases[] = {{"old_____7@ann", "old", "*:mon"}, {"six_____8@ann", "#6", "*:tue"}};
    for (const auto& c : cases) {
        // A new object for each case, so that no value of the previous file can pass for one that
        // was read.
        WKCalendarDef definition;
        ASSERT_EQ(storage()->getCalendarDef(c.id, definition), 0) << c.id;
        EXPECT_EQ(definition.getId(), c.id);
        EXPECT_EQ(definition.getName(), c.name);
        EXPECT_EQ(definition.getExpression(), c.expression);
        EXPECT_EQ(definition.getOwner().getUserName(), "ann");
    }

    WKCalendarDef definition;
    // The id holds a backslash followed by "u", which the file name replaces with "UE_BS_". Inside
    // the file the id and the name keep their own spelling.
    definition.setId("x\\u1_____9@ann");
    definition.setName("x\\u1");
    definition.setExpression("*");
    definition.setOwner(WKUser("ann"));
    // The file has one field to a line, so a line break in the description is written as a space.
    // Otherwise the creation time would move down a line.
    definition.setDescription("two\nlines");
    definition.setCreationTime("1");
    storage()->setCalendarDef(definition.getId(), definition, WKUser("ann"));
    Lines lines = fileLines("xUE_BS_1_____9@ann");
    EXPECT_EQ(lines,
              (Lines{"#10.201000", "x\\u1_____9@ann", "x\\u1", "*", "ann", "two lines", "1", ""}));

    WKCalendarDef none;
    // Reading a missing calendar is reported by the return value, while deleting one throws.
    EXPECT_EQ(storage()->getCalendarDef("none_____1@ann", none), -1);
    try {
        storage()->deleteCalendarDef("none_____1@ann", WKUser());
        FAIL() << "deleting a missing calendar";
    } catch (const WKCalendarException& e) {
        EXPECT_EQ(e.getCode(), 18051);
    }
    // An id that would name a file outside the folder is never written.
    definition.setId("../evil@ann");
    try {
        storage()->setCalendarDef("../evil@ann", definition, WKUser("ann"));
        FAIL() << "writing outside the calendar folder";
    } catch (const WKCalendarException& e) {
        EXPECT_EQ(e.getCode(), 18052);
    }
    // Nothing was left beside the calendar folder, which is where "../evil@ann" points.
    EXPECT_EQ(entryNames(m_work.path()), (Lines{"calendar", "storage"}));
}

// Rewriting drops the five underscores and the number after them, and keeps the owner:
// "hol_____12@ann" becomes "hol@ann". In a longer text, underscores without a number behind them
// stay as they are.
TEST(CalendarNames, RewritingBetweenNamesAndIds) {
    const struct {
        const char* text;
        const char* names;
    } cases[] = {
        {"(hol_____3@ann) && mon", "(hol@ann) && mon"},
        {"*:mon-fri && !(hol_____12@ann) || b_____1@bob", "*:mon-fri && !(hol@ann) || b@bob"},
        {"plain_____ text", "plain_____ text"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(calIdExprToName(c.text), c.names) << c.text;
    }
    EXPECT_EQ(calIdToName("hol_____3@ann"), "hol@ann");
    EXPECT_EQ(calIdToName("hol@ann"), "hol@ann");
    // A single id is cut at the underscores even when neither a number nor an owner follows.
    EXPECT_EQ(calIdToName("WKTimer5_____"), "WKTimer5");
}
