#pragma once

// Registers the engine's XML writers with the request layer, one per type of
// object an answer may carry: flow definitions, summary definitions, flow
// instance reports, job instances, summary instances, flow versions and the
// variables of batch jobs. Called at start-up, before any request is served; registering again
// replaces the writers.
void registerXMLWriters();
