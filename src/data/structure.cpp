// Creating missing tables and bringing the fields of existing ones up to date. Both
// operations change nothing on a database that is already up to date, so every start may
// run them.
#include "data/structure.h"

#include <string>

#include "console/messages.h"
#include "data/catalog.h"
#include "data/sqldriver/driver.h"
#include "data/tables.h"
#include "data/text.h"

namespace velmo::data {
namespace {

using sqldriver::FieldDef;
using sqldriver::FieldList;
using sqldriver::TableOpenFailure;

constexpr std::string_view kWorkingAlias = "tmp_tpa";

// The alias that was current before, made current again if it is still open.
class KeepCurrent {
 public:
  explicit KeepCurrent(sqldriver::Driver& db) : db_(db), alias_(db.current_alias()) {}
  ~KeepCurrent() {
    try {
      if (!alias_.empty() && db_.is_open(alias_)) db_.select(alias_);
    } catch (...) {
      // Only a courtesy to the caller; a broken connection shows at its next operation.
    }
  }
  KeepCurrent(const KeepCurrent&) = delete;
  KeepCurrent& operator=(const KeepCurrent&) = delete;

 private:
  sqldriver::Driver& db_;
  std::string alias_;
};

void close_quietly(sqldriver::Driver& db, std::string_view alias) {
  try {
    if (db.is_open(alias)) db.close(alias);
  } catch (const sqldriver::Error&) {
    // The failure that brought us here has been told already.
  }
}

// The operator hears of it; the next start tries again.
void tell_refused(Run& run, std::string_view text, const std::string& table) {
  console::G_ERRO(run.con, std::string(text) + table + ", olhe o sql1.log");
}

FieldDef plain_descriptor(const FieldDef& field) {
  FieldDef result;
  result.name = to_upper(field.name);
  result.type = to_upper(std::string_view(&field.type, 1))[0];
  result.width = field.width;
  result.decimals = field.decimals;
  return result;
}

// The working list with the wanted changes applied; true when anything changed.
bool apply_changes(FieldList& working, const FieldList& add, const FieldList& alter,
                   const FieldList& remove) {
  bool changed = false;
  for (const auto& wanted : add) {
    const FieldDef field = plain_descriptor(wanted);
    if (PROC_CAMPO(working, field.name) == 0) {
      working.push_back(field);
      changed = true;
    }
  }
  for (const auto& wanted : alter) {
    const FieldDef field = plain_descriptor(wanted);
    const int position = PROC_CAMPO(working, field.name);
    if (position == 0) {
      working.push_back(field);
      changed = true;
      continue;
    }
    FieldDef& existing = working[position - 1];
    if (existing.width != field.width || existing.decimals != field.decimals) {
      existing.width = field.width;
      existing.decimals = field.decimals;
      changed = true;
    }
  }
  for (const auto& unwanted : remove) {
    const std::string name = to_upper(unwanted.name);
    for (auto it = working.begin(); it != working.end(); ++it) {
      if (to_upper(it->name) == name) {
        working.erase(it);
        changed = true;
        break;
      }
    }
  }
  return changed;
}

}  // namespace

int PROC_CAMPO(const FieldList& fields, std::string_view name) {
  const std::string_view wanted = trim_blanks(name);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == wanted) return static_cast<int>(i + 1);
  }
  return 0;
}

