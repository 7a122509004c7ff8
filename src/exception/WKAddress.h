#pragma once

#include <string>

#include "common/Referable.h"

// Where a notification goes, in the form its method understands. Shared
// between the producer of a mail and the agent's sender thread.
class WKAddress : public Referable {
  public:
    WKAddress() = default;
    virtual ~WKAddress() = default;

    virtual std::string getAddress() const = 0;
};
