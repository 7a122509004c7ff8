#pragma once

// One row of a parameter table: a name and an owned value (null when unset).
// A table ends with a row whose name is null.
struct paramRow {
    const char* paramName;
    char* paramValue;
};

// Reads the batch configuration (vyr.conf in VYR_ENVDIR, else in the directory,
// else in "/etc"; located once per process) on the first call; fills the
// caller's table, whose values must come unset, with malloc'ed copies of the
// values the file sets, an environment variable of a row's name winning; the
// caller frees them. 0, or -1 with vyerrno set: 3 a row was not unset, 24 no
// vyr.conf, 25 or 68 the first bad line (the good lines are applied all the
// same), 25 VYR_CONFDIR or VYR_SERVERDIR missing, 23 out of memory.
int initenv_(struct paramRow* table, const char* dir);

// A configured value of the library's own table, or null.
const char* getGenParam_(const char* name);

// 1 while the orchestration layer is in use (cleared by VYR_ENABLE_UXT=n).
extern int uxtEnabled;

// The library's temporary directory: VYR_TMPDIR when it names a directory,
// else TMPDIR when it names one, else "/tmp".
const char* getTmpDir_(void);

// Forgets what initenv_ read, so that tests can read another configuration.
void resetConfEnv_(void);
