// The ends of a run and their words; see run_outcome.h.
#include "startup/run_outcome.h"

#include <utility>

#include "config/form.h"
#include "config/ini_connect.h"
#include "data/database_failure.h"
#include "data/server_connect.h"

namespace velmo::startup {
namespace {

struct Word {
  std::string_view word, label;
};

constexpr Word kWords[] = {
    {"applied", "aplicado"},
    {"not_completed", "nao concluido"},
    {"no_package", "sem pacote"},
    {"package_missing", "pacote ausente"},
    {"name_out_of_pattern", "nome fora do padrao"},
    {"signature_missing", "sem assinatura"},
    {"signature_invalid", "assinatura invalida"},
    {"extraction_failed", "erro ao descompactar"},
    {"marker_not_written", "marcador nao gravado"},
    {"folder_not_locked", "pasta nao travada"},
    {"installation_busy", "usuario no sistema"},
    {"table_not_opened", "tabela nao abriu"},
    {"server_busy", "servidor ocupado"},
    {"server_silent", "servidor nao responde"},
    {"server_unsupported", "servidor nao suportado"},
    {"connection_lost", "conexao perdida"},
    {"database_read_only", "banco so leitura"},
    {"database_error", "erro no banco"},
    {"configuration_form", "configuracao"},
    {"not_connected", "sem conexao"},
    {"stopped_by_signal", "parado por sinal"},
    {"run_failed", "erro inesperado"},
    {"interrupted", "interrompido"},
    {"other", "outro"},
};

// The texts each end shows last, as the step that ends the run shows them (an alert's lines
// joined by " ; "), each with its word. The first that begins the message wins.
std::string joined(std::string_view alert) {
  std::string out;
  for (const char c : alert) {
    if (c == ';')
      out += " ; ";
    else
      out += c;
  }
  return out;
}

const std::pair<std::string, std::string_view>* find_prefix(std::string_view message) {
  static const std::pair<std::string, std::string_view> prefixes[] = {
      {"Atualizacao Concluida com Sucesso", "applied"},
      {"Atualizacao Nao Foi Concluida", "not_completed"},
      {"Nao passou o arquivo como parametro", "no_package"},
      {"Nao achou o arquivo ", "package_missing"},
      {"Arquivo Fora do Padrao", "name_out_of_pattern"},
      {"Pacote sem assinatura: ", "signature_missing"},
      {"Assinatura invalida: ", "signature_invalid"},
      {"Erro ao Descompactar ", "extraction_failed"},
      {"Nao gerou o arquivo ", "extraction_failed"},
      {"Erro ao Gravar ", "marker_not_written"},
      {"Nao conseguiu travar a pasta", "folder_not_locked"},
      {"Nao Conseguiu Executar, Tem Usuario no Sistema", "installation_busy"},
      {"Nao encontrou o arquivo ", "table_not_opened"},
      {"Nao conseguiu abrir o arquivo ", "table_not_opened"},
      {joined(data::kServerStillBusy), "server_busy"},
      {joined(data::kServerSilent), "server_silent"},
      {joined(data::kServerUnsupported), "server_unsupported"},
      {joined(data::kConnectionLost), "connection_lost"},
      {joined(data::kDatabaseReadOnly), "database_read_only"},
      {joined(data::kDatabaseFailed), "database_error"},
      {joined(data::kRunFailed), "run_failed"},
      {config::kSavedNotice, "configuration_form"},
      {"Nao foi possivel gravar o arquivo \"velmo.ini\"", "configuration_form"},
  };
  for (const auto& p : prefixes)
    if (message.substr(0, p.first.size()) == p.first) return &p;
  return nullptr;
}

}  // namespace

std::string_view outcome_of(std::string_view last_message, bool signalled, bool connected) {
  const auto* p = find_prefix(last_message);
  // A signal that came while the update ran ends the run after the update was judged.
  if (signalled && !(p && p->second == kApplied)) return "stopped_by_signal";
  if (!connected) {
    // Without a connection whatever the run went on to try failed for want of it.
    if (p && (p->second == "server_busy" || p->second == "server_unsupported" ||
              p->second == "configuration_form"))
      return p->second;
    return "not_connected";
  }
  if (p) return p->second;
  return "other";
}

std::string outcome_label(std::string_view outcome) {
  for (const auto& w : kWords)
    if (w.word == outcome) return std::string(w.label);
  return std::string(outcome);
}

}  // namespace velmo::startup
