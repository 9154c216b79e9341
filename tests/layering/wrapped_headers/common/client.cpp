// A wrapper may include the library it wraps.
#include <curl/curl.h>
