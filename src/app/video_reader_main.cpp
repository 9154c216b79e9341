// The program veltrada-video-reader: reads one video (download, captions or speech to text,
// frame measures) and, for the user's own reports, has Claude label its beats. The workspace
// server starts it once per video, so that the decoders of downloaded files from outside run
// in a process of their own: a video that makes a decoder fail takes down this program, never
// the server. Usage:
//   veltrada-video-reader read <link>
//   veltrada-video-reader one <link> <key file>   (the Claude key, in an owner-only file)
// Standard output: {"result": ..., "input_tokens": n, "output_tokens": n}, or {"error": text}
// with exit status 1.
#include <cstdio>
#include <exception>
#include <string>

#include "channel/video_reading.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "common/text.hpp"
#include "workspace/environment.hpp"

namespace {

int answer(const vt::Json& body, int status) {
  const std::string text = body.dump(-1, ' ', true, vt::Json::error_handler_t::replace) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return status;
}

std::string read_key(const std::string& path) { return vt::text::trim(vt::files::read_file(path)); }

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (!((mode == "read" && argc == 3) || (mode == "one" && argc == 4)))
    return answer({{"error", "usage: veltrada-video-reader read <link> | one <link> <key file>"}}, 2);
  try {
    vt::server::initialise();
    vt::channel::TokenCounts tokens;
    vt::Json result = mode == "read" ? vt::channel::read(argv[2])
                                     : vt::channel::one(argv[2], read_key(argv[3]), tokens);
    return answer({{"result", result}, {"input_tokens", tokens.input}, {"output_tokens", tokens.output}}, 0);
  } catch (const std::exception& error) {
    return answer({{"error", error.what()}}, 1);
  }
}
