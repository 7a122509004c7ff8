// The alarm files of the work directory: which entries are alarm files, what
// their lines define, what rejects a file and what a re-read keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "AlarmTestSupport.h"
#include "common/WKException.h"
#include "exception/WKAlarmManager.h"
#include "flow/WKItemStates.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"

namespace {

class AlarmFiles : public alarmtest::AlarmTest {
  protected:
    AlarmFiles() { startAgents(); }

    std::list<std::string> names() {
        std::list<std::string> all;
        WKAlarmManager::getAlarmManager()->getAlarms(all);
        return all;
    }
    Ref<WKAlarmDef> alarm(const std::string& name) {
        return WKAlarmManager::getAlarmManager()->getAlarmDef(name);
    }
    std::string catalogue(int number, const std::string& parameter) {
        return (WKI18NMsg(number, 3) << parameter).getText();
    }
};

TEST_F(AlarmFiles, WhatEachFileDefines) {
    // file, content; each alarm below says what it shows.
    const struct {
        const char* file;
        const char* content;
    } files[] = {
        // The type replaces the name the file gives: no alarm "x".
        {"x.alarm", "ALARM_TYPE=y\nNOTIFICATION=email[ops]\n"},
        // The name is the file's up to its first ".".
        {"disk.full.alarm",
         "# full disks\n\nDESCRIPTION = a=b \ndescription=lower\n"
         "NOTIFICATION=EMAIL[ops admin]\n"},
        // Not alarm files: ".alarm" must end the name where it first occurs.
        {"disk.alarm.old", "ALARM_TYPE=old\nNOTIFICATION=email[ops]\n"},
        {"twice.alarm.alarm", "NOTIFICATION=email[ops]\n"},
        // The first "]" before the "[" does not end the data.
        {"odd.alarm", "NOTIFICATION=cmd]x[/bin/true a\n"},
        // A line without brackets is ignored; a later valid one counts.
        {"late.alarm", "NOTIFICATION=email ops\nnoequals\nNOTIFICATION=Cmd[/bin/true]\n"},
        // Upper-case initials sort before lower-case ones.
        {"Zeta.alarm", "NOTIFICATION=email[z]\n"},
    };
    for (const auto& f : files) {
        writeAlarm(f.file, f.content);
    }
    ASSERT_EQ(readAlarms(), 0);
    // "odd" names the method "cmd]x", which no agent serves: refused.
    EXPECT_EQ(names(), (std::list<std::string>{"Zeta", "disk", "late", "y"}));
    EXPECT_EQ(alarm("y")->getNotificationData(), "ops");
    Ref<WKAlarmDef> disk = alarm("disk");
    EXPECT_EQ(disk->getNotificationMethod(), "EMAIL");
    EXPECT_EQ(disk->getNotificationData(), "ops admin");
    EXPECT_EQ(disk->getDescription(), "a=b");
    EXPECT_EQ(alarm("late")->getNotificationMethod(), "Cmd");
    EXPECT_EQ(alarm("late")->getNotificationData(), "/bin/true");
    EXPECT_EQ(insttest::thrownCode<WKAlarmException>([&] { (void)alarm("x"); }), 20002);
}

TEST_F(AlarmFiles, ARejectedFileEndsThePassWith20001AndTheOthersStay) {
    writeAlarm("empty.alarm", "NOTIFICATION=email[]\n");
    writeAlarm("redirect.alarm", "NOTIFICATION=cmd[/bin/echo hi > /tmp/out]\n");
    writeAlarm("nomethod.alarm", "DESCRIPTION=no way to raise it\n");
    // A method no agent serves: nothing could ever raise the alarm.
    writeAlarm("pager.alarm", "NOTIFICATION=SCRIPT[/bin/true]\n");
    writeAlarm("good.alarm", "NOTIFICATION=email[ops]\n");
    ASSERT_EQ(readAlarms(), 0) << "the first reading drops the rejection";
    EXPECT_EQ(readAlarms(), 20001);
    // The refusal carries each reason, for the client that asked for the read.
    std::vector<int> reasons;
    try {
        WKAlarmManager::getAlarmManager()->readAlarmConfiguration();
    } catch (const WKAlarmException& e) {
        for (const WKException& nested : e.getNested()) {
            reasons.push_back(nested.getCode());
        }
    }
    EXPECT_EQ(std::count(reasons.begin(), reasons.end(), 26109), 1);
    EXPECT_EQ(std::count(reasons.begin(), reasons.end(), 26111), 4);
    EXPECT_EQ(names(), std::list<std::string>{"good"});
    const char* const kFn = "WKAlarmManager::readAlarmConfiguration(): ";
    EXPECT_TRUE(m_log.has(3, kFn + catalogue(26110, "empty")));
    EXPECT_TRUE(m_log.has(3, kFn + catalogue(26111, "empty.alarm")));
    // The command's refusal names the word to mend.
    EXPECT_TRUE(m_log.has(3, kFn + (WKI18NMsg(26646, 3) << "redirect"
                                                        << ">")
                                       .getText()));
    EXPECT_TRUE(m_log.has(3, kFn + catalogue(26111, "redirect.alarm")));
    EXPECT_TRUE(m_log.has(3, kFn + catalogue(26111, "nomethod.alarm")));
    EXPECT_TRUE(m_log.has(3, kFn + (WKI18NMsg(26109, 3) << "pager"
                                                        << "SCRIPT")
                                       .getText()));
    EXPECT_TRUE(m_log.has(3, kFn + catalogue(26111, "pager.alarm")));
}

TEST_F(AlarmFiles, AReReadReplacesTheSetAndAMissingDirectoryKeepsIt) {
    writeAlarm("a.alarm", "NOTIFICATION=email[ops]\n");
    writeAlarm("b.alarm", "NOTIFICATION=email[ops]\n");
    ASSERT_EQ(readAlarms(), 0);
    ASSERT_EQ(names(), (std::list<std::string>{"a", "b"}));

    ASSERT_EQ(unlink(m_work.file("alarms/a.alarm").c_str()), 0);
    writeAlarm("c.alarm", "NOTIFICATION=email[ops]\n");
    ASSERT_EQ(readAlarms(), 0);
    EXPECT_EQ(names(), (std::list<std::string>{"b", "c"}));

    ASSERT_EQ(rename(m_work.file("alarms").c_str(), m_work.file("gone").c_str()), 0);
    ASSERT_EQ(readAlarms(), 0);
    EXPECT_EQ(names(), (std::list<std::string>{"b", "c"}));

    ASSERT_EQ(mkdir(m_work.file("alarms").c_str(), 0755), 0);
    ASSERT_EQ(readAlarms(), 0);
    EXPECT_TRUE(names().empty());
}

}  // namespace

