#pragma once

class WKEventFilter;

// The flow exception handlers sit above the events, yet they see a job
// array's events and the batch system's replayed job events before anyone
// else, so that a handler reacts to the same occurrence the dependants do.
// Their manager provides its filter here when it is made; until then, and
// once it is gone, there is none.
namespace WKFlowHandlerFilter {

using Provider = WKEventFilter* (*)();

void provide(Provider provider);
// The handlers' filter of the moment, or none.
WKEventFilter* get();

}  // namespace WKFlowHandlerFilter
