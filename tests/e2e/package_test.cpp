// Applying a version package, end to end: the real launcher started in a product folder on a
// real database, with packages made by Info-ZIP zip and a stand-in update executable. Every run
// must end with its message, exit status 0 and exactly the files its outcome leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "e2e/e2e_support.h"
#include "platform/folder_lock.h"
#include "platform/process.h"
#include "run/scrambling.h"
#include "support/zip_parts.h"

namespace velmo::testing {
namespace {

using testing::Engine;
using Names = std::set<std::string>;
using Entries = std::map<std::string, std::string>;
using B = UpdateBehaviour;

constexpr const char* kNotFitting = "Arquivo Fora do Padrao \"ve180503.windows\"";

// An archive made by Info-ZIP zip holding `entries` as files and `links` (name, target) as
// symbolic-link entries, as zip -y stores them.
std::string zip_with_links(const Entries& entries,
                           const std::map<std::string, std::string>& links) {
  testing::TempDir work;
  std::string names;
  for (const auto& [name, content] : entries) {
    testing::write_file(work.path() / name, content);
    names += " " + testing::shell_quoted(name);
  }
  for (const auto& [name, target] : links) {
    fs::create_symlink(target, work.path() / name);
    names += " " + testing::shell_quoted(name);
  }
  const std::string command =
      "cd " + testing::shell_quoted(work.path().string()) + " && zip -q -X -y archive.zip" + names;
  if (testing::run_command(command) != 0) throw std::runtime_error("zip failed: " + command);
  return testing::read_file(work.path() / "archive.zip");
}

// `bytes` with the bytes from `from` to `to` changed.
std::string damaged(std::string bytes, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  return bytes;
}

// What a test puts in the product folder before the run.
struct Scene {
  const ProductFolder& folder;
  fs::path record;  // where the stand-in tells what it saw

  // The inner archive's entries for `version`: the stand-in and the data file.
  Entries update(const std::string& version, UpdateBehaviour behaviour) const {
    return {{"VelmoAtu.exe", stand_in_update_executable(behaviour, record)},
            {"ver" + version + ".vel", "update data of " + version + "\n"}};
  }
  // A package `name` whose inner archive, named after it, holds `inner`.
  void package(const std::string& name, const Entries& inner,
               const std::string& version = "180503") const {
    folder.write(name,
                 version_package(name.substr(0, 9) + "zip", inner, package_password_for(version)));
  }
  void write(const std::string& name, const std::string& bytes) const { folder.write(name, bytes); }
};

class PackageRun {
 protected:
  explicit PackageRun(Engine engine) : db_(engine), folder_(db_) {}

  // Call from SetUp: a product folder that connects, with the base tables.
  void install() {
    std::string message;
    ASSERT_TRUE(folder_.install(&message)) << message;
    baseline_ = folder_.names();
  }

  Scene scene() const { return Scene{folder_, record_.path()}; }

  // The files of the product folder beyond the installation's own.
  Names added() const {
    Names names;
    for (const auto& name : folder_.names()) {
      // The folder's lock file stays once a run has made it (folder_lock_test looks at it).
      if (!baseline_.count(name) && name != platform::kFolderLockName) names.insert(name);
    }
    return names;
  }

  RunOutcome launch(const std::vector<std::string>& args) const {
    RunOutcome outcome = folder_.launch(args);
    EXPECT_EQ(outcome.status, 0) << outcome.transcript();
    // Nothing is ever made beside the product folder.
    EXPECT_EQ(testing::file_names(folder_.outside()), Names{"velmo"});
    return outcome;
  }

  bool update_ran() const { return fs::exists(record_.path() / "args"); }

  // A package ve180503.windows whose inner archive holds 256 MB, stored, so that a run can be
  // found in the middle of writing it.
  void place_large_package() const {
    testing::TempDir work;
    testing::write_file(work.path() / "VelmoAtu.exe",
                        stand_in_update_executable(UpdateBehaviour::Completes, record_.path()));
    const std::string make =
        "cd " + testing::shell_quoted(work.path().string()) +
        " && head -c 268435456 /dev/zero > ver180503.vel"
        " && zip -q -X -0 ve180503.zip VelmoAtu.exe ver180503.vel && zip -q -X -P " +
        testing::shell_quoted(package_password_for("180503")) +
        " ve180503.windows ve180503.zip && mv ve180503.windows " +
        testing::shell_quoted(folder_.path().string());
    ASSERT_EQ(testing::run_command(make), 0);
  }

