#pragma once

#include "common/Mutex.h"

// The count and lock of every shared object. Not polymorphic: classes that are
// deleted through Ref carry their own virtual destructor.
class Referable {
  public:
    explicit Referable(int initialCount = 0) : m_count(initialCount) {}
    Referable(const Referable&) : m_count(0) {}
    Referable& operator=(const Referable&) { return *this; }

    int ref();
    // Never deletes, even at 0: deletion is the business of the last Ref.
    int unref();
    // Adds a reference only while the object still has one: false once its
    // last Ref has let it go and is deleting it. For holders of a plain
    // pointer that the object clears as it goes.
    bool refIfAlive();
    int getCount();
    bool isStatic() const { return false; }

  private:
    int m_count;
    Mutex m_lock;
};
