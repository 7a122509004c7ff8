#include "common/ObservableReferable.h"

#include "common/logMessage.h"

int ObservableReferable::ref() {
    return m_counter.ref();
}

int ObservableReferable::unref() {
    int left = m_counter.unref();
    if (left == 1) {
        bool wasNotifying = m_notifying.exchange(true);
        updateObserver();
        m_notifying.store(wasNotifying);
        // The observer may have let its own reference go meanwhile: then this
        // release is the one that deletes.
        left = m_counter.getCount();
    }
    // Read from this release's own step otherwise: a count read again could
    // already show another thread's later release, and both would delete.
    return left;
}

void ObservableReferable::updateObserver() {
    logMessage("ObservableReferable", 10, "ObservableReferable::updateObserver:...\n");
    if (m_observer != nullptr) {
        m_observer->update(this);
    }
}
