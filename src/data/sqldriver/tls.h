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
  // Connector/C 3.3 falls back to a clear session when only enforcement is asked for and the
  // server offers no TLS; an enforced session is therefore also refused once open in the clear.
  bool enforce = false;
  bool verify_server_cert = false;  // chain against `ca_file`, and the host name
  std::string ca_file;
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
