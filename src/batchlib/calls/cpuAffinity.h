#pragma once

// The batch layer's binding of the process or the calling thread to logical
// CPUs named in text ("0,2;3": numbers separated by blanks, tabs, "," or ";").
// A list that cannot be used falls back to all CPUs below the count, so a bad
// setting never leaves the work bound to nothing.

// 0 when bound to the list, or for a null or empty list (then bound to all
// CPUs below the count); -1 after falling back.
int setCPUAffinity(const char* list, unsigned int count, const char* name);
// The same for the calling thread; -1 also when the thread library offers no
// affinity call or the bind to all CPUs fails. The caller "_vy_logthread()"
// logs nothing about the list, since it must not log through itself.
int setThreadCPUAffinity(const char* list, unsigned int count, const char* name,
                         const char* caller);

// Bind to the list that the environment variable holds, logging a failure.
void bindProcessCPUsFromEnv(const char* variable, unsigned int count, const char* caller);
void bindThreadCPUsFromEnv(const char* variable, unsigned int count, const char* caller);
