#pragma once

#include <string>

#include "exception/WKAddress.h"

// One or more mail addresses separated by blanks or tabs, kept exactly as
// they were written in the alarm definition, the flow or the caller's text.
class WKEmailAddress final : public WKAddress {
  public:
    explicit WKEmailAddress(const std::string& address) : m_address(address) {}
    WKEmailAddress(const WKEmailAddress& other) : WKAddress(), m_address(other.m_address) {}
    WKEmailAddress& operator=(const WKEmailAddress& other) {
        m_address = other.m_address;
        return *this;
    }
    ~WKEmailAddress() override = default;

    std::string getAddress() const override { return m_address; }

  private:
    std::string m_address;
};
