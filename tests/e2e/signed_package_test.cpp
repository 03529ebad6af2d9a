// Signed packages, end to end: the real launcher on a real database with the vendor's public key
// in its deployment settings, packages made by Info-ZIP zip and signed by the stock minisign
// tool. A package is applied only when its signature verifies; any other stops before anything
// is extracted and leaves the package and its signature as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "e2e/e2e_support.h"
#include "platform/folder_lock.h"
#include "support/engine_context.h"
#include "support/minisign_tool.h"

namespace velmo::testing {
namespace {

using testing::Engine;
using testing::MinisignKeys;
using testing::SignatureKind;
using Names = std::set<std::string>;
using Entries = std::map<std::string, std::string>;

// A product folder on a test database, the vendor's key pair and another, and deployment
// settings that hold the vendor's public key. Public, for the table of refusals.
class SignedRun {
 public:
  explicit SignedRun(Engine engine) : db_(engine), folder_(db_) {}

  // Call from SetUp.
  void install() {
    std::string message;
    ASSERT_TRUE(folder_.install(&message)) << message;
    baseline_ = folder_.names();
    vendor_ = testing::make_minisign_keys(keys_.path(), "vendor");
    other_ = testing::make_minisign_keys(keys_.path(), "other");
    signed_settings_ = settings_with("package_public_key=" + vendor_.public_line());
  }

  // The tests' deployment settings with `line` added.
  fs::path settings_with(const std::string& line) const {
    const fs::path file =
        keys_.path() / ("velmoatualiza-" + std::to_string(++settings_made_) + ".conf");
    testing::write_file(file, testing::read_file(deployment_settings_file()) + line + "\n");
    return file;
  }

  RunOutcome launch(const std::vector<std::string>& args, const fs::path& settings) const {
    return run_program(launcher_binary(), args, folder_.path(), {},
                       {{"VELMOATUALIZA_CONF", settings.string()}});
  }
  RunOutcome launch_signed(const std::vector<std::string>& args) const {
    RunOutcome outcome = launch(args, signed_settings_);
    EXPECT_EQ(outcome.status, 0) << outcome.transcript();
    return outcome;
  }

  // A package `name` of `version` whose update executable behaves as told.
  void package(const std::string& name, UpdateBehaviour behaviour,
               const std::string& version = "180503") const {
    const Entries inner{{"VelmoAtu.exe", stand_in_update_executable(behaviour, record_.path())},
                        {"ver" + version + ".vel", "update data of " + version + "\n"}};
    folder_.write(name,
                  version_package(name.substr(0, 9) + "zip", inner, package_password_for(version)));
  }
  // `minisign -S` over the file `name` of the product folder, by the vendor unless told.
  void sign(const std::string& name, SignatureKind kind = SignatureKind::Prehashed,
            const MinisignKeys* keys = nullptr) const {
    testing::minisign_sign(keys ? *keys : vendor_, folder_ / name, kind,
                           "timestamp:1797200000\tfile:" + name);
  }

  Names added() const {
    Names names;
    for (const auto& name : folder_.names()) {
      // The folder's lock file stays once a run has made it (folder_lock_test looks at it).
      if (!baseline_.count(name) && name != platform::kFolderLockName) names.insert(name);
    }
    return names;
  }
  bool update_ran() const { return fs::exists(record_.path() / "args"); }

  // The alert, then the common stop: nothing extracted, nothing run, and of the product
  // folder's files only `kept` are added to it, with the bytes they had.
  void expect_refused(const RunOutcome& outcome, const std::string& message,
                      const std::map<std::string, std::string>& kept) const {
    EXPECT_TRUE(outcome.showed_in_order({"Espere, iniciando...", message})) << outcome.transcript();
    for (const auto& line : outcome.lines) {
      EXPECT_EQ(line.find("Espere, Descompactando"), std::string::npos) << outcome.transcript();
    }
    EXPECT_FALSE(update_ran());
    Names kept_names;
    for (const auto& [name, bytes] : kept) {
      kept_names.insert(name);
      EXPECT_EQ(testing::read_file(folder_ / name), bytes) << name;
    }
    EXPECT_EQ(added(), kept_names) << outcome.transcript();
  }

  testing::TestDatabase db_;
  ProductFolder folder_;
  testing::TempDir record_, keys_;
  Names baseline_;
  MinisignKeys vendor_, other_;
  fs::path signed_settings_;
  mutable int settings_made_ = 0;
};

class SignedPackage : public SignedRun, public ::testing::TestWithParam<Engine> {
 protected:
  SignedPackage() : SignedRun(GetParam()) {}
  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db_);
    install();
  }
};

