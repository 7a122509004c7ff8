#pragma once

#include <string>

// Where answers and serialised documents are written.
class WKOutputStream {
  public:
    virtual ~WKOutputStream() = default;
    virtual WKOutputStream& write(const std::string& text) = 0;
    virtual void flush() {}
    virtual void setMode(int /*mode*/) {}
};
