/*
 * Stores each calendar version as a text file and re-links the calendars that refer to a replaced
 * version. Storing and marking as removed share one write path, and one reader takes files with or
 * without a version line, so writer and reader must agree on the order of the fields. File names
 * are ids in escaped form, and the same text is the key of the lock held while a file is read,
 * written or deleted. Re-linking builds on this together with the calendar cache, which knows the
 * current version of a calendar, and recurses into the dependents of what it rewrites.
 */
#include "calendar/WKCalendarFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarDef.h"
#include "calendar/WKCalendarException.h"
#include "calendar/WKCalendarUtil.h"
#include "calendar/WKMutexHeapGuard.h"
#include "common/WKFile.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKCalendarFile";
// Only the whole part counts when a file is read back: 10 here, which must not fall below
// kFirstVersionedFormat.
const double kFormatVersion = 10.201;
// Files written before the version line began with the calendar's name.
const int kFirstVersionedFormat = 7;
// The line after the creation time of a version removed while in use.
const char* const kRemovedMark = "removed";

// A stored field is one line: line ends inside it would shift every line
// after it, so they are written as blanks.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

// Drops line ends where oneLine() blanks them: here they are only what reading left at the end of
// a line, so a field stored with CR LF reads the same as one with LF.
std::string withoutNewlines(std::string text) {
    std::string out;
    for (char c : text) {
        if (c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

// Builds and logs the exception but leaves the throw to the caller. With withError set, errno must
// still be that of the failed call, since its text is added here.
WKCalendarException storageFailure(int code, const std::string& fileName, bool withError) {
    WKCalendarException e(code, 3);
    e << fileName;
    if (withError) {
        e << std::string(strerror(errno));
    }
    e.log();
    return e;
}

}  // namespace

WKCalendarFile::WKCalendarFile() : m_fileLocks(100, LockRank::kStorage) {
    std::string workDir;
    if (!WKSettings::QN_WORK_DIR.read(workDir) || workDir.empty()) {
        WKCalendarException e(18055, 1);
        e << "QN_WORK_DIR";
        e.log();
        throw e;
    }
    // The work directory comes first, since the calendar folder lies inside it.
    setDirectory(workDir.c_str(), "WKCalendarFile::WKCalendarFile");
    m_directory = workDir + "/calendar/";
    setDirectory(m_directory.c_str(), "WKCalendarFile::WKCalendarFile");
}

bool WKCalendarFile::isStorableName(const std::string& text) {
    if (text.empty() || text[0] == '.') {
        return false;
    }
    // Read as unsigned, so the bytes of a UTF-8 letter, such as 0xC3, lie above 0x20 and pass; as
    // signed chars they could be negative and be refused as control characters.
    for (unsigned char c : text) {
        if (c == '/' || c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

std::string WKCalendarFile::fileNameOf(const std::string& id) const {
    std::string name = id;
    escapeCalendarId(name);
    return name;
}

// Splits at the first "@" and unescapes the halves only afterwards: "work_____42@bob" gives
// "work_____42" and "bob". Without an "@" the outputs stay untouched; with an empty half they are
// set, yet the answer is false.
bool WKCalendarFile::splitFileName(const std::string& fileName, std::string& name,
                                   std::string& owner) {
    size_t at = fileName.find('@');
    if (at == std::string::npos) {
        return false;
    }
    name = fileName.substr(0, at);
    owner = fileName.substr(at + 1);
    unescapeCalendarId(name);
    unescapeCalendarId(owner);
    return !name.empty() && !owner.empty();
}

// The acting user falls back to the calendar's owner when the given user has no name. Without a
// history log nothing is recorded.
void WKCalendarFile::writeHistory(const std::string& fileName, const WKUser& user,
                                  const char* action) {
    std::string name;
    std::string owner;
    splitFileName(fileName, name, owner);
    if (!WKHistoryLogBase::exists()) {
        return;
    }
    std::string actor = user.getName().empty() ? owner : user.getName();
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(WKHistoryRecord::CALENDAR, actor, name + "@" + owner, action, ""));
}

void WKCalendarFile::setCalendarDef(const std::string& id, const WKCalendarDef& definition,
                                    const WKUser& user) {
    std::string fileName = fileNameOf(id);
    std::string name;
    std::string owner;
    if (!isStorableName(fileName) || !splitFileName(fileName, name, owner)) {
        // No system call failed here, so errno is set by hand for the error text storageFailure()
        // adds.
        errno = EINVAL;
        throw storageFailure(18052, fileName, true);
    }
    // The references are rewritten through the cache before the file lock is
    // taken: nothing is locked after a file.
    writeDefinition(fileName, definition, calNameExprToID(definition), false);
    // Reached only with the file in place, as writeDefinition() throws on failure; its file lock
    // is released by then.
    writeHistory(fileName, user, "Add calendar");
}

void WKCalendarFile::markCalendarRemoved(const std::string& id) {
    WKCalendarDef definition;
    // A missing file and one already marked are left alone. The reader lock ends inside
    // getCalendarDef(), before writeDefinition() asks for the writer lock on the same file.
    if (getCalendarDef(id, definition) != 0 || definition.isRemoved()) {
        return;
    }
    // Written back as read: its references already name the versions it was
    // made with, which are the ones its users evaluate.
    writeDefinition(fileNameOf(id), definition, definition.getExpression(), true);
}

void WKCalendarFile::writeDefinition(const std::string& fileName, const WKCalendarDef& definition,
                                     const std::string& expression, bool removed) {
    const char* const op = "WKCalendarFile::setCalendarDef()";
    std::string path = m_directory + fileName;
    logMessage(kSource, LOG_DEBUG, "%s: %s", op, path.c_str());
    // Held until the rename is done, so no second writer in this store uses the same temporary
    // name meanwhile.
    WKMutexHeapGuard guard(&m_fileLocks, fileName, WKMutexHeap::WRITER);
    // In the same folder as the target, so the rename stays within one file system.
    std::string temporary = path + ".tmp";
    bool failed = false;
    {
        WKFile file;
        if (!file.open(temporary, WKFile::WRITE)) {
            logMessage(kSource, LOG_INFO, "%s: could not open file: %s, %m", op, temporary.c_str());
            throw storageFailure(18052, fileName, true);
        }
        std::string ownerLine = definition.getOwner().getUserName();
        escapeCalendarId(ownerLine);
        char version[32];
        // Gives "#10.201000"; the reader's number parse stops after 10, at the decimal sign,
        // whichever sign the locale uses.
        snprintf(version, sizeof(version), "#%f", kFormatVersion);
        // The order of these lines is the file format. getCalendarDef() assigns fields by position
        // alone, so a line inserted among them would shift the rest for files already stored.
        std::string text = std::string(version) + "\n" + oneLine(definition.getId()) + "\n" +
                           oneLine(definition.getName()) + "\n" + oneLine(expression) + "\n" +
                           oneLine(ownerLine) + "\n" + oneLine(definition.getDescription()) + "\n" +
                           oneLine(definition.getCreationTime()) + "\n";
        if (removed) {
            text += std::string(kRemovedMark) + "\n";
        }
        if (!file.writeString(text.c_str())) {
            logMessage(kSource, LOG_INFO, "%s: Could not write to file: %s: %m", op,
                       temporary.c_str());
            failed = true;
        }
        // Closing is checked as well, because a write error may show only now, and renaming a cut
        // file would replace a good one.
        if (!file.close()) {
            logMessage(kSource, LOG_INFO, "%s: could not close file: %s, %m", op,
                       temporary.c_str());
            failed = true;
        }
    }
    if (failed) {
        // unlink() may change errno, which storageFailure() still has to turn into text.
        int saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        throw storageFailure(18052, fileName, true);
    }
    if (WKFile::renameFile(temporary, path, false) != 0) {
        int saved = errno;
        WKI18NMsg msg(26017, 3);
        msg << temporary << path;
        logMessage(kSource, LOG_ERR, "WKCalendarFile::Rename: %s: %m", msg.getText().c_str());
        unlink(temporary.c_str());
        errno = saved;
        throw storageFailure(18052, fileName, true);
    }
    // The definition is already in place, so a failed mode change is logged and does not fail the
    // write.
    if (chmod(path.c_str(), 0644) != 0) {
        logMessage(kSource, LOG_INFO, "%s: could not change mode to file: <%s>: %m", op,
                   path.c_str());
    }
}

// Returns 0 with the definition filled and -1 when there is no such calendar; a file that exists
// but cannot be opened or ends too early throws 18054. relink() passes file names from the listing
// as ids.
int WKCalendarFile::getCalendarDef(const std::string& id, WKCalendarDef& definition) {
    const char* const op = "WKCalendarFile::getCalendarDef()";
    std::string fileName = fileNameOf(id);
    if (!isStorableName(fileName)) {
        // No file of the store can have such a name.
        return -1;
    }
    std::string path = m_directory + fileName;
    logMessage(kSource, LOG_DEBUG2, "%s: %s", op, path.c_str());
    WKMutexHeapGuard guard(&m_fileLocks, fileName, WKMutexHeap::READER);
    WKFile file;
    if (!file.open(path, WKFile::READ)) {
        if (errno == ENOENT) {
            return -1;
        }
        logMessage(kSource, LOG_INFO, "%s: Error opening calendar file, %m", op);
        throw storageFailure(18054, fileName, false);
    }
    std::vector<std::string> lines;
    std::string line;
    if (!file.readLine(line)) {
        throw storageFailure(18054, fileName, false);
    }
    // The version's whole part, read with its range checked: a line of
    // digits beyond an int is no version line of ours.
    int version = 0;
    // "#10.201000" parses to 10 and is current. "#6.5" parses to 6 and "#99999999999" does not fit
    // an int, so both are taken as the name that opens an older file.
    bool current =
        line.size() > 1 && line[0] == '#' &&
        std::from_chars(line.data() + 1, line.data() + line.size(), version).ec == std::errc() &&
        version >= kFirstVersionedFormat;
    // Older files store no id, which leaves name, expression, owner, description and creation
    // time, and the line just read is the first of these five.
    size_t wanted = current ? 6 : 5;
    if (!current) {
        lines.push_back(withoutNewlines(line));
    }
    while (lines.size() < wanted) {
        if (!file.readLine(line)) {
            throw storageFailure(18054, fileName, false);
        }
        lines.push_back(withoutNewlines(line));
    }
    // What follows the fields is the removal mark, or the empty last line;
    // a file that ends after its fields is a current version too.
    bool removed = current && file.readLine(line) && withoutNewlines(line) == kRemovedMark;
    if (!file.close()) {
        logMessage(kSource, LOG_INFO, "%s: Error closing calendar file, %m", op);
        throw storageFailure(18054, fileName, false);
    }
    // The checks that throw are all passed here, so a failed read leaves the caller's definition
    // as it was.
    definition.setRemoved(removed);
    size_t i = 0;
    // An older file takes the requested id, and its name is then lines[0]; in a versioned file the
    // name is lines[1].
    definition.setId(current ? lines[i++] : id);
    definition.setName(lines[i++]);
    definition.setExpression(lines[i++]);
    std::string owner = lines[i++];
    definition.setDescription(lines[i++]);
    definition.setCreationTime(lines[i++]);
    definition.setOwner(WKUser(owner, false));
    return 0;
}

void WKCalendarFile::deleteCalendarDef(const std::string& id, const WKUser& user) {
    std::string fileName = fileNameOf(id);
    std::string path = m_directory + fileName;
    logMessage(kSource, LOG_DEBUG, "WKCalendarFile::deleteCalendarDef  %s", path.c_str());
    if (!isStorableName(fileName)) {
        errno = ENOENT;
        throw storageFailure(18051, fileName, false);
    }
    {
        // The lock covers the unlink alone and is released before the history record is written.
        WKMutexHeapGuard guard(&m_fileLocks, fileName, WKMutexHeap::WRITER);
        // A file that is already gone counts as a failure too, and 18051 is thrown.
        if (unlink(path.c_str()) != 0) {
            logMessage(kSource, LOG_ERR,
                       "WKCalendarFile::deleteCalendarDef could not delete definition, %s %m",
                       strerror(errno));
            throw storageFailure(18051, fileName, false);
        }
    }
    std::string name;
    std::string owner;
    if (!splitFileName(fileName, name, owner)) {
        throw storageFailure(18051, fileName, false);
    }
    writeHistory(fileName, user, "Delete calendar");
}

// Appends to the list without clearing it, and leaves it as it was when the folder cannot be
// opened. The entries are file names in escaped form, in the order readdir() gives them; their
// contents are not looked at.
void WKCalendarFile::getCalendarIndex(std::list<std::string>& names) {
    logMessage(kSource, LOG_DEBUG, "WKCalendarFile::getCalendarIndex calendar:  directory: %s",
               m_directory.c_str());
    DIR* directory = opendir(m_directory.c_str());
    if (directory == nullptr) {
        logMessage(kSource, LOG_ERR,
                   "WKCalendarFile::getCalendarIndex: could not read directory <%s> %m",
                   m_directory.c_str());
        return;
    }
    for (;;) {
        struct dirent* entry = readdir(directory);
        if (entry == nullptr) {
            logMessage(kSource, LOG_DEBUG, "WKCalendarFile::getCalendarIndex: breaking ...");
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        std::string path = m_directory + name;
        logMessage(kSource, LOG_DEBUG, "WKCalendarFile::getCalendarIndex: checking %s",
                   path.c_str());
        struct stat info {};
        // An entry deleted since it was listed fails here and is skipped. stat() follows symbolic
        // links, so a link to a directory is passed over too.
        if (stat(path.c_str(), &info) != 0) {
            logMessage(kSource, LOG_DEBUG,
                       "WKCalendarFile::getCalendarIndex: fail to stat file %s: %m", path.c_str());
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            logMessage(kSource, LOG_DEBUG,
                       "WKCalendarFile::getCalendarIndex: skipping directory ...");
            continue;
        }
        // A temporary file left by a write that never finished is no calendar.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            continue;
        }
        names.push_back(name);
    }
    closedir(directory);
}

void WKCalendarFile::updateReferenceCalendar(const std::string& replacedId, const WKUser& user) {
    std::set<std::string> visited;
    // The replaced calendar counts as done from the start: if A and B refer to each other,
    // replacing A re-links B, and the walk stops when it comes back to A.
    visited.insert(calIdToName(replacedId));
    relink(replacedId, user, visited);
}

// Works in two passes: it collects the current versions that mention the calendar, then writes a
// new version of each and recurses into that one's dependents. Collecting comes first because the
// second pass adds files to the folder and changes the current ids the first pass compares with.
void WKCalendarFile::relink(const std::string& replacedId, const WKUser& user,
                            std::set<std::string>& visited) {
    const char* const op = "WKCalendarFile::updateReferenceCalendar";
    WKCalendarCache* cache = WKCalendarCache::getCalendarCache();
    std::string index = calIdToName(replacedId);
    logMessage(kSource, LOG_DEBUG, "%s: check reference for calendar %s", op, index.c_str());
    // Current ids are kept in file-name form, hence the comparisons with fileNameOf() and the
    // listed names below.
    std::string currentId = cache->getCalendarId(index);
    long long replacedCreation = 0;
    std::list<WKCalendarDef> kept;
    std::list<std::string> names;
    getCalendarIndex(names);
    for (const std::string& fileName : names) {
        WKCalendarDef definition;
        try {
            if (getCalendarDef(fileName, definition) != 0) {
                logMessage(kSource, LOG_DEBUG2, "%s: ignoring calendar file = %s", op,
                           fileName.c_str());
                continue;
            }
        } catch (const WKException&) {
            // One unreadable file does not keep the other calendars from being re-linked.
            logMessage(kSource, LOG_DEBUG2, "%s: ignoring calendar file = %s", op,
                       fileName.c_str());
            continue;
        }
        // This is the version now current for the replaced calendar. It is no candidate itself,
        // but the second pass needs its creation time.
        if (!currentId.empty() && currentId == fileNameOf(definition.getId())) {
            replacedCreation = strtoll(definition.getCreationTime().c_str(), nullptr, 10);
            continue;
        }
        // Stored expressions refer to versions by id; turned back into names, they can be searched
        // for the calendar whichever version they refer to.
        std::string names = calIdExprToName(definition.getExpression());
        logMessage(kSource, LOG_DEBUG3, "%s: checking calendar %s(%s) against %s", op,
                   definition.getName().c_str(), names.c_str(), index.c_str());
        // Only current versions are re-linked: an older version still kept
        // for a reference goes with it and must not come back as current.
        if (names.find(index) != std::string::npos &&
            cache->getCalendarId(definition.getIndex()) == fileName) {
            logMessage(kSource, LOG_DEBUG3, "%s: calendar %s need update", op,
                       definition.getName().c_str());
            kept.push_back(definition);
        }
    }
    for (WKCalendarDef& definition : kept) {
        std::string ownIndex = definition.getIndex();
        // The recursion of an earlier turn may have re-linked this calendar already, and the copy
        // held here would then be out of date.
        if (!visited.insert(ownIndex).second) {
            continue;
        }
        logMessage(kSource, LOG_DEBUG, "%s: update reference calendar %s", op,
                   definition.getName().c_str());
        // Back to names, so that setCalendarDef() binds the references to the versions current at
        // that moment.
        definition.setExpression(calIdExprToName(definition.getExpression()));
        std::string owner = definition.getOwner().getUserName();
        // A calendar whose expression fails the check keeps its present version. Its index stays
        // in visited, so this run does not try it again.
        if (!cache->checkCalExpr(definition.getExpression(), owner)) {
            continue;
        }
        char number[64];
        // With the name "work", the owner "bob" and the number 42 the new id is "work_____42@bob".
        snprintf(number, sizeof(number), "%s%lld", "_____",
                 static_cast<long long>(cache->getNextCalendarNumber()));
        std::string newId = definition.getName() + number + "@" + owner;
        definition.setId(newId);
        long long own = strtoll(definition.getCreationTime().c_str(), nullptr, 10);
        // The new version is dated after both the replacement and its own predecessor: 900 and 700
        // give 901, 500 and 700 give 701. The clock serves only when the replacement's creation
        // time was not found or reads as 0.
        long long created = replacedCreation != 0
                                ? (replacedCreation > own ? replacedCreation : own) + 1
                                : static_cast<long long>(time(nullptr));
        definition.setCreationTime(std::to_string(created));
        // Fetched before setCalendarId() overwrites it, as the removal and the recursion both need
        // the old id.
        std::string previousId = cache->getCalendarId(ownIndex);
        if (!previousId.empty()) {
            cache->removeCalendar(previousId, user);
        }
        // The index must point to the new id, and its file must exist, before relink() runs below:
        // that call looks up the current id and reads the file's creation time. With 901 stored
        // here, a dependent gets at least 902.
        cache->setCalendarId(ownIndex, fileNameOf(newId));
        setCalendarDef(newId, definition, user);
        // A failed load into the cache is only logged; the dependents are still re-linked.
        if (!cache->addCalendar(newId)) {
            logMessage(kSource, LOG_ERR, "%s: Calendar <%s> Not Found.", op, newId.c_str());
        }
        if (!previousId.empty()) {
            relink(previousId, user, visited);
        }
    }
}
