#pragma once

#include <stdint.h>

#include "batchlib/base/vyList.h"
#include "batchlib/xdr/recordCopies.h"

// The input data a job needs staged before it runs, and the stage option of
// the submit command (items "storage", "in" and "out" separated by ":").

// One staged input (the event records' stinFileEnt): options 1 for a file or
// folder, 2 for a data tag; the host that holds it, its absolute path (or the
// tag name), its signature, its size in bytes (-1 unknown) and modification
// time (0 unknown).
typedef struct stinFileEnt stinfile;

// A node of a requirement's list of staged inputs (created as "stinfile").
struct stinfileNode {
    vyListEntry* forw;
    vyListEntry* back;
    stinfile* file;
};

// One parsed requirement, an entry of the requirement list. fileType: 0 file,
// 1 folder, 2 folder listing ("/*"); infoSource: 0 none, 1 local, 2 a local
// mount of the remote file system, 3 the remote shell.
struct dataSpecInfo {
    vyListEntry* forw;
    vyListEntry* back;
    char* requirement;
    char* path;
    char* host;
    char* signature;
    int inspected;
    int fileType;
    int infoSource;
    vyList* stinfiles;
};

// On when a folder stands for the list of every file under it
// (VYQ_DATA_FOLDER_AS_FILELIST=y); off at start.
extern int treatFolderAsFileList;

// A new requirement of the texts (copied; null ones stay null) with an empty
// list of staged inputs, or null when memory runs out.
struct dataSpecInfo* newDataSpecInfo_(const char* requirement, const char* path, const char* host);
// Frees a requirement with its texts and staged inputs; null does nothing.
void freeDataSpecInfo(struct dataSpecInfo* spec);
// Frees one node of a staged-input list and its record; null does nothing.
void freeStinfileNode(struct stinfileNode* node);
// A new staged input of copies of the texts (null ones stay null), with
// options 0, or null when memory runs out.
stinfile* newStinfile_(const char* host, const char* name, const char* hash, int64_t size,
                       int64_t modifyTime);
// Appends a staged input (the record becomes the list's): 0, or -1 when
// memory runs out (the record is freed then).
int appendStinfile_(struct dataSpecInfo* spec, stinfile* file);

// The path test of a data requirement: 0 a usable absolute path; 697 no path
// (missing, empty or longer than 8192 characters); 708 not absolute ("/./",
// "/../", a final "/." or "/.."); 711 a character other than a letter, a digit
// or one of "%-./:_*"; 710 a "*" that is not the last character right after
// a "/"; 712 a "%" not followed by "I".
int dataPathTest_(const char* path);

// The tag-name test: 1 for a name of letters, digits, "-", "." and "_" with
// at most one "@" neither first nor last, not beginning with "-" and not "."
// or ".."; 0 otherwise.
int dataTagNameOk_(const char* name);
// 1 when the path (of a word without host part) names a data specification
// file: no "%I", no final "/" or "*", a readable file that is not a folder,
// whose first non-blank line is "#@dataspec" after its leading blanks.
int isDataSpecFile(const char* path);
// Splits "host:path" at its first ":" when the part before it is empty or a
// known host; otherwise the whole text is the path. *host becomes a new text
// (empty for ":path") or null without a host part, *path a new text with runs
// of "/" reduced to one. 0, or -1 when memory runs out.
int splitDataHostPath_(const char* text, char** host, char** path);

// Parses "storage=MIN[,MAX]:in=PATH:out=PATH" (keywords in any case, each at
// most once, at least one). The storage values are set to 0 first and must
// lie strictly between 0 and 2147483646 with MIN <= MAX (one number gives
// both); the input and output paths, when their slots are given, receive new
// copies that the caller frees. 0 when valid; -2 when malformed (the path
// slots then hold nothing new); -1 for a missing text or storage slot.
int parseStageReq(const char* text, int* storageMin, int* storageMax, char** inPath,
                  char** outPath);
