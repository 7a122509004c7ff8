// Stand-in for an ARM 4.0 measurement library: keeps the applications and
// transactions it was told about, answers as such a library would, and appends
// one line per call to the file named by WK_ARM4_RECORD. WK_ARM4_FAIL names
// entry points (separated by ",") that answer with a negative error instead.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "batchlib/base/arm4.h"

namespace {

std::mutex g_lock;
std::set<arm_tran_start_handle_t> g_started;
arm_tran_start_handle_t g_nextHandle = 100;
unsigned char g_nextId = 1;

void record(const std::string& line) {
    const char* path = getenv("WK_ARM4_RECORD");
    if (path == nullptr) {
        return;
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) < 0) {
        // A lost record shows in the test that reads it.
    }
    close(fd);
}

bool failing(const char* entry) {
    const char* list = getenv("WK_ARM4_FAIL");
    if (list == nullptr) {
        return false;
    }
    std::string names = std::string(",") + list + ",";
    return names.find(std::string(",") + entry + ",") != std::string::npos;
}

std::string text(const char* value) {
    return value != nullptr ? value : "(null)";
}

// The format and the names or values of the first sub-buffer of a list.
std::string describe(const arm_buffer4_t* buffer) {
    if (buffer == nullptr || buffer->count < 1 || buffer->subbuffer_array == nullptr) {
        return "none";
    }
    const arm_subbuffer_t* sub = buffer->subbuffer_array[0];
    std::string out = std::to_string(sub->format);
    if (sub->format == ARM_SUBBUFFER_TRAN_IDENTITY) {
        const auto* identity = reinterpret_cast<const arm_subbuffer_tran_identity_t*>(sub);
        out += " properties=" + std::to_string(identity->identity_property_count) + " contexts=";
        for (int i = 0; i < identity->context_name_count; ++i) {
            out += (i > 0 ? "|" : "") + text(identity->context_name_array[i]);
        }
        out += " uri=" + text(identity->uri);
    } else if (sub->format == ARM_SUBBUFFER_TRAN_CONTEXT) {
        const auto* context = reinterpret_cast<const arm_subbuffer_tran_context_t*>(sub);
        out += " values=";
        for (int i = 0; i < context->context_value_count; ++i) {
            out += (i > 0 ? "|" : "") + text(context->context_value_array[i]);
        }
        out += " uri=" + text(context->uri);
    }
    return out;
}

}  // namespace

extern "C" {

arm_error_t arm_register_application(const arm_char_t* app_name, const arm_id_t*, arm_int32_t,
                                     const arm_buffer4_t*, arm_id_t* output_app_id) {
    std::lock_guard<std::mutex> guard(g_lock);
    record("arm_register_application " + text(app_name));
    if (failing("arm_register_application")) {
        return -1;
    }
    memset(output_app_id, 0, sizeof *output_app_id);
    output_app_id->bytes[0] = g_nextId++;
    return 0;
}

arm_error_t arm_start_application(const arm_id_t*, const arm_char_t* app_group,
                                  const arm_char_t* app_instance, arm_int32_t, const arm_buffer4_t*,
                                  arm_app_start_handle_t* app_handle) {
    std::lock_guard<std::mutex> guard(g_lock);
    record("arm_start_application group=" + text(app_group) + " instance=" + text(app_instance));
    if (failing("arm_start_application")) {
        return -2;
    }
    *app_handle = 7;
    return 0;
}

arm_error_t arm_register_transaction(const arm_id_t*, const arm_char_t* tran_name, const arm_id_t*,
                                     arm_int32_t, const arm_buffer4_t* buffer4,
                                     arm_id_t* output_tran_id) {
    std::lock_guard<std::mutex> guard(g_lock);
    record("arm_register_transaction " + text(tran_name) + " buffer=" + describe(buffer4));
    if (failing("arm_register_transaction")) {
        return -3;
    }
    memset(output_tran_id, 0, sizeof *output_tran_id);
    output_tran_id->bytes[0] = g_nextId++;
    return 0;
}

arm_error_t arm_start_transaction(arm_app_start_handle_t app_handle, const arm_id_t*,
                                  const arm_correlator_t*, arm_int32_t,
                                  const arm_buffer4_t* buffer4,
                                  arm_tran_start_handle_t* tran_handle,
                                  arm_correlator_t* current_correlator) {
    std::lock_guard<std::mutex> guard(g_lock);
    record("arm_start_transaction app=" + std::to_string(app_handle) +
           " buffer=" + describe(buffer4));
    if (failing("arm_start_transaction")) {
        return -4;
    }
    *tran_handle = g_nextHandle++;
    g_started.insert(*tran_handle);
    memset(current_correlator->opaque, 0, sizeof current_correlator->opaque);
    current_correlator->opaque[0] = 0;
    current_correlator->opaque[1] = 16;
    current_correlator->opaque[2] = static_cast<unsigned char>(*tran_handle);
    return 0;
}

#ifndef WK_ARM4_WITHOUT_STOP_APPLICATION
arm_error_t arm_stop_application(arm_app_start_handle_t app_handle, arm_int32_t,
                                 const arm_buffer4_t*) {
    std::lock_guard<std::mutex> guard(g_lock);
    record("arm_stop_application app=" + std::to_string(app_handle));
    return 0;
}
#endif

arm_error_t arm_stop_transaction(arm_tran_start_handle_t tran_handle, arm_int32_t tran_status,
                                 arm_int32_t, const arm_buffer4_t*) {
    std::lock_guard<std::mutex> guard(g_lock);
    record("arm_stop_transaction handle=" + std::to_string(tran_handle) +
           " status=" + std::to_string(tran_status));
    if (failing("arm_stop_transaction") || g_started.erase(tran_handle) == 0) {
        return -5;
    }
    return 0;
}

arm_error_t arm_destroy_application(const arm_id_t*, arm_int32_t, const arm_buffer4_t*) {
    std::lock_guard<std::mutex> guard(g_lock);
    record("arm_destroy_application");
    if (failing("arm_destroy_application")) {
        return -6;
    }
    return 0;
}

arm_error_t arm_get_correlator_length(const arm_correlator_t* correlator,
                                      arm_correlator_length_t* length) {
    std::lock_guard<std::mutex> guard(g_lock);
    record("arm_get_correlator_length");
    if (failing("arm_get_correlator_length") || correlator == nullptr) {
        return -7;
    }
    *length =
        static_cast<arm_correlator_length_t>(correlator->opaque[0] << 8 | correlator->opaque[1]);
    return 0;
}

}  // extern "C"
