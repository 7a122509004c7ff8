// File event definitions against real files in a temporary folder: what each
// condition reports at a poll and what it remembers between polls, the
// events' variables and validity, and the definitions' archive form.
#include "trigger/WKFileEventDef.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "TriggerTestSupport.h"
#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "security/WKUser.h"
#include "support/Poll.h"
#include "trigger/WKFileEvent.h"

namespace {

// Polls definitions directly through checkEvent(), with no agent, thread or switchboard, so each
// poll happens exactly where a test asks for it.
class FileEventDef : public trigtest::VariableTest {
  protected:
    FileEventDef() : m_dir(m_work.file("watched")) { mkdir(m_dir.c_str(), 0755); }

    std::string file(const std::string& name) const { return m_dir + "/" + name; }

    static Ref<WKFileEventDef> define(const std::string& text) {
        WKFileExpression expression;
        expression.parse(text);
        return new WKFileEventDef(expression);
    }

    // The trigger files of one poll, in order.
    static std::vector<std::string> poll(const Ref<WKFileEventDef>& definition,
                                         std::list<Ref<WKEvent>>* events = nullptr) {
        // checkEvent() appends its events to the list it is given. An exception from it passes
        // through poll() to the test, which the host part test relies on.
        std::list<Ref<WKEvent>> made;
        definition->checkEvent(made);
        std::vector<std::string> files;
        for (const Ref<WKEvent>& event : made) {
            files.push_back(event->getProperty("TriggerFile"));
        }
        if (events != nullptr) {
            *events = made;
        }
        return files;
    }

    // Sets the file's modification time so many seconds before now.
    void age(const std::string& path, long seconds) const {
        // The first element is the access time, the second the modification time. Setting them
        // also moves the status time to now, which matters to whatever looks at st_ctime.
        struct timespec times[2];
        // A negative number of seconds gives a time in the future: -3600 is one hour ahead.
        times[0].tv_sec = time(nullptr) - seconds;
        times[0].tv_nsec = 0;
        times[1] = times[0];
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    }

    static time_t fileTime(const Ref<WKEvent>& event) {
        return dynamic_cast<WKFileEvent*>(event.get())->getFileTime().getTime();
    }

    std::string m_dir;
};

using Files = std::vector<std::string>;

}  // namespace

TEST_F(FileEventDef, ArrivalReportsOnlyWhatAppearsAfterTheFirstPoll) {
    writeFile(file("x1"), "");
    writeFile(file("x2"), "");
    Ref<WKFileEventDef> d = define("arrival(" + m_dir + "/x*)");
    EXPECT_TRUE(d->isFirstCheck());
    // The first poll only remembers which files are there, so x1 and x2 are never reported as
    // arrivals.
    EXPECT_EQ(poll(d), Files{});
    EXPECT_FALSE(d->isFirstCheck());
    EXPECT_EQ(poll(d), Files{});
    writeFile(file("x3"), "");
    std::list<Ref<WKEvent>> events;
    EXPECT_EQ(poll(d, &events), Files{file("x3")});
    EXPECT_EQ(events.front()->getRuntimeInfo(), "Trigger file is: " + file("x3"));
    EXPECT_EQ(poll(d), Files{});
    // Gone and back: arrived again.
    ASSERT_EQ(unlink(file("x1").c_str()), 0);
    // This poll is needed: it lets the definition notice that x1 is gone and forget it. If the
    // file came back between two polls, nothing would show that it had been away.
    EXPECT_EQ(poll(d), Files{});
    writeFile(file("x1"), "again");
    EXPECT_EQ(poll(d), Files{file("x1")});
    EXPECT_EQ(poll(d), Files{});
}

TEST_F(FileEventDef, ExistAndNotExistReportAtEveryPollWhileTheyHold) {
    writeFile(file("x1"), "");
    writeFile(file("x2"), "");
    writeFile(file("y"), "");
    Ref<WKFileEventDef> exist = define("exist(" + m_dir + "/x*)");
    EXPECT_TRUE(exist->isRepeatable());
    // Two rounds without touching the files show that exist keeps no memory of what it reported,
    // unlike arrival.
    for (int i = 0; i < 2; ++i) {
        // In the folder's listing order.
        Files found = poll(exist);
        // The listing order depends on the file system, so the names are sorted before the
        // comparison.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, (Files{file("x1"), file("x2")}));
    }
    Ref<WKFileEventDef> absent = define("!exist(" + m_dir + "/none)");
    for (int i = 0; i < 2; ++i) {
        // There is no file to name, so the event carries the path of the expression itself.
        EXPECT_EQ(poll(absent), Files{file("none")});
    }
    writeFile(file("none"), "");
    EXPECT_EQ(poll(absent), Files{});
    // A folder that does not exist holds no file.
    EXPECT_EQ(poll(define("!exist(" + m_dir + "/no/such)")), Files{file("no/such")});
}

