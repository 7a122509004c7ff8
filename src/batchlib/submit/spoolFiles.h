#pragma once

// Spooled input and command files: a copy lies at
// "<spool dir>/vyr_indir/<this host>.<spool host>.<time>.<pid>/<base name>"
// (vyr_cmddir for command files).

// The spool host of a spool path, in a buffer the next call overwrites: what
// follows this host's official name and a dot in the path's copy folder.
// Null with vyqerrno 35 for a missing path or one not of the spool layout;
// null when this host's name is unknown.
char* getSpoolHostBySpoolFile(const char* spoolPath);
