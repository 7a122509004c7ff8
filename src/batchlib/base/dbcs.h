#pragma once

// Character search in configuration text that may hold Shift-JIS characters,
// whose second byte can equal an ASCII delimiter such as "\\" or "]". While the
// double-byte mode is off every byte is a character of its own.

// Switches the double-byte mode on (non-zero) or off; off at start.
void setDbcsMode_(int on);
int getDbcsMode_(void);

// 1 when the byte can start (lead: 0x81-0x9F, 0xE0-0xF5) or end (trail: 0x40-0x7E,
// 0x80-0xFC) a double-byte character.
int dbcsLeadByte_(int byte);
int dbcsTrailByte_(int byte);
// 1 when the mode is on and a lead byte followed by a trail byte stands here.
int isDbcsChar_(const char* position);

// The first position of the character, stepping over double-byte characters;
// the terminator for character 0; null when absent or for a null text.
char* dbcsStrchr_(const char* text, int character);
// The last such position; null when absent, for character 0 and for null.
char* dbcsStrrchr_(const char* text, int character);

// Replaces each backslash-u and four hexadecimal digits by the code point in
// UTF-8, in place; U+0000 becomes 0xC0 0x80 so that it never ends the text.
void convertUnicodeEscapes_(char* text);
// When VYR_CONVERT_8BIT_INPUT is "y" or "Y": replaces each backslash-x and three
// octal digits from 200 to 377 by that byte, in every argument, in place.
void convert8BitInput_(int argc, char** argv);