TEST_F(FileEventDef, SizeReportsOnceUntilTheFileComesAgain) {
    Ref<WKFileEventDef> d = define("size(" + file("f") + ")>100");
    writeFile(file("f"), std::string(50, 'x'));
    EXPECT_EQ(poll(d), Files{});
    writeFile(file("f"), std::string(200, 'x'));
    std::list<Ref<WKEvent>> events;
    EXPECT_EQ(poll(d, &events), Files{file("f")});
    struct stat info {};
    ASSERT_EQ(stat(file("f").c_str(), &info), 0);
    // A size event carries the status time of the file, whereas an age event carries the
    // modification time.
    EXPECT_EQ(fileTime(events.front()), info.st_ctime);
    // 300 still exceeds 100, but the file has been reported since it appeared, so growing further
    // gives nothing.
    writeFile(file("f"), std::string(300, 'x'));
    EXPECT_EQ(poll(d), Files{});
    ASSERT_EQ(unlink(file("f").c_str()), 0);
    // Seeing the file missing clears its state, which is why the new file of 200 bytes is reported
    // below.
    EXPECT_EQ(poll(d), Files{});
    writeFile(file("f"), std::string(200, 'x'));
    EXPECT_EQ(poll(d), Files{file("f")});
}

TEST_F(FileEventDef, SizeWithUpdatesReportsEachChangeOfTheStatusTime) {
    // With this setting a changed status time is enough for a new report; the file does not have
    // to disappear first.
    WKCfgMgr::getCfgMgr()->setParam("QN_FILE_SIZE_EVENT_UPDATE", "true");
    Ref<WKFileEventDef> d = define("size(" + file("f") + ")>100");
    writeFile(file("f"), std::string(200, 'x'));
    EXPECT_EQ(poll(d), Files{file("f")});
    EXPECT_EQ(poll(d), Files{});
    // The status time counts in whole seconds: change the file until a poll
    // sees a new one.
    int reported = 0;
    EXPECT_TRUE(eventually([&] {
        // The size stays at 200, so only the status time can cause the report. Writes within the
        // second already recorded give nothing, and the loop goes on until the clock reaches the
        // next one.
        writeFile(file("f"), std::string(200, 'y'));
        reported += static_cast<int>(poll(d).size());
        return reported > 0;
    }));
    // The loop ends with the first poll that reports, so a larger number would mean that one poll
    // reported the file twice.
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(poll(d), Files{});
}

TEST_F(FileEventDef, AgeReportsOncePerModificationUnlessRepeatable) {
    Ref<WKFileEventDef> d = define("age(" + file("f") + ")>=10");
    writeFile(file("f"), "");
    // The expression counts in minutes: 9 * 60 seconds is an age of 9, short of 10, and 10 * 60
    // below just meets the >=.
    age(file("f"), 9 * 60);
    EXPECT_EQ(poll(d), Files{});
    age(file("f"), 10 * 60);
    std::list<Ref<WKEvent>> events;
    EXPECT_EQ(poll(d, &events), Files{file("f")});
    struct stat info {};
    ASSERT_EQ(stat(file("f").c_str(), &info), 0);
    EXPECT_EQ(fileTime(events.front()), info.st_mtime);
    EXPECT_EQ(poll(d), Files{});
    // The file was already old enough; it is reported again because its modification time differs
    // from the one remembered.
    age(file("f"), 11 * 60);
    EXPECT_EQ(poll(d), Files{file("f")});
    // The definition already exists, so the setting must take effect at a poll and not only when a
    // definition is created.
    WKCfgMgr::getCfgMgr()->setParam("QN_FILE_AGE_EVENT_REPEATABLE", "true");
    EXPECT_EQ(poll(d), Files{file("f")});
    EXPECT_EQ(poll(d), Files{file("f")});

    // A time in the future is no age at all.
    Ref<WKFileEventDef> fresh = define("age(" + file("g") + ")==0");
    writeFile(file("g"), "");
    // The modification time lies an hour ahead, and the age is taken as 0 instead of a negative
    // number, so ==0 holds.
    age(file("g"), -3600);
    EXPECT_EQ(poll(fresh), Files{file("g")});
}

