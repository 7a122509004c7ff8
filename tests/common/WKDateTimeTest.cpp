#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/WKArchive.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "support/TempDir.h"

namespace {

void useZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
}

// 2024-03-15 08:30:00 UTC.
constexpr time_t kMarch15 = 1710491400;
// 2024-10-27 01:00:00 UTC, when central Europe leaves summer time.
constexpr time_t kCetFallBack = 1729990800;
// 2024-03-31 01:00:00 UTC, when it enters summer time.
constexpr time_t kCetSpringForward = 1711846800;

void expectFields(const WKDateTime& value, int day, int month, int year, int hour, int minute,
                  int second) {
    EXPECT_EQ(value.getDate().getDay(), day);
    EXPECT_EQ(value.getDate().getMonth(), month);
    EXPECT_EQ(value.getDate().getYear(), year);
    EXPECT_EQ(value.getTimeOfDay().getHour(), hour);
    EXPECT_EQ(value.getTimeOfDay().getMinute(), minute);
    EXPECT_EQ(value.getTimeOfDay().getSecond(), second);
}

}  // namespace

TEST(WKDateTime, DefaultValueIsAllZeroAndNotSet) {
    useZone("UTC0");
    WKDateTime value;
    expectFields(value, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(value.getDst(), 0);
    EXPECT_LE(value.getTime(), 0);
}

TEST(WKDateTime, EpochSecondsBecomeLocalFieldsAndBack) {
    useZone("UTC0");
    WKDateTime utc(kMarch15);
    expectFields(utc, 15, 2, 2024, 8, 30, 0);
    EXPECT_EQ(utc.getDst(), 0);
    EXPECT_EQ(utc.getTime(), kMarch15);

    useZone("XST+5:30");  // five and a half hours west of UTC
    WKDateTime west(kMarch15);
    expectFields(west, 15, 2, 2024, 3, 0, 0);
    EXPECT_EQ(west.getTime(), kMarch15);
}

// The same fields are another instant in another zone, even when both
// conversions fall in the same second.
TEST(WKDateTime, TheSameFieldsConvertUnderTheZoneInForce) {
    useZone("UTC0");
    const WKDateTime value(kMarch15);
    const struct {
        const char* zone;
        time_t seconds;
    } cases[] = {
        {"UTC0", kMarch15},
        {"XST+5:30", kMarch15 + 5 * 3600 + 1800},
        {"YST-2", kMarch15 - 2 * 3600},
        {"UTC0", kMarch15},
    };
    for (const auto& c : cases) {
        useZone(c.zone);
        EXPECT_EQ(value.getTime(), c.seconds) << c.zone;
        EXPECT_EQ(value.getTime(), c.seconds) << c.zone << ", asked again";
    }
}

TEST(WKDateTime, RoundTripHoldsAcrossDaylightSavingChanges) {
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    for (time_t change : {kCetSpringForward, kCetFallBack}) {
        for (time_t t = change - 2 * 3600; t <= change + 2 * 3600; t += 15 * 60) {
            WKDateTime value(t);
            EXPECT_EQ(value.getTime(), t) << "at " << t;
        }
    }
    // The hour repeated in autumn: the same fields twice, told apart by the flag.
    WKDateTime summer(kCetFallBack - 1800);
    WKDateTime winter(kCetFallBack + 1800);
    expectFields(summer, 27, 9, 2024, 2, 30, 0);
    expectFields(winter, 27, 9, 2024, 2, 30, 0);
    EXPECT_GT(summer.getDst(), 0);
    EXPECT_EQ(winter.getDst(), 0);
    EXPECT_EQ(WKDateTime::difference(winter, summer), 3600.0);
}

TEST(WKDateTime, OutOfRangeFieldsAreNormalised) {
    useZone("UTC0");
    // Month 12 is January of the next year.
    WKDateTime value(WKDate(1, 12, 2023), WKTime(0, 0, 0), 0);
    EXPECT_EQ(value.getTime(), 1704067200);  // 2024-01-01 00:00:00 UTC
    WKDateTime lateSecond(WKDate(31, 11, 2023), WKTime(23, 59, 60), 0);
    EXPECT_EQ(lateSecond.getTime(), 1704067200);
}

TEST(WKDateTime, DifferenceAndOrder) {
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    WKDateTime later(kMarch15);
    WKDateTime earlier(later, 3600);
    EXPECT_EQ(earlier.getTime(), kMarch15 - 3600);
    EXPECT_EQ(WKDateTime::difference(later, earlier), 3600.0);
    EXPECT_EQ(later.difference(earlier), 3600.0);
    EXPECT_EQ(WKDateTime::difference(earlier, later), -3600.0);
    EXPECT_TRUE(earlier < later);
    EXPECT_TRUE(later > earlier);
    EXPECT_FALSE(later < earlier);
    EXPECT_FALSE(earlier > later);

    WKDateTime same;
    same = later;
    EXPECT_FALSE(same < later);
    EXPECT_FALSE(same > later);
    EXPECT_EQ(same.getTime(), later.getTime());
    EXPECT_EQ(same.getDst(), later.getDst());
}

TEST(WKDateTime, NowLiesBetweenTwoClockReadings) {
    useZone("UTC0");
    time_t before = time(nullptr);
    WKDateTime now = WKDateTime::now();
    time_t after = time(nullptr);
    EXPECT_GE(now.getTime(), before);
    EXPECT_LE(now.getTime(), after);
}

TEST(WKDateTime, TextFormCarriesSecondsAndZoneOfThatInstant) {
    struct Case {
        const char* zone;
        time_t at;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", kMarch15, "1710491400@GMT+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kCetFallBack - 1800, "1729989000@GMT+02:00"},
        {"XST+5:30", kMarch15, "1710491400@GMT-05:30"},
        {"UTC0", kMarch15, "1710491400@GMT+00:00"},
    };
    for (const Case& c : cases) {
        useZone(c.zone);
        EXPECT_EQ(WKDateTime(c.at).toString(), c.expected) << c.zone;
    }
}

