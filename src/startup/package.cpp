// Applying a version package; see package.h.
#include "startup/package.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "console/messages.h"
#include "console/progress.h"
#include "data/sqldriver/driver.h"
#include "data/tables.h"
#include "data/text.h"
#include "platform/command.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/local_time.h"
#include "platform/names.h"
#include "platform/open_file.h"
#include "platform/signature.h"
#include "platform/stop_signals.h"
#include "platform/temp_file.h"
#include "platform/zip_extract.h"
#include "run/scrambling.h"
#include "startup/run_record.h"

namespace velmo::startup {
namespace fs = std::filesystem;

namespace {

using data::to_upper;

// Reads a number as the product reads typed numbers: leading blanks skipped, an optional sign,
// digits with at most one decimal point, stopping at the first character that cannot continue
// it. Nothing readable gives 0.
double leading_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  double value = 0;
  double scale = 0;  // 0 before the decimal point, then the weight of the next digit
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
    } else if (c == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  return negative ? -value : value;
}

// Names are console text (CP850) throughout the step; this is where one becomes the name of a
// file, by the one conversion every opened name goes through.
fs::path file(std::string_view name) { return platform::path_from_console(name); }

// Where the package is unpacked and the update command runs: always the current folder.
fs::path here() {
  fs::path folder = platform::current_folder();
  return folder.empty() ? fs::path(".") : folder;
}

std::tm local_now() { return platform::local_time(std::time(nullptr)).value_or(std::tm{}); }

// The second line of the alert that an extraction failed: why, in the operator's words.
std::string failure_cause(platform::ExtractFailure failure) {
  using F = platform::ExtractFailure;
  switch (failure) {
    case F::DiskFull:
      return "Disco cheio";
    case F::NotWritable:
      return "Sem permissao de gravacao na pasta";
    case F::WrongPassword:
      return "Senha incorreta";
    case F::NotEncrypted:
      return "Arquivo sem senha no pacote";
    case F::NothingTaken:
      return "Arquivo nao encontrado no pacote";
    case F::LinkEntry:
      return "Link simbolico nao permitido";
    case F::Unsupported:
      return "Formato de compactacao nao suportado";
    case F::Missing:
      return "Arquivo nao encontrado";
    case F::Unreadable:
      return "Nao conseguiu ler o arquivo";
    case F::WriteError:
      return "Erro de gravacao na pasta";
    case F::Damaged:
    case F::Stopped:
    case F::None:
      break;
  }
  return "Arquivo danificado";
}

// Tests that race a run against changes in its folder hold it at a named point through the
// run's hook, which only a program built for tests sets.
void pause_for_test(const Run& run, std::string_view point) {
  if (run.pause_for_test) run.pause_for_test(point);
}

// A stop signal noted while the package is applied ends the run here, in order: what was
// unpacked is removed on the way out, and the process then ends by that signal.
// Its record is completed here: the process ends by the signal once the clean-up is done.
void end_if_asked_to_stop(Run& run) {
  if (const int sig = platform::stop_signal(); sig != 0) {
    record_run_ended(run, kSignalStatusBase + sig, true);
    console::G__CANCEL(run.con);
  }
}

// Completes the record when the run, ending in order, is to end by a noted stop signal: held
// inside StopSignalsDeferred, whose end then ends the process.
class EndRecordedOnSignal {
 public:
  explicit EndRecordedOnSignal(Run& run) : run_(run) {}
  ~EndRecordedOnSignal() {
    if (const int sig = platform::stop_signal(); sig != 0)
      record_run_ended(run_, kSignalStatusBase + sig, true);
  }
  EndRecordedOnSignal(const EndRecordedOnSignal&) = delete;
  EndRecordedOnSignal& operator=(const EndRecordedOnSignal&) = delete;

 private:
  Run& run_;
};

void tell_extraction_failed(Run& run, const std::string& archive,
                            const platform::ExtractResult& result) {
  auto& con = run.con;
  end_if_asked_to_stop(run);
  console::ALERTA(con, "Erro ao Descompactar " + archive + ";" + failure_cause(result.failure));
}

// The terminal belongs to the update command while it runs; the launcher's screen is drawn
// again once it has ended, whichever way the wait ends.
class TerminalHandedOver {
 public:
  explicit TerminalHandedOver(console::Console& con) : con_(con) { con_.backend().suspend(); }
  ~TerminalHandedOver() {
    try {
      con_.backend().resume();
      con_.present();
    } catch (...) {
    }
  }
  TerminalHandedOver(const TerminalHandedOver&) = delete;
  TerminalHandedOver& operator=(const TerminalHandedOver&) = delete;

