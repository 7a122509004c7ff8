#pragma once

#include <pthread.h>

// A closed flag with a condition: waiters block while it is closed and are all
// released when it opens. A new gate is closed.
class Gate final {
  public:
    Gate();
    ~Gate();
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    void close();
    void open();
    void wait();

  private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    bool m_closed = true;
};
