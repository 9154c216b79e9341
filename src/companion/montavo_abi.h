#pragma once
/* What the companion app's shared library exports and what the host hands it. Plain C, so
   that the app may be built with any toolchain. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct montavo_request {
  const char* method;
  const char* path;  /* from the app's root, beginning with "/" */
  const char* query; /* after "?", possibly empty */
  const char* const* header_names;
  const char* const* header_values;
  size_t header_count;
  void* body_context;
  /* Reads the next piece of the body: the count read, 0 at its end, -1 on failure. */
  long long (*read_body)(void* body_context, char* buffer, size_t capacity);
} montavo_request;

typedef struct montavo_writer {
  void* context;
  /* Sends the status and headers once, then the body in pieces; each returns 0 once the
     client has gone, after which the app should stop. */
  int (*begin)(void* context, int status, const char* const* names, const char* const* values,
               size_t count);
  int (*write)(void* context, const char* data, size_t size);
} montavo_writer;

/* Called once before the first request with the app's configuration (name/value pairs).
   Answers 0 when the app is ready, else writes a description into `error` and answers
   non-zero. */
typedef int (*montavo_init_fn)(const char* const* names, const char* const* values, size_t count,
                               char* error, size_t error_capacity);
#define MONTAVO_INIT_SYMBOL "montavo_app_init"

/* Answers one request; called from many threads at once. */
typedef void (*montavo_app_fn)(const montavo_request* request, const montavo_writer* writer);
#define MONTAVO_APP_SYMBOL "app"

#ifdef __cplusplus
}
#endif
