#pragma once

#include <sys/types.h>

#include <ctime>
#include <list>
#include <map>
#include <string>

#include "common/LockRank.h"
#include "common/Mutex.h"
#include "flow/WKFlowVersion.h"
#include "flow/WKFlowVersionHistory.h"
#include "security/WKUser.h"

// The version history of every flow name: the versions ever submitted under
// it, with their users, times and comments, oldest first, in a text archive
// QN_WORK_DIR "/storage/flow_storage/" + name + ".ver". A history outlives the
// single versions and goes only with its flow name. Each record is a
// WKFlowVersion followed by "E_O_RECORD", so a damaged record costs only
// itself. Files older than format 9.13 are converted when the scheduler adds
// their flow.
//
// One process-wide instance, the current WKFlowVersionHistory while it
// lives; its lock makes every file access exclusive.
class WKFlowVersionStorage final : public WKFlowVersionHistory {
  public:
    // Creates the storage and its directories. Throws WKStorageException 6101
    // when QN_WORK_DIR is not configured or a directory cannot be made.
    static void init();
    // Throws WKCommonException 2 after message 26001 when init was not called.
    static WKFlowVersionStorage* getFlowVersionStorage();
    static void cleanup();

    WKFlowVersionStorage(const WKFlowVersionStorage&) = delete;
    WKFlowVersionStorage& operator=(const WKFlowVersionStorage&) = delete;

    // Appends one record, creating the file when needed; false when the
    // history cannot be written (nothing else is reported).
    [[nodiscard]] bool addVersion(const std::string& name, const WKFlowVersion& version) override;
    // Appends the records to the list, oldest first; a missing or unreadable
    // file leaves the list as it is, a damaged record is skipped.
    void getVersionHistory(const std::string& name, std::list<WKFlowVersion>& versions) override;
    // A missing file is no error.
    void deleteVersionHistory(const std::string& name) override;
    // Cuts the file back to its size before the name's last append, when
    // that append was of this version and nothing has been written since.
    void withdrawVersion(const std::string& name, const WKFlowVersion& version) override;
    // The format version of the file's first line. Throws the archive's
    // WKStorageException when the file cannot be opened or has no first line.
    double getFormatVersion(const std::string& name);
    // Writes the version as the first record of an empty or missing history;
    // false, writing nothing, when the history has records.
    [[nodiscard]] bool recoverVersion(const std::string& name, const WKFlowVersion& version);
    // Rewrites an old-format history in the current format, the user standing
    // in for the submitters that old records lack. Throws WKStorageException
    // 6139 when the old history cannot be put back after a failed conversion.
    void updateVersion(const std::string& name, const WKUser& user);

    std::string makeFileName(const std::string& fileName) const;
    const std::string& getDirectory() const { return m_dir; }

  private:
    WKFlowVersionStorage();
    void _getVersionHistoryDir();
    void _createDir(const std::string& path);
    std::string _historyPath(const std::string& name) const;

    // The last append to a history: its file's size before (-1 for no file) and after it,
    // and the version it wrote.
    struct Append {
        off_t before = 0;
        off_t after = 0;
        std::string version;
        time_t submitted = 0;
    };

    Mutex m_lock{LockRank::kStorage};
    std::string m_dir;
    std::map<std::string, Append> m_lastAppends;
};
