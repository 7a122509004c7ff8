// The request by which a user's vqkill, vqstop or vqresume has the stand-in
// master run it: the command's name and arguments behind the caller's record.
// The master runs it for the user its connection belongs to and answers the
// command's exit status and output (reply code 0), or a batch library error
// code when it cannot.
#pragma once

#include <rpc/types.h>
#include <rpc/xdr.h>

#include <string>
#include <vector>

struct VYRHeader;

namespace vysim {

// No request of the batch library has this code.
inline constexpr int kControlOpcode = 4001;

struct ControlAsk {
    char* program = nullptr;
    int count = 0;
    char** args = nullptr;
};

struct ControlAnswer {
    int status = 0;
    char* out = nullptr;
    char* err = nullptr;
};

// The coders in the batch library's shape: decoding allocates the texts, and
// XDR_FREE releases them.
int xdr_controlAsk(XDR* xdrs, void* record, struct VYRHeader* hdr);
int xdr_controlAnswer(XDR* xdrs, void* record, struct VYRHeader* hdr);

// Asks the master of the configuration to run the command: its exit status
// and output, or false with what the library says in err (vyq_init already
// called).
bool askMasterToControl(const std::string& program, const std::vector<std::string>& args,
                        int& status, std::string& out, std::string& err);

}  // namespace vysim
