#pragma once

// The messages shown while a call waits for the master daemon. Each is
// replaced by its configuration key's text, and silenced by an empty one.
void vqmDownMsg_(void);
void vqmBusyMsg_(void);
void vqmConnectFailMsg_(void);
void vqmQueryLimitMsg_(void);