  // The temporary file that `run` writes while it unpacks, once it is there.
  std::string temp_file_while_unpacking(StartedProgram& run) const {
    std::string temp;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (temp.empty() && !run.ended() && std::chrono::steady_clock::now() < deadline) {
      // Once it holds something: in the middle of writing, not just made.
      for (const auto& name : folder_.names()) {
        std::error_code error;
        if (name.starts_with(".velmo-") && name.ends_with(".part") &&
            fs::file_size(folder_ / name, error) > 0 && !error) {
          temp = name;
        }
      }
      if (temp.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (temp.empty())
      ADD_FAILURE() << "the run was never seen unpacking\n" << run.wait().transcript();
    return temp;
  }

  // Waits until `file` exists in the record folder, while `run` goes on.
  bool recorded_while_running(const std::string& file, StartedProgram& run) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(record_.path() / file) && !run.ended() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(record_.path() / file);
  }
  std::string recorded(const std::string& what) const {
    return testing::read_file(record_.path() / what);
  }

  testing::TestDatabase db_;
  ProductFolder folder_;
  testing::TempDir record_;
  Names baseline_;
};

// ---- Every row of the failure table -------------------------------------------------------------

struct FailureCase {
  const char* label;
  std::function<void(const Scene&)> setup;
  std::vector<std::string> args;
  std::string message;
  Names left;  // what stays of the files the test placed or the run made
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

std::vector<FailureCase> failure_cases() {
  return {
      {"NoPackageName",
       [](const Scene&) {},
       {},
       "Nao passou o arquivo como parametro, -> \"VelmoAtualiza ve180503.windows\"",
       {}},
      {"PackageMissing",
       [](const Scene&) {},
       {"ve180503.windows"},
       "Nao achou o arquivo ve180503.windows",
       {}},
      // Only a first argument spelt exactly "--version" asks for the version: after a package
      // name, or spelt otherwise, it is the package step that answers.
      {"VersionOptionAfterPackageName",
       [](const Scene&) {},
       {"ve180503.windows", "--version"},
       "Nao achou o arquivo ve180503.windows",
       {}},
      {"VersionOptionSpeltOtherwise",
       [](const Scene&) {},
       {"--Version"},
       "Nao achou o arquivo --Version",
       {}},
      // The existence test comes before the name rule.
      {"FittingNameOfNoFile",
       [](const Scene& s) { s.package("ve180503.windows", s.update("180503", B::Completes)); },
       {"VE180504.WINDOWS"},
       "Nao achou o arquivo VE180504.WINDOWS",
       {"ve180503.windows"}},
      {"NameOfAnotherSystem",
       [](const Scene& s) { s.package("ve180503.linux", s.update("180503", B::Completes)); },
       {"ve180503.linux"},
       kNotFitting,
       {"ve180503.linux"}},
      {"VersionZero",
       [](const Scene& s) {
         s.package("ve000000.windows", s.update("000000", B::Completes), "000000");
       },
       {"ve000000.windows"},
       kNotFitting,
       {"ve000000.windows"}},
      // A name with a folder in front is refused without being looked up.
      {"FolderInFront",
       [](const Scene& s) { s.package("ve180503.windows", s.update("180503", B::Completes)); },
       {"./ve180503.windows"},
       kNotFitting,
       {"ve180503.windows"}},
      {"WrongPassword",
       [](const Scene& s) {
         s.write("ve180503.windows",
                 version_package_refusing("ve180503.zip", s.update("180503", B::Completes),
                                          package_password_for("180504"),
                                          package_password_for("180503")));
       },
       {"ve180503.windows"},
       "Erro ao Descompactar ve180503.windows ; Senha incorreta",
       {"ve180503.windows"}},
      {"DamagedPackage",
       [](const Scene& s) {
         const std::string bytes = version_package("ve180503.zip", s.update("180503", B::Completes),
                                                   package_password_for("180503"));
         // Past the local header (30 bytes, the name, the 12-byte encryption header): the
         // encrypted inner archive itself.
         s.write("ve180503.windows", damaged(bytes, 70, 110));
       },
       {"ve180503.windows"},
       "Erro ao Descompactar ve180503.windows ; Arquivo danificado",
       {"ve180503.windows"}},
      // Without a signature the password is all that tells the vendor's package from another:
      // an entry that needs none is refused, whatever it holds.
      {"PackageWithoutPassword",
       [](const Scene& s) {
         s.write("ve180503.windows",
                 zip_archive({{"ve180503.zip", zip_archive(s.update("180503", B::Completes))}}));
       },
       {"ve180503.windows"},
       "Erro ao Descompactar ve180503.windows ; Arquivo sem senha no pacote",
       {"ve180503.windows"}},
      // A good inner archive ahead of a damaged entry of the same name was written, decrypted,
      // before the damage was found: it goes too.
      {"DamagedSecondCopyOfTheInnerArchive",
       [](const Scene& s) {
         const std::string inner = zip_archive(s.update("180503", B::Completes));
         const std::string bytes = zip_archive({{"ve180503.zip", inner}, {"x/ve180503.zip", inner}},
                                               package_password_for("180503"));
         // Past the second entry's 12-byte encryption header, in the middle of its data.
         const ZipParts parts = zip_parts(bytes);
         const std::size_t middle =
             data_offset(parts, 1) + 12 + (compressed_size(parts, 1) - 12) / 2;
         s.write("ve180503.windows", damaged(bytes, middle, middle + 8));
       },
       {"ve180503.windows"},
       "Erro ao Descompactar ve180503.windows ; Arquivo danificado",
       {"ve180503.windows"}},
      // Forty directory records pointing at one entry would have it written forty times.
      {"EntriesSharingTheirBytes",
       [](const Scene& s) {
         ZipParts parts = zip_parts(version_package(
             "ve180503.zip", s.update("180503", B::Completes), package_password_for("180503")));
         parts.records.assign(40, parts.records.front());
         s.write("ve180503.windows", zip_from_parts(parts));
       },
       {"ve180503.windows"},
       "Erro ao Descompactar ve180503.windows ; Arquivo danificado",
       {"ve180503.windows"}},
      {"InnerArchiveNotInPackage",
       [](const Scene& s) {
         s.write("ve180503.windows",
                 zip_archive({{"ve170101.zip", zip_archive(s.update("170101", B::Completes))}},
                             package_password_for("180503")));
       },
       {"ve180503.windows"},
       "Erro ao Descompactar ve180503.windows ; Arquivo nao encontrado no pacote",
       {"ve180503.windows"}},
      // Without a point as ninth character the name has no extension: "<name>.zip" is read.
      {"NameWithoutExtension",
       [](const Scene& s) { s.package("ve180503xwindows", s.update("180503", B::Completes)); },
       {"ve180503xwindows"},
       "Erro ao Descompactar ve180503xwindows ; Arquivo nao encontrado",
       {"ve180503xwindows"}},
      // A wildcard in the name takes the entry it matches under that entry's own name, so no
      // inner archive of the asked name appears; what the extraction wrote goes again.
      {"InnerArchiveNotProduced",
       [](const Scene& s) {
         s.write("ve18050*.windows",
                 version_package("ve180501.zip", s.update("180501", B::Completes),
                                 package_password_for("18050*")));
       },
       {"ve18050*.windows"},
       "Nao gerou o arquivo ve18050*.zip",
       {"ve18050*.windows"}},
      {"WildcardTakesSeveralInnerArchives",
       [](const Scene& s) {
         s.write("ve18050?.windows",
                 zip_archive({{"ve180501.zip", zip_archive(s.update("180501", B::Completes))},
                              {"ve180502.zip", zip_archive(s.update("180502", B::Completes))}},
                             package_password_for("18050?")));
       },
       {"ve18050?.windows"},
       "Nao gerou o arquivo ve18050?.zip",
       {"ve18050?.windows"}},
      // The inner archive is there under the very name asked, the data file only under the
      // names its pattern matches.
      {"WildcardDataFile",
       [](const Scene& s) {
         Entries inner = s.update("180501", B::Completes);
         inner["ver180502.vel"] = "data of 180502\n";
         s.write("ve18050*.windows",
                 version_package("ve18050*.zip", inner, package_password_for("18050*")));
       },
       {"ve18050*.windows"},
       "Nao gerou o arquivo ver18050*.vel",
       {"ve18050*.windows"}},
      // A link is never made: the extraction fails instead of passing over it.
      {"UpdateExecutableIsALink",
       [](const Scene& s) {
         s.write("ve180503.windows",
                 zip_archive({{"ve180503.zip", zip_with_links({{"ver180503.vel", "data\n"}},
                                                              {{"VelmoAtu.exe", "/bin/true"}})}},
                             package_password_for("180503")));
       },
       {"ve180503.windows"},
       "Erro ao Descompactar ve180503.zip ; Link simbolico nao permitido",
       {"ve180503.windows"}},
      {"DataFileIsALink",
       [](const Scene& s) {
         Entries inner = s.update("180503", B::Completes);
         inner.erase("ver180503.vel");
         s.write("ve180503.windows",
                 zip_archive(
                     {{"ve180503.zip", zip_with_links(inner, {{"ver180503.vel", "/etc/passwd"}})}},
                     package_password_for("180503")));
       },
       {"ve180503.windows"},
       "Erro ao Descompactar ve180503.zip ; Link simbolico nao permitido",
       {"ve180503.windows"}},
      {"InnerArchiveDamaged",
       [](const Scene& s) {
         s.write("ve180503.windows", zip_archive({{"ve180503.zip", "not an archive at all\n"}},
                                                 package_password_for("180503")));
       },
       {"ve180503.windows"},
       "Erro ao Descompactar ve180503.zip ; Arquivo danificado",
       {"ve180503.windows"}},
      {"UpdateExecutableMissing",
       [](const Scene& s) {
         s.package("ve180503.windows", {{"ver180503.vel", "data\n"}});
       },
       {"ve180503.windows"},
       "Nao gerou o arquivo VelmoAtu.exe",
       {"ve180503.windows"}},
      // Without the start marker the update's outcome could not be judged: it is not started.
      {"StartMarkerCannotBeWritten",
       [](const Scene& s) {
         s.package("ve180503.windows", s.update("180503", B::Completes));
         fs::create_directory(s.folder / "inicio_atul.vel");
       },
       {"ve180503.windows"},
       "Erro ao Gravar inicio_atul.vel ; Erro de gravacao na pasta",
       {"ve180503.windows", "inicio_atul.vel"}},
      {"DataFileMissing",
       [](const Scene& s) {
         Entries entries = s.update("180503", B::Completes);
         entries.erase("ver180503.vel");
         entries["ver170101.vel"] = "data of another version\n";
         s.package("ve180503.windows", entries);
       },
       {"ve180503.windows"},
       "Nao gerou o arquivo ver180503.vel",
       {"ve180503.windows"}},
  };
}

class PackageFailure : public PackageRun,
                       public ::testing::TestWithParam<std::tuple<Engine, FailureCase>> {
 protected:
  PackageFailure() : PackageRun(std::get<0>(GetParam())) {}
  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db_);
    install();
  }
};

TEST_P(PackageFailure, EndsWithItsMessageAndLeavesWhatTheTableSays) {
  const FailureCase& c = std::get<1>(GetParam());
  c.setup(scene());
  const RunOutcome outcome = launch(c.args);
  EXPECT_TRUE(outcome.showed(c.message)) << "expected: " << c.message << "\n"
                                         << outcome.transcript();
  EXPECT_EQ(added(), c.left) << outcome.transcript();
  EXPECT_FALSE(update_ran());
}

INSTANTIATE_TEST_SUITE_P(Table, PackageFailure,
                         ::testing::Combine(::testing::ValuesIn(testing::engines()),
                                            ::testing::ValuesIn(failure_cases())),
                         [](const auto& param_info) {
                           return testing::engine_name(std::get<0>(param_info.param)) + "_" +
                                  std::get<1>(param_info.param).label;
                         });

// ---- Running the update executable --------------------------------------------------------------

class PackageUpdate : public PackageRun, public ::testing::TestWithParam<Engine> {
 protected:
  PackageUpdate() : PackageRun(GetParam()) {}
  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db_);
    install();
  }

