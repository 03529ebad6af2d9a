// Connecting at start: the footer tells the operator what happens, the driver's own log
// (sql1.log) tells why a connection was refused.
#include "config/ini_connect.h"

#include "config/velmo_ini.h"
#include "console/messages.h"
#include "data/server_connect.h"

namespace velmo::config {

bool CONECTOU_COM_O_BANCO_DE_DADOS(Run& run) {
  auto& s = run.settings;
  s.W_TIPO_BD.clear();
  s.W_USER_ROOT_BD.clear();
  s.W_SENHA_ROOT_BD.clear();
  s.W_DATABASE_BD.clear();
  s.W_IP_BANCO_DADOS.clear();
  if (!LER_ARQUIVO_INI(run, s.W_TIPO_BD, s.W_USER_ROOT_BD, s.W_SENHA_ROOT_BD, s.W_DATABASE_BD,
                       s.W_IP_BANCO_DADOS)) {
    console::G_ERRO(run.con, "nao achou o arquivo \"velmo.ini\"");
    return false;
  }

  console::G_MENS(run.con, "Conectando com o Banco de Dados ...");
  const int connection = data::add_connection_waiting_while_busy(
      run, s.W_TIPO_BD, s.W_IP_BANCO_DADOS, s.W_DATABASE_BD, s.W_USER_ROOT_BD, s.W_SENHA_ROOT_BD);
  if (connection < 0) {
    console::G_ERRO(run.con, kConnectionRefused);
    s.NCNN = 0;
    s.W_TEM_ARQ_VELMO_INI.assign(1, 'N');
    return false;
  }
  s.NCNN = connection;
  s.V_IP_BANCO_DADOS = s.W_IP_BANCO_DADOS;
  s.V_DATABASE_BD = s.W_DATABASE_BD;
  s.V_SENHA_ROOT_BD = s.W_SENHA_ROOT_BD;
  s.V_USER_ROOT_BD = s.W_USER_ROOT_BD;
  s.V_TIPO_BD = s.W_TIPO_BD;
  return true;
}

}  // namespace velmo::config
