#pragma once

#include <string>
#include <vector>

// The blanks between the words of a configuration value: space and tab.
#define VY_BLANKS " \t"
// White space as the C locale knows it.
#define VY_WHITE_SPACE " \t\n\v\f\r"

// The words of a text between runs of the separators, each word whole (no
// length cut) and none empty; a null text has none.
std::vector<std::string> splitWords_(const char* text, const char* separators = VY_BLANKS);
