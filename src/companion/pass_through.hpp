#pragma once
// Passes requests under /qvl/montavo on to the companion app, with its token and, for a
// signed-in user, the account key; bodies travel in 1 MiB pieces both ways.
#include <functional>
#include <string>
#include <string_view>

#include "http/http_types.hpp"

namespace vt::companion {

// The account key while the user is signed in, else "".
using SignedInKey = std::function<std::string()>;

// GET, POST, PUT and DELETE of /qvl/montavo and everything under /qvl/montavo/; the key of
// `signed_in_key` goes with requests that may carry it.
server::Result pass_through(server::Request& request, server::Responder& out,
                            const SignedInKey& signed_in_key);

// The page shown in place of the app when it cannot start.
std::string start_failure_page(const std::string& error);

// The body of a chunked answer (the chunks joined, trailers dropped). Throws
// std::runtime_error when it ends early.
std::string decode_chunked(std::string_view raw);

// The account key header goes only with requests of the workspace's own page: none that a
// browser marks as coming from another site.
bool may_carry_account_key(const server::Request& request);

}  // namespace vt::companion
