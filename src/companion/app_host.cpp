/*
 * Loads a shared library, runs its initialisation and serves its request handler through a
 * listener on a detached thread. Each request is laid out as plain C structs of borrowed pointers,
 * and the app answers by calling back into read_piece, begin_answer and write_piece, whose context
 * pointers are the request and responder of that one call. The listener is built on the caller's
 * thread, so a failure to listen reaches the caller and is not lost in the background.
 */
#include "companion/app_host.hpp"

#include <dlfcn.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/elastic_pool.hpp"
#include "companion/montavo_abi.h"
#include "http/http_listener.hpp"

namespace vt::companion {
namespace {

using server::Request;
using server::Responder;

// The app calls this through a C function pointer, so a failed read is turned into -1 and no
// std::exception from the reader passes through the app's frames. A request without a reader looks
// like one with an empty body.
long long read_piece(void* context, char* buffer, size_t capacity) {
  auto* request = static_cast<Request*>(context);
  if (!request->read_body) return 0;
  try {
    return static_cast<long long>(request->read_body(buffer, capacity));
  } catch (const std::exception&) {
    return -1;
  }
}

int begin_answer(void* context, int status, const char* const* names, const char* const* values,
                 size_t count) {
  server::Headers headers;
  for (size_t i = 0; i < count; ++i) headers.emplace_back(names[i], values[i]);
  return static_cast<Responder*>(context)->begin(status, headers) ? 1 : 0;
}

int write_piece(void* context, const char* data, size_t size) {
  return static_cast<Responder*>(context)->write(std::string_view(data, size)) ? 1 : 0;
}

// Hands one request to the app through the plain C contract.
void call_app(montavo_app_fn app, Request& request, Responder& out) {
  // These arrays only point into the request's strings, so they are valid until call_app returns;
  // the app must not keep them beyond its own call.
  std::vector<const char*> names, values;
  for (const auto& [name, value] : request.headers) {
    names.push_back(name.c_str());
    values.push_back(value.c_str());
  }
  montavo_request in{.method = request.method.c_str(),
                     .path = request.path.c_str(),
                     .query = request.query.c_str(),
                     .header_names = names.data(),
                     .header_values = values.data(),
                     .header_count = names.size(),
                     .body_context = &request,
                     .read_body = read_piece};
  montavo_writer writer{&out, begin_answer, write_piece};
  app(&in, &writer);
  // An app that returns without beginning an answer would leave the client with none, so an empty
  // 500 goes out instead.
  if (!out.started()) out.begin(500, {{"Content-Length", "0"}});
}

std::string loader_error(const std::string& what) {
  // dlerror clears its message when read and may return null, so it is called once and the result
  // kept.
  const char* detail = ::dlerror();
  return what + (detail ? std::string(": ") + detail : std::string());
}

}  // namespace

void serve_app(const std::filesystem::path& library, const Settings& settings, int port) {
  // RTLD_NOW makes unresolved symbols fail here and not in the middle of a request; RTLD_LOCAL
  // keeps the app's symbols from being used to resolve those of libraries loaded later.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(loader_error("cannot load the app"));
  auto init = reinterpret_cast<montavo_init_fn>(::dlsym(handle, MONTAVO_INIT_SYMBOL));
  auto app = reinterpret_cast<montavo_app_fn>(::dlsym(handle, MONTAVO_APP_SYMBOL));
  if (!init || !app) {
    // The message is built before dlclose, which can replace what dlerror reports.
    std::string error = loader_error("the app offers no " MONTAVO_INIT_SYMBOL " or app");
    ::dlclose(handle);
    throw std::runtime_error(error);
  }
  std::vector<const char*> names, values;
  for (const auto& [name, value] : settings) {
    names.push_back(name.c_str());
    values.push_back(value.c_str());
  }
  char error[512] = {0};
  // The capacity passed is one less than the array's size, so the last byte stays zero and the
  // text is terminated even when the app fills all 511 bytes.
  if (init(names.data(), values.data(), names.size(), error, sizeof error - 1) != 0)
    throw std::runtime_error("the app did not start: " + std::string(error));
  std::unique_ptr<server::Listener> listener;
  try {
    listener = std::make_unique<server::Listener>(
        "127.0.0.1", port, false,
        [app](Request& request, Responder& out) { call_app(app, request, out); });
  } catch (const std::exception& bind_error) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             bind_error.what());
  }
  // Never destroyed: the app's server runs until the process ends.
  static ElasticPool& pool = *new ElasticPool();
  // release() hands the listener to the thread, because the unique_ptr would otherwise destroy it
  // as this function returns while it is still serving.
  std::thread([served = listener.release()] { served->serve(pool); }).detach();
}

}  // namespace vt::companion