TEST_F(FileEventDef, APathWithAnUnsetVariableGivesNoEvent) {
    writeFile(file("f"), "");
    Ref<WKFileEventDef> d = define("exist(#{DIR}/f)");
    // An unresolved variable is logged and yields an empty poll, not an exception. The definition
    // stays usable: the same object reports once DIR is set.
    EXPECT_EQ(poll(d), Files{});
    EXPECT_EQ(m_log.count("Missing variable is |DIR|"), 1);
    ASSERT_TRUE(mgr()->addAndStoreVariables("", "DIR=" + m_dir, WKUser()));
    EXPECT_EQ(poll(d), Files{file("f")});
    // The definition's context is the scope the path is resolved in.
    ASSERT_TRUE(mgr()->addAndStoreVariables("7:root:flow", "DIR=" + m_dir + "/sub", WKUser()));
    d->setContext("7:root:flow");
    EXPECT_EQ(poll(d), Files{});
}

TEST_F(FileEventDef, AFileWhoseNameWouldInjectAssignmentsGivesNoEvent) {
    // Event variables are joined as name=value pairs with semicolons, so this name would add an
    // assignment of its own to the string. The tab covers the control characters.
    writeFile(file("a;QN_X=1"), "");
    writeFile(file("a\tb"), "");
    writeFile(file("plain"), "");
    // Each refused file is skipped and logged by itself, and the other matches of the same poll
    // are still reported.
    EXPECT_EQ(poll(define("exist(" + m_dir + "/*)")), Files{file("plain")});
    EXPECT_EQ(m_log.count("a control character gives no event"), 2);
}

TEST_F(FileEventDef, AHostPartIsNotExaminedForSizeButExistReportsTheLocalFile) {
    writeFile(file("f"), std::string(10, 'x'));
    try {
        // The local file would meet the condition, so the exception comes from the host part
        // alone.
        poll(define("size(h:" + file("f") + ")>1"));
        ADD_FAILURE() << "no exception";
    } catch (const WKFileException& e) {
        EXPECT_EQ(e.getCode(), 14009);
        EXPECT_EQ(e.getFile(), "WKFileEventDef");
    }
    // For exist the host part is left out of the trigger file, which is the plain local path.
    EXPECT_EQ(poll(define("exist(h:" + file("f") + ")")), Files{file("f")});
}

TEST_F(FileEventDef, EventsGiveTheirFileAsVariablesAndHoldWhileTheConditionDoes) {
    // createEvent() makes an event without a poll, so the trigger file can be set freely, even to
    // paths that do not exist.
    Ref<WKEvent> event = define("exist(/d/x)")->createEvent();
    struct Case {
        const char* file;
        const char* variables;
    };
    // The base name is what follows the last slash. For /d/sub/ and for the empty path nothing is
    // left, and the second variable is omitted instead of being set to an empty value.
    const Case cases[] = {
        {"/d/sub/f.txt", "QN_EVENT[2]_FILENAME=/d/sub/f.txt;QN_EVENT_2_FILENAME_BASE=f.txt"},
        {"/d/sub/", "QN_EVENT[2]_FILENAME=/d/sub/"},
        {"", "QN_EVENT[2]_FILENAME="},
        {"f", "QN_EVENT[2]_FILENAME=f;QN_EVENT_2_FILENAME_BASE=f"},
    };
    for (const Case& c : cases) {
        event->setProperty("TriggerFile", c.file);
        EXPECT_EQ(event->getEventVariables(2), c.variables) << c.file;
    }

    writeFile(file("f"), std::string(200, 'x'));
    std::list<Ref<WKEvent>> events;
    ASSERT_EQ(poll(define("size(" + file("f") + ")>100"), &events), Files{file("f")});
    Ref<WKEvent> size = events.front();
    // isValid() examines the file again at the time of the call. The event was true when made, but
    // turns invalid once the file shrinks to 50 bytes.
    EXPECT_TRUE(size->isValid());
    writeFile(file("f"), std::string(50, 'x'));
    EXPECT_FALSE(size->isValid());
    // This mark overrides the condition: the file still has 50 bytes, yet the event counts as
    // valid.
    size->setProperty("CompletedManually", "Yes");
    EXPECT_TRUE(size->isValid());

    Ref<WKFileEventDef> absent = define("!exist(" + file("none") + ")");
    // poll() replaces the content of events, so front() is now the event of the absent file.
    ASSERT_EQ(poll(absent, &events), Files{file("none")});
    EXPECT_TRUE(events.front()->isValid());
    writeFile(file("none"), "");
    EXPECT_FALSE(events.front()->isValid());
    EXPECT_NE(events.front()->getDescription().find(file("none")), std::string::npos);
}