 private:
  console::Console& con_;
};

// What the package brought into the folder. Once the package has been unpacked, every way out of
// the run removes it again, an unexpected one (a failing database, say) included. A name with a
// wildcard unpacks every matching entry under its own name, so what the extractions wrote is
// removed by those names as well as by the names the package asked for.
class UnpackedFiles {
 public:
  UnpackedFiles(const PackageNames& names, bool signed_packages)
      : names_(names), signed_packages_(signed_packages) {}
  ~UnpackedFiles() {
    try {
      remove(completed_);
    } catch (...) {
    }
  }
  UnpackedFiles(const UnpackedFiles&) = delete;
  UnpackedFiles& operator=(const UnpackedFiles&) = delete;

  void wrote(const std::vector<std::string>& names) {
    written_.insert(written_.end(), names.begin(), names.end());
  }
  // From here on the names the package asks for are this run's, whoever wrote them before.
  void inner_archive_unpacked() { inner_stage_ = true; }
  // Known as soon as it is judged, so that a way out before the end still removes the package.
  void update_completed() { completed_ = true; }

  // After a completed update the package itself and every other version's package go too.
  void remove(bool update_completed) {
    if (removed_) return;
    removed_ = true;
    if (inner_stage_) {
      platform::delete_file(file(names_.inner_archive));
      platform::delete_file(file(kUpdateExecutable));
      platform::delete_file(file(names_.data_file));
    }
    for (const auto& name : written_) {
      // The package itself stays unless the update completed.
      if (name != names_.package) platform::delete_file(file(name));
    }
    if (update_completed) {
      platform::delete_file(file(names_.package));
      G_APAGAR("ve*.windows");
      if (signed_packages_) {
        platform::delete_file(platform::signature_file_for(file(names_.package)));
        G_APAGAR("ve*.windows.minisig");
      }
    }
  }

