#pragma once

// The base layer's error number, kept per thread.
int* vyerrnoPtr_(void);
#define vyerrno (*vyerrnoPtr_())
