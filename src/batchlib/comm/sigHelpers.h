#pragma once

typedef void (*vySigHandler_)(int);

// Installs a handler (or SIG_IGN) with the signal itself masked while it runs;
// the previous handler, or (vySigHandler_)-1 when sigaction fails.
vySigHandler_ setSigHandler_(int sig, vySigHandler_ handler);
