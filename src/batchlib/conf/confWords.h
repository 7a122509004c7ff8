#pragma once

#include <string>
#include <vector>

// The blank-separated words of a text (null: none), as the group tables
// split their member texts.
std::vector<std::string> confWords(const char* text);
// The text without the white space around it.
std::string trimmedText(const char* text);
// Frees an array of names and the names, as expandGrp hands them out.
void freeNameArray(char** names, int count);
