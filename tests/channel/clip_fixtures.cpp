/*
 * Makes test clips by running ffmpeg and espeak-ng, and serves one of them from a loopback web
 * site. Each clip function builds an argument list, hands it to run_ffmpeg and returns the path of
 * the file written into the given folder. A tool that fails ends in an exception, so a returned
 * path stands for a run that succeeded. LoopbackSite takes such a path and answers for the video,
 * its captions and three pages around them.
 */
#include "clip_fixtures.hpp"

#include <stdexcept>

#include "support/command.hpp"
#include "support/temp_dir.hpp"

namespace vt::test {
namespace {

// Builds the text of one ffmpeg colour source. colour("white", 0.1) gives
// "color=c=white:s=360x640:r=30:d=0.100000", as std::to_string writes six decimals.
std::string colour(const std::string& value, double seconds, int fps = 30) {
  return "color=c=" + value + ":s=360x640:r=" + std::to_string(fps) + ":d=" +
         std::to_string(seconds);
}

}  // namespace

void run_ffmpeg(const std::vector<std::string>& arguments) {
  // -nostdin keeps ffmpeg from waiting for input and -y lets it replace an existing file. With the
  // log level at error, the text put into the exception is about the failure.
  std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  CommandResult result = run_command(argv, {}, "", 120);
  if (result.status != 0) throw std::runtime_error("ffmpeg failed: " + result.output);
}

std::filesystem::path speech_wav(const std::filesystem::path& folder) {
  const std::filesystem::path wav = folder / "speech.wav";
  CommandResult result = run_command(
      {"/usr/bin/espeak-ng", "-w", wav.string(),
       "Did you know this trick works? Here is the proof. Follow for more."});
  if (result.status != 0) throw std::runtime_error("espeak-ng failed: " + result.output);
  return wav;
}

std::filesystem::path colour_clip(const std::filesystem::path& folder, bool with_speech,
                                  const std::string& name) {
  const std::filesystem::path clip = folder / name;
  // Four inputs in playing order. At 30 frames per second they are 45, 30, 3 and 42 frames, 120 in
  // all, so the white flash lasts just three frames.
  std::vector<std::string> args = {"-f", "lavfi", "-i", colour("0x282828", 1.5),
                                   "-f", "lavfi", "-i", colour("0x646464", 1.0),
                                   "-f", "lavfi", "-i", colour("white", 0.1),
                                   "-f", "lavfi", "-i", colour("0x646464", 1.4)};
  // Has to follow the four colour inputs: ffmpeg numbers inputs from 0 in order, so the speech
  // becomes input 4, which "4:a" below refers to.
  if (with_speech) args.insert(args.end(), {"-i", speech_wav(folder).string()});
  // concat joins pictures only (a=0). Explicit -map options switch off ffmpeg's own choice of
  // streams, so the sound needs its own -map.
  args.insert(args.end(), {"-filter_complex", "[0:v][1:v][2:v][3:v]concat=n=4:v=1:a=0[v]",
                           "-map", "[v]"});
  if (with_speech) args.insert(args.end(), {"-map", "4:a", "-c:a", "aac"});
  args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", clip.string()});
  run_ffmpeg(args);
  return clip;
}

std::filesystem::path still_clip(const std::filesystem::path& folder, double seconds, int fps,
                                 const std::string& name) {
  const std::filesystem::path clip = folder / name;
  run_ffmpeg({"-f", "lavfi", "-i", colour("0x646464", seconds, fps), "-c:v", "libx264",
              "-pix_fmt", "yuv420p", clip.string()});
  return clip;
}

std::filesystem::path words_clip(const std::filesystem::path& folder) {
  const std::filesystem::path clip = folder / "words.mp4";
  run_ffmpeg({"-f", "lavfi", "-i", colour("white", 1.5), "-vf",
              "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:"
              "text='STOP DOING THIS':fontsize=40:fontcolor=black:x=(w-text_w)/2:y=(h-text_h)/2",
              "-c:v", "libx264", "-pix_fmt", "yuv420p", clip.string()});
  return clip;
}

std::filesystem::path face_clip(const std::filesystem::path& folder, int width, int height) {
  // The size is part of the name so that clips of different sizes can share a folder.
  const std::filesystem::path clip =
      folder / ("face-" + std::to_string(width) + "x" + std::to_string(height) + ".mp4");
  // -loop, -t and -r stand before -i and so act on the picture: it repeats for 1.5 s, 45 frames.
  // The scale height of -2 keeps the proportions and gives an even number, which yuv420p needs;
  // `height` must be at least that, since pad cannot shrink a frame.
  run_ffmpeg({"-loop", "1", "-t", "1.5", "-r", "30", "-i", kPortrait, "-vf",
              "scale=" + std::to_string(width) + ":-2,pad=" + std::to_string(width) + ":" +
                  std::to_string(height) + ":0:(oh-ih)/2",
              "-c:v", "libx264", "-pix_fmt", "yuv420p", clip.string()});
  return clip;
}

// The second cue repeats the first one's words and goes on, as rolling captions do.
const char* const kLoopbackCaptions =
    "WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nDid you know\n\n"
    "00:00:01.500 --> 00:00:03.000\nDid you know this trick works?\n";

LoopbackSite::LoopbackSite(const std::filesystem::path& clip) {
  // The clip is read once here, so it must exist already; both video addresses serve the same
  // bytes.
  const std::string video = read_file(clip);
  server_.on("GET", "/clip.mp4", FakeReply::typed(200, video, "video/mp4"));
  server_.on("GET", "/other.mp4", FakeReply::typed(200, video, "video/mp4"));
  server_.on("GET", "/clip.vtt", FakeReply::typed(200, kLoopbackCaptions, "text/vtt"));
  server_.on("GET", "/one.html",
             FakeReply::typed(200,
                              "<html><head><title>Trick video</title></head><body>"
                              "<video controls><source src=\"/clip.mp4\" type=\"video/mp4\">"
                              "<track kind=\"subtitles\" src=\"/clip.vtt\" srclang=\"en\"></video>"
                              "</body></html>",
                              "text/html"));
  server_.on("GET", "/silent.html",
             FakeReply::typed(200,
                              "<html><head><title>Silent video</title></head><body>"
                              "<video controls><source src=\"/clip.mp4\" type=\"video/mp4\">"
                              "</video></body></html>",
                              "text/html"));
  server_.on("GET", "/two.html",
             FakeReply::typed(200,
                              "<html><head><title>Two videos</title></head><body>"
                              "<video src=\"/clip.mp4\"></video>"
                              "<video src=\"/other.mp4\"></video></body></html>",
                              "text/html"));
}

}  // namespace vt::test