TEST_F(FileEventDef, ClonesMatchButAreOtherDefinitions) {
    Ref<WKFileEventDef> d = define("size(/a/b)>100");
    Ref<WKEventDef> clone = d->clone();
    // matches() compares what is watched and how, while equals() also needs the same id. A clone
    // gets a new, higher id and only matches; the copy constructor below keeps the id and gives an
    // equal definition.
    EXPECT_TRUE(d->matches(clone.get()));
    EXPECT_FALSE(d->equals(clone.get()));
    EXPECT_GT(dynamic_cast<WKFileEventDef*>(clone.get())->getId(), d->getId());
    WKFileEventDef copy(*d);
    EXPECT_TRUE(d->equals(&copy));
    // The limit is part of the comparison: 101 instead of 100 is another condition.
    EXPECT_FALSE(d->matches(define("size(/a/b)>101").get()));
    EXPECT_EQ(d->getDescription(), "File size(/a/b)>100");
    EXPECT_EQ(d->getGeneratorType(), "FileAgent_v1.0");

    // Two polls of an unchanged file: equal size events, distinct exist ones.
    writeFile(file("f"), std::string(200, 'x'));
    Ref<WKEvent> first = d->createEvent();
    Ref<WKEvent> second = d->createEvent();
    for (const Ref<WKEvent>& e : {first, second}) {
        e->setProperty("TriggerFile", file("f"));
        // The time is set by hand, so that it alone decides below: 1000 against 1000 is equal,
        // 1000 against 1001 is not.
        dynamic_cast<WKFileEvent*>(e.get())->setFileTime(WKDateTime(1000));
    }
    EXPECT_TRUE(first->equals(second.get()));
    dynamic_cast<WKFileEvent*>(second.get())->setFileTime(WKDateTime(1001));
    EXPECT_FALSE(first->equals(second.get()));
    Ref<WKEvent> ofClone = clone->createEvent();
    ofClone->setProperty("TriggerFile", file("f"));
    dynamic_cast<WKFileEvent*>(ofClone.get())->setFileTime(WKDateTime(1000));
    // File and time agree with the first event, but the definition behind it has another id.
    EXPECT_FALSE(first->equals(ofClone.get()));
}

TEST_F(FileEventDef, OlderArchivesHoldOnlyTheFieldsOfTheirFormat) {
    // Up to 5.0 a definition kept the state of its one path; then a state per
    // file; the id only from 5.4 on. What follows the record must still be
    // read where it stands.
    const std::string watched = m_dir + "/a";
    struct Case {
        const char* format;
        bool withId;
    } const cases[] = {{"5.000000", false}, {"5.300000", false}, {"5.400000", true}};
    for (const Case& c : cases) {
        const std::string path = m_work.file(std::string("old.") + c.format);
        {
            WKArchive ar(path, WKArchive::WRITE);
            // The record is written field by field, because WriteObject() would write the current
            // format. The order here must follow the one ReadObject() expects.
            ar << "<WKFileEventDef>"
               << "<WKEventDef>" << std::map<std::string, std::string>();
            // The base record has one more string from 5.1 on, so it is left out for 5.0 only.
            if (atof(c.format) >= 5.1) {
                ar << std::string();
            }
            ar << "</WKEventDef>" << std::string("exist(" + watched + ")");
            if (atof(c.format) <= 5.0) {
                // Of the three numbers the middle one is the state: the 5 must come back as the
                // state of the watched path, just as from the map in the newer format.
                ar << 0LL << 5LL << 0LL;
            } else {
                ar << std::map<std::string, long long>{{watched, 5}};
            }
            if (c.withId) {
                ar << 987654LL;
            }
            ar << "</WKFileEventDef>" << std::string("after");
            ar.close();
        }
        std::string text = readFile(path);
        // The archive begins with one character, then the version up to the first space. Only the
        // version is exchanged, so the reader takes the rest as written in that format.
        text.replace(1, text.find(' ') - 1, c.format);
        writeFile(path, text);
        WKArchive in(path, WKArchive::READ);
        WKFileEventDef read;
        // Remembers the id given by the constructor. A record without an id must leave it alone,
        // while one from 5.4 replaces it with 987654.
        const int64_t fresh = read.getId();
        read.ReadObject(in);
        std::string after;
        in >> after;
        // Reading one field too many or too few would move the position, and this string would not
        // come out whole.
        EXPECT_EQ(after, "after") << c.format;
        EXPECT_EQ(read.getExpression().getPath(), watched) << c.format;
        EXPECT_EQ(read.getFileStates(), (std::map<std::string, int64_t>{{watched, 5}})) << c.format;
        EXPECT_EQ(read.getId(), c.withId ? 987654 : fresh) << c.format;
    }
}

