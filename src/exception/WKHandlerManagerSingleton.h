#pragma once

#include "common/Ref.h"

// The process-wide instance of one exception handler manager: made by init on
// the start-up thread before any flow instance runs, read afterwards without a
// lock, released by cleanup or at process exit. While it exists it is also
// installed as the Face the instance side reaches it through.
template <class Manager, class Face>
class WKHandlerManagerSingleton {
  public:
    // Makes the manager unless there is one.
    static void init() {
        if (holder() == nullptr) {
            holder() = new Manager();
            Face::install(holder().get());
        }
    }
    // None before init.
    static Manager* getInstance() { return holder().get(); }
    static void cleanup() {
        Face::install(nullptr);
        holder() = nullptr;
    }

  private:
    static Ref<Manager>& holder() {
        static Ref<Manager> instance;
        return instance;
    }
};
