#pragma once

#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKFlowStorageBase.h"
#include "storage/WKStorageLockGuard.h"
#include "storage/WKStorageLockTable.h"

class WKFlow;

// The stored flow definitions: one file per key (the definition's cache tag)
// under QN_WORK_DIR "/storage/flow_storage/", the key followed by ".dat". A
// definition is written to a temporary file beside its target (".add" or
// ".update" after the target's name) which then takes the target's place by
// one rename, so a reader never sees half a file; leftovers of interrupted
// writes and files that fail to load go to "/storage/error/". Every answer
// comes from the directory: nothing is cached.
//
// Any thread may call it. Per key, writes exclude each other and the loads;
// loads of one key run side by side; different keys do not wait for each
// other. The one instance is registered as the flow storage at start-up.
class WKFlowStorage final : public WKFlowStorageBase {
  public:
    // Builds the storage (the directories, the leftovers moved aside) and
    // registers it. Throws WKStorageException 6101 when QN_WORK_DIR is not
    // configured or a directory cannot be made.
    static void create();

    WKFlowStorage();
    ~WKFlowStorage() override = default;

    [[nodiscard]] bool addFlow(const Ref<WKFlow>& flow) override;
    [[nodiscard]] bool addFlow(const std::string& key, const Ref<WKFlow>& flow) override;
    [[nodiscard]] bool updateFlow(const Ref<WKFlow>& flow) override;
    [[nodiscard]] bool updateFlow(const std::string& key, const Ref<WKFlow>& flow) override;
    [[nodiscard]] bool removeFlow(const std::string& key) override;
    void getFlow(const std::string& key, Ref<WKFlow>& flow) override;
    void getAllFlowNames(std::vector<std::string>& names) override;
    void restructFlowData(Ref<WKFlow>& flow) override;

    // The directory text followed by the name.
    static std::string makeFileName(const std::string& directory, const std::string& name);
    const std::string& getStorageDir() const { return m_storageDir; }

  private:
    friend class WKStorageLockGuard<WKFlowStorage, std::string>;

    [[nodiscard]] bool _addOrUpdateFlow(const std::string& key, const Ref<WKFlow>& flow,
                                        bool update);
    // False, with the writer's reason in cause, when the temporary file
    // could not be written whole.
    [[nodiscard]] bool _storeFlow(const Ref<WKFlow>& flow, const std::string& temporaryPath,
                                  const std::string& errorPath, std::string& cause);
    void _getStorageDir();
    [[nodiscard]] bool _cleanTempFiles();
    // The entries of the flow storage directory; false when it cannot be read,
    // after the operation's own log lines.
    [[nodiscard]] bool _listFlowDir(const char* operation, std::vector<std::string>& names);
    std::string _targetPath(const std::string& key) const;
    std::string _errorPath(const std::string& name) const;

    void _writeLock(const std::string& key);
    void _readLock(const std::string& key);
    void _writeUnlock(const std::string& key);
    void _readUnlock(const std::string& key);
    void _unlock(const std::string& key, bool write, const char* operation);

    WKStorageLockTable<std::string> m_locks;
    std::string m_storageDir;
};

using WKFlowStorageLockGuard = WKStorageLockGuard<WKFlowStorage, std::string>;
