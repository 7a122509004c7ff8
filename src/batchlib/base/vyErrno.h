#pragma once

// The base layer's error number, kept per thread.
int* vyerrnoAddr_(void);
#define vyerrno (*vyerrnoAddr_())
