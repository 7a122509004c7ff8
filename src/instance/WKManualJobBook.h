#pragma once

#include <string>

#include "common/Ref.h"

class WKJobInstance;

// What the instances tell of their manual jobs to whoever lists and
// acknowledges them (the manual job manager above them), without reaching
// for it: it enters itself here when it is made and leaves when it goes.
class WKManualJobBook {
  public:
    virtual ~WKManualJobBook() = default;

    // Enters the job unless the name is already there.
    virtual void addManualJob(const std::string& name, const Ref<WKJobInstance>& job) = 0;
    // A name not held changes nothing.
    virtual void removeManualJob(const std::string& name) = 0;
    virtual void updateManualJob(const std::string& name, const Ref<WKJobInstance>& job) = 0;

    // The book of the running daemon; while there is none, catalogue message
    // 26001 and WKCommonException 2 as the manual job manager's own getter
    // gives them.
    static WKManualJobBook& get();
    static void set(WKManualJobBook* book);
};
