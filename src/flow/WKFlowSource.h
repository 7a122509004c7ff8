#pragma once

#include <string>

#include "common/Ref.h"

class WKFlow;

// Where the bytes of one flow definition document come from. A source keeps
// only what it was built with and reads the whole input afresh on each call.
class WKFlowSource {
  public:
    WKFlowSource() = default;
    virtual ~WKFlowSource() = default;
    WKFlowSource(const WKFlowSource&) = delete;
    WKFlowSource& operator=(const WKFlowSource&) = delete;

    // Reads one document into a new definition stored in flow; on failure it
    // throws and flow keeps what it held. The buffer id names the document
    // for the XML library.
    virtual void CreateFlow(const std::string& bufferId, Ref<WKFlow>& flow) = 0;
};
