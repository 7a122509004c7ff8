#pragma once

// One instance of a shared resource: its value and the hosts that share it.
// The cluster file's reader builds these and the load daemon's resource
// reply carries them, so both use this one definition.
typedef struct resourceInstance {
    char* value;  // "" when the resource takes none
    int nHosts;
    char** hostList;
} resourceInstance;
