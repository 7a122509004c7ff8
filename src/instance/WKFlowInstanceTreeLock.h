#pragma once

#include <vector>

#include "common/Ref.h"

class WKFlowInstance;
class WKFlowInstanceController;

// Holds the controller locks of an instance's whole tree for a scope: its own
// controller's first, then every nested one inside its parent's, released in
// the reverse order. A writer holds it while it reads the live instance into
// a file, so that no event state, record or sub-flow it reads is replaced or
// freed meanwhile. An instance without a controller (ended, or read back from
// its file) has nothing that changes it and locks nothing.
//
// The lock order puts a tree's root before its nested controllers: a thread
// that holds a nested controller's lock only must not take its root's tree,
// and hands the write to a thread that holds none.
class WKFlowInstanceTreeLock final {
  public:
    explicit WKFlowInstanceTreeLock(const WKFlowInstance& instance);
    ~WKFlowInstanceTreeLock();
    WKFlowInstanceTreeLock(const WKFlowInstanceTreeLock&) = delete;
    WKFlowInstanceTreeLock& operator=(const WKFlowInstanceTreeLock&) = delete;

    // Locks every controller below the instance and collects them, level by
    // level: a parent before its children, the shallower nesting depths (the
    // lower lock ranks) before the deeper ones. The caller holds the
    // instance's own controller.
    static void lockNested(const WKFlowInstance& instance,
                           std::vector<Ref<WKFlowInstanceController>>& nested);

  private:
    Ref<WKFlowInstanceController> m_controller;
    std::vector<Ref<WKFlowInstanceController>> m_nested;
};
