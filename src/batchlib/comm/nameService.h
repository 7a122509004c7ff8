#pragma once

// The name service keeps its own copy of the trace classes of the log.
void ns_setLogClass_(int mask);
int ns_getLogClass_(void);
