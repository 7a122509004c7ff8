#pragma once

#include <optional>
#include <string>

// The daemon asks the C library to back its heap with the kernel's huge
// pages where the kernel offers them on request. A daemon holding hundreds of
// thousands of instances touches gigabytes of fresh heap while it starts, and
// a first touch of each small page costs a fault: with huge pages a start of
// 200,000 instances accepted requests one to two seconds sooner. The C library reads the setting
// only from the environment as the program begins, so the daemon begins
// again (the same process, the same arguments) with it added, and then puts
// the environment back as it found it, for the jobs and children it starts.
//
// An operator who sets GLIBC_TUNABLES keeps exactly that, and the daemon asks
// for nothing (GLIBC_TUNABLES=glibc.malloc.hugetlb=0 turns this off).
namespace WKHeapPages {

// The GLIBC_TUNABLES to begin again with, or nothing when the operator gave
// one (current; nullptr for none).
std::optional<std::string> tunablesAsking(const char* current);

// Whether the kernel's transparent huge page setting (the text of
// /sys/kernel/mm/transparent_hugepage/enabled) gives huge pages to a program
// that asks for them.
bool offeredOnRequest(const std::string& enabledSetting);

// Called first of all, before any other initialiser of the program: either
// begins the program again with the request and does not return, or (after
// the new beginning, or when nothing is to be asked) puts the environment
// back and returns. Only C library calls: nothing else is initialised yet.
void askAtStart(char** argv);

}  // namespace WKHeapPages
