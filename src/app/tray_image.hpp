#pragma once
// The tray icon's image, in the form the status-notifier protocol carries.
#include <filesystem>
#include <optional>
#include <vector>

namespace vt::app {

// One size of the icon: ARGB32 pixels in network byte order (A, R, G, B per pixel), rows from
// the top.
struct IconPixmap {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> argb;
};

// veltrada.ico in the program folder, else in a build-win folder beside the program; nothing
// when neither exists.
std::optional<std::filesystem::path> find_tray_icon();

// Reads an icon file (any format the image loader knows, .ico included) and gives it at the
// sizes trays ask for most, largest last. Throws std::runtime_error when it cannot be read.
std::vector<IconPixmap> load_icon_pixmaps(const std::filesystem::path& file);

}  // namespace vt::app
