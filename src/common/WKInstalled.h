#pragma once

#include <atomic>

// The one implementation of an interface that a lower folder owns and a
// higher one fills: the higher one installs it when it is made and takes it
// away when it goes, and the lower one asks for it without knowing what it
// is. Derive the interface from WKInstalled<Interface> to give it its slot.
template <class Face>
class WKInstalled {
  public:
    // None until one is installed, and again once it is taken away.
    static Face* get() { return slot().load(); }
    static void install(Face* face) { slot().store(face); }

  protected:
    WKInstalled() = default;
    ~WKInstalled() = default;

  private:
    static std::atomic<Face*>& slot() {
        static std::atomic<Face*> current{nullptr};
        return current;
    }
};
