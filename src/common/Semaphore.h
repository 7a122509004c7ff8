#pragma once

#include <semaphore.h>

// A counting semaphore private to the process, starting at 0.
class Semaphore final {
  public:
    Semaphore();
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void post();
    // Waits until the value can be lowered by one and lowers it; a signal
    // arriving meanwhile does not end the wait.
    void wait();

  private:
    sem_t m_semaphore;
};
