#pragma once

#include <stddef.h>

#include "batchlib/submit/dataStaging.h"

// What the submission learns of a data requirement's files on this host:
// whether they exist and can be read, their sizes, modification times and
// signatures, gathered with find, stat, du and md5sum run through the shell.
// Paths go into the commands only after passing the data path test, whose
// character set leaves the shell nothing to interpret. Failures give an error
// number (the data requirement's numbers) and a detail text cut to the
// caller's buffer.

// Fills the requirement's fileType and staged inputs from this host's file
// system: a folder ("D/", or "D" while folders stand for their files) as
// one entry signed by the md5sum of its files' states and sized by du, or one
// entry per file; a folder listing ("D/*") or a file one entry each. 0, or -1
// with the error number in *error.
int localGetFileInfo(struct dataSpecInfo* spec, int* error, char* detail, size_t size);

// Serves a remote requirement through a local mount of the remote host's
// file system when the mount table has one for its host and path (then host
// becomes this host, path the local path, infoSource 2); otherwise, or when
// that fails, asks the remote host through the remote shell (infoSource 3).
// 0, or -1 with the error number in *error.
int mtabGetFileInfo(struct dataSpecInfo* spec, int* error, char* detail, size_t size);
// The remote shell's way: VYR_DATA_SSH_CMD, or ssh without passwords.
int sshGetFileInfo(struct dataSpecInfo* spec, int* error, char* detail, size_t size);
// 0 when the remote file (or folder) exists and can be read; -2 a broken
// symbolic link; -3 not a directory (folder check); -4 a directory (file
// check); -1 otherwise.
int sshCheckFile(const char* host, const char* path, int folder);
// The mount table mtabGetFileInfo reads ("/etc/mtab"; null restores it).
void setMountTableFile_(const char* path);

// Runs an access probe: 0 when its output names no problem; 771 a line
// beginning "find:" (detail from its seventh character) or naming "Permission
// denied", 772 one beginning "tail:" or naming "Cannot access ", 769 one
// naming "broken symbolic link"; 693 when the command cannot start; 35 for no
// command.
int checkSymbolicLinks(const char* command, char* detail, size_t size);
// Runs a folder state command (md5sum line, du line, modification time) and
// adds the folder's one staged input: 0, 35, 55, 693 or 694.
int readFolderState(struct dataSpecInfo* spec, const char* command, char* detail, size_t size);
// Runs a listing command and adds a staged input per readable regular file:
// 0, 35, 52, 693, 703, 714 or 717.
int readFileState(struct dataSpecInfo* spec, const char* command, char* detail, size_t size);
// The first output line of "<command> <path>" as a new text, or null when the
// command prints nothing or fails.
char* doSimpleLocalSignature(const char* path, const char* command);
// Replaces the record's hash by the output of VYQ_DATA_SIGNATURE_CMD for its
// file, run where the requirement's information came from (this host, or the
// host over the remote shell, where a failure gives "host:name"): 0, or 694
// when no signature comes back.
int makeSignature(const struct dataSpecInfo* spec, stinfile* file);
// Replaces the record's hash by the MD5 digest of its text, as 32 lowercase
// hexadecimal digits.
void MD5Sigature(stinfile* file);
