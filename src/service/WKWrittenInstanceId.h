#pragma once

#include <cstdint>
#include <string>

#include "common/WKException.h"

// The flow instance a request names, as a number and as the client wrote it.
// A text that is no whole number (abc, 12abc) reads as instance 0 and is
// asked for as such, never as the instance its leading digits name, and so
// does a number above the largest id, never the instance of its low bits; a
// refusal then names the instance as the request wrote it ("abc", or "" and
// " " for an empty or blank id), never as an instance 0 the client did not name.
class WKWrittenInstanceId final {
  public:
    // The id given as a text of its own: the number it reads as.
    int64_t take(const std::string& text);
    // The id an item's full name begins with ("ID:user:flow:item"), as the
    // flow manager splits it: the number it reads as. A name without ":"
    // names no instance, which shows as "".
    int64_t takeFromName(const std::string& name);

    // The id as the request wrote it.
    const std::string& asWritten() const { return m_written; }
    // The id as it was read.
    const std::string& asRead() const { return m_read; }
    // The exception with each parameter that gives the id as read given as
    // written instead.
    WKException named(const WKException& reason) const;

  private:
    // "-1", " -12 ": a whole number below 0, blanks around it allowed.
    static bool isNegativeNumber(const std::string& written);

    std::string m_read = "0";
    std::string m_written = "0";
};
