#pragma once

#include <cstdint>

// How a job's tasks are laid out on one execution host when the job is fanned
// out: per task its CPUs, memory binding and thread count, and free key and
// value pairs for the host. Its coders and its text form come with the fan-out
// handling of the submission client.

struct taskAffSpec {
    int memPolicy;
    int numaNode;
    int threadUnits;
    int threadsPerUnit;
    int numCpus;
    uint16_t* cpus;
};

struct fanoutKeyVal {
    char* key;
    char* value;
};

struct fanoutHostSpec {
    char* hostName;
    int numTaskAffSpecs;
    struct taskAffSpec* taskAffSpecs;
    int numKeyVals;
    struct fanoutKeyVal* keyVals;
};
