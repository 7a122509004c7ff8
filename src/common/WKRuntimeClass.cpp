/*
 * Turns class names read from an archive into objects, through a linked list of class records that
 * static objects fill. Loading reads a name and walks the list for its record, whose factory then
 * makes the object. Storing writes just the name, so both sides must know the class by the same
 * text.
 */
#include "common/WKRuntimeClass.h"

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKPersistent.h"

WKRuntimeClassInit* WKRuntimeClassInit::s_head = nullptr;

WKRuntimeClassInit::WKRuntimeClassInit(const WKRuntimeClass* record)
    : m_record(record), m_next(s_head) {
    // m_next already holds the old head, so the list grows at the front: registering A, then B
    // gives B, A, and of two equal names find() returns the one registered last.
    s_head = this;
}

WKPersistent* WKRuntimeClass::createObject() const {
    if (m_factory == nullptr) {
        throw WKStorageException(6211, 1);
    }
    return m_factory();
}

void WKRuntimeClass::store(WKArchive& ar) const {
    ar << std::string(m_className);
}

const WKRuntimeClass* WKRuntimeClass::load(WKArchive& ar, std::string* className) {
    std::string name;
    ar >> name;
    if (className != nullptr) {
        *className = name;
    }
    return find(name);
}

const WKRuntimeClass* WKRuntimeClass::find(const std::string& name) {
    for (const WKRuntimeClassInit* entry = WKRuntimeClassInit::first(); entry != nullptr;
         entry = entry->next()) {
        if (name == entry->getRecord()->m_className) {
            return entry->getRecord();
        }
    }
    return nullptr;
}

// Compares record addresses, not names; a null argument gives false, since the walk ends before
// null is compared.
bool WKRuntimeClass::isDerivedFrom(const WKRuntimeClass* other) const {
    for (const WKRuntimeClass* record = this; record != nullptr; record = record->m_baseClass) {
        if (record == other) {
            return true;
        }
    }
    return false;
}
