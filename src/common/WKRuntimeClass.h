#pragma once

#include <string>

class WKArchive;
class WKPersistent;

// The record of one persistent class: the name written into archives, the
// record of its persistent base, and the factory through which a name read
// from an archive becomes a new object. One constant per class, kept a plain
// aggregate so that it is initialised before any code runs and every
// registration may point at it, whatever order the program's parts start in.
struct WKRuntimeClass {
    const char* m_className;
    const WKRuntimeClass* m_baseClass;
    // None for a class that is never created from an archive.
    WKPersistent* (*m_factory)();

    // Throws WKStorageException 6211 for a class without a factory.
    WKPersistent* createObject() const;
    void store(WKArchive& ar) const;
    // Reads a class name and finds its record; none when it is not registered.
    // The name read is handed back when asked for, for the caller's messages.
    static const WKRuntimeClass* load(WKArchive& ar, std::string* className = nullptr);
    // The first registered record of exactly that name, or none.
    static const WKRuntimeClass* find(const std::string& name);
    // A class counts as derived from itself.
    bool isDerivedFrom(const WKRuntimeClass* other) const;
};

// One static object per persistent class puts the class's record at the head
// of the process-wide list. They all run before main, so the list is complete
// before anything reads it and never changes afterwards: it needs no lock.
class WKRuntimeClassInit {
  public:
    explicit WKRuntimeClassInit(const WKRuntimeClass* record);
    WKRuntimeClassInit(const WKRuntimeClassInit&) = delete;
    WKRuntimeClassInit& operator=(const WKRuntimeClassInit&) = delete;

    static const WKRuntimeClassInit* first() { return s_head; }
    const WKRuntimeClassInit* next() const { return m_next; }
    const WKRuntimeClass* getRecord() const { return m_record; }

  private:
    const WKRuntimeClass* m_record;
    const WKRuntimeClassInit* m_next;
    // Zero before any static constructor runs, as a constant-initialised pointer.
    static WKRuntimeClassInit* s_head;
};

// The factory of a default-constructible persistent class, for its record.
template <class T>
WKPersistent* WKCreatePersistent() {
    return new T();
}
