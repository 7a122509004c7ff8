#pragma once

#include "common/WKRuntimeClass.h"

class WKArchive;

// The base of every class that writes itself into a text archive and reads
// itself back. A persistent class overrides all three operations and names
// its own record, so that an archive records which class to create again.
class WKPersistent {
  public:
    // Named "WKPersistent"; no factory: the base alone is never created.
    static const WKRuntimeClass runtimeClass;

    WKPersistent() = default;
    WKPersistent(const WKPersistent&) = default;
    WKPersistent& operator=(const WKPersistent&) = default;
    virtual ~WKPersistent() = default;

    virtual const WKRuntimeClass* getRuntimeClass() const;
    // Not const: an object takes its own lock while it writes itself.
    virtual void WriteObject(WKArchive& ar);
    virtual void ReadObject(WKArchive& ar);
};