  // Unscrambles the start marker that the stand-in saw; it ends with the end-of-file byte.
  std::string plain_marker() const {
    std::string stored = recorded("marker");
    if (stored.empty() || stored.back() != '\x1A') return "(no end-of-file byte) " + stored;
    stored.pop_back();
    const DeploymentSettings& settings = deployment();
    return run::CRIPTOGRAFA_DADO(stored, settings.data_key, settings.generator);
  }
};

std::string local_stamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d__%H:%M:%S", &local);
  return text;
}

// The update is judged by the start marker alone, never by the exit status.
TEST_P(PackageUpdate, MarkerLeftInPlaceMeansNotCompletedWhateverTheExitStatus) {
  for (UpdateBehaviour behaviour : {B::LeavesMarker, B::FailsLeavingMarker}) {
    SCOPED_TRACE(static_cast<int>(behaviour));
    scene().package("ve180503.windows", scene().update("180503", behaviour));
    const RunOutcome outcome = launch({"ve180503.windows"});
    EXPECT_TRUE(outcome.showed(kNotCompleted)) << outcome.transcript();
    EXPECT_FALSE(outcome.showed(kSuccess));
    EXPECT_TRUE(update_ran());
    EXPECT_EQ(added(), (Names{"ve180503.windows", "inicio_atul.vel"})) << outcome.transcript();
    fs::remove(record_.path() / "args");
  }
}

