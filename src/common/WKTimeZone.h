#pragma once

#include <ctime>
#include <string>

// The offset of the process's local zone from UTC, written "GMT+hh:mm".
class WKTimeZone {
  public:
    virtual ~WKTimeZone() = default;

    static WKTimeZone* getTimeZone();

    // Seconds east of UTC at the instant (now when null).
    long getOffset(const time_t* at = nullptr) const;
    std::string toString(const time_t* at = nullptr) const;

  private:
    WKTimeZone() = default;
};
