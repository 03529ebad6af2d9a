// The files of a package step as an attacker or a careless operator leaves them, with the real
// launcher on a real database: a package or an unpacked file replaced while the run goes on
// (held at a named point, so that the race is decided, not hoped for), names that are FIFOs or
// links to devices, a sql1.log that is a link or a FIFO, and a package name typed with an
// accented letter.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "e2e/e2e_support.h"
#include "support/minisign_tool.h"

namespace velmo::testing {
namespace {

using testing::Engine;
using Entries = std::map<std::string, std::string>;

class PackageFiles : public ::testing::TestWithParam<Engine> {
 protected:
  PackageFiles() : db_(GetParam()), folder_(db_) {}

  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db_);
    std::string message;
    ASSERT_TRUE(folder_.install(&message)) << message;
    vendor_ = testing::make_minisign_keys(keys_.path(), "vendor");
    signed_settings_ = keys_.path() / "signed.conf";
    testing::write_file(signed_settings_, testing::read_file(deployment_settings_file()) +
                                              "package_public_key=" + vendor_.public_line() + "\n");
  }

  // The inner archive of 180503 whose stand-in records in `record`.
  std::string inner_archive(const fs::path& record) const {
    return zip_archive(
        {{"VelmoAtu.exe", stand_in_update_executable(UpdateBehaviour::Completes, record)},
         {"ver180503.vel", "update data\n"}});
  }
  std::string package(const fs::path& record) const {
    return zip_archive({{"ve180503.zip", inner_archive(record)}}, package_password_for("180503"));
  }
  void signed_package(const std::string& name) const {
    folder_.write(name, package(good_.path()));
    testing::minisign_sign(vendor_, folder_ / name, testing::SignatureKind::Prehashed,
                           "timestamp:1797200000\tfile:" + name);
  }

  std::map<std::string, std::string> environment(bool signed_packages) const {
    return {{"VELMOATUALIZA_CONF",
             signed_packages ? signed_settings_.string() : deployment_settings_file().string()}};
  }
  RunOutcome launch(const std::vector<std::string>& args, bool signed_packages,
                    std::map<std::string, std::string> extra = {}) const {
    auto env = environment(signed_packages);
    for (const auto& [name, value] : extra) env[name] = value;
    RunOutcome outcome = run_program(launcher_binary(), args, folder_.path(), {}, env, 120);
    EXPECT_EQ(outcome.status, 0) << outcome.transcript() << outcome.errors;
    return outcome;
  }

  static bool ran(const testing::TempDir& record) { return fs::exists(record.path() / "args"); }

  testing::TestDatabase db_;
  ProductFolder folder_;
  testing::TempDir keys_, good_, evil_, outside_;
  MinisignKeys vendor_;
  fs::path signed_settings_;
};

// What was verified is what is unpacked and run: a package renamed in after the check, or an
// inner archive renamed over the one the launcher wrote, is never read. The update
// executable's permission is given through the file written, so a link put in its place lends
// it to nothing.
TEST_P(PackageFiles, ReplacementsDuringTheRunAreNeverApplied) {
  signed_package("ve180503.windows");
  const fs::path staged = outside_.path() / "staged";
  const RunOutcome renamed_package =
      run_held_at(folder_.path(), environment(true), "signature-checked", [&] {
        testing::write_file(staged, package(evil_.path()));
        fs::rename(staged, folder_ / "ve180503.windows");
      });
  EXPECT_TRUE(renamed_package.showed(kSuccess)) << renamed_package.transcript();
  EXPECT_TRUE(ran(good_));
  EXPECT_FALSE(ran(evil_));

  fs::remove(good_.path() / "args");
  signed_package("ve180503.windows");
  const RunOutcome renamed_inner =
      run_held_at(folder_.path(), environment(true), "package-unpacked", [&] {
        testing::write_file(staged, inner_archive(evil_.path()));
        fs::rename(staged, folder_ / "ve180503.zip");
      });
  EXPECT_TRUE(renamed_inner.showed(kSuccess)) << renamed_inner.transcript();
  EXPECT_TRUE(ran(good_));
  EXPECT_FALSE(ran(evil_));

  fs::remove(good_.path() / "args");
  signed_package("ve180503.windows");
  const fs::path elsewhere = outside_.path() / "elsewhere";
  testing::write_file(elsewhere, "#!/bin/sh\ntouch " + (evil_.path() / "args").string() + "\n");
  fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
  const RunOutcome linked_executable =
      run_held_at(folder_.path(), environment(true), "update-unpacked", [&] {
        fs::remove(folder_ / "VelmoAtu.exe");
        fs::create_symlink(elsewhere, folder_ / "VelmoAtu.exe");
      });
  // The name is still run as the system runs it; what it names got no permission from the run.
  EXPECT_TRUE(linked_executable.showed(kNotCompleted)) << linked_executable.transcript();
  EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(ran(evil_));
}