TEST_P(PackageUpdate, CompletedUpdateRemovesEveryPackageFileOfEveryVersion) {
  const Scene s = scene();
  s.package("ve180503.windows", s.update("180503", B::CompletesWithError));
  // Left by earlier versions, or merely named like them; and a stale marker of a failed run.
  s.package("ve170101.windows", s.update("170101", B::Completes), "170101");
  for (const char* name : {"ve170101.zip", "ver170101.vel", "vendas.zip", "ve.windows"}) {
    s.write(name, "old\n");
  }
  s.write("inicio_atul.vel", "stale marker");
  // Not of the package: files the patterns do not match, and a folder they do match.
  s.write("verbatim.txt", "kept\n");
  s.write("VelmoAtu.bak", "kept\n");
  fs::create_directory(folder_ / "ve-folder.zip");

  const std::time_t before = std::time(nullptr);
  const RunOutcome outcome = launch({"ve180503.windows"});
  const std::time_t after = std::time(nullptr);

  EXPECT_TRUE(outcome.showed_in_order(
      {"Espere, iniciando...", "Espere, Descompactando ve180503.windows", kSuccess}))
      << outcome.transcript();
  EXPECT_FALSE(outcome.showed(kNotCompleted));
  EXPECT_EQ(added(), (Names{"verbatim.txt", "VelmoAtu.bak", "ve-folder.zip"}))
      << outcome.transcript();

  // The stand-in ran in the product folder with the access argument alone, and found both
  // unpacked files and a fresh start marker beside the package.
  EXPECT_EQ(recorded("args"),
            folder_.path().string() + "\n" + deployment().update_access_argument + "\n");
  const std::string listing = recorded("listing");
  for (const char* name :
       {"VelmoAtu.exe", "ver180503.vel", "ve180503.zip", "ve180503.windows", "inicio_atul.vel"}) {
    EXPECT_NE(listing.find(std::string(name) + "\n"), std::string::npos) << name << "\n" << listing;
  }
  const std::string marker = plain_marker();
  bool in_window = false;
  for (std::time_t t = before; t <= after; ++t) in_window = in_window || marker == local_stamp(t);
  EXPECT_TRUE(in_window) << marker << " not between " << local_stamp(before) << " and "
                         << local_stamp(after);
}

