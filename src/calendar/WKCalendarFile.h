#pragma once

#include <list>
#include <set>
#include <string>

#include "calendar/WKCalendarStorageBase.h"
#include "calendar/WKMutexHeap.h"

// The calendar store: one text file per calendar version under
// QN_WORK_DIR "/calendar/", named after the calendar id with "\u" written
// "UE_BS_". A file is written to a temporary name and renamed over its
// target, so a failed write leaves the previous file as it was. Every write
// and delete leaves a history record.
//
// A version a client removed while it was still in use carries the line
// "removed" after its creation time, where the empty last line is otherwise:
// readers of the six fields never look there, so such a file still reads as
// before, and a file without it is a current version as it always was. The
// mark goes with the file when the version's last user lets it go.
class WKCalendarFile final : public WKCalendarStorageBase {
  public:
    // Throws WKCalendarException 18055 when QN_WORK_DIR is not configured.
    WKCalendarFile();
    ~WKCalendarFile() override = default;

    void deleteCalendarDef(const std::string& id, const WKUser& user) override;
    int getCalendarDef(const std::string& id, WKCalendarDef& definition) override;
    void markCalendarRemoved(const std::string& id) override;
    void setCalendarDef(const std::string& id, const WKCalendarDef& definition,
                        const WKUser& user) override;
    void getCalendarIndex(std::list<std::string>& names) override;
    void updateReferenceCalendar(const std::string& replacedId, const WKUser& user) override;

    const std::string& getDirectory() const { return m_directory; }

    // Whether a text may name a calendar or its owner in the store: not
    // empty, no "/", no control character, not beginning with ".", so a file
    // name made of it stays inside the calendar folder.
    static bool isStorableName(const std::string& text);
    // The longest calendar name in bytes: its file's name adds the owner and a
    // version stamp, and a file system holds a file name to 255 bytes.
    static constexpr size_t kMaxNameLength = 128;

  private:
    std::string fileNameOf(const std::string& id) const;
    // Writes the file of the definition, with the expression as given and
    // the removal mark when asked, through a temporary file renamed over it.
    void writeDefinition(const std::string& fileName, const WKCalendarDef& definition,
                         const std::string& expression, bool removed);
    // The acting user of the history record and its key, from the file
    // name; false when the name has no owner part.
    static bool splitFileName(const std::string& fileName, std::string& name, std::string& owner);
    void writeHistory(const std::string& fileName, const WKUser& user, const char* action);
    // Re-links the calendars that refer to the replaced version; each
    // calendar index is re-linked at most once within one replacement, so
    // calendars that refer to each other in a circle end.
    void relink(const std::string& replacedId, const WKUser& user, std::set<std::string>& visited);

    std::string m_directory;
    WKMutexHeap m_fileLocks;
};
