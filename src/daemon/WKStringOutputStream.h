#pragma once

#include <string>

#include "daemon/WKOutputStream.h"

// Collects what is written into a text owned by the caller.
class WKStringOutputStream final : public WKOutputStream {
  public:
    explicit WKStringOutputStream(std::string& target) : m_target(target) {}
    WKOutputStream& write(const std::string& text) override {
        m_target += text;
        return *this;
    }

  private:
    std::string& m_target;
};
