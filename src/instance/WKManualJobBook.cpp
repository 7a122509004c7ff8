#include "instance/WKManualJobBook.h"

#include <atomic>

#include "common/WKException.h"

namespace {
std::atomic<WKManualJobBook*> g_book{nullptr};
}  // namespace

WKManualJobBook& WKManualJobBook::get() {
    WKManualJobBook* book = g_book.load();
    if (book == nullptr) {
        throwSingletonMissing("WKManualJobManager", "WKManualJobManager::getManualJobManager",
                              __LINE__);
    }
    return *book;
}

void WKManualJobBook::set(WKManualJobBook* book) {
    g_book.store(book);
}
