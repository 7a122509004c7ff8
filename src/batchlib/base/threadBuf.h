#pragma once

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

// A growable result buffer of one thread, released when the thread ends. The
// library's readers return texts in such buffers so that the daemon's threads
// never overwrite each other's results.
struct vyThreadBuf_ {
    char* data = nullptr;
    size_t size = 0;

    vyThreadBuf_() = default;
    vyThreadBuf_(const vyThreadBuf_&) = delete;
    vyThreadBuf_& operator=(const vyThreadBuf_&) = delete;
    ~vyThreadBuf_() { free(data); }

    // A zeroed buffer of the size, the old one released; false when memory
    // runs out (the buffer is then empty). A buffer of that size already is
    // zeroed and kept: readers renew theirs for every line or word, and a
    // block freed and taken again between a line's other allocations leaves
    // holes that the allocator sorts again and again as the heap grows.
    bool renew(size_t bytes) {
        if (data != nullptr && size == bytes) {
            memset(data, 0, size);
            return true;
        }
        free(data);
        data = static_cast<char*>(calloc(1, bytes));
        size = data != nullptr ? bytes : 0;
        return data != nullptr;
    }
    // Grows the buffer to at least the size, keeping its bytes and zeroing the
    // new ones; false when memory runs out (the old buffer stays).
    bool grow(size_t bytes) {
        if (bytes <= size) {
            return true;
        }
        auto* bigger = static_cast<char*>(realloc(data, bytes));
        if (bigger == nullptr) {
            return false;
        }
        memset(bigger + size, 0, bytes - size);
        data = bigger;
        size = bytes;
        return true;
    }
    void release() {
        free(data);
        data = nullptr;
        size = 0;
    }
};