TEST(WKDateTime, ArchiveFormRoundTrips) {
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    TempDir dir;
    std::string path = dir.file("dt.arc");
    WKDateTime summer(kCetFallBack - 1800);
    {
        WKArchive out(path, WKArchive::WRITE);
        out << summer;
        out.close();
    }
    std::string text = readFile(path);
    std::string body = text.substr(text.find('\n') + 1);
    EXPECT_EQ(body,
              "12\n<WKDateTime>\n8\n<WKDate>\n27\n9\n2024\n9\n</WKDate>\n8\n<WKTime>\n2\n30\n0\n"
              "9\n</WKTime>\n1\n13\n</WKDateTime>\n");

    WKArchive in(path, WKArchive::READ);
    WKDateTime back;
    in >> back;
    expectFields(back, 27, 9, 2024, 2, 30, 0);
    EXPECT_EQ(back.getDst(), 1);
    EXPECT_EQ(back.getTime(), summer.getTime());
}

TEST(WKDateTime, MissingTagNamesTheArchive) {
    useZone("UTC0");
    // The archive form with one tag replaced at a time, and the code each gives.
    const std::vector<std::string> lines = {
        "<WKDateTime>", "<WKDate>", "15",        "2", "2024",         "</WKDate>", "<WKTime>", "8",
        "30",           "0",        "</WKTime>", "0", "</WKDateTime>"};
    struct Case {
        size_t line;
        int code;
    };
    const std::vector<Case> cases = {{0, 6020}, {1, 6018},  {5, 6019},
                                     {6, 6016}, {10, 6017}, {12, 6021}};
    TempDir dir;
    for (const Case& c : cases) {
        std::string content = "#10.201000 1700000000     \n";
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string value = i == c.line ? "<Other>" : lines[i];
            bool tag = value[0] == '<';
            content += tag ? std::to_string(value.size()) + "\n" + value + "\n" : value + "\n";
        }
        std::string path = dir.write("case" + std::to_string(c.code) + ".arc", content);
        WKArchive in(path, WKArchive::READ);
        WKDateTime value;
        try {
            in >> value;
            ADD_FAILURE() << "no exception for code " << c.code;
        } catch (const WKStorageException& e) {
            EXPECT_EQ(e.getCode(), c.code);
            EXPECT_EQ(e.getSeverity(), 3);
            ASSERT_EQ(e.getParameters().size(), 1u);
            EXPECT_EQ(e.getParameters()[0], path);
        }
        if (c.code == 6019) {
            // What was read before the failure stays in the value.
            EXPECT_EQ(value.getDate().getDay(), 15);
            EXPECT_EQ(value.getDate().getYear(), 2024);
            EXPECT_EQ(value.getTimeOfDay().getHour(), 0);
        }
    }
}
