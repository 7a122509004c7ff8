#pragma once

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "batchlib/calls/batchInit.h"

// The batch layer's settings as a test gives them, each forgotten when the
// test ends, with the layer's time limits.
class VyqSettings {
  public:
    VyqSettings() : m_connTimeout(_vyq_conntimeout), m_recvTimeout(_vyq_recvtimeout) {}
    ~VyqSettings() {
        for (int row : m_set) {
            free(vyqParams[row].paramValue);
            vyqParams[row].paramValue = nullptr;
        }
        _vyq_conntimeout = m_connTimeout;
        _vyq_recvtimeout = m_recvTimeout;
    }
    VyqSettings(const VyqSettings&) = delete;
    VyqSettings& operator=(const VyqSettings&) = delete;

    void set(int row, const char* value) {
        free(vyqParams[row].paramValue);
        vyqParams[row].paramValue = value != nullptr ? strdup(value) : nullptr;
        m_set.push_back(row);
    }

  private:
    std::vector<int> m_set;
    int m_connTimeout;
    int m_recvTimeout;
};