TEST_P(PackageUpdate, UpperCaseNameEndToEnd) {
  scene().package("VE180503.WINDOWS", scene().update("180503", B::Completes));
  const RunOutcome outcome = launch({"VE180503.WINDOWS"});
  EXPECT_TRUE(outcome.showed("Espere, Descompactando VE180503.WINDOWS")) << outcome.transcript();
  EXPECT_TRUE(outcome.showed(kSuccess)) << outcome.transcript();
  EXPECT_NE(recorded("listing").find("VE180503.zip\n"), std::string::npos);
  EXPECT_NE(recorded("listing").find("ver180503.vel\n"), std::string::npos);
  EXPECT_EQ(added(), Names{});
}

// Entry names that climb out of the folder are written inside it under their last part.
TEST_P(PackageUpdate, EntryNamesWithFoldersStayInTheProductFolder) {
  Entries inner = scene().update("180503", B::Completes);
  inner["zz/zz/ver180503.vel"] = inner["ver180503.vel"];
  inner.erase("ver180503.vel");
  inner["zz/VelmoAtu.exe"] = inner["VelmoAtu.exe"];
  inner.erase("VelmoAtu.exe");
  std::string inner_archive = rename_entry(zip_archive(inner), "zz/zz/", "../../");
  inner_archive = rename_entry(inner_archive, "zz/VelmoAtu.exe", "../VelmoAtu.exe");
  std::string package =
      zip_archive({{"zz/ve180503.zip", inner_archive}}, package_password_for("180503"));
  folder_.write("ve180503.windows", rename_entry(package, "zz/ve180503.zip", "../ve180503.zip"));

  const RunOutcome outcome = launch({"ve180503.windows"});
  EXPECT_TRUE(outcome.showed(kSuccess)) << outcome.transcript();
  EXPECT_TRUE(update_ran());
  EXPECT_EQ(added(), Names{});
}

