#pragma once

#include <string>

#include "flow/WKEventGeneratorBase.h"

// The event generator of links (and of alarm items): it only reads the
// dependency texts on them into job event definitions. It has nothing to
// watch: the link agent publishes a link's events itself.
class WKNullEventGenerator final : public WKEventGeneratorBase {
  public:
    WKNullEventGenerator() = default;
    ~WKNullEventGenerator() override;

    std::string getClassName() const override { return "WKNullEventGenerator"; }
    void recover() override;
    void startup() override {}
    void cleanup() override {}
    // A Done definition of generator type "link" for the name between the
    // first "(" and the last ")", whatever word precedes it. WKCommonException
    // 18 for an empty text, one without ")", or one that names no link.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    using WKEventGeneratorBase::registerEvent;
    void registerEvent(const Ref<WKEventDef>&) override {}
    void unregisterEvent(const Ref<WKEventDef>&) override {}
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}
};
