/*
 * Runs the calendar service in process: a temporary work directory, the file storage, the cache
 * and a recorder in place of the history log. A request goes as XML through a dispatcher to the
 * real service methods and comes back as text, which the small helpers at the end take apart by
 * plain search. Storage, cache, history and administrators are registered globally, so one fixture
 * has to be torn down before the next is built.
 */
#include "CalendarStoreTestSupport.h"

#include <memory>

#include "common/WKCfgMgr.h"
#include "common/WKHistoryRecord.h"
#include "common/WKXMLTranscoder.h"
#include "daemon/WKServiceDispatcher.h"
#include "security/WKAdminMgr.h"
#include "security/WKUser.h"
#include "service/WKAddCalendarMethod.h"
#include "service/WKCalendarStatusMethod.h"
#include "service/WKDeleteCalendarMethod.h"
#include "service/WKGetAllCalendarsIndexMethod.h"
#include "service/WKGetAllCalendarsMethod.h"
#include "service/WKGetCalendarIndexMethod.h"
#include "service/WKGetCalendarMethod.h"
#include "service/WKGetDaysFromCalendarMethod.h"
#include "service/WKGetDaysFromExprMethod.h"
#include "support/daemon/DaemonTestSupport.h"

namespace caltest {

// Joins category, user, key and action with "|", so that a test compares a record as one string.
// The lock guards the list shared with records().
void HistoryRecorder::logHistory(const WKHistoryRecord& record) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.push_back(std::to_string(record.getCategory()) + "|" + record.getUser() + "|" +
                        record.getKey() + "|" + record.getAction());
}

// Returns a copy made under the lock, which later entries do not change.
std::vector<std::string> HistoryRecorder::records() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_records;
}

// The work directory and the administrators are configured before start() brings up the storage
// and the cache. The cleanup ahead of init() drops what an earlier fixture in the same process may
// have left.
CalendarStoreTest::CalendarStoreTest() {
    WKXMLTranscoder::init();
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_WORK_DIR", m_work.path());
    cfg->setParam("QN_ADMINS", "root");
    WKAdminMgr::cleanup();
    WKAdminMgr::setBatchQueries({});
    WKAdminMgr::init();
    m_history = new HistoryRecorder();
    WKHistoryLogBase::registerHistoryLog(m_history);
    start();
}

// The cache and the storage go first, while the history log is still registered.
CalendarStoreTest::~CalendarStoreTest() {
    stop();
    WKHistoryLogBase::cleanup();
    WKAdminMgr::cleanup();
}

// The storage is registered first because recover() needs it to load the calendars. A test that
// writes files itself has to call restart() to have them read.
void CalendarStoreTest::start() {
    WKCalendarStorageBase::registerCalendarStorage(new WKCalendarFile());
    WKCalendarCache::init();
    WKCalendarCache::recover();
    WKCalendarCache::startup();
}

// Reverse order of start(): the cache goes before the storage it works on.
void CalendarStoreTest::stop() {
    WKCalendarCache::cleanup();
    WKCalendarStorageBase::cleanup();
}

// The work directory, the clock and the recorded history survive; everything the cache held in
// memory is lost, so a record pointer taken earlier must not be used afterwards.
void CalendarStoreTest::restart() {
    stop();
    start();
}

std::string CalendarStoreTest::request(const std::string& body, const std::string& caller) {
    WKAddCalendarMethod add(nullptr);
    WKDeleteCalendarMethod remove(nullptr);
    WKGetCalendarMethod get(nullptr);
    WKGetCalendarIndexMethod index(nullptr);
    WKGetAllCalendarsMethod all(nullptr);
    WKGetAllCalendarsIndexMethod allIndex(nullptr);
    WKCalendarStatusMethod status(nullptr);
    WKGetDaysFromExprMethod fromExpr(nullptr);
    WKGetDaysFromCalendarMethod fromCalendar(nullptr);
    // Declared after the methods and so destroyed before them, since it is given only their
    // addresses.
    WKServiceDispatcher dispatcher;
    for (WKServiceMethod* method : std::initializer_list<WKServiceMethod*>{
             &add, &remove, &get, &index, &all, &allIndex, &status, &fromExpr, &fromCalendar}) {
        dispatcher.registerMethod(method);
    }
    daemontest::Parsed parsed(body);
    daemontest::Document answer = daemontest::newDocument();
    WKUser user(caller);
    dispatcher.invoke(parsed.document(), answer.get(), &user, 0);
    return daemontest::serialize(answer.get());
}

// Puts the arguments into the XML unescaped, so an expression with "&&" has to be passed as
// "&amp;&amp;".
std::string CalendarStoreTest::addCalendar(const std::string& name, const std::string& expression,
                                           const std::string& owner, const std::string& caller,
                                           const std::string& description) {
    return element(
        request("<WK_AddCalendar><calendar_name>" + name + "</calendar_name><calendar_expr>" +
                    expression + "</calendar_expr><calendar_owner>" + owner +
                    "</calendar_owner><calendar_desc>" + description +
                    "</calendar_desc></WK_AddCalendar>",
                caller),
        "return");
}

std::vector<std::string> CalendarStoreTest::files() const {
    return entryNames(calendarDir());
}

// Keeps empty lines, so "a\n\n" gives "a" and "". Text after the last newline gets a marker, which
// makes a missing line end fail the comparison.
std::vector<std::string> CalendarStoreTest::fileLines(const std::string& name) const {
    std::string text = readFile(calendarDir() + "/" + name);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start) + "<no line end>");
    }
    return lines;
}

// Returns the content of the first element of that name, an empty string for the self-closed form,
// and "<missing>" when there is none. Only a start tag without attributes is found.
std::string element(const std::string& xml, const std::string& name) {
    std::string open = "<" + name + ">";
    size_t from = xml.find(open);
    if (from == std::string::npos) {
        return xml.find("<" + name + "/>") != std::string::npos ? "" : "<missing>";
    }
    from += open.size();
    size_t to = xml.find("</" + name + ">", from);
    return xml.substr(from, to - from);
}

bool has(const std::string& xml, const std::string& name) {
    return element(xml, name) != "<missing>";
}

// A missing or self-closed list gives an empty vector, so a test that has to tell the two apart
// asks has().
std::vector<std::string> items(const std::string& xml, const std::string& name) {
    std::string list = element(xml, name);
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = list.find("<item>", pos)) != std::string::npos) {
        // The length of "<item>".
        pos += 6;
        size_t end = list.find("</item>", pos);
        out.push_back(list.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

}  // namespace caltest
