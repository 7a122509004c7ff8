#pragma once

#include <list>
#include <utility>

#include "common/Ref.h"
#include "flow/WKEventDef.h"
#include "flow/WKExceptionHandler.h"

// The handlers of a job, flow or dynamic flow: each exception event definition
// with the handler it triggers, in the order they were defined.
using WKExceptionHandlerPair = std::pair<Ref<WKEventDef>, WKExceptionHandler>;
using WKExceptionHandlerList = std::list<WKExceptionHandlerPair>;

// A copy whose event definitions are new objects and whose handlers are copies.
WKExceptionHandlerList cloneExceptionHandlers(const WKExceptionHandlerList& handlers);