 private:
  const PackageNames& names_;
  const bool signed_packages_;
  std::vector<std::string> written_;
  bool inner_stage_ = false;
  bool completed_ = false;
  bool removed_ = false;
};

// The two extractions show one percentage: the package's fills its first half, the inner
// archive's (whose size is known only once it is out) the second.
platform::ExtractProgress first_half(console::FooterProgress& progress) {
  return [&progress](std::uint64_t done, std::uint64_t total) { progress.update(done, 2 * total); };
}
platform::ExtractProgress second_half(console::FooterProgress& progress) {
  return [&progress](std::uint64_t done, std::uint64_t total) {
    progress.update(total + done, 2 * total);
  };
}

// Steps from the inner extraction to the outcome; true when the update executable completed
// the update, which it tells only by deleting the start marker. The inner archive is read from
// the file the package's extraction wrote, still open, and is let go before the update runs.
bool unpack_and_run_update(Run& run, const PackageNames& names,
                           platform::ReadOnlyFile inner_archive, UnpackedFiles& unpacked,
                           console::FooterProgress& progress) {
  auto& con = run.con;
  const std::string marker(kStartMarker);
  const std::string executable(kUpdateExecutable);

  platform::delete_file(file(executable));
  platform::delete_file(file(names.data_file));
  // A package made on Windows carries no execute permission for its update executable; it is
  // given through the file being written, so that nothing put under the name gets it.
  const platform::ExtractResult inner =
      platform::extract(inner_archive, here(), {executable, names.data_file},
                        {std::nullopt, second_half(progress), {executable}, false});
  inner_archive = platform::ReadOnlyFile();
  unpacked.wrote(inner.written);
  if (!inner) {
    tell_extraction_failed(run, names.inner_archive, inner);
    return false;
  }
  if (!platform::file_exists(file(executable))) {
    console::G_ERRO(con, "Nao gerou o arquivo " + executable);
    return false;
  }
  if (!platform::file_exists(file(names.data_file))) {
    console::G_ERRO(con, "Nao gerou o arquivo " + names.data_file);
    return false;
  }
  pause_for_test(run, "update-unpacked");

  platform::delete_file(marker);
  // Without a marker its disappearance would prove nothing: the update is then not started,
  // and the operator reads why, as for a file that could not be unpacked.
  int marker_error = 0;
  if (!platform::write_text_file(
          marker,
          run::CRIPTOGRAFA_DADO(run, start_marker_text(local_now()), run.settings.V_SENHA_B_D),
          &marker_error)) {
    end_if_asked_to_stop(run);
    console::ALERTA(con, "Erro ao Gravar " + marker + ";" +
                             failure_cause(platform::writing_failure(marker_error)));
    return false;
  }
  // Without a command that can be run the update is not started either, and counts as not
  // completed.
  const auto command = update_command_line(run.deploy.update_access_argument);

  // The update executable works on the same database and must see every change of this run.
  run.db.commit_all();
  end_if_asked_to_stop(run);
  if (command) {
    TerminalHandedOver handed_over(con);
    platform::run_shell_command(*command, here());  // its exit status says nothing reliable
  }
  con.tone(900, 1);
  run.db.commit_all();

  if (!command || platform::file_exists(marker)) {
    console::G_ERRO(con, "Atualizacao Nao Foi Concluida");
    return false;
  }
  unpacked.update_completed();
  G_APAGAR(executable);
  G_APAGAR("ve*.zip");
  G_APAGAR("ver*.vel");
  console::G_ERRO(con, "Atualizacao Concluida com Sucesso pelo \"VelmoAtualiza\"");
  return true;
}

void refuse_signature(Run& run, const PackageNames& names, platform::SignatureCheck check) {
  console::ALERTA(run.con, (check == platform::SignatureCheck::Missing ? "Pacote sem assinatura: "
                                                                       : "Assinatura invalida: ") +
                               names.package);
}

// A deployment that holds the vendor's key applies only a package that the vendor signed; any
// other stops here, before anything is extracted or deleted. What is verified is `package`, the
// open file that the extraction reads next, which for a name without an extension is not the
// name as typed.
void check_signature(Run& run, const PackageNames& names, const platform::SigningKey& key,
                     const platform::ReadOnlyFile& package, platform::FileHashAhead* read_ahead) {
  const auto check = platform::verify_signature(
      package, platform::signature_file_for(file(names.package)), key, read_ahead);
  if (check == platform::SignatureCheck::Verified) return;
  refuse_signature(run, names, check);
  console::G__CANCEL(run.con);
}

// Holds the product folder for this run's package step, waiting while another launcher (on
// this station or another one sharing the folder) has it. What that one leaves (normally no
// package at all) is then met as this run would meet it at any other time.
platform::FolderLock hold_product_folder(console::Console& con) {
  auto lock = platform::FolderLock::take(here(), [&con] {
    console::G_MENS(con, "Espere, atualizacao em andamento em outra estacao...");
  });
  if (lock.state() == platform::FolderLock::State::Failed) {
    console::G_ERRO(con, "Nao conseguiu travar a pasta para atualizar: " +
                             std::string(platform::kFolderLockName));
    console::G__CANCEL(con);
  }
  return lock;
}

}  // namespace

bool has_folder_part(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos;
}

bool fits_package_name_rule(std::string_view name) {
  if (name.size() < 16 || has_folder_part(name)) return false;
  const std::string upper_name = to_upper(name);
  return upper_name.compare(0, 2, "VE") == 0 && upper_name.compare(9, 7, "WINDOWS") == 0 &&
         leading_number(std::string_view(upper_name).substr(2, 6)) > 0;
}

PackageNames package_names(std::string_view name) {
  PackageNames names;
  names.package = std::string(name);
  names.version = to_upper(name.substr(2, 6));
  names.inner_archive = std::string(name.substr(0, 9)) + "zip";
  names.data_file = "ver" + names.version + ".vel";
  return names;
}

std::string package_password(const Run& run, std::string_view version) {
  return run.settings.V_SENHA_ARQUIVOS_VERSOES_NO_SITE + std::string(version);
}

