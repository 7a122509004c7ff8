#pragma once

#include <string>

#include "common/Ref.h"
#include "flow/WKEventGeneratorBase.h"

// The generator registered as "dynamicflowarray". Dependencies on a dynamic
// flow array are replaced by static flow array definitions before an
// instance registers them, so this generator watches and publishes nothing:
// it only reads a definition text into a WKDynamicFlowArrayEventDef.
class WKDynamicFlowArrayEventGenerator final : public WKEventGeneratorBase {
  public:
    WKDynamicFlowArrayEventGenerator() = default;
    ~WKDynamicFlowArrayEventGenerator() override { cleanup(); }

    std::string getClassName() const override { return "WKDynamicFlowArrayEventGenerator"; }
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    // The form the "flowarray" generator reads; WKCommonException 18 else.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    void registerEvent(const Ref<WKEventDef>&) override {}
    void registerEvent(const Ref<WKEventDef>&, bool, long) override {}
    void unregisterEvent(const Ref<WKEventDef>&) override {}
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}
};