// Names that are no ordinary file take the way of a missing or unreadable one, and the run
// ends: a FIFO under the package's name (read ahead for its check, or not), a package whose
// ".zip" is a link to /dev/zero, a signature that is a FIFO.
TEST_P(PackageFiles, NoOrdinaryFileEndsTheRunWithItsMessage) {
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string argument;
    bool signed_packages;
    std::string message;
  };
  const auto fifo = [&](const char* name) {
    return [this, name] { ASSERT_EQ(::mkfifo((folder_ / name).c_str(), 0600), 0); };
  };
  const auto zero_link = [&] {
    folder_.write("ve180503xwindows", "not a package\n");
    folder_.write("ve180503xwindows.minisig", "untrusted comment: x\n");
    fs::create_symlink("/dev/zero", folder_ / "ve180503xwindows.zip");
  };
  const std::vector<Case> cases = {
      {"fifo, signed", fifo("ve180503.windows"), "ve180503.windows", true,
       "Nao achou o arquivo ve180503.windows"},
      {"fifo", fifo("ve180503.windows"), "ve180503.windows", false,
       "Nao achou o arquivo ve180503.windows"},
      {"/dev/zero, signed", zero_link, "ve180503xwindows", true,
       "Assinatura invalida: ve180503xwindows"},
      {"/dev/zero", zero_link, "ve180503xwindows", false,
       "Erro ao Descompactar ve180503xwindows ; Nao conseguiu ler o arquivo"},
      {"signature fifo",
       [&] {
         signed_package("ve180503.windows");
         fs::remove(folder_ / "ve180503.windows.minisig");
         fifo("ve180503.windows.minisig")();
       },
       "ve180503.windows", true, "Assinatura invalida: ve180503.windows"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    for (const char* name : {"ve180503.windows", "ve180503.windows.minisig", "ve180503xwindows",
                             "ve180503xwindows.zip", "ve180503xwindows.minisig"}) {
      fs::remove(folder_ / name);
    }
    test.make();
    const RunOutcome outcome = launch({test.argument}, test.signed_packages);
    EXPECT_TRUE(outcome.showed_in_order({"Espere, iniciando...", test.message}))
        << outcome.transcript();
    EXPECT_FALSE(ran(good_));
  }
}

// sql1.log names the host, the database and the user: a link under its name gets nothing, and
// a FIFO there neither holds the run nor stops it.
TEST_P(PackageFiles, Sql1LogThatIsALinkOrAFifoIsSkipped) {
  const fs::path target = outside_.path() / "collected";
  testing::write_file(target, "");
  fs::create_symlink(target, folder_ / "sql1.log");
  folder_.write_velmo_ini(db_.user(), "not-the-password");
  const RunOutcome linked = run_program(launcher_binary(), {"ve180503.windows"}, folder_.path(),
                                        "\x1b\x1bS", environment(false), 120);
  EXPECT_EQ(linked.status, 0) << linked.transcript();
  EXPECT_EQ(testing::read_file(target), "");
  EXPECT_TRUE(fs::is_symlink(folder_ / "sql1.log"));

  fs::remove(folder_ / "sql1.log");
  ASSERT_EQ(::mkfifo((folder_ / "sql1.log").c_str(), 0600), 0);
  const RunOutcome fifo = run_program(launcher_binary(), {"ve180503.windows"}, folder_.path(),
                                      "\x1b\x1bS", environment(false), 120);
  EXPECT_EQ(fifo.status, 0) << fifo.transcript();
  EXPECT_EQ(fifo.lines, linked.lines);

  // An ordinary sql1.log still gets the line.
  fs::remove(folder_ / "sql1.log");
  run_program(launcher_binary(), {"ve180503.windows"}, folder_.path(), "\x1b\x1bS",
              environment(false), 120);
  EXPECT_NE(testing::read_file(folder_ / "sql1.log"), "");
}