// The name is found by its bytes as typed and shown as the terminal shows what was typed.
TEST_P(PackageUpdate, NameTypedInUtf8IsShownAsTyped) {
  const std::string name = "ve180503.windows.\xC3\xA9";
  scene().package(name, scene().update("180503", B::Completes));
  const RunOutcome outcome = launch({name});
  EXPECT_TRUE(outcome.showed("Espere, Descompactando " + name)) << outcome.transcript();
  EXPECT_TRUE(outcome.showed(kSuccess)) << outcome.transcript();
  EXPECT_EQ(added(), Names{});

  const std::string missing = "ve180504.windows.\xC3\xA9";
  const RunOutcome not_found = launch({missing});
  EXPECT_TRUE(not_found.showed("Nao achou o arquivo " + missing)) << not_found.transcript();
}

// A run killed while it unpacks leaves its temporary file; the next run, holding the folder,
// removes it before it unpacks. It does so while the killed run's process id still names a
// process (ended, not yet reaped: the moment a launcher that waited for the folder gets it), and
// whatever process of this machine a temporary name names: no other launcher of this machine can
// be writing there then.
TEST_P(PackageUpdate, KilledExtractionLeavesATemporaryFileThatTheNextRunRemoves) {
  ASSERT_NO_FATAL_FAILURE(place_large_package());
  auto first = folder_.start({"ve180503.windows"});
  std::string temp;
  ASSERT_NO_FATAL_FAILURE(temp = temp_file_while_unpacking(*first));
  ASSERT_EQ(kill(first->pid(), SIGKILL), 0);
  siginfo_t ended{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(first->pid()), &ended, WEXITED | WNOWAIT), 0);
  ASSERT_EQ(kill(first->pid(), 0), 0) << "reaped too early";
  ASSERT_TRUE(folder_.has(temp)) << "killed only after the extraction had ended";
  // This test process runs: a name of its own, as a process that took a killed run's id has.
  const std::string running = ".velmo-" + std::to_string(getpid()) + "-" + platform::machine_tag() +
                              "-0123456789abcdef.part";
  folder_.write(running, "left by a killed run");

  const RunOutcome second = launch({"ve180503.windows"});
  EXPECT_TRUE(second.showed(kSuccess)) << second.transcript();
  EXPECT_FALSE(folder_.has(temp));
  EXPECT_EQ(added(), Names{});
  first->wait();
  EXPECT_EQ(first->end_signal(), SIGKILL);
}

