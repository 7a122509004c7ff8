#pragma once

#include <cstdio>

// Services of the base library that the batch layer's records and calls use.
// They are declared here until the base library's own headers carry them.
char* putstr_(const char* text);
int getQuotedStr_(const char* text, char* buffer);
int putQuotedStr_(FILE* out, const char* text);
void stripNewlines_(char* text);
char* vy_errnoText(void);
int getVYRUserByUid_(int uid, char* buffer, int size);
