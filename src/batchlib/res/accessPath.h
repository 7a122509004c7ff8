#pragma once

// Local file utilities for daemons that prepare folders on behalf of users:
// an access check by the effective ids (access() checks the real ones), the
// creation of a whole path that undoes itself when the result is unusable,
// and two text cutters.

// 0 when the effective ids may use the path as the mode's low three bits ask
// (4 read, 2 write, 1 execute or search), -1 when refused or failed. Retries
// below 0 count as 0.
int my_access(const char* path, int mode, int retries);

// Makes every missing folder of the path with the mode and checks that the
// process can use the result. The number of folders made, or -1 with the
// reason in the caller's buffer (empty for bad arguments and for a whole path
// that is no folder); the folders it made are removed again on failure.
int createFullPathEx_(const char* path, char* errText, int mode);
int createFullPathEx(const char* path, char* errText, int mode);
int createFullPath_(const char* path, char* errText);

// Cuts the text at the marker's first occurrence and trims white space; a
// text without the marker is left as it is.
void textBeforeMarker_(char* text, const char* marker);
void textAfterMarker_(char* text, const char* marker);