std::string start_marker_text(const std::tm& when) {
  char text[80];  // room for any int, though a real time needs 18
  std::snprintf(text, sizeof text, "%04d%02d%02d__%02d:%02d:%02d", when.tm_year + 1900,
                when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  return text;
}

std::optional<std::string> update_command_line(std::string_view access_argument) {
  if (access_argument.size() != 8) return std::nullopt;
  for (unsigned char c : access_argument) {
    // Inside double quotes the POSIX shell still expands $, ` and \, and the Windows command
    // interpreter expands % and !; a quote would end the argument.
    if (c <= ' ' || c > '~' ||
        std::string_view("\"$`\\%!").find(static_cast<char>(c)) != std::string_view::npos) {
      return std::nullopt;
    }
  }
  return platform::program_here(kUpdateExecutable) + " \"" + std::string(access_argument) + "\"";
}

std::unique_ptr<platform::FileHashAhead> read_package_ahead(const Run& run,
                                                            std::string_view package_name) {
  if (!run.deploy.package_public_key || !fits_package_name_rule(package_name)) return nullptr;
  return std::make_unique<platform::FileHashAhead>(platform::archive_file(file(package_name)));
}

bool EXECUTAR_PELA_PRIMEIRA_VEZ(Run& run) {
  const bool opened_here = data::G_CALLEXE_ABRE(run, "CG2");
  run.db.select("CG2");
  run.db.go_top();
  if (opened_here) run.db.close("CG2");
  return true;
}

void G_APAGAR(std::string_view pattern) { platform::delete_matching(std::string(pattern)); }

void GERAR_VELMOATUALIZA(Run& run, std::string_view package_name,
                         platform::FileHashAhead* read_ahead) {
  auto& con = run.con;
  const std::string shown(package_name);
  // Written before anything of the package is looked at, so that a run killed in this step
  // stays in the history without an end.
  record_run_started(run);
  console::G_MENS(con, "Espere, iniciando...");

  if (package_name.empty()) {
    console::G_ERRO(con, "Nao passou o arquivo como parametro, -> \"VelmoAtualiza " +
                             std::string(kDefaultPackageName) + "\"");
    console::G__CANCEL(con);
  }
  // Held from before the package is looked for until its clean-up has ended.
  const platform::FolderLock folder_lock = hold_product_folder(con);
  // A name with a folder in front is not looked up at all (nothing outside the current folder
  // is touched); the name rule refuses it below.
  if (!has_folder_part(package_name) && !platform::file_exists(file(package_name))) {
    console::G_ERRO(con, "Nao achou o arquivo " + shown);
    console::G__CANCEL(con);
  }
  if (!fits_package_name_rule(package_name)) {
    console::G_ERRO(con, "Arquivo Fora do Padrao \"" + std::string(kDefaultPackageName) + "\"");
    console::G__CANCEL(con);
  }

  EXECUTAR_PELA_PRIMEIRA_VEZ(run);
  const PackageNames names = package_names(package_name);
  // Opened once: the check and the extraction read this open file, whatever is renamed or linked
  // under the name meanwhile.
  const platform::ReadOnlyFile package =
      platform::ReadOnlyFile::open(platform::archive_file(file(names.package)));
  if (run.deploy.package_public_key) {
    check_signature(run, names, *run.deploy.package_public_key, package, read_ahead);
  }
  pause_for_test(run, "signature-checked");

  // From here the run has files to remove and an update executable to wait for: a stop signal
  // only ends it in order.
  platform::StopSignalsDeferred stop_in_order;
  const EndRecordedOnSignal end_recorded(run);
  end_if_asked_to_stop(run);
  // Runs killed while they unpacked left their temporary files here; they go before this run
  // writes its own.
  platform::remove_stale_temp_files(folder_lock);
  console::G_MENS(con, "Espere, Descompactando " + shown);
  console::FooterProgress progress(con);
  UnpackedFiles unpacked(names, run.deploy.package_public_key.has_value());
  // Only an encrypted entry was made with the package's password; without a signature that is
  // all that tells a package of the vendor's from any other.
  platform::ExtractResult outer = platform::extract(
      package, here(), {names.inner_archive},
      {package_password(run, names.version), first_half(progress), {}, true, true});
  unpacked.wrote(outer.written);
  if (!outer) {
    // What came out before the failure (a good copy of the inner archive ahead of a damaged
    // entry of the same name) is decrypted: it goes before the operator is told.
    outer.files.clear();
    unpacked.remove(false);
    tell_extraction_failed(run, names.package, outer);
    console::G__CANCEL(con);
  }

  // Written to while it was unpacked: what came out is not what was verified.
  if (run.deploy.package_public_key && !package.unchanged()) {
    refuse_signature(run, names, platform::SignatureCheck::Invalid);
    unpacked.remove(false);
    console::G__CANCEL(con);
  }
  platform::ReadOnlyFile inner_archive = outer.take_file(names.inner_archive);
  if (!inner_archive) {
    console::G_ERRO(con, "Nao gerou o arquivo " + names.inner_archive);
    unpacked.remove(false);
    console::G__CANCEL(con);
  }

  unpacked.inner_archive_unpacked();
  end_if_asked_to_stop(run);
  pause_for_test(run, "package-unpacked");
  const bool completed =
      unpack_and_run_update(run, names, std::move(inner_archive), unpacked, progress);
  unpacked.remove(completed);
  console::G__CANCEL(con);
}

}  // namespace velmo::startup
