#pragma once

#include <string>
#include <vector>

#include "common/Ref.h"

class WKFlow;

// The storage of flow definitions, reached by the engine only through this
// base; the storage subsystem registers its one implementation at start-up.
class WKFlowStorageBase {
  public:
    WKFlowStorageBase() = default;
    virtual ~WKFlowStorageBase() = default;
    WKFlowStorageBase(const WKFlowStorageBase&) = delete;
    WKFlowStorageBase& operator=(const WKFlowStorageBase&) = delete;

    // A definition is stored under a key, its cache tag where none is given.
    // False means nothing was written or removed (a file to add exists, one
    // to update or remove does not): the caller's operation has failed.
    [[nodiscard]] virtual bool addFlow(const Ref<WKFlow>& flow) = 0;
    [[nodiscard]] virtual bool addFlow(const std::string& name, const Ref<WKFlow>& flow) = 0;
    [[nodiscard]] virtual bool updateFlow(const Ref<WKFlow>& flow) = 0;
    [[nodiscard]] virtual bool updateFlow(const std::string& name, const Ref<WKFlow>& flow) = 0;
    [[nodiscard]] virtual bool removeFlow(const std::string& name) = 0;
    virtual void getFlow(const std::string& name, Ref<WKFlow>& flow) = 0;
    virtual void getAllFlowNames(std::vector<std::string>& names) = 0;
    virtual void restructFlowData(Ref<WKFlow>& flow) = 0;

    // Takes ownership; deletes the storage registered before. A null storage
    // throws WKCommonException 2 after message 26195.
    static void registerFlowStorage(WKFlowStorageBase* storage);
    // Throws WKCommonException 2 after message 26001 when none is registered.
    static WKFlowStorageBase* getFlowStorage();
    static void cleanup();
};
