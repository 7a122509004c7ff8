#pragma once

#include <string>

#include "common/Ref.h"
#include "flow/WKEventGeneratorBase.h"

// The generator registered as "dynamicflow". Dependencies on a dynamic
// sub-flow are replaced by static flow definitions before an instance
// registers them, so this generator watches and publishes nothing: it only
// turns a definition text into a WKDynamicFlowEventDef.
class WKDynamicFlowEventGenerator final : public WKEventGeneratorBase {
  public:
    WKDynamicFlowEventGenerator() = default;
    ~WKDynamicFlowEventGenerator() override { cleanup(); }

    std::string getClassName() const override { return "WKDynamicFlowEventGenerator"; }
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    // TYPE "(" NAME ")" PARAM: DONE and FAIL with an optional operator and
    // value, EXIT and the counted types with a required one, END with none.
    // A text of another form is logged at level 7 and throws
    // WKCommonException 18, severity 3.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    void registerEvent(const Ref<WKEventDef>&) override {}
    void registerEvent(const Ref<WKEventDef>&, bool, long) override {}
    void unregisterEvent(const Ref<WKEventDef>&) override {}
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}
};
