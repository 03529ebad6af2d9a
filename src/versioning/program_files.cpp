// Program-file records: made once, the first time the server starts with the file present.
#include "versioning/program_files.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "data/sqldriver/driver.h"
#include "data/tables.h"
#include "data/text.h"
#include "platform/files.h"
#include "run/scrambling.h"

namespace velmo::versioning {

namespace {

struct ProgramFile {
  const char* name;
  const char* reference_date;
  const char* reference_time;
  const char* reference_size;
  const char* installed_date;
  const char* installed_time;
};

// In the order in which a start looks at them.
constexpr std::array<ProgramFile, 7> kProgramFiles = {{
    {"vcolinux", "C33153", "C33154", "C33155", "C5159", "C5164"},
    {"velmo005", "C33157", "C33158", "C33159", "C5156", "C5161"},
    {"velmo005.exe", "C33144", "C33145", "C33146", "C5155", "C5160"},
    {"VelmoWin.EXE", "C33150", "C33151", "C33152", "C5158", "C5163"},
    {"rorazevi.exe", "C33147", "C33148", "C33149", "C5157", "C5162"},
    {"velmo001.exe", "C5165", "C5166", "C5167", "C5168", "C5169"},
    {"velmo003.exe", "C5170", "C5171", "C5172", "C5173", "C5174"},
}};

using data::to_upper;

const ProgramFile* program_file(std::string_view name) {
  const std::string wanted = to_upper(name);
  for (const auto& file : kProgramFiles) {
    if (to_upper(file.name) == wanted) return &file;
  }
  return nullptr;
}

bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

std::string fit(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// A scrambled reference value, followed by blanks and kept to the width of its field.
std::string reference(const Run& run, std::string_view plain, std::size_t width) {
  return fit(run::CRIPTOGRAFA_DADO(run, plain, run.settings.V_SENHA_DO_ZIP) + std::string(20, ' '),
             width);
}

// Whether the current table has the five fields of `file`. A table that another station had
// open when its fields were to be added lacks them until a later start.
bool has_fields(const sqldriver::FieldList& structure, const ProgramFile& file) {
  for (const char* name : {file.reference_date, file.reference_time, file.reference_size,
                           file.installed_date, file.installed_time}) {
    const bool found = std::any_of(structure.begin(), structure.end(),
                                   [&](const sqldriver::FieldDef& f) { return f.name == name; });
    if (!found) return false;
  }
  return true;
}

}  // namespace

bool PEGA_DADOS_DO_ARQUIVO_N_VERSAO(std::string_view file, console::Date& date, std::string& time,
                                    std::uintmax_t& size) {
  const auto stamp = platform::file_stamp(std::string(file));
  if (!stamp) return true;
  date = console::Date{stamp->year, stamp->month, stamp->day};
  time = stamp->time_hhmmss;
  size = stamp->size;
  return true;
}

bool GRAVAR_CAMPOS_DE_ARQUIVOS_NA_DATABASE_N_VERSAO(Run& run, std::string_view file,
                                                    const std::string& reference_date,
                                                    const std::string& reference_time,
                                                    const std::string& reference_size,
                                                    const console::Date& installed_date,
                                                    const std::string& installed_time) {
  const ProgramFile* fields = program_file(file);
  if (!fields) return false;
  run.db.put(fields->reference_date, reference_date);
  run.db.put(fields->reference_time, reference_time);
  run.db.put(fields->reference_size, reference_size);
  run.db.put(fields->installed_date, installed_date.dtos());
  run.db.put(fields->installed_time, fit(installed_time, 8));
  return true;
}

void ATUALIZAR_NA_DATABASE_DADOS_DE_ARQUIVO_N_VERSAO(
    Run& run, std::string_view file, const console::Date& date, const std::string& time,
    std::uintmax_t size, const std::optional<console::Date>& installed_date,
    const std::optional<std::string>& installed_time) {
  const ProgramFile* fields = program_file(file);
  if (!fields) return;
  const bool opened_here = data::G_CALLEXE_ABRE(run, "CG");

  const std::string reference_date = reference(run, date.dtos(), 12);
  const std::string reference_time = reference(run, time, 8);
  const std::string reference_size = reference(run, std::to_string(size), 15);

  // G_CALLEXE_ABRE has made CG current and put it on its first record, whether it opened it
  // or found it open.
  // A configuration table without its first record has nowhere to keep the stamps, and one
  // that lacks the fields gets them at a later start.
  if (!run.db.eof() && has_fields(run.db.structure(), *fields)) {
    while (data::G_EM_USO(run)) {
    }
    // The lock re-reads the record: a station that started at the same moment may have made
    // this file's record while we waited, and a record once made is never changed by a start.
    const bool made_meanwhile = !installed_date && !blank(run.db.get(fields->installed_time));
    if (!made_meanwhile) {
      const console::Date when = installed_date ? *installed_date : date;
      const std::string at = installed_date ? installed_time.value_or(time) : time;
      GRAVAR_CAMPOS_DE_ARQUIVOS_NA_DATABASE_N_VERSAO(run, file, reference_date, reference_time,
                                                     reference_size, when, at);
    }
  }
  // The lock stays until the pass that called us closes CG.
  if (opened_here) run.db.close("CG");
}

void VERIFICA_OS_CAMPOS_DATA_HORA_DOS_ARQUIVOS_N_VERSAO(Run& run, int /*origin*/) {
  if (!equals(run.settings.V_ESTACAO_OU_SERVIDOR.value_or(""), "S")) return;
  // Opening CG puts it on its first record, where the records are kept; writing a record
  // leaves it there, so the pass reads every file's field from that record without moving.
  const bool opened_here = data::G_CALLEXE_ABRE(run, "CG");
  if (!run.db.eof()) {
    const auto folder = platform::current_folder();
    const sqldriver::FieldList structure = run.db.structure();
    for (const auto& file : kProgramFiles) {
      if (!has_fields(structure, file)) continue;
      run.db.select("CG");
      if (!blank(run.db.get(file.installed_time))) continue;
      const auto actual = platform::find_ignoring_case(folder, file.name);
      if (!actual) continue;
      console::Date date;
      std::string time;
      std::uintmax_t size = 0;
      PEGA_DADOS_DO_ARQUIVO_N_VERSAO((folder / *actual).string(), date, time, size);
      ATUALIZAR_NA_DATABASE_DADOS_DE_ARQUIVO_N_VERSAO(run, file.name, date, time, size);
    }
  }
  if (opened_here) run.db.close("CG");
  run.db.commit_all();
}

}  // namespace velmo::versioning