// Both of minisign's algorithms; the signatures of the applied package and of other versions'
// packages go with them.
TEST_P(SignedPackage, SignedPackageIsAppliedAndItsSignatureRemoved) {
  for (const SignatureKind kind : {SignatureKind::Prehashed, SignatureKind::Legacy}) {
    SCOPED_TRACE(kind == SignatureKind::Legacy ? "legacy" : "prehashed");
    package("ve180503.windows", UpdateBehaviour::Completes);
    sign("ve180503.windows", kind);
    package("ve170101.windows", UpdateBehaviour::Completes, "170101");
    sign("ve170101.windows", kind);
    folder_.write("ve-notes.minisig", "not of a package\n");

    const RunOutcome outcome = launch_signed({"ve180503.windows"});
    EXPECT_TRUE(outcome.showed_in_order(
        {"Espere, iniciando...", "Espere, Descompactando ve180503.windows", kSuccess}))
        << outcome.transcript();
    EXPECT_TRUE(update_ran());
    EXPECT_EQ(added(), Names{"ve-notes.minisig"}) << outcome.transcript();
    fs::remove(folder_ / "ve-notes.minisig");
    fs::remove(record_.path() / "args");
  }
}

// After an update that was not completed the signature stays with the package, ready for the
// next try.
TEST_P(SignedPackage, SignatureStaysWhenTheUpdateIsNotCompleted) {
  package("ve180503.windows", UpdateBehaviour::LeavesMarker);
  sign("ve180503.windows");
  const RunOutcome outcome = launch_signed({"ve180503.windows"});
  EXPECT_TRUE(outcome.showed(kNotCompleted)) << outcome.transcript();
  EXPECT_TRUE(update_ran());
  EXPECT_EQ(added(), (Names{"ve180503.windows", "ve180503.windows.minisig", "inicio_atul.vel"}));
}

struct Refusal {
  const char* label;
  std::string package;
  std::function<void(const SignedRun&)> setup;
  std::string message;
  Names left;  // what stays of the files the test placed: all of them
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.label; }

std::vector<Refusal> refusals() {
  using S = const SignedRun&;
  const Names both{"ve180503.windows", "ve180503.windows.minisig"};
  return {
      {"NoSignature",
       "ve180503.windows",
       [](S f) { f.package("ve180503.windows", UpdateBehaviour::Completes); },
       "Pacote sem assinatura: ve180503.windows",
       {"ve180503.windows"}},
      {"ByteAddedAfterSigning", "ve180503.windows",
       [](S f) {
         f.package("ve180503.windows", UpdateBehaviour::Completes);
         f.sign("ve180503.windows");
         std::ofstream(f.folder_ / "ve180503.windows", std::ios::binary | std::ios::app) << '\0';
       },
       "Assinatura invalida: ve180503.windows", both},
      {"SignedByAnotherKey", "ve180503.windows",
       [](S f) {
         f.package("ve180503.windows", UpdateBehaviour::Completes);
         f.sign("ve180503.windows", SignatureKind::Prehashed, &f.other_);
       },
       "Assinatura invalida: ve180503.windows", both},
      {"LegacySignedByAnotherKey", "ve180503.windows",
       [](S f) {
         f.package("ve180503.windows", UpdateBehaviour::Completes);
         f.sign("ve180503.windows", SignatureKind::Legacy, &f.other_);
       },
       "Assinatura invalida: ve180503.windows", both},
      {"TrustedCommentEdited", "ve180503.windows",
       [](S f) {
         f.package("ve180503.windows", UpdateBehaviour::Completes);
         f.sign("ve180503.windows");
         const fs::path signature = f.folder_ / "ve180503.windows.minisig";
         std::string text = testing::read_file(signature);
         text.replace(text.find("file:ve180503"), 13, "file:ve180504");
         testing::write_file(signature, text);
       },
       "Assinatura invalida: ve180503.windows", both},
      // A name without an extension is unpacked from "<name>.zip": that is the file whose
      // signature counts, not a signed file of the typed name beside it.
      {"NameWithoutExtension",
       "ve180503xwindows",
       [](S f) {
         f.folder_.write("ve180503xwindows", "a harmless file the vendor signed\n");
         f.sign("ve180503xwindows");
         f.package("ve180503xwindows.zip", UpdateBehaviour::Completes);
       },
       "Assinatura invalida: ve180503xwindows",
       {"ve180503xwindows", "ve180503xwindows.minisig", "ve180503xwindows.zip"}},
  };
}

