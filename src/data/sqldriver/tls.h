// The deployment's TLS setting turned into each engine's own connection options, in one
// place: the client libraries do all of TLS; this only says which of their checks to ask for.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/sqldriver/types.h"

namespace velmo::sqldriver {

// libpq keyword/value pairs added to a connection's own. Prefer adds none, so that libpq's
// default (and a PGSSLMODE the station sets) stays what it was.
std::vector<std::pair<std::string, std::string>> postgres_tls_options(const TlsSettings& tls);

// Connector/C's TLS options for a connection, which always asks for TLS when the server
// offers it.
struct MariadbTlsOptions {
  // Encrypted or no login. Connector/C 3.3 refuses a server that offers no TLS before it sends
  // the login only when a certificate check or a fingerprint is asked for; enforcement alone
  // goes on in the clear. An empty fingerprint asks for that refusal and checks nothing once TLS
  // is up, so `require` is kept by the library itself, before any credential leaves.
  bool enforce = false;
  bool verify_server_cert = false;  // chain against `ca_file`, and the host name
  std::string ca_file;
  // The authentication plugins a session may use, empty for any. Where TLS is not certain, the
  // ones that send the password itself (mysql_clear_password, and dialog, which answers a PAM
  // prompt with it) are left out, so that a server or proxy that asks for them gets nothing.
  std::string allowed_plugins;
};
MariadbTlsOptions mariadb_tls_options(const TlsSettings& tls);

// The message an engine's connect throws when a session that had to be encrypted is not.
inline constexpr std::string_view kClearSessionRefused =
    "the server offers no encryption, but encryption was required";

// Whether a refused connection was refused over encryption (the server offers none, or its
// certificate failed a check), from the client library's message.
bool is_tls_refusal(std::string_view message);

// Why a connection failed, for the log: the client library's `message`, preceded by what it
// means for the deployment's administrator when it is a refusal of TLS.
std::string explain_connect_failure(const TlsSettings& tls, std::string_view host,
                                    std::string_view message);

}  // namespace velmo::sqldriver
