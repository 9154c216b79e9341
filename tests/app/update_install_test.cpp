// Starting a pending installer, with a stand-in installer script in a temporary updates folder.
#include "app/update_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/installer_stand_in.hpp"
#include "app/update_files.hpp"
#include "common/crypto.hpp"
#include "support/temp_dir.hpp"

namespace vt::app {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

constexpr const char* kCurrent = "1.5";

// Each case sets up one updates folder, calls install_pending once and compares the result, the
// fate of pending.json, the log and the installer's own record. A refusal must show in all of
// them, since a false result alone would not prove that nothing ran.
TEST(UpdateInstall, OnlyTheVerifiedInstallerOfTheFolderIsStarted) {
  enum class Installer { script, missing, cannot_start, link };
  struct Case {
    const char* name;
    const char* version = "2.0";
    Installer installer = Installer::script;
    // A path relative to the temporary folder, so a case can point inside or outside of updates.
    const char* file = "";           // the recorded file: "" for the expected one
    bool right_digest = true;
    const char* pending_text = nullptr;  // pending.json as written, instead of a record
    bool no_pending = false;
    bool started = false;
    // Only a pending.json that does not parse to a JSON object stays on disk. Any other refusal
    // removes it, and so does a start, so the same update is not tried again.
    bool pending_kept = false;
    const char* log = "";  // a line the log holds
  };
  // The records for 1.5 and 1.4.9 still name the 2.0 installer, yet their log must stay empty. So
  // the version is judged before the path; the other order would log the folder refusal.
  const Case cases[] = {
      {.name = "started", .started = true, .log = "installing update 2.0\n"},
      {.name = "nothing pending", .no_pending = true},
      {.name = "pending.json is no JSON", .pending_text = "{\"version\": ", .pending_kept = true},
      {.name = "pending.json is no object", .pending_text = "[]", .pending_kept = true},
      {.name = "the version runs already", .version = "1.5"},
      {.name = "an older version", .version = "1.4.9"},
      {.name = "no version recorded", .pending_text = "{\"file\": \"@INSTALLER@\"}"},
      {.name = "a version with a path in it", .version = "2.0/../../x"},
      {.name = "the installer is gone", .installer = Installer::missing},
      {.name = "a file outside the updates folder", .file = "elsewhere/Veltrada-Setup-2.0",
       .log = "update refused: the pending installer is not in the updates folder\n"},
      {.name = "another file of the folder", .file = "updates/Veltrada-Setup-3.0",
       .log = "update refused: the pending installer is not in the updates folder\n"},
      {.name = "a link in the installer's place", .installer = Installer::link},
      {.name = "changed since it was verified", .right_digest = false,
       .log = "update refused: checksum mismatch\n"},
      {.name = "an installer that cannot start", .installer = Installer::cannot_start,
       .log = "update install failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir("vt-install");
    const fs::path folder = dir / "updates";
    const fs::path record = dir / "record";
    const fs::path expected = folder / "Veltrada-Setup-2.0";  // the versions that may start
    // The interpreter does not exist, so the system cannot run this script. Its digest is right
    // all the same, which puts the failure at the start itself, after the checks.
    const std::string script = c.installer == Installer::cannot_start
                                   ? "#!/nonexistent/interpreter\n"
                                   : test::stand_in_installer(record);
    const fs::path file = *c.file ? dir / c.file : expected;
    fs::create_directories(folder);
    // The link leads to the very bytes the digest was made from, so only its being a link can
    // cause the refusal.
    if (c.installer == Installer::link) {
      test::write_file(dir / "real-installer", script);
      fs::create_symlink(dir / "real-installer", expected);
    } else if (c.installer != Installer::missing) {
      test::write_file(file, script);
      fs::permissions(file, static_cast<fs::perms>(0600));  // as downloaded: not executable
    }
    const std::string digest = crypto::sha256_hex(c.right_digest ? script : "other bytes");
    if (c.pending_text) {
      std::string text = c.pending_text;
      // The placeholder is 11 characters long. The real path is known only once the temporary
      // folder exists, so it cannot stand in the table.
      if (auto at = text.find("@INSTALLER@"); at != std::string::npos)
        text.replace(at, 11, expected.string());
      test::write_file(pending_file(folder), text);
    } else if (!c.no_pending) {
      write_pending(folder, PendingUpdate{c.version, file, digest});
    }

    testing::internal::CaptureStderr();
    const bool result = install_pending(folder, kCurrent);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.started);
    EXPECT_EQ(fs::exists(pending_file(folder)), c.pending_kept);
    // A case without a log line demands silence, not just the absence of a known message.
    if (*c.log) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
    // A start gets up to 10 seconds to leave its record. The cases without one spend the whole
    // wait, so theirs is short.
    const auto args = test::installer_arguments_recorded(record, c.started ? 10 : 0.3);
    EXPECT_EQ(args.has_value(), c.started);
    if (c.started) {
      EXPECT_EQ(*args, Args{"--updated"});
      struct stat st {};
      ASSERT_EQ(::stat(expected.c_str(), &st), 0);
      // The file was written with 0600, so install_pending itself must have made it executable,
      // for the owner alone.
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
  }
}

// Background decides first: with it set, relaunch makes no difference to the arguments. With
// neither set the installer gets no argument at all.
TEST(UpdateInstall, TheChoiceSaysHowTheInstallerStartsTheProgramAgain) {
  struct Case {
    const char* name;
    InstallChoice choice;
    Args args;
  };
  const Case cases[] = {
      {"reopened as it was", {.relaunch = true, .background = false}, {"--updated"}},
      {"back in background mode", {.relaunch = false, .background = true},
       {"--updated", "--background"}},
      {"a login start comes back in background mode", {.relaunch = true, .background = true},
       {"--updated", "--background"}},
      {"not started again", {.relaunch = false, .background = false}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(installer_arguments(c.choice), c.args);
    // and the installer gets exactly these
    test::TempDir dir("vt-install");
    const fs::path folder = dir / "updates";
    const std::string script = test::stand_in_installer(dir / "record");
    fs::create_directories(folder);
    test::write_file(installer_path(folder, "3.1"), script);
    write_pending(folder, {"3.1", installer_path(folder, "3.1"), crypto::sha256_hex(script)});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(install_pending(folder, kCurrent, c.choice));
    testing::internal::GetCapturedStderr();
    // The record must exist even where the expected list is empty: an installer that never ran
    // gives no value, which is not equal to an empty list.
    EXPECT_EQ(test::installer_arguments_recorded(dir / "record"), c.args);
  }
}

}  // namespace
}  // namespace vt::app