// A stop signal while the update executable runs is passed on to it; the launcher waits for its
// end, judges the marker and cleans up as usual, then ends by that signal. The update
// executable is never left running alone.
TEST_P(PackageUpdate, StopSignalIsPassedOnToTheUpdateExecutableAndTheRunCleansUp) {
  struct Case {
    int sig;
    const char* passed;  // as the update executable sees it
    bool completes;
  };
  for (const Case& c : {Case{SIGTERM, "TERM", true}, Case{SIGHUP, "HUP", false},
                        Case{SIGINT, "INT", false}, Case{SIGQUIT, "TERM", true}}) {
    SCOPED_TRACE(c.sig);
    for (const char* file : {"pid", "running", "signal"}) fs::remove(record_.path() / file);
    scene().package("ve180503.windows",
                    {{"VelmoAtu.exe", waiting_update_executable(c.completes, record_.path())},
                     {"ver180503.vel", "update data\n"}});
    auto run = folder_.start({"ve180503.windows"});
    ASSERT_TRUE(recorded_while_running("running", *run)) << run->wait().transcript();
    ASSERT_EQ(kill(run->pid(), c.sig), 0);
    const RunOutcome outcome = run->wait(120);

    EXPECT_EQ(run->end_signal(), c.sig) << outcome.transcript();
    EXPECT_EQ(recorded("signal"), std::string(c.passed) + "\n");
    const int update_pid = std::stoi(recorded("pid"));
    EXPECT_NE(kill(update_pid, 0), 0) << "the update executable outlived the launcher";
    const Names left = c.completes ? Names{} : Names{"ve180503.windows", "inicio_atul.vel"};
    EXPECT_EQ(added(), left) << outcome.transcript();
    fs::remove(folder_ / "ve180503.windows");
    fs::remove(folder_ / "inicio_atul.vel");
  }
}

// A stop signal while the package is unpacked ends the run there, leaving nothing behind.
TEST_P(PackageUpdate, StopSignalWhileUnpackingLeavesNothingHalfWritten) {
  ASSERT_NO_FATAL_FAILURE(place_large_package());
  auto run = folder_.start({"ve180503.windows"});
  std::string temp;
  ASSERT_NO_FATAL_FAILURE(temp = temp_file_while_unpacking(*run));
  ASSERT_EQ(kill(run->pid(), SIGTERM), 0);
  const RunOutcome outcome = run->wait(120);
  EXPECT_EQ(run->end_signal(), SIGTERM) << outcome.transcript();
  EXPECT_EQ(added(), Names{"ve180503.windows"}) << outcome.transcript();
  EXPECT_FALSE(update_ran());
}

