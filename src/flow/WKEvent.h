#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>

#include "common/Ref.h"
#include "common/Referable.h"
#include "common/WKDateTime.h"
#include "common/WKPersistent.h"
#include "flow/WKEventDef.h"

class WKArchive;

// One occurrence of what a definition describes: the definition (shared, never
// copied), the moment, a runtime information text and free-form properties.
// The switchboard hands one event object to every matching subscriber, so the
// producer fills it before it publishes; after that it is only read and has no
// lock of its own. Each kind of event is a subclass with its own runtime class
// record (base: this class's record) and a factory.
class WKEvent : public WKPersistent, public Referable {
  public:
    // Named "WKEvent", no base, no factory.
    static const WKRuntimeClass runtimeClass;

    // Shares the definition (none is allowed); time now, nothing else set.
    explicit WKEvent(const Ref<WKEventDef>& eventDef);
    // Shares the definition and copies the time and the runtime information;
    // the properties are not copied.
    WKEvent(const WKEvent& other);
    WKEvent& operator=(const WKEvent&) = delete;
    ~WKEvent() override = default;

    const WKRuntimeClass* getRuntimeClass() const override;
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;

    // Variable assignments describing the event as the index-th of a list
    // ("name=value;..."); none here.
    virtual std::string getEventVariables(int index) const;
    virtual std::string getDescription() const;
    // Whether a proxy event is still inside its definition's time window.
    virtual bool isValid() const;
    virtual bool equals(const WKEvent* other) const = 0;
    virtual bool notEquals(const WKEvent* other) const = 0;
    virtual std::string toString() const;

    const Ref<WKEventDef>& getEventDef() const { return m_pEventDef; }
    const WKDateTime& getTime() const { return m_time; }
    void setTime(const WKDateTime& time) { m_time = time; }
    const std::string& getRuntimeInfo() const { return m_runtimeInfo; }
    void setRuntimeInfo(const std::string& info) { m_runtimeInfo = info; }
    // Read back from the daemon's event log at start-up (or derived from an
    // event that was): what it set off was done when it first happened, and
    // is only restored, not told again. Not stored, not copied.
    bool isReplayed() const { return m_replayed; }
    void setReplayed(bool replayed) { m_replayed = replayed; }
    // Where the event stands in the daemon's order of what happens (see
    // WKRunOrder): taken as it is made (one made while another is
    // applied stands where that one does), kept by a copy and in the event log; 0
    // for an event of a log of an earlier release.
    int64_t getOrder() const { return m_order; }
    void setOrder(int64_t order) { m_order = order; }
    // Absent keys read as the empty text.
    std::string getProperty(const std::string& key) const;
    void setProperty(const std::string& key, const std::string& value);

  protected:
    // For the factories of the subclasses: no definition until the archive
    // reader fills it.
    WKEvent();

    // The property "CompletedManually" is exactly "Yes".
    bool isCompletedManually() const;
    // Both time stamps fall in the same second.
    bool sameSecond(const WKEvent* other) const;
    // Both "Source" properties are the same text (absent reads empty).
    bool sameSource(const WKEvent* other) const;
    // The rule by which two occurrences of equal dependency definitions are
    // one: a hand-completed event (this one's mark counts) only with another
    // of the same second; otherwise, where a proxy is involved, only with one
    // from the same source; otherwise always.
    bool sameOccurrence(const WKEvent* other) const;
    // Both events carry definitions of class D and this one's equals the
    // other's. False for no other event and for a missing definition.
    template <class D>
    bool definitionsEqualAs(const WKEvent* other) const {
        if (other == nullptr) {
            return false;
        }
        const auto* mine = dynamic_cast<const D*>(m_pEventDef.get());
        const auto* theirs = dynamic_cast<const D*>(other->m_pEventDef.get());
        return mine != nullptr && theirs != nullptr && mine->equals(theirs);
    }

    // The definition as class D; std::bad_cast for one of another class and
    // for none (an event read from an archive may carry none).
    template <class D>
    const D& definitionAs() const {
        if (m_pEventDef == nullptr) {
            throw std::bad_cast();
        }
        return dynamic_cast<const D&>(*m_pEventDef);
    }

  private:
    std::map<std::string, std::string> m_properties;
    Ref<WKEventDef> m_pEventDef;
    WKDateTime m_time = WKDateTime::now();
    std::string m_runtimeInfo;
    bool m_replayed = false;
    int64_t m_order = 0;
};
