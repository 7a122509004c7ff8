#pragma once

#include <string>

#include "common/Mutex.h"
#include "common/WKHistoryLogBase.h"

// The history log: every record is appended as one line to the current file
// "history.log." followed by its number, under QN_WORK_DIR "/history". The
// file is opened and closed for each record, so history files can be moved
// between records. A restart continues the newest file.
//
// What is here is what the daemon's own start and stop need: appending and
// the server address file. Changing to a new file by age and size, archiving
// and queries join this class later; until then a query raises
// WKCommonException 2 (not available).
class WKHistoryLog final : public WKHistoryLogBase {
  public:
    // Creates the log and registers it as the one history log; an exception
    // of the constructor leaves none registered.
    static void init();
    // Writes QN_WORK_DIR "/system/server.address": the local host's short name
    // in upper case, ":" and QN_PORT. Failures to write are only logged.
    static void initServerAddress();

    ~WKHistoryLog() override = default;

    // Never throws: a record that cannot be written is logged and lost.
    void logHistory(const WKHistoryRecord& record) override;
    void getHistory(const WKUser& user, const std::string& query, WKHistoryCursorBase& cursor,
                    bool includeArchive) override;

    const std::string& getCurrentFile() const { return m_currentFile; }

  private:
    WKHistoryLog();

    static void _createDir(const std::string& directory);
    static std::string _getHistoryDir();
    // The highest number among the history files of the directory, 1 when
    // there is none.
    static int _getHighestIndex(const std::string& directory);

    Mutex m_mutex;
    int m_currentIndex = 1;
    std::string m_historyDir;
    std::string m_currentFile;
};
