// Why a PostgreSQL server's certificate failed verify, in OpenSSL's words. libpq 15 says only
// "certificate verify failed", which an administrator cannot act on: expired, made for clients
// only and signed by another CA all read the same.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace velmo::sqldriver::postgres {

// Asks the server at `host`:`port` for TLS once more, takes the certificate it shows and checks
// it against `ca_file` as libpq does (chain, dates, purpose), sending nothing of the login; the
// check's failure ("certificate has expired"), or none when the check passes or the server could
// not be asked within `limit`.
std::optional<std::string> certificate_problem(const std::string& host, const std::string& port,
                                               const std::string& ca_file,
                                               std::chrono::milliseconds limit);

}  // namespace velmo::sqldriver::postgres
