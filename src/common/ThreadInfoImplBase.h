#pragma once

#include <cxxabi.h>

#include <new>

#include "common/Ref.h"
#include "common/Referable.h"
#include "common/WKException.h"

// A unit of work for a thread: a pool worker or the periodic manager's timer
// runs it through execute(), which keeps whatever the work throws from taking
// the worker down with it.
class ThreadInfoImplBase : public Referable {
  public:
    ThreadInfoImplBase() = default;
    virtual ~ThreadInfoImplBase() = default;
    ThreadInfoImplBase(const ThreadInfoImplBase&) = delete;
    ThreadInfoImplBase& operator=(const ThreadInfoImplBase&) = delete;

    virtual void run() = 0;

    // A failed task is the task's own business: the worker goes on with the next one.
    void execute() {
        try {
            run();
        } catch (abi::__forced_unwind&) {
            // A cancelled thread must finish unwinding, or the process aborts.
            throw;
        } catch (...) {
        }
    }
};

// A member function of an object, without arguments. The object is not owned:
// whoever queues the task keeps the object alive until the task has run.
template <class T>
class ThreadInfoImpl0 final : public ThreadInfoImplBase {
  public:
    ThreadInfoImpl0(T* object, void (T::*fn)()) : m_object(object), m_fn(fn) {}

    void run() override { (m_object->*m_fn)(); }

  private:
    T* m_object;
    void (T::*m_fn)();
};

// A member function of an object with one argument; the task owns a copy of
// the argument and hands the function a copy of its own, so the task can be
// run again with the same value.
template <class T, class A>
class ThreadInfoImpl1 final : public ThreadInfoImplBase {
  public:
    ThreadInfoImpl1(T* object, void (T::*fn)(A), A argument)
        : m_object(object), m_fn(fn), m_argument(argument) {}

    void run() override { (m_object->*m_fn)(m_argument); }

  private:
    T* m_object;
    void (T::*m_fn)(A);
    A m_argument;
};

// A plain function without arguments.
class ThreadInfoImplFunc final : public ThreadInfoImplBase {
  public:
    explicit ThreadInfoImplFunc(void (*fn)()) : m_fn(fn) {}

    void run() override { m_fn(); }

  private:
    void (*m_fn)();
};

template <class T>
Ref<ThreadInfoImplBase> makeThreadInfo(T* object, void (T::*fn)()) {
    ThreadInfoImplBase* task = new (std::nothrow) ThreadInfoImpl0<T>(object, fn);
    if (task == nullptr) {
        throw WKCommonException(1, 3);
    }
    return Ref<ThreadInfoImplBase>(task);
}

template <class T, class A>
Ref<ThreadInfoImplBase> makeThreadInfo(T* object, void (T::*fn)(A), A argument) {
    ThreadInfoImplBase* task = new (std::nothrow) ThreadInfoImpl1<T, A>(object, fn, argument);
    if (task == nullptr) {
        throw WKCommonException(1, 3);
    }
    return Ref<ThreadInfoImplBase>(task);
}

// Tested like the member forms: a null task would only fail later, on a worker.
inline Ref<ThreadInfoImplBase> makeThreadInfo(void (*fn)()) {
    ThreadInfoImplBase* task = new (std::nothrow) ThreadInfoImplFunc(fn);
    if (task == nullptr) {
        throw WKCommonException(1, 3);
    }
    return Ref<ThreadInfoImplBase>(task);
}
