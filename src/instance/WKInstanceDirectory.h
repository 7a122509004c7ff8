#pragma once

#include "common/Ref.h"

class WKFlowInstance;

// How the components above the instances (the exception handlers among
// them) find a flow instance by its id without reaching for the manager that
// holds them: the flow manager fills it when it starts and empties it when
// it goes.
class WKInstanceDirectory {
  public:
    virtual ~WKInstanceDirectory() = default;

    // The active instance of the id, else the stored one, else none.
    // Exceptions of the storage reach the caller.
    virtual Ref<WKFlowInstance> getInstance(long id) = 0;

    // The directory of the running daemon. While there is none, the missing
    // flow manager is reported as such (WKCommonException).
    static WKInstanceDirectory& get();
    static void set(WKInstanceDirectory* directory);
};
