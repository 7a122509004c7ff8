#pragma once

// The few Kerberos 5 types this library hands to the Kerberos library it
// loads at run time, laid out as that library's interface defines them, so
// that calls through the looked-up entry points agree with it. Only what the
// ticket helpers touch is spelled out; the rest stays opaque.

#include <cstdint>

typedef int32_t krb5_error_code;
typedef int32_t krb5_magic;
typedef int32_t krb5_timestamp;
typedef int32_t krb5_flags;
typedef int32_t krb5_enctype;
typedef unsigned int krb5_boolean;
typedef struct wk_krb5_context* krb5_context;
typedef struct wk_krb5_ccache* krb5_ccache;
typedef void* krb5_cc_cursor;

typedef struct wk_krb5_data {
    krb5_magic magic;
    unsigned int length;
    char* data;
} krb5_data;

typedef struct wk_krb5_principal_data {
    krb5_magic magic;
    krb5_data realm;
    krb5_data* data;  // the name's components
    int32_t length;   // their count
    int32_t type;
} krb5_principal_data;
typedef krb5_principal_data* krb5_principal;

typedef struct wk_krb5_keyblock {
    krb5_magic magic;
    krb5_enctype enctype;
    unsigned int length;
    unsigned char* contents;
} krb5_keyblock;

typedef struct wk_krb5_ticket_times {
    krb5_timestamp authtime;
    krb5_timestamp starttime;
    krb5_timestamp endtime;
    krb5_timestamp renew_till;
} krb5_ticket_times;

typedef struct wk_krb5_creds {
    krb5_magic magic;
    krb5_principal client;
    krb5_principal server;
    krb5_keyblock keyblock;
    krb5_ticket_times times;
    krb5_boolean is_skey;
    krb5_flags ticket_flags;
    void** addresses;
    krb5_data ticket;
    krb5_data second_ticket;
    void** authdata;
} krb5_creds;

// The name of the ticket-granting service.
#define WK_KRB5_TGS_NAME "krbtgt"
