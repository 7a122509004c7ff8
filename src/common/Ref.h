#pragma once

#include <cstddef>

// The intrusive smart pointer over Referable classes (and WKFlow). Assigning
// counts the new object before releasing the old one, so an object kept alive
// only by the old one survives the assignment.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(T* p) : m_p(p) {  // NOLINT(google-explicit-constructor): raw pointers convert by design
        if (m_p != nullptr) {
            m_p->ref();
        }
    }
    Ref(const Ref& other) { assign(other.m_p); }
    template <class U>
    Ref(const Ref<U>& other) {  // NOLINT(google-explicit-constructor)
        assign(other.get());
    }
    // Not virtual: nothing derives from a Ref, and without a table pointer a
    // Ref is one word, which every record that holds Refs by the thousand
    // (the jobs of a large instance) feels.
    ~Ref() { assign(nullptr); }

    Ref& operator=(const Ref& other) {
        assign(other.m_p);
        return *this;
    }
    Ref& operator=(T* p) {
        assign(p);
        return *this;
    }

    void assign(T* p) {
        if (p == m_p) {
            return;
        }
        if (p != nullptr) {
            p->ref();
        }
        T* old = m_p;
        m_p = p;
        if (old != nullptr && old->unref() == 0 && !old->isStatic()) {
            delete old;
        }
    }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

    bool operator==(const Ref& other) const { return m_p == other.m_p; }
    bool operator!=(const Ref& other) const { return m_p != other.m_p; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_p != nullptr; }

  private:
    T* m_p = nullptr;
};
