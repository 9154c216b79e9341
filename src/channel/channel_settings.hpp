#pragma once
// The channel analysis's settings from the environment: the outside programs it starts, the
// face finder's data, the speech model file, the video sites it accepts and the YouTube
// Shorts page address. Read once per process.
#include <filesystem>
#include <string>
#include <vector>

namespace vt::channel {

// A browser profile folder whose cookies hold the user's Instagram sign-in.
struct CookieProfile {
  std::string browser;            // the downloader's name for the browser: "chrome", "chromium"
  std::filesystem::path folder;   // its profile folder
};

struct ChannelSettings {
  std::string ytdlp = "yt-dlp";             // VT_YTDLP: the video downloader program
  std::string ffmpeg = "ffmpeg";            // VT_FFMPEG: turns audio into 16 kHz mono samples
  std::string tesseract = "tesseract";      // VT_TESSERACT: reads words on a picture
  // VT_FACE_CASCADE: OpenCV's frontal-face cascade (from opencv-data).
  std::filesystem::path face_cascade =
      "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
  std::filesystem::path whisper_model;      // VT_WHISPER_MODEL: a ggml base.en model file
  // VT_VIDEO_HOSTS (comma-separated): the hosts of accepted video links, each also with
  // "www." or "m." before it.
  std::vector<std::string> video_hosts = {"youtube.com", "youtu.be", "instagram.com",
                                          "tiktok.com"};
  std::string shorts_base = "https://www.youtube.com/shorts/";  // VT_SHORTS_URL
  // Where the private folders of videos being read are made; empty: the system's temporary
  // folder.
  std::filesystem::path scratch_root;
  // Where the browser keeps the user's sign-ins: Chrome's profile folder, else Chromium's.
  std::vector<CookieProfile> cookie_profiles;
};

// Reads the settings from the process environment.
ChannelSettings read_channel_settings();

// The installed settings; read_channel_settings() is installed first when none are. Safe from
// any thread; a reference stays valid for the life of the process.
const ChannelSettings& channel_settings();
// Replaces the installed settings (tests point the programs and hosts at their stand-ins).
void install_channel_settings(ChannelSettings settings);

}  // namespace vt::channel
