#pragma once

// The SLURM section of the -ext text. Unlike the other integrations' sections
// its brackets nest (a node list holds host[1-3] groups).

struct slurmOptions {
    int minNodes;  // -1 and -1 when given empty; maxNodes 0 for a single number
    int maxNodes;
    long long mincpus;  // -1 given empty, 0 not given
    long long mem;
    long long tmp;
    char* constraint;  // owned; "EXTSCH_OPTION_DISABLE" when given empty
    char* nodelist;
    char* exclude;
    int contiguous;  // 1 yes, -1 no or empty, 0 not given
};

// 1 valid, 0 no SLURM section (or a null text), a negative code.
int slurmSyntaxCheck(const char* text, struct slurmOptions* result);
const char* slurmErrMsg(int code);
// 1 with a new text holding the section's content in *result; 0 when there is
// none (or the text is null); -3 for a missing result or name; -2 out of
// memory; -4 when the section's brackets do not close.
int findExtSchedSection(char** result, const char* name, const char* text);
// 1 valid, 0 empty, -1 invalid, -3 null value. Bounds fit an int.
int parseSlurmRange(int* low, int* high, const char* value);
// 1 with a copy of the value (or "EXTSCH_OPTION_DISABLE" for an empty one)
// in *result; -1 invalid, -2 out of memory, -3 null argument, -4 a "[" inside
// an open bracket group.
int checkSlurmNodeList(char** result, const char* value);
void freeSlurmOptions(struct slurmOptions* options);
