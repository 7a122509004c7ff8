#include "instance/WKJobControlInfo.h"

#include "instance/WKFlowInstance.h"

WKJobControlInfo::WKJobControlInfo() = default;

// Out of line: releasing the root instance needs its whole class.
WKJobControlInfo::~WKJobControlInfo() = default;
