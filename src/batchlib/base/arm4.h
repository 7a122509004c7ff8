/*
 * Describes a measured run as ids and handles. Registering an application or a transaction type
 * fills in an id; starting one with that id fills in a handle, and the stop calls take the handle
 * back. Extra data travels in an arm_buffer4_t, whose sub-buffers are told apart by their leading
 * format number. The loaded library reads these structures by offset, so field order, widths and
 * signatures must stay as they are.
 */
#pragma once

// The types and entry points of the ARM 4.0 C binding as this library calls
// them. The measurement library is loaded at run time and never linked, so
// only these declarations are needed here.

#include <cstdint>

typedef int32_t arm_int32_t;
typedef int16_t arm_int16_t;
typedef int64_t arm_int64_t;
typedef char arm_char_t;
typedef arm_int32_t arm_error_t;
typedef arm_int64_t arm_app_start_handle_t;
typedef arm_int64_t arm_tran_start_handle_t;
typedef arm_int16_t arm_correlator_length_t;

// Storage size of a correlator, not the length in use, which arm_get_correlator_length_t reports.
enum { ARM_CORR_MAX_LENGTH = 512 };
// Sub-buffer formats.
enum { ARM_SUBBUFFER_TRAN_IDENTITY = 104, ARM_SUBBUFFER_TRAN_CONTEXT = 105 };
// Transaction stop status values.
enum { ARM_STATUS_GOOD = 0, ARM_STATUS_ABORTED = 1, ARM_STATUS_FAILED = 2, ARM_STATUS_UNKNOWN = 3 };

// Sixteen opaque bytes, filled through the output parameter of a register call and passed back by
// address.
typedef struct arm_id {
    unsigned char bytes[16];
} arm_id_t;

typedef struct arm_correlator {
    unsigned char opaque[ARM_CORR_MAX_LENGTH];
} arm_correlator_t;

// Every sub-buffer begins with its format.
typedef struct arm_subbuffer {
    // Must stay the first field: a pointer to a larger sub-buffer is passed as arm_subbuffer_t*,
    // and this number tells which structure it really is.
    arm_int32_t format;
} arm_subbuffer_t;

// The array holds count pointers, each to the header of a complete sub-buffer.
typedef struct arm_buffer4 {
    arm_int32_t count;
    arm_subbuffer_t** subbuffer_array;
} arm_buffer4_t;

typedef struct arm_property {
    const arm_char_t* name;
    const arm_char_t* value;
} arm_property_t;

// Format 104: what identifies a transaction type, given at its registration.
typedef struct arm_subbuffer_tran_identity {
    // The format in this header has to be 104 for the fields below to be read.
    arm_subbuffer_t header;
    arm_int32_t identity_property_count;
    const arm_property_t* identity_property_array;
    // Names are given once here; the values at each start are matched to them by position.
    arm_int32_t context_name_count;
    const arm_char_t** context_name_array;
    const arm_char_t* uri;
} arm_subbuffer_tran_identity_t;

// Format 105: the context values of one transaction, given at its start.
typedef struct arm_subbuffer_tran_context {
    arm_subbuffer_t header;
    arm_int32_t context_value_count;
    const arm_char_t** context_value_array;
    const arm_char_t* uri;
} arm_subbuffer_tran_context_t;

// The function pointer types describe addresses looked up at run time, so the compiler cannot
// check them against the library.
typedef arm_error_t (*arm_register_application_t)(const arm_char_t* app_name,
                                                  const arm_id_t* input_app_id, arm_int32_t flags,
                                                  const arm_buffer4_t* buffer4,
                                                  arm_id_t* output_app_id);
typedef arm_error_t (*arm_register_transaction_t)(const arm_id_t* app_id,
                                                  const arm_char_t* tran_name,
                                                  const arm_id_t* input_tran_id, arm_int32_t flags,
                                                  const arm_buffer4_t* buffer4,
                                                  arm_id_t* output_tran_id);
typedef arm_error_t (*arm_start_application_t)(const arm_id_t* app_id, const arm_char_t* app_group,
                                               const arm_char_t* app_instance, arm_int32_t flags,
                                               const arm_buffer4_t* buffer4,
                                               arm_app_start_handle_t* app_handle);
// Joins both registrations: it takes the application's start handle but the transaction's id. The
// parent correlator ties the new transaction to the one that caused it.
typedef arm_error_t (*arm_start_transaction_t)(arm_app_start_handle_t app_handle,
                                               const arm_id_t* tran_id,
                                               const arm_correlator_t* parent_correlator,
                                               arm_int32_t flags, const arm_buffer4_t* buffer4,
                                               arm_tran_start_handle_t* tran_handle,
                                               arm_correlator_t* current_correlator);
typedef arm_error_t (*arm_stop_application_t)(arm_app_start_handle_t app_handle, arm_int32_t flags,
                                              const arm_buffer4_t* buffer4);
// The status is one of the ARM_STATUS_ values above.
typedef arm_error_t (*arm_stop_transaction_t)(arm_tran_start_handle_t tran_handle,
                                              arm_int32_t tran_status, arm_int32_t flags,
                                              const arm_buffer4_t* buffer4);
typedef arm_error_t (*arm_destroy_application_t)(const arm_id_t* app_id, arm_int32_t flags,
                                                 const arm_buffer4_t* buffer4);
typedef arm_error_t (*arm_get_correlator_length_t)(const arm_correlator_t* correlator,
                                                   arm_correlator_length_t* length);
