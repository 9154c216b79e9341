// Document ids and paths as requests carry them: request targets and queries, Host and
// Origin values, the Ask stream's id list, browse paths under "~", and the document routes
// (raw, preview, download) with whatever id and action the path names.
#include <cstdint>
#include <string>

#include "ask/ask_stream.hpp"
#include "common/url.hpp"
#include "documents/browse.hpp"
#include "documents/document_scan.hpp"
#include "documents/documents_routes.hpp"
#include "fuzz_workspace.hpp"
#include "http/guard.hpp"

namespace {

using namespace vt::server;

class NullResponder : public Responder {
 public:
  bool begin(int, const Headers&) override {
    started_ = true;
    return true;
  }
  bool write(std::string_view) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vt::fuzz::install_workspace();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto [path, query] = vt::url::split_target(text);
  (void)vt::url::percent_decode(path);
  (void)vt::url::query_pairs(query);
  (void)vt::url::query_value(query, "tab");
  (void)parse_origin(text);
  static const std::vector<std::string> hosts = {"127.0.0.1", "localhost"};
  (void)guard_refusal(GuardInput{text, text, true, text}, hosts, 9720);
  (void)ask::ask_document_ids(text);
  (void)doc_id(text);
  (void)browse::in_home(text);

  Request request;
  request.method = "GET";
  request.target = "/qvl/warehouse/documents/" + text;
  std::tie(request.path, request.query) = vt::url::split_target(request.target);
  NullResponder out;
  try {
    (void)documents_routes::get_warehouse(request, out);
  } catch (const std::exception&) {
    // The route table answers these as the route's failure.
  }
  return 0;
}
