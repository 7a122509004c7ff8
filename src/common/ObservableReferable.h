#pragma once

#include <atomic>
#include <string>

#include "common/Referable.h"

class ObservableReferable;

// Told when an observed object has only one reference left (the flow cache).
class RefObserver {
  public:
    virtual ~RefObserver() = default;
    virtual void update(ObservableReferable* object) = 0;
};

// A named counted object that tells its observer when its count falls to 1.
// While the observer is being told, the object reports itself static, so a
// release inside the notification does not delete it; the outermost release does.
class ObservableReferable {
  public:
    ObservableReferable() = default;

    virtual void setName(const std::string& name) { m_name = name; }
    virtual std::string getName() { return m_name; }

    void setObserver(RefObserver* observer) { m_observer = observer; }
    int getCount() { return m_counter.getCount(); }

    int ref();
    int unref();
    bool isStatic() const { return m_notifying.load(); }
    void updateObserver();

  protected:
    // Deleted through the derived class's own destructor, never through this base.
    ~ObservableReferable() = default;

  private:
    std::string m_name;
    RefObserver* m_observer = nullptr;
    Referable m_counter;
    std::atomic<bool> m_notifying{false};
};
