// Opening the product's tables: the fixed list of start-up and upkeep, the catalog-driven
// opening that builds missing index tags, and record locking with the operator's notice.
#include "data/tables.h"

#include <array>
#include <string>

#include "console/messages.h"
#include "data/catalog.h"
#include "data/open_or_stop.h"
#include "data/sqldriver/driver.h"
#include "data/text.h"

namespace velmo::data {
namespace {

using console::G_ERRO;
using console::G_MENS;
using sqldriver::OpenMode;

// The tables that start-up and the version upkeep open without the catalog.
struct FixedTable {
  std::string_view alias;
  std::string_view table;
  bool attach_bag;  // attach "<table>_x" when it exists
  bool go_top;      // first record after selecting; otherwise the position stays
};

constexpr std::array<FixedTable, 8> kFixedTables{{
    {"CG", "m226_dbf", false, true},
    {"CG1", "m326_dbf", false, true},
    {"CG2", "m3261_dbf", false, true},
    {"US", "m001_dbf", true, true},
    {"UN", "m222_dbf", true, true},
    {"OS", "m229_dbf", false, false},
    {"AH1", "m701_dbf", false, false},
    {"AO9", "m779_dbf", true, true},
}};

const FixedTable* find_fixed(std::string_view alias) {
  for (const auto& entry : kFixedTables) {
    if (entry.alias == alias) return &entry;
  }
  return nullptr;
}

void progress_message(Run& run, std::string_view what) {
  ++run.settings.WSEQUE;
  G_MENS(run.con, "Espere, " + std::string(what) + " " + std::to_string(run.settings.WSEQUE));
}

// The catalog's table is not in the database: nothing sensible can follow.
[[noreturn]] void missing_table(Run& run, const std::string& table) {
  G_MENS(run.con, "Nao encontrou o arquivo " + table);
  run.con.tone(900, 15);
  run.con.read_key();
  console::G_FIM(run.con);
}

// Opens a table of the fixed list that is not open yet.
void open_fixed(Run& run, const FixedTable& entry, const std::string& table) {
  auto& db = run.db;
  const int conn = run.settings.NCNN;
  const std::string alias(entry.alias);
  // The caller looks at the first record next, and the bag's tags come with the open.
  sqldriver::OpenReads reads;
  reads.first_records = entry.go_top;
  reads.tags = entry.attach_bag;
  if (alias == "AH1") {
    // Another station holding the active-users table means the installation is busy.
    const auto failure = try_open(run, table, alias, OpenMode::Shared, conn, reads);
    if (failure == sqldriver::TableOpenFailure::HeldExclusively) {
      G_ERRO(run.con, "Nao Conseguiu Executar, Tem Usuario no Sistema, ou Reinicie o Servidor");
      console::stop_run(run.con, 0);
    }
    if (failure != sqldriver::TableOpenFailure::None)
      stop_on_open_failure(run, table, alias, failure);
  } else {
    open_or_stop(run, table, alias, OpenMode::Shared, conn, reads);
  }
  // The open has read the table's tags: a bag that does not exist attaches none, and asking
  // first would only repeat the same look-up.
  if (entry.attach_bag) db.attach_bag(table + "_x");
}

// A tag the server refuses leaves the table open without it; the operator hears of it.
void create_tag(Run& run, const std::string& table, const std::string& bag, std::size_t position,
                std::string_view key) {
  const std::string name = tag_name(position);
  bool created = false;
  try {
    created = run.db.create_tag(bag, name, key);
  } catch (const sqldriver::RecoverableError&) {
  }
  if (!created) {
    G_ERRO(run.con,
           "Nao conseguiu criar o indice " + name + " do arquivo " + table + ", olhe o sql1.log");
  }
}

// Opens a catalog row's table, building its tags when it has no index registered. A missing
// table stops the run, or, when `missing_stops` is false, gives false with nothing opened.
bool open_row(Run& run, const CatalogRow& row, const std::string& table, bool for_use,
              bool rebuild_tags, bool show, bool missing_stops = true) {
  auto& db = run.db;
  const OpenMode mode = row.exclusive ? OpenMode::Exclusive : OpenMode::Shared;
  // The open finds a missing table itself and opens nothing then; it reads the table's tags
  // along, for attaching the bag and for knowing whether any is registered.
  sqldriver::OpenReads reads;
  reads.tags = !row.index_keys.empty();
  if (open_unless_missing(run, table, row.alias, mode, 0, reads) ==
      sqldriver::TableOpenFailure::Missing) {
    if (!missing_stops) return false;
    missing_table(run, table);
  }
  if (row.index_keys.empty()) return true;

  const std::string bag = table + "_x";
  if (for_use || !rebuild_tags) {
    // The bag's tags of this table attached are the answer; a bag registered for other
    // tables only still counts as existing.
    if (db.attach_bag(bag) || db.index_exists(bag)) return true;
  }
  // Indexes registered under a bag name the driver does not know are left alone.
  if (!db.list_indexes(table).empty()) return true;
  for (std::size_t i = 0; i < row.index_keys.size(); ++i) {
    if (show) progress_message(run, "criando o indice");
    create_tag(run, table, bag, i + 1, row.index_keys[i]);
  }
  return true;
}

}  // namespace

bool G_CALLEXE_ABRE(Run& run, std::string_view alias) {
  const std::string name = to_upper(alias);
  const FixedTable* entry = find_fixed(name);
  if (entry == nullptr) {
    G_ERRO(run.con, "nao preparado para o alias " + name + " em \"g_callexe_abre()\"");
    console::stop_run(run.con, 1);
  }
  auto& db = run.db;
  const std::string table(entry->table);
  try {
    const bool opened_here = !db.is_open(name);
    if (opened_here) {
      // A fresh open is current and on its first record already.
      open_fixed(run, *entry, table);
      return true;
    }
    db.select(name);
    if (entry->go_top) db.go_top();
    return false;
  } catch (const sqldriver::RecoverableError&) {
    // The driver's log says why.
    stop_on_open_failure(run, table, name, sqldriver::TableOpenFailure::Other);
  }
}

void ABRIR_ARQ(Run& run, std::string_view alias, std::string_view open_for_use,
               std::string_view rebuild, std::string_view messages) {
  const std::string name = to_upper(alias);
  const CatalogRow* row = trim_blanks(name).empty() ? nullptr : find_by_alias(name);
  if (row == nullptr) {
    G_ERRO(run.con, "Nao acho o alias em abrir_arq \"" + name + "\" em abrir_arq");
    console::stop_run(run.con, 1);
  }

  const bool for_use = open_for_use == "S";
  const bool show = messages != "N" || row->always_messages;
  if (!for_use && show) progress_message(run, "abrindo o arquivo");

  const std::string table = std::string(row->file) + "_dbf";
  try {
    open_row(run, *row, table, for_use, rebuild == "S", show);
  } catch (const sqldriver::RecoverableError&) {
    stop_on_open_failure(run, table, row->alias, sqldriver::TableOpenFailure::Other);
  }
}

bool open_if_present(Run& run, std::string_view alias, std::string_view open_for_use,
                     std::string_view rebuild, std::string_view messages) {
  const std::string name = to_upper(alias);
  const CatalogRow* row = trim_blanks(name).empty() ? nullptr : find_by_alias(name);
  const bool for_use = open_for_use == "S";
  if (row == nullptr) {
    ABRIR_ARQ(run, alias, open_for_use, rebuild, messages);  // tells and stops
    return false;
  }
  const std::string table = std::string(row->file) + "_dbf";
  try {
    // A row that shows its opening message (and counts it) before it knows whether the
    // table is there asks first, so a missing table does not show it twice.
    if (!for_use && (messages != "N" || row->always_messages)) {
      if (!run.db.table_exists(table)) return false;
      ABRIR_ARQ(run, alias, open_for_use, rebuild, messages);
      return true;
    }
    return open_row(run, *row, table, for_use, rebuild == "S", false, false);
  } catch (const sqldriver::RecoverableError&) {
    stop_on_open_failure(run, table, row->alias, sqldriver::TableOpenFailure::Other);
  }
}

bool G_EM_USO(Run& run) {
  auto& db = run.db;
  if (db.lock()) return false;
  console::retry_notice(run.con, "Este registro " + std::to_string(db.recno()) +
                                     " esta em uso por outro usuario, tente mais tarde. " +
                                     db.current_alias());
  db.commit();
  return true;
}

void G_DESTRAVA(Run& run) { run.db.unlock(); }

}  // namespace velmo::data