INSTANTIATE_TEST_SUITE_P(Engines, PackageUpdate, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

// ---- A product folder on a small or read-only disk ---------------------------------------------

class PackageOnSmallDisk : public PackageRun, public ::testing::TestWithParam<Engine> {
 protected:
  PackageOnSmallDisk() : PackageRun(GetParam()) {}
  void SetUp() override {
    VELMO_REQUIRE_DATABASE(db_);
    disk_.emplace(16 * 1024 * 1024, folder_.path());
    VELMO_REQUIRE_SMALL_FILE_SYSTEM(*disk_);
    install();
  }
  std::optional<testing::SmallFileSystem> disk_;
};

// A small package whose data file expands past the free space is refused before it fills the
// disk, and the operator reads why.
TEST_P(PackageOnSmallDisk, DataFileLargerThanTheFreeSpaceIsRefusedWithItsCause) {
  Entries inner = scene().update("180503", B::Completes);
  inner["ver180503.vel"] = std::string(64 * 1024 * 1024, '\0');
  scene().package("ve180503.windows", inner);
  ASSERT_LT(fs::file_size(folder_ / "ve180503.windows"), 1024 * 1024u);

  const RunOutcome outcome = launch({"ve180503.windows"});
  EXPECT_TRUE(outcome.showed("Erro ao Descompactar ve180503.zip ; Disco cheio"))
      << outcome.transcript();
  EXPECT_EQ(added(), Names{"ve180503.windows"}) << outcome.transcript();
  EXPECT_FALSE(update_ran());
}

TEST_P(PackageOnSmallDisk, ReadOnlyFolderIsToldAsSuch) {
  scene().package("ve180503.windows", scene().update("180503", B::Completes));
  ASSERT_TRUE(disk_->make_read_only());
  const RunOutcome outcome = launch({"ve180503.windows"});
  EXPECT_TRUE(
      outcome.showed("Erro ao Descompactar ve180503.windows ; Sem permissao de gravacao na pasta"))
      << outcome.transcript();
  EXPECT_EQ(added(), Names{"ve180503.windows"}) << outcome.transcript();
}

// With no inode left once the package is unpacked, the start marker cannot be written: the
// operator reads why, the update is not started, and the package stays for another try.
TEST_P(PackageOnSmallDisk, StartMarkerThatCannotBeWrittenIsToldWithItsCause) {
  scene().package("ve180503.windows", scene().update("180503", B::Completes));
  const RunOutcome outcome =
      run_held_at(folder_.path(), {{"VELMOATUALIZA_CONF", deployment_settings_file().string()}},
                  "update-unpacked", [&] { EXPECT_TRUE(disk_->use_up_inodes()); });
  EXPECT_EQ(outcome.status, 0) << outcome.transcript();
  EXPECT_TRUE(outcome.showed("Erro ao Gravar inicio_atul.vel ; Disco cheio"))
      << outcome.transcript();
  EXPECT_FALSE(outcome.showed(kNotCompleted)) << outcome.transcript();
  EXPECT_FALSE(update_ran());
  EXPECT_EQ(added(), Names{"ve180503.windows"}) << outcome.transcript();
}

INSTANTIATE_TEST_SUITE_P(Engines, PackageOnSmallDisk, ::testing::ValuesIn(testing::engines()),
                         testing::engine_test_name);

// ---- The share done, in a terminal
// ---------------------------------------------------------------

// Bytes that no compressor shrinks, so that the package is as large as what it unpacks.
std::string incompressible(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The percentages shown after `message` on the last row of `pane`.
std::optional<int> percentage_after(const std::string& pane, const std::string& message) {
  const auto rows = pane_rows(pane);
  if (rows.size() < 25) return std::nullopt;
  const std::string& footer = rows[24];
  const std::size_t at = footer.find(message);
  if (at == std::string::npos) return std::nullopt;
  const std::string rest = footer.substr(at + message.size());
  const std::size_t percent = rest.find('%');
  if (percent == std::string::npos || percent == 0) return std::nullopt;
  const std::size_t digits = rest.find_last_not_of("0123456789", percent - 1);
  const std::string number = rest.substr(digits + 1, percent - digits - 1);
  if (number.empty() || rest.find_first_not_of(' ') != digits + 1) return std::nullopt;
  return std::stoi(number);
}

// A package of some tens of megabytes: while it is unpacked the terminal shows the share done
// after "Espere, Descompactando <name>", never going back, and the update goes on as usual.
TEST(PackageTerminal, TheShareDoneFollowsTheUnpackingMessage) {
  ASSERT_FALSE(testing::command_output("command -v tmux").empty())
      << "tmux is needed for this test";
  testing::TestDatabase db(Engine::PostgreSQL);
  VELMO_REQUIRE_DATABASE(db);
  ProductFolder product(db);
  std::string message;
  ASSERT_TRUE(product.install(&message)) << message;
  testing::TempDir record;
  product.write(
      "ve180503.windows",
      version_package(
          "ve180503.zip",
          {{"VelmoAtu.exe", stand_in_update_executable(UpdateBehaviour::Completes, record.path())},
           {"ver180503.vel", incompressible(48u << 20)}},
          package_password_for("180503")));
  const fs::path status_file = product.outside() / "status";

  Tmux tmux(product.outside(),
            "cd " + testing::shell_quoted(product.path().string()) +
                " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 VELMOATUALIZA_CONF=" +
                testing::shell_quoted(deployment_settings_file().string()) + server_environment() +
                " " + testing::shell_quoted(launcher_binary().string()) +
                " ve180503.windows; echo $? > " + testing::shell_quoted(status_file.string()));
  const std::string unpacking = "Espere, Descompactando ve180503.windows";
  std::vector<int> seen;
  std::string last_pane;
  for (int i = 0; i < 6000 && !fs::exists(status_file); ++i) {
    last_pane = tmux.pane();
    if (auto percent = percentage_after(last_pane, unpacking)) {
      if (seen.empty() || seen.back() != *percent) seen.push_back(*percent);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(status_file)) << last_pane;
  EXPECT_EQ(testing::read_file(status_file), "0\n");
  ASSERT_FALSE(seen.empty()) << "no percentage was seen after the message";
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GE(seen[i], 0);
    EXPECT_LE(seen[i], 100);
    if (i > 0) {
      EXPECT_GT(seen[i], seen[i - 1]) << "went back";
    }
  }
  EXPECT_TRUE(fs::exists(record.path() / "args")) << "the update executable did not run";
  EXPECT_FALSE(product.has("ve180503.windows"));  // completed, so the package is gone
}

}  // namespace
}  // namespace velmo::testing
