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
    int getCount();
    bool isStatic() const { return false; }

  private:
    int m_count;
    Mutex m_lock;
};
