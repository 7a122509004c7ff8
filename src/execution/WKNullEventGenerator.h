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
    // first "(" and the last ")", which a condition word that a link meets
    // (Done, End or Start, in any case) may precede. WKCommonException 18 for
    // an empty text, one without ")", another word or no name.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    using WKEventGeneratorBase::registerEvent;
    void registerEvent(const Ref<WKEventDef>&) override {}
    void unregisterEvent(const Ref<WKEventDef>&) override {}
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}
};