// A done alarm job tells the clients the notification of its alarm: the
// instance side reads it from the alarm manager, which installs itself there
// while it exists.
TEST_F(AlarmFiles, ADoneAlarmJobsUpdateCarriesItsAlarmsNotification) {
    writeAlarm("disk.alarm", "NOTIFICATION=email[ops admin]\n");
    ASSERT_EQ(readAlarms(), 0);
    Ref<WKFlowInstance> flow = instance("7:f");
    Ref<WKFlowInstanceController> controller = flow->getController();
    auto done = [&](const std::string& alarm) {
        return controller->makeJobFollowUpUpdate(alarmItem("A", alarm, "full"), "alarm",
                                                 WKJobState::Done);
    };
    WKFlowInstanceController::Update update = done("disk");
    EXPECT_EQ(update.first, "qn_alarms");
    std::map<std::string, std::string> values = update.second.getValues();
    EXPECT_EQ(values["Type"], "disk");
    EXPECT_EQ(values["Notification"], "ops admin");
    EXPECT_EQ(values["Description"], "full");
    // An unknown alarm, and then no alarm manager at all.
    EXPECT_EQ(insttest::thrownCode<WKAlarmException>([&] { (void)done("none"); }), 20002);
    WKAlarmManager::cleanup();
    EXPECT_EQ(insttest::thrownCode<WKCommonException>([&] { (void)done("disk"); }), 2);
}
