#pragma once

#include <string>
#include <vector>

#include "common/Ref.h"

class WKFlowInstance;

// The storage of flow instances, reached by the engine only through this base;
// the storage subsystem registers its one implementation at start-up.
class WKFlowInstanceStorageBase {
  public:
    WKFlowInstanceStorageBase() = default;
    virtual ~WKFlowInstanceStorageBase() = default;
    WKFlowInstanceStorageBase(const WKFlowInstanceStorageBase&) = delete;
    WKFlowInstanceStorageBase& operator=(const WKFlowInstanceStorageBase&) = delete;

    // An instance is stored under its id. False means nothing was written or
    // removed (a file to add exists, one to update or remove does not): the
    // caller's operation has failed.
    [[nodiscard]] virtual bool addFlowInstance(const Ref<WKFlowInstance>& instance) = 0;
    [[nodiscard]] virtual bool updateFlowInstance(const Ref<WKFlowInstance>& instance) = 0;
    [[nodiscard]] virtual bool removeFlowInstance(int id) = 0;
    // The stored instance, or none.
    virtual void getFlowInstance(int id, Ref<WKFlowInstance>& instance) = 0;
    // The same for a caller that only reads the instance and changes nothing
    // of it: a storage may hand several such callers one copy it keeps.
    virtual void readFlowInstance(int id, Ref<WKFlowInstance>& instance) {
        getFlowInstance(id, instance);
    }
    // The instance was just stored finished (updateFlowInstance) and ends
    // here: nothing changes what it shows any more. A storage may hand it to
    // readers while its file stays the one written from it, so that the
    // first reader need not load it again.
    virtual void keepForReaders(const Ref<WKFlowInstance>& instance) { (void)instance; }
    // Whether a file of the id is stored, active or finished, without reading
    // it: the flow manager draws another id rather than write over it. A
    // storage that cannot tell answers false.
    virtual bool hasFlowInstance(int id);
    // The ids of the stored finished instances, then those of the active ones.
    virtual void getAllInstanceIds(std::vector<int>& ids) = 0;
    virtual void getAllActiveInstanceIds(std::vector<int>& ids) = 0;
    // The stored finished instances only.
    virtual void getAllFinishedInstanceIds(std::vector<int>& ids) = 0;
    // Whether the id's instance was lost: its stored file could not be read
    // and no copy could stand in for it. `kept` names what is left of it.
    virtual bool isLost(int id, std::string& kept) {
        (void)id;
        (void)kept;
        return false;
    }
    // Whether the id's stored file could not be opened or read at its last
    // load for a cause that passes (no descriptor free, no right, a device
    // error): nothing was given for it, and nothing of it was changed.
    // `path` names the file, `cause` what the system said.
    virtual bool isUnavailable(int id, std::string& path, std::string& cause) {
        (void)id;
        (void)path;
        (void)cause;
        return false;
    }

    // Takes ownership; deletes the storage registered before. A null storage
    // throws WKCommonException 2 after message 26195.
    static void registerFlowInstanceStorage(WKFlowInstanceStorageBase* storage);
    // Throws WKCommonException 2 after message 26001 when none is registered.
    static WKFlowInstanceStorageBase* getFlowInstanceStorage();
    static void cleanup();
};
