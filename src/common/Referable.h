#pragma once

#include <atomic>

// The count of every shared object. Not polymorphic: classes that are deleted
// through Ref carry their own virtual destructor.
//
// The count is one atomic word: copying or dropping a Ref takes no lock. A
// drop publishes everything the dropping thread did to the object before the
// count reaches 0 (release), and the thread that sees 0 acquires it before it
// deletes, so the destructor sees every other holder's last writes.
class Referable {
  public:
    explicit Referable(int initialCount = 0) : m_count(initialCount) {}
    // A copy is a new object: nobody holds it yet.
    Referable(const Referable&) : m_count(0) {}
    Referable& operator=(const Referable&) { return *this; }

    int ref() { return m_count.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Never deletes, even at 0: deletion is the business of the last Ref.
    int unref() { return m_count.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    // Adds a reference only while the object still has one: false once its
    // last Ref has let it go and is deleting it. For holders of a plain
    // pointer that the object clears as it goes.
    bool refIfAlive();
    int getCount() const { return m_count.load(std::memory_order_acquire); }
    bool isStatic() const { return false; }

  private:
    std::atomic<int> m_count;
};