void INCLUIR_TABELA_N_ATUALIZAR(Run& run, std::string_view table, const FieldList& fields) {
  auto& db = run.db;
  KeepCurrent keep(db);
  const std::string file_key = to_upper(table) + ".DBF";
  std::string alias, description, found;
  FieldList marked = CHAVE_UNICA_BD_N_BD(file_key, fields, alias, description, found);
  const bool in_catalog = found == "S";
  if (!in_catalog) {
    // Without a catalog row there is no primary key to give it.
    for (auto& field : marked) field.key_position = 0;
  }

  const std::string sql_table = std::string(table) + "_dbf";
  if (in_catalog) {
    // A table that is there opens at once; only a missing one is looked up and created.
    try {
      if (open_if_present(run, alias, "N", "S", "N")) {
        db.close(alias);
        db.commit_all();
        return;
      }
    } catch (const sqldriver::RecoverableError&) {
      close_quietly(db, alias);
      tell_refused(run, "Nao conseguiu criar o arquivo ", sql_table);
      return;
    }
  }
  try {
    // A catalog table that did not open may be in the middle of another station's creation:
    // the creation looks under the structure lock, so it waits for that station to finish and
    // then finds the table, instead of this station opening it half made.
    if (in_catalog || !db.name_exists(sql_table)) db.create_table(sql_table, marked);
  } catch (const sqldriver::RecoverableError&) {
    tell_refused(run, "Nao conseguiu criar o arquivo ", sql_table);
    return;
  }
  if (!in_catalog) return;

  try {
    ABRIR_ARQ(run, alias, "N", "S", "N");
    db.close(alias);
    db.commit_all();
  } catch (const sqldriver::RecoverableError&) {
    close_quietly(db, alias);
    tell_refused(run, "Nao conseguiu criar o arquivo ", sql_table);
  }
}

void ALTERAR_TABELA_N_ATUALIZAR(Run& run, std::string_view table, const FieldList& add,
                                const FieldList& alter, const FieldList& remove,
                                std::string_view hide) {
  auto& db = run.db;
  const std::string sql_table = std::string(table) + "_dbf";
  KeepCurrent keep(db);
  // A first look without the exclusive open, which would keep every other station out of
  // the table for a moment at every start: only a change that is due takes it, and looks
  // again under it.
  try {
    FieldList working = db.table_structure(sql_table);
    if (!working.empty() && !apply_changes(working, add, alter, remove)) {
      if (hide != "S") console::MENS(run.con, "Atualizando o Arquivo " + sql_table);
      db.commit_all();
      return;
    }
  } catch (const sqldriver::RecoverableError&) {
    // The open below meets the same failure and tells it.
  }
  // The open tells a missing table apart itself; only then is it worth asking whether the
  // name is taken at all.
  TableOpenFailure failure = TableOpenFailure::None;
  try {
    // The tags come along for a structure change, which carries them through.
    sqldriver::OpenReads reads;
    reads.tags = true;
    failure = db.open(sql_table, kWorkingAlias, sqldriver::OpenMode::Exclusive, 0, reads).failure;
  } catch (const sqldriver::RecoverableError&) {
    failure = TableOpenFailure::Other;
  }
  if (failure == TableOpenFailure::Missing && !db.name_exists(sql_table)) {
    console::MENS(run.con, "Nao achou o arquivo " + sql_table);
    run.con.tone(900, 10);
    run.con.read_key();
    return;
  }
  if (hide != "S") console::MENS(run.con, "Atualizando o Arquivo " + sql_table);
  // Another station has the table: its structure waits for a later start.
  if (failure == TableOpenFailure::InUse || failure == TableOpenFailure::HeldExclusively) return;
  if (failure != TableOpenFailure::None) {
    tell_refused(run, "Nao conseguiu abrir o arquivo ", sql_table);
    return;
  }

  try {
    FieldList working = db.structure();
    if (apply_changes(working, add, alter, remove)) db.change_structure(sql_table, working);
    db.close(kWorkingAlias);
    db.commit_all();
  } catch (const sqldriver::RecoverableError& error) {
    close_quietly(db, kWorkingAlias);
    // Another session holds the table (a backup, a long read) past the change's bounded wait:
    // in use, as when another station has it open.
    if (error.category() == sqldriver::Error::Category::Lock) return;
    tell_refused(run, "Nao conseguiu alterar o arquivo ", sql_table);
  }
}

}  // namespace velmo::data