class SignedPackageRefused : public SignedRun,
                             public ::testing::TestWithParam<std::tuple<Engine, Refusal>> {
 protected:
  SignedPackageRefused() : SignedRun(std::get<0>(GetParam())) {}
  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db_);
    install();
  }
};

// The alert, then the common stop: nothing extracted, nothing run, nothing deleted.
TEST_P(SignedPackageRefused, StopsBeforeUnpackingAndKeepsEverything) {
  const Refusal& r = std::get<1>(GetParam());
  r.setup(*this);
  std::map<std::string, std::string> before;
  for (const auto& name : r.left) before[name] = testing::read_file(folder_ / name);

  expect_refused(launch_signed({r.package}), r.message, before);
}

INSTANTIATE_TEST_SUITE_P(Table, SignedPackageRefused,
                         ::testing::Combine(::testing::ValuesIn(testing::engines()),
                                            ::testing::ValuesIn(refusals())),
                         [](const auto& param_info) {
                           return testing::engine_name(std::get<0>(param_info.param)) + "_" +
                                  std::get<1>(param_info.param).label;
                         });

// The package is read for its check while the start-up waits on the database; a package
// changed in that time is checked as it is when its step comes. Another program holds the
// table that the package step reads first, so the launcher waits there.
TEST_P(SignedPackage, PackageChangedWhileTheStartUpWaitsIsRefused) {
  package("ve180503.windows", UpdateBehaviour::Completes);
  sign("ve180503.windows");
  const testing::EngineContext& engine = testing::engine_context(GetParam());
  testing::ClientSession holder(db_);
  ASSERT_TRUE(holder.run(engine.hold_table_sql("m3261_dbf"))) << holder.output();
  StartedProgram launcher(launcher_binary(), {"ve180503.windows"}, folder_.path(), {},
                          {{"VELMOATUALIZA_CONF", signed_settings_.string()}});
  EXPECT_TRUE(testing::seen_waiting_for_table_lock(db_, "", [&] { return launcher.ended(); }))
      << "the launcher was never seen waiting for the table";

  std::ofstream(folder_ / "ve180503.windows", std::ios::binary | std::ios::app) << '\0';
  std::map<std::string, std::string> kept;
  for (const char* name : {"ve180503.windows", "ve180503.windows.minisig"}) {
    kept[name] = testing::read_file(folder_ / name);
  }
  ASSERT_TRUE(holder.run(engine.release_table_sql())) << holder.output();
  const RunOutcome outcome = launcher.wait(120);
  EXPECT_EQ(outcome.status, 0) << outcome.transcript();
  expect_refused(outcome, "Assinatura invalida: ve180503.windows", kept);
}

// Without the setting nothing is checked: an unsigned package is applied as before, and a file
// that only looks like a signature is no concern of the run.
TEST_P(SignedPackage, WithoutTheKeyUnsignedPackagesAreAppliedAsBefore) {
  for (const char* setting : {"", "package_public_key="}) {
    SCOPED_TRACE(setting);
    package("ve180503.windows", UpdateBehaviour::Completes);
    folder_.write("ve180503.windows.minisig", "not a signature\n");
    const RunOutcome outcome = launch({"ve180503.windows"}, settings_with(setting));
    EXPECT_EQ(outcome.status, 0) << outcome.transcript();
    EXPECT_TRUE(outcome.showed(kSuccess)) << outcome.transcript();
    EXPECT_TRUE(update_ran());
    EXPECT_EQ(added(), Names{"ve180503.windows.minisig"});
    fs::remove(record_.path() / "args");
  }
}

// A key that is not one stops the start before anything is shown or written, naming the setting.
TEST_P(SignedPackage, MalformedKeyStopsTheStart) {
  package("ve180503.windows", UpdateBehaviour::Completes);
  sign("ve180503.windows");
  const std::string line = vendor_.public_line();
  for (const std::string& bad :
       {line.substr(0, line.size() - 1), line.substr(0, 10) + "!" + line.substr(11)}) {
    const RunOutcome outcome =
        launch({"ve180503.windows"}, settings_with("package_public_key=" + bad));
    EXPECT_EQ(outcome.status, 1) << outcome.transcript();
    EXPECT_NE(outcome.errors.find("package_public_key"), std::string::npos) << outcome.transcript();
    EXPECT_TRUE(outcome.lines.empty()) << outcome.transcript();
    EXPECT_FALSE(update_ran());
    EXPECT_EQ(added(), (Names{"ve180503.windows", "ve180503.windows.minisig"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SignedPackage, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

}  // namespace
}  // namespace velmo::testing
