// Stand-in of the Kerberos 5 library set, loaded by name. The library set is
// four files; only the main one carries entry points, and these only need to
// be found: every call other than the context's own answers an error code.

#ifdef WK_KRB5_MAIN

namespace {
const int kNotHere = 1;
int g_context;
}  // namespace

#define WK_KRB5_FAILING(name)                                                \
    extern "C" __attribute__((visibility("default"))) int name(void*, ...) { \
        return kNotHere;                                                     \
    }

extern "C" __attribute__((visibility("default"))) int krb5_init_context(void** context) {
    *context = &g_context;
    return 0;
}
extern "C" __attribute__((visibility("default"))) void krb5_free_context(void*) {}

WK_KRB5_FAILING(krb5_cc_close)
WK_KRB5_FAILING(krb5_cc_default)
WK_KRB5_FAILING(krb5_cc_get_principal)
WK_KRB5_FAILING(krb5_get_default_realm)
WK_KRB5_FAILING(krb5_cc_retrieve_cred)
WK_KRB5_FAILING(krb5_free_creds)
WK_KRB5_FAILING(krb5_free_data)
WK_KRB5_FAILING(krb5_free_cred_contents)
WK_KRB5_FAILING(krb5_build_principal_ext)
WK_KRB5_FAILING(krb5_get_cred_via_tkt)
WK_KRB5_FAILING(krb5_auth_con_init)
WK_KRB5_FAILING(krb5_auth_con_setflags)
WK_KRB5_FAILING(krb5_auth_con_setaddrs)
WK_KRB5_FAILING(krb5_cc_store_cred)
WK_KRB5_FAILING(krb5_cc_resolve)
WK_KRB5_FAILING(krb5_cc_initialize)
WK_KRB5_FAILING(krb5_timeofday)
WK_KRB5_FAILING(krb5_get_credentials_renew)
WK_KRB5_FAILING(krb5_free_principal)
WK_KRB5_FAILING(krb5_cc_destroy)
#ifndef WK_KRB5_WITHOUT_RENEWED_CREDS
WK_KRB5_FAILING(krb5_get_renewed_creds)
#endif
WK_KRB5_FAILING(krb5_cc_start_seq_get)
WK_KRB5_FAILING(krb5_cc_next_cred)
WK_KRB5_FAILING(krb5_cc_end_seq_get)
WK_KRB5_FAILING(krb5_get_error_message)
WK_KRB5_FAILING(krb5_free_error_message)
WK_KRB5_FAILING(krb5_unparse_name)
WK_KRB5_FAILING(krb5_free_unparsed_name)

#else

// The support, crypto and error-text libraries: present, nothing called.
extern "C" __attribute__((visibility("default"))) int wkKrb5StandInPart(void) {
    return 0;
}

#endif
