#pragma once

#include <string>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "event/WKSubscriber.h"
#include "flow/WKEventFilter.h"
#include "flow/WKEventGeneratorBase.h"

class WKEvent;
class WKEventDef;

// What the exception generators of jobs, job arrays and activities (sub-flows
// and flow arrays) share: each is a subscriber (of the time events it
// watches, routed by its own table), a generator that keeps no proxies and
// has nothing to recover, start or clean up, and the filter of the
// dependency generator whose events it reads. One lock guards every table of
// a generator.
class WKExceptionEventGeneratorBase : public WKSubscriber,
                                      public WKEventGeneratorBase,
                                      public WKEventFilter {
  public:
    const WKEventRoutingTable* getRoutingTable() const override { return m_routing; }
    void startup() override {}
    void recover() override {}
    void cleanup() override {}
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}

  protected:
    explicit WKExceptionEventGeneratorBase(const WKEventRoutingTable& routing);
    ~WKExceptionEventGeneratorBase() override = default;

    // An exception goes out at once, asking no filter.
    static void publish(const Ref<WKEvent>& event);
    static std::string textOf(const Ref<WKEventDef>& definition);

    Mutex m_mutex;

  private:
    const WKEventRoutingTable* const m_routing;
};
