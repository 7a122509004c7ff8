#pragma once

// The second half of filling the wire request: job name and files, the
// command folded into one line, task counts, checkpoint values, the
// submitting host, umask, home and working directories, signals and warning
// actions. Every text is bounded: a longer one is refused, never cut or
// written past its room.

struct jobSubReq;
struct submitReq;
struct submitReply;
struct vyrAuth;

enum { SPOOL_PATH_SIZE = 4096 };

// 0, or -1 with vyqerrno set (54 with errno ENAMETOOLONG for a text beyond
// its bound). spoolPaths are the caller's two 4096-byte buffers (input file,
// command), emptied here; a spooled copy is named in them, also when a later
// step fails, for the caller to remove. The reply, when given, gets the
// number of a host file's bad line.
int getOtherParams(struct jobSubReq* req, struct submitReq* wire, struct submitReply* reply,
                   const struct vyrAuth* auth, char (*spoolPaths)[SPOOL_PATH_SIZE]);
// The command with the first word of its script replaced by the spooled
// copy's path, single-quoted: a new text, or null with vyqerrno 55 (35 for a
// missing argument).
char* spooledCommand(const char* command, const char* spoolPath);
// Folds the command's lines into one in place: a newline after ";" or "&"
// (or at the start) becomes a blank, any other one ";"; a final ";" goes.
void foldCommandLines(char* command);
// The path relative to the home directory when it lies below it ("" for the
// home itself). 0, or -1 for a null argument.
int stripHomeDirPath(char* path, const char* home);
int isAbsolutePath(const char* text);
int isAlphaChar(char c);
