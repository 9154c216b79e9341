// Outside libraries included outside their wrappers, in both include forms.
#include "curl/curl.h"
#include <boost/beast/http.hpp>
#include <vector>
