#pragma once

// What the batch protocol's coders and the calls' checks use of the
// configuration readers.

// The next word of an exit-value list, in the scanner's per-thread buffer:
// the next blank-separated word, where a word holding "(" ends just after
// it and one holding ")" after other characters ends before it, the cursor
// left on what was not taken so that it is read next. Null at the end. The
// text itself is not changed.
char* nextExitValueWord(char** cursor);

// Releases the owned text that is the first field of the record and nulls
// it; a null record or text is accepted.
void clearNameField(void* record);
