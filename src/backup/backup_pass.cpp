/*
 * Sends the selected files that are due to the cloud and remembers what was sent. A pass takes the
 * key, the selection and the recorded signatures once at its start, then walks the My folder and
 * uploads file by file. A refusal or a lost connection ends the uploading, while trouble with a
 * single file is logged and passed over. The detached thread repeats passes, waiting on the shared
 * wake between them.
 */
#include "backup/backup_pass.hpp"

#include <chrono>
#include <iostream>
#include <mutex>
#include <thread>

#include "account/account.hpp"
#include "backup/backup_selection.hpp"
#include "backup/backup_state.hpp"
#include "backup/backup_status.hpp"
#include "common/http_client.hpp"
#include "common/json_io.hpp"
#include "common/wall_clock.hpp"
#include "workspace/backup_wake.hpp"
#include "workspace/long_jobs.hpp"
#include "workspace/my_folder.hpp"

namespace vt::server::backup {

std::string refusal_message(Sent outcome) {
  if (outcome == Sent::signed_out)
    return "Cloud backup stopped: you're signed out. Sign in again to keep backing up.";
  if (outcome == Sent::storage_full) return "Cloud backup stopped: your cloud storage is full.";
  return "";
}

void backup_once() {
  const std::string key = account::account_key();
  const std::vector<std::string> selection = backup_paths();
  if (key.empty() || selection.empty()) return;
  // Held until the function returns, so a pass with nothing to do does not count as a long job.
  const shared::LongJob busy = shared::start_long_job("cloud backup");

  const SentFiles recorded = load_backup_state();
  const fs::path root = real_my_folder();
  SentFiles sent_now;
  int uploaded = 0;
  bool ended = false;
  // A long first pass saves what it sent now and then, so that a program ended mid-pass does
  // not send it all again.
  auto saved_at = std::chrono::steady_clock::now();
  auto save_now_and_then = [&] {
    if (std::chrono::steady_clock::now() - saved_at < std::chrono::seconds(kSaveInterval)) return;
    record_sent(sent_now);
    // Emptied after each save, so the next one hands over just the files sent since.
    sent_now.clear();
    saved_at = std::chrono::steady_clock::now();
  };
  walk_files(root, root, [&](const std::string& rel, const fs::path& file, const Signature& signature) {
    // The callback cannot stop the walk, so once ended is set the remaining files are visited but
    // skipped.
    if (ended || !backup_wanted(rel, selection)) return;
    if (!is_due(recorded, rel, signature)) return;
    try {
      const UploadAnswer answer = upload_file(key, rel, file, false);
      // A file the service already holds is recorded like a stored one, so it is not due again
      // while its signature stays the same; it is left out of the uploaded count.
      if (answer.outcome == Sent::stored || answer.outcome == Sent::already_held) {
        sent_now[rel] = signature;
        if (answer.outcome == Sent::stored) ++uploaded;
        save_now_and_then();
      } else if (std::string refusal = refusal_message(answer.outcome); !refusal.empty()) {
        set_problem("stopped", refusal);
        ended = true;
      } else {
        std::cerr << "[backup] " << rel << " failed: " << answer.status << " "
                  << json_io::encode_answer(answer.answer) << "\n";
      }
    } catch (const http::NetworkError& e) {
      std::cerr << "[backup] " << rel << ": " << e.what() << "\n";
      // Ends the pass, as the next file would need the same connection. A std::system_error below
      // costs just its own file.
      set_problem("offline", "");
      ended = true;
    } catch (const std::system_error& e) {
      std::cerr << "[backup] " << rel << ": " << e.what() << "\n";  // vanished or unreadable
    }
  });
  record_sent(sent_now);
  // Skipped after an early end, so the problem reported above is not followed by a completed pass.
  if (!ended) pass_completed(wall_clock::now_seconds());
  if (uploaded > 0) std::cerr << "[backup] uploaded " << uploaded << " file(s)\n";
}

void start_backup_thread() {
  static std::once_flag started;
  std::call_once(started, [] {
    std::thread([] {
      for (;;) {
        try {
          backup_once();
        } catch (const std::exception& e) {
          // An exception leaving the thread's function would terminate the whole program; caught
          // here, it costs one pass.
          std::cerr << "[backup] loop: " << e.what() << "\n";
        }
        shared::backup_wake().wait_for(std::chrono::seconds(kPassInterval));
        // Cleared before the next pass reads the selection. Clearing after the pass instead would
        // drop a wake set while it ran.
        shared::backup_wake().clear();
      }
    }).detach();
  });
}

}  // namespace vt::server::backup
