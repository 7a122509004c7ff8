#include "common/ObservableReferable.h"

#include "common/logMessage.h"

int ObservableReferable::ref() {
    m_counter.ref();
    return m_counter.getCount();
}

int ObservableReferable::unref() {
    if (m_counter.unref() == 1) {
        bool wasNotifying = m_notifying;
        m_notifying = true;
        updateObserver();
        m_notifying = wasNotifying;
    }
    return m_counter.getCount();
}

void ObservableReferable::updateObserver() {
    logMessage("ObservableReferable", 10, "ObservableReferable::updateObserver:...\n");
    if (m_observer != nullptr) {
        m_observer->update(this);
    }
}
