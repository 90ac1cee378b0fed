// The media renderer client and the published texts ("/pps/…") through which
// it reports a context's state and status.
#pragma once

struct mmr_connection_t;
struct mmr_context_t;
struct mmr_error_info_t
{
    int error_code;
};

mmr_connection_t* mmr_connect(const char* name);
void mmr_disconnect(mmr_connection_t* connection);
mmr_context_t* mmr_context_create(mmr_connection_t* connection, const char* name, int flags, int mode);
int mmr_context_destroy(mmr_context_t* context);
int mmr_output_attach(mmr_context_t* context, const char* url, const char* type);
int mmr_output_detach(mmr_context_t* context, int outputId);
int mmr_input_attach(mmr_context_t* context, const char* url, const char* type);
int mmr_input_detach(mmr_context_t* context);
int mmr_play(mmr_context_t* context);
int mmr_stop(mmr_context_t* context);
int mmr_seek(mmr_context_t* context, const char* position);
const mmr_error_info_t* mmr_error_info(mmr_context_t* context);

// Published texts: open returns a positive descriptor, or -1 for an unknown
// object; read copies the current text (terminated) and returns its length.
int pps_open(const char* path);
int pps_read(int descriptor, char* buffer, int size);
void pps_close(int descriptor);
