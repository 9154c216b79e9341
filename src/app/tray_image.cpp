/*
 * Looks for the icon beside the program and turns an icon file into ARGB pixel buffers at several
 * sizes. The picture is decoded once, and each smaller size is scaled from that full picture, not
 * from the size before it. Scaled and unscaled pictures pass through the same conversion, which
 * evens out pictures with and without an alpha channel.
 */
#include "app/tray_image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "common/paths.hpp"

namespace vt::app {
namespace {

using PixbufPtr = std::unique_ptr<GdkPixbuf, decltype(&g_object_unref)>;

IconPixmap to_argb(GdkPixbuf* pixbuf) {
  // Both branches yield one reference owned here, so a single deleter fits. A picture without
  // alpha gets an opaque channel, which makes the four-byte step below valid.
  PixbufPtr rgba(gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                  : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0),
                 g_object_unref);
  IconPixmap out;
  out.width = gdk_pixbuf_get_width(rgba.get());
  out.height = gdk_pixbuf_get_height(rgba.get());
  const int stride = gdk_pixbuf_get_rowstride(rgba.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba.get());
  out.argb.reserve(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    // Rows can end in padding, so each start is computed from the stride, not from width * 4.
    const guchar* p = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < out.width; ++x, p += 4) {
      // The source order is R, G, B, A: bytes 10 20 30 FF become FF 10 20 30.
      out.argb.push_back(p[3]);
      out.argb.push_back(p[0]);
      out.argb.push_back(p[1]);
      out.argb.push_back(p[2]);
    }
  }
  return out;
}

}  // namespace

std::optional<std::filesystem::path> find_tray_icon() {
  const auto dir = paths::program_dir();
  for (const auto& candidate : {dir / "veltrada.ico", dir / "build-win" / "veltrada.ico"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::vector<IconPixmap> load_icon_pixmaps(const std::filesystem::path& file) {
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(file.c_str(), &error);
  if (!loaded) {
    std::string reason = error ? error->message : "unknown image format";
    if (error) g_error_free(error);
    throw std::runtime_error("cannot read the icon " + file.string() + ": " + reason);
  }
  PixbufPtr original(loaded, g_object_unref);
  const int largest = gdk_pixbuf_get_width(loaded);
  std::vector<IconPixmap> sizes;
  for (int size : {16, 22, 24, 32, 48, 64}) {
    // Avoids enlarging: a 48-wide icon gives 16, 22, 24 and 32, then the original 48.
    if (size >= largest) break;
    PixbufPtr scaled(gdk_pixbuf_scale_simple(loaded, size, size, GDK_INTERP_HYPER),
                     g_object_unref);
    // Scaling gives null when memory runs out; that size is then left out.
    if (scaled) sizes.push_back(to_argb(scaled.get()));
  }
  sizes.push_back(to_argb(loaded));
  return sizes;
}

}  // namespace vt::app
