#pragma once

// One row of a parameter table: a name and an owned value (null when unset).
// A table ends with a row whose name is null.
struct paramRow {
    const char* paramName;
    char* paramValue;
};

// Reads the batch configuration (vyr.conf in the directory, else VYR_ENVDIR,
// else "/etc") on the first call; fills the caller's table with malloc'ed copies
// of the values it sets, which the caller frees. 0, or -1 with vyerrno set.
int initenv_(struct paramRow* table, const char* dir);

// A configured value of the library's own table, or null.
const char* getGenParam_(const char* name);

// Forgets what initenv_ read, so that tests can read another configuration.
void resetConfEnv_(void);