TEST_F(FileEventDef, ArchivesKeepTheStatesAndTheId) {
    writeFile(file("x1"), "");
    // Greater than -1 holds for a file of any size, so the empty x1 is reported and leaves a state
    // to archive.
    Ref<WKFileEventDef> d = define("size(" + m_dir + "/x*)>-1");
    ASSERT_EQ(poll(d), Files{file("x1")});
    d->setAttribute("Note", "kept");
    const std::string path = m_work.file("def.dat");
    {
        WKArchive ar(path, WKArchive::WRITE);
        // Written through the base type, so the archive must also record the class for the reader
        // to create the right object, which the dynamic_cast below confirms.
        ar << Ref<WKEventDef>(d);
        ar.close();
    }
    Ref<WKEventDef> read;
    {
        WKArchive in(path, WKArchive::READ);
        in >> read;
    }
    auto* back = dynamic_cast<WKFileEventDef*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getId(), d->getId());
    EXPECT_TRUE(back->equals(d.get()));
    EXPECT_EQ(back->getFileStates(), d->getFileStates());
    EXPECT_EQ(back->getAttribute("Note"), "kept");
    // The restored file was reported already.
    EXPECT_EQ(poll(Ref<WKFileEventDef>(back)), Files{});
    // Reading an archived definition must not set the numbering back: one made afterwards still
    // gets a higher id.
    EXPECT_GT(define("exist(/a)")->getId(), d->getId());

    // Damaged records: the class's own record, without the object framing.
    {
        WKArchive ar(path, WKArchive::WRITE);
        // Called directly, this writes only the record itself, matching the direct ReadObject()
        // call below. Each case then damages a fresh copy of this text.
        d->WriteObject(ar);
        ar.close();
    }
    std::string text = readFile(path);
    struct Case {
        const char* from;
        const char* to;
        int code;
    };
    // A wrong opening tag and a wrong closing tag have codes of their own, so the error tells
    // which end of the record failed.
    const Case cases[] = {{"<WKFileEventDef>", "<XKFileEventDef>", 6079},
                          {"</WKFileEventDef>", "</XKFileEventDef>", 6080}};
    for (const Case& c : cases) {
        std::string damaged = text;
        damaged.replace(damaged.find(c.from), std::string(c.from).size(), c.to);
        writeFile(path, damaged);
        WKArchive in(path, WKArchive::READ);
        WKFileEventDef target;
        try {
            target.ReadObject(in);
            ADD_FAILURE() << c.from;
        } catch (const WKException& e) {
            EXPECT_EQ(e.getCode(), c.code) << c.from;
        }
    }
}

TEST_F(FileEventDef, ADamagedEventRecordIs14010) {
    Ref<WKEvent> event = define("exist(/a)")->createEvent();
    event->setProperty("TriggerFile", "/a");
    const std::string path = m_work.file("event.dat");
    {
        WKArchive ar(path, WKArchive::WRITE);
        event->WriteObject(ar);
        ar.close();
    }
    {
        WKArchive in(path, WKArchive::READ);
        WKFileEvent back;
        try {
            // The undamaged record is read first, which shows that the later failure comes from
            // the changed tag alone.
            back.ReadObject(in);
        } catch (const WKException& e) {
            FAIL() << e.getCode();
        }
        EXPECT_EQ(back.getProperty("TriggerFile"), "/a");
    }
    std::string text = readFile(path);
    // The same length: only the tag is damaged, not the record around it.
    text.replace(text.find("</WKFileEvent>"), 14, "</XKFileEvent>");
    writeFile(path, text);
    WKArchive in(path, WKArchive::READ);
    WKFileEvent back;
    // Handlers are tried in order, so the specific one stands first. Any other WKException means
    // that the damage was noticed in the wrong place, and its code is shown.
    try {
        back.ReadObject(in);
        ADD_FAILURE() << "no exception";
    } catch (const WKFileException& e) {
        EXPECT_EQ(e.getCode(), 14010);
        EXPECT_EQ(e.getFile(), "WKFileEvent");
    } catch (const WKException& e) {
        ADD_FAILURE() << e.getCode();
    }
}
