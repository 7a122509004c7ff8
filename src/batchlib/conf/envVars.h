#pragma once

// The ENV_VARS value of an application profile: "name='value',..." pairs in
// one pair of double quotes, the variables the batch system sets itself left
// out.

// 0 or -1. The out text (the caller's to free) is set only on 0 when a pair
// was kept: the kept pairs trimmed and joined by single commas, in double
// quotes. A value of only blanks inside its quotes is rewritten in place to
// two double quotes.
int checkEnvVars(char* envVars, const char* profile, char** out);
// One pair: 0 (valid, or blank), -1 (invalid, reported with vyqerrno 98) or
// -2 (a reserved name, not reported).
int checkEnvPair(const char* pair, const char* profile);
