#pragma once

#include <string>

#include "common/Ref.h"
#include "exception/WKFlowExceptionText.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"

// A generator of exception definitions of dynamic sub-flows or flow arrays:
// it reads their texts, as the flow exception generators do, into the
// placeholder class Def, and does nothing else. Once the flow expands its
// dynamic items, the copies of the placeholders are ordinary flow and flow
// array exception definitions, watched by their own generators; until then a
// registration is taken and ignored.
template <class Def>
class WKDynamicExceptionEventGenerator : public WKEventGeneratorBase {
  public:
    ~WKDynamicExceptionEventGenerator() override { cleanup(); }

    std::string getClassName() const override { return m_className; }
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    // WKCommonException 18 for a text that is not an exception of a flow.
    Ref<WKEventDef> parseEvent(const std::string& text) override {
        WKFlowExceptionText parts =
            WKFlowExceptionText::parse(text, m_className, Def::kGeneratorType);
        return new Def(parts.m_name, parts.m_type, parts.m_minutes);
    }
    void registerEvent(const Ref<WKEventDef>&) override {}
    using WKEventGeneratorBase::registerEvent;
    void unregisterEvent(const Ref<WKEventDef>&) override {}
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}

  protected:
    explicit WKDynamicExceptionEventGenerator(const char* className) : m_className(className) {}

  private:
    const char* m_className;
};
