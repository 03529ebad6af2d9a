// Every end of a run maps to one word of the history's vocabulary, read from the last text
// the operator was shown, as the stops show it.
#include "startup/run_outcome.h"

#include <gtest/gtest.h>

#include <string>

#include "config/form.h"
#include "config/ini_connect.h"
#include "data/database_failure.h"
#include "data/server_connect.h"

namespace velmo::startup {
namespace {

// An alert's text as the console keeps it: its lines joined by " ; ".
std::string shown(const char* alert) {
  std::string out;
  // Gives each separator a blank on both sides, so "a;b" becomes "a ; b", the form in which the
  // literal texts below already carry it.
  for (const char* c = alert; *c; ++c) out += *c == ';' ? std::string(" ; ") : std::string(1, *c);
  return out;
}

// The table pins the wording itself: outcome_of has only the text and two flags to go by, so an
// alert whose words change must still lead to its outcome here.
TEST(RunOutcome, EachEndHasItsWord) {
  struct Case {
    std::string message;
    // The flags matter only for some texts. "Nao conseguiu abrir o arquivo" is table_not_opened
    // with a connection and not_connected without one, while the server's own alerts keep their
    // word unconnected. A signal turns not_completed into stopped_by_signal but leaves applied as
    // it is.
    bool signalled, connected;
    const char* word;
  };
  const Case cases[] = {
      {"Atualizacao Concluida com Sucesso pelo \"VelmoAtualiza\"", false, true, "applied"},
      {"Atualizacao Nao Foi Concluida", false, true, "not_completed"},
      {"Nao passou o arquivo como parametro, -> \"VelmoAtualiza ve180503.windows\"", false, true,
       "no_package"},
      {"Nao achou o arquivo ve180503.windows", false, true, "package_missing"},
      {"Arquivo Fora do Padrao \"ve180503.windows\"", false, true, "name_out_of_pattern"},
      {"Pacote sem assinatura: ve180503.windows", false, true, "signature_missing"},
      {"Assinatura invalida: ve180503.windows", false, true, "signature_invalid"},
      {"Erro ao Descompactar ve180503.windows ; Senha incorreta", false, true, "extraction_failed"},
      {"Nao gerou o arquivo VelmoAtu.exe", false, true, "extraction_failed"},
      {"Erro ao Gravar inicio_atul.vel ; Disco cheio", false, true, "marker_not_written"},
      {"Nao conseguiu travar a pasta para atualizar: velmoatualiza.lck", false, true,
       "folder_not_locked"},
      {"Nao Conseguiu Executar, Tem Usuario no Sistema, ou Reinicie o Servidor", false, true,
       "installation_busy"},
      {"Nao conseguiu abrir o arquivo m226_dbf (CG)", false, true, "table_not_opened"},
      {shown(data::kServerStillBusy), false, false, "server_busy"},
      {shown(data::kServerSilent), false, true, "server_silent"},
      {shown(data::kServerUnsupported), false, false, "server_unsupported"},
      {shown(data::kConnectionLost), false, true, "connection_lost"},
      {shown(data::kDatabaseReadOnly), false, true, "database_read_only"},
      {shown(data::kDatabaseFailed), false, true, "database_error"},
      {shown(data::kRunFailed), false, true, "run_failed"},
      {config::kSavedNotice, false, false, "configuration_form"},
      {"Nao conseguiu abrir o arquivo m001_dbf (US)", false, false, "not_connected"},
      {"Espere, Descompactando ve180503.windows", true, true, "stopped_by_signal"},
      {"Atualizacao Nao Foi Concluida", true, true, "stopped_by_signal"},
      // The update had completed when the signal was noted: the package is applied.
      {"Atualizacao Concluida com Sucesso pelo \"VelmoAtualiza\"", true, true, "applied"},
      {"Espere, iniciando...", false, true, "other"},
  };
  for (const auto& c : cases) {
    // The message is printed on failure, because several rows share a word and the word alone
    // would not tell which row failed.
    EXPECT_EQ(outcome_of(c.message, c.signalled, c.connected), c.word) << c.message;
    // A label equal to the word itself counts as a missing translation, so a new outcome in the
    // table also needs its Portuguese label.
    EXPECT_NE(outcome_label(c.word), c.word) << "no Portuguese for " << c.word;
  }
  // No row of the table ends in "interrupted", so its label is checked by itself.
  EXPECT_EQ(outcome_label("interrupted"), "interrompido");
}

}  // namespace
}  // namespace velmo::startup
