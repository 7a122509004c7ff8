#pragma once

#include <memory>

#include "common/WKException.h"
#include "common/logMessage.h"

// The one registered implementation of a back-end that has exactly one (the
// flow storage, the flow instance storage, the history log). The registry
// owns it. Registrations happen on the main thread at start-up, before other
// threads read it, and the shutdown clears it after they have stopped; no lock.
template <class T>
class WKSingleRegistry final {
  public:
    // source names the log lines' source, kind the back-end in the refusal of
    // a null object; each operation passes its own name and source line.
    WKSingleRegistry(const char* source, const char* kind) : m_source(source), m_kind(kind) {}

    // Replaces (and deletes) what was registered; a null object is refused
    // with catalogue message 26195 and WKCommonException 2, leaving the old one.
    void registerObject(T* object, const char* operation, int line) {
        if (object == nullptr) {
            WKI18NMsg msg(26195, 3);
            msg << line << m_kind;
            logMessage(m_source, 3, "%s: %s", operation, msg.getText().c_str());
            throw WKCommonException(2, 3);
        }
        m_object.reset(object);
    }

    // Throws WKCommonException 2 after message 26001 when nothing is registered.
    T* get(const char* operation, int line) const {
        if (!m_object) {
            throwSingletonMissing(m_source, operation, line);
        }
        return m_object.get();
    }

    bool exists() const { return m_object != nullptr; }
    void cleanup() { m_object.reset(); }

  private:
    const char* m_source;
    const char* m_kind;
    std::unique_ptr<T> m_object;
};
