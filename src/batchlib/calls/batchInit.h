#pragma once

// Initialises the batch layer for an application: reads the batch configuration.
// 0, or a negative number when the library cannot be initialised.
int vyq_init(const char* appName);
