#pragma once

#include <stdint.h>

// The library's size units: 0 plain, 1 KB, 2 MB, 3 GB, 4 TB, 5 PB, 6 EB, 7 ZB,
// each step a factor of 1024. Limit values are kept in the unit configured by
// VYR_UNIT_FOR_LIMITS.

// The configured unit; -1 until set.
extern int unifiedUnit;
// The letters of units 0 to 6.
extern const char VYR_UNIT_C[8];

// Sets the unit from VYR_UNIT_FOR_LIMITS unless already set; 0, or -1 with
// vyerrno 25 (and the plain unit) for a text that is not a unit.
int setUnifiedUnit_(const char* text);
// Forgets the configured unit, so that a new configuration can set it.
void resetUnifiedUnit_(void);
// A non-negative number followed by an upper-case unit letter (and an optional
// "B") converted to the target unit; 0, or -1.
int parseUnitValue_(const char* text, int target, double* value);
// The value in the target unit (0 or less: the configured unit, KB when plain
// or unset), rounded up; -1 when invalid, negative or above 2147483646.
int limitToUnits_(const char* text, int target);
// The value in the target unit (below 1: the configured unit, MB when plain or
// unset); 0, or -1 with -1.0.
int limitToUnitsDouble_(const char* text, int target, double* value);
double unitScale_(int source, int target, double value);
float unitScaleFloat_(int source, int target, float value);
// Rewrites the memory, swap, tmp and GPU memory values of an allocated
// resource-requirement string into the configured unit, in place.
void convertCusValInResreq(char** resreq);
// The value times 1024 per step, or the ceiling once it would reach it.
double convUnifiedUnit2Bytes(double value, int steps, double ceiling);
// Divided by 1024 per step, rounding to nearest below 1048576; stops at 0.
int64_t unitDown_(int64_t value, int steps);
uint64_t unitConvertU64_(uint64_t value, int source, int target);
// Scaled down by 1024 while the value is at least 1024 and the unit below 6.
void scaleIntForDisplay_(int value, int unit, int* outValue, int* outUnit);
void scaleToDisplayFloat_(int value, int unit, float* outValue, int* outUnit);
void scaleToDisplayDouble_(int64_t value, int unit, double* outValue, int* outUnit);
void scaleToDisplayFloatF_(int unit, float value, float* outValue, int* outUnit);
// "<value> <unit letter>B" of the scaled value, per thread.
const char* sizeText_(int64_t value, int unit);