// A name typed with an accented letter in a UTF-8 terminal is one character per letter for the
// name rule, is found under the file system's own name, and its inner archive and data file
// land under file system names too, whether the package names them in its code page (as
// Windows tools do), in UTF-8 without the format's flag (as Linux's zip does) or flagged.
TEST_P(PackageFiles, AccentedNameTypedInTheLocalesEncodingIsApplied) {
  const std::string typed = "ve18050\xC3\xA9.windows";  // UTF-8, 17 bytes
  for (const AccentNaming& naming : accent_namings()) {
    const std::string package = accented_package(
        naming, stand_in_update_executable(UpdateBehaviour::Completes, good_.path()));
    for (const char* locale : {"C.UTF-8", "C"}) {
      SCOPED_TRACE(std::string(naming.label) + ", " + locale);
      fs::remove(good_.path() / "args");
      folder_.write(typed, package);
      const RunOutcome outcome = launch({typed}, false, {{"LC_ALL", locale}});
      EXPECT_TRUE(outcome.showed_in_order({"Espere, Descompactando " + typed, kSuccess}))
          << outcome.transcript();
      const std::string listing = testing::read_file(good_.path() / "listing");
      EXPECT_NE(listing.find("ve18050\xC3\xA9.zip\n"), std::string::npos) << listing;
      EXPECT_NE(listing.find("ver18050\xC3\xA9.vel\n"), std::string::npos) << listing;
      EXPECT_FALSE(folder_.has(typed));
    }
  }
}

// Settings saved as Notepad and PowerShell 5 save "UTF-8", with a byte-order mark in front, are
// read as they are without it.
TEST_P(PackageFiles, SettingsSavedWithAByteOrderMarkAreRead) {
  const fs::path marked = keys_.path() / "marked.conf";
  testing::write_file(marked, "\xEF\xBB\xBF" + testing::read_file(deployment_settings_file()));
  folder_.write("ve180503.windows", package(good_.path()));
  const RunOutcome outcome =
      launch({"ve180503.windows"}, false, {{"VELMOATUALIZA_CONF", marked.string()}});
  EXPECT_TRUE(outcome.showed(kSuccess)) << outcome.transcript() << outcome.errors;
  EXPECT_TRUE(ran(good_));
}

// The launcher users run has none of the tests' hooks: the setting that holds the hooked
// launcher at a point holds nothing here, and no setting of a test is even in the program.
TEST_P(PackageFiles, TheLauncherUsersRunTakesNoTestSetting) {
  EXPECT_EQ(testing::read_file(launcher_binary()).find("VELMOATUALIZA_TEST_"), std::string::npos);
  folder_.write("ve180503.windows", package(good_.path()));
  const Hold hold("signature-checked");
  auto env = environment(false);
  env.merge(hold.environment());
  StartedProgram launcher(launcher_binary(), {"ve180503.windows"}, folder_.path(), {}, env);
  EXPECT_FALSE(hold.release(launcher)) << "the run was held at the test's point";
  const RunOutcome outcome = launcher.wait(120);
  EXPECT_TRUE(outcome.showed(kSuccess)) << outcome.transcript();
  EXPECT_TRUE(ran(good_));
}

INSTANTIATE_TEST_SUITE_P(Engines, PackageFiles, ::testing::ValuesIn(testing::engines()),
                         [](const auto& param_info) {
                           return testing::engine_name(param_info.param);
                         });

}  // namespace
}  // namespace velmo::testing
