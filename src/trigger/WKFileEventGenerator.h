#pragma once

#include <string>

#include "flow/WKEventGeneratorBase.h"

// The generator of file events, registered as "FileAgent_v1.0": it parses
// file conditions and hands the definitions its subscribers wait for to the
// file agent, which polls them.
class WKFileEventGenerator final : public WKEventGeneratorBase {
  public:
    // Makes the agent (its thread starts with startup).
    WKFileEventGenerator();
    ~WKFileEventGenerator() override;

    std::string getClassName() const override { return "WKFileEventGenerator"; }
    void recover() override;
    void startup() override;
    void cleanup() override;
    // A new definition with a new id. Throws the parser's WKFileException
    // 14002 to 14006.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    // WKCommonException 2 for no definition, 20 for one of another generator.
    void registerEvent(const Ref<WKEventDef>& eventDef) override;
    void registerEvent(const Ref<WKEventDef>& eventDef, bool checkLatch, long notBefore) override;
    // The same checks (20 with severity 6); then 21 from the agent for a
    // definition that is not registered.
    void unregisterEvent(const Ref<WKEventDef>& eventDef) override;
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}
};
