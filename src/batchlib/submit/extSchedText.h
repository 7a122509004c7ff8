#pragma once

// Text pieces the external scheduler integrations' checks share. The checks
// work on std::string copies, so a value of any length is judged whole and
// never copied into a field it does not fit.

#include <string>
#include <vector>

namespace extText {

bool isBlank(char c);
// The text without blanks (space, tab) at either end.
std::string trimmed(const std::string& text);
// The pieces of the text between separators, empty ones left out.
std::vector<std::string> split(const std::string& text, char separator);
// Equal without regard to case.
bool sameWord(const std::string& a, const char* b);
// At least one digit and nothing else.
bool allDigits(const std::string& text);
// Blanks, at least one digit, blanks.
bool paddedDigits(const std::string& text);
// Letters, digits, "_" and "-" only, and not empty.
bool wordChars(const std::string& text);
// Whether the name found at `at` opens a section: at the start of the text,
// or with only blanks between it and the ";" before it.
bool opensSection(const char* text, const char* at);
// printf into a std::string.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace extText
