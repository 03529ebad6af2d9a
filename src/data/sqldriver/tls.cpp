/*
 * Turns one TlsSettings into the options each client library takes, and a library's refusal
 * message back into words for the log. Both is_tls_refusal and explain_connect_failure rest on
 * refusal_in, which knows a refusal only by phrases in the message, so wording absent from its
 * table counts as a failure unrelated to TLS. The functions keep no state and work from their
 * arguments alone.
 */
#include "data/sqldriver/tls.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velmo::sqldriver {
namespace {

// Ignores case. An empty `part` would match any non-empty text, so no pattern may be empty.
bool contains(std::string_view text, std::string_view part) {
  // std::tolower is undefined for a negative char, which a byte of a localised message can be;
  // hence the cast.
  const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

enum class TlsRefusal { None, NoEncryption, NotTrusted, NameMismatch, OutOfDate, NotForAServer };

// The libraries' own words for each refusal: libpq's, and Connector/C's with OpenSSL's
// verification errors (which libpq's message carries too once the certificate has been looked
// at again). The certificate's own faults come before "certificate verify failed", which
// precedes them in libpq's message.
TlsRefusal refusal_in(std::string_view message) {
  struct Pattern {
    std::string_view words;
    TlsRefusal refusal;
  };
  static constexpr std::array kPatterns{
      Pattern{"server does not support SSL", TlsRefusal::NoEncryption},
      Pattern{"SSL is required, but the server does not support it", TlsRefusal::NoEncryption},
      Pattern{kClearSessionRefused, TlsRefusal::NoEncryption},
      Pattern{"does not match host name", TlsRefusal::NameMismatch},
      Pattern{"Validation of SSL server certificate failed", TlsRefusal::NameMismatch},
      Pattern{"certificate has expired", TlsRefusal::OutOfDate},
      Pattern{"certificate is not yet valid", TlsRefusal::OutOfDate},
      Pattern{"unsuitable certificate purpose", TlsRefusal::NotForAServer},
      Pattern{"unsupported certificate purpose", TlsRefusal::NotForAServer},
      Pattern{"certificate verify failed", TlsRefusal::NotTrusted},
      Pattern{"self-signed certificate", TlsRefusal::NotTrusted},
      Pattern{"self signed certificate", TlsRefusal::NotTrusted},
      Pattern{"unable to get local issuer certificate", TlsRefusal::NotTrusted},
      Pattern{"unable to get issuer certificate", TlsRefusal::NotTrusted},
      Pattern{"unable to verify the first certificate", TlsRefusal::NotTrusted},
  };
  // The first match wins: "certificate verify failed: certificate has expired" gives OutOfDate,
  // because that row stands before the NotTrusted one.
  for (const Pattern& p : kPatterns) {
    if (contains(message, p.words)) return p.refusal;
  }
  return TlsRefusal::None;
}

}  // namespace

// Knows nothing of the mode, so it can say true under Prefer too, where explain_connect_failure
// leaves the message alone.
bool is_tls_refusal(std::string_view message) { return refusal_in(message) != TlsRefusal::None; }

std::vector<std::pair<std::string, std::string>> postgres_tls_options(const TlsSettings& tls) {
  switch (tls.mode) {
    case TlsMode::Prefer:
      return {};
    case TlsMode::Require:
      return {{"sslmode", "require"}};
    case TlsMode::Verify:
      // verify-full: the chain against the deployment's CA and the host as typed against the
      // certificate's names (an address against its IP addresses).
      return {{"sslmode", "verify-full"}, {"sslrootcert", tls.ca_file}};
  }
  // Reached only by a value outside the enumerators; it adds no options, as Prefer does.
  return {};
}

MariadbTlsOptions mariadb_tls_options(const TlsSettings& tls) {
  MariadbTlsOptions options;
  // Returns early so that `enforce` stays false; the plugin list is set for this mode only.
  if (tls.mode == TlsMode::Prefer) {
    options.allowed_plugins =
        "mysql_native_password,client_ed25519,caching_sha2_password,sha256_password,"
        "auth_gssapi_client";
    return options;
  }
  options.enforce = true;
  // Under Require a configured CA file is not passed on, and the certificate goes unchecked.
  if (tls.mode == TlsMode::Verify) {
    options.verify_server_cert = true;
    options.ca_file = tls.ca_file;
  }
  return options;
}

std::string explain_connect_failure(const TlsSettings& tls, std::string_view host,
                                    std::string_view message) {
  std::string why;
  // Prefer demands no encryption, so its message is never sorted: "server does not support SSL"
  // comes back unchanged there, but gets the NoEncryption explanation under Require or Verify.
  switch (tls.mode == TlsMode::Prefer ? TlsRefusal::None : refusal_in(message)) {
    case TlsRefusal::None:
      return std::string(message);
    case TlsRefusal::NoEncryption:
      why = "the server offers no encryption (database_tls requires it)";
      break;
    case TlsRefusal::NotTrusted:
      why = "the server's certificate is not trusted: no CA of database_ca_file (" + tls.ca_file +
            ") signed it";
      break;
    case TlsRefusal::OutOfDate:
      why =
          "the server's certificate is outside the dates it is valid for (expired, or not yet "
          "valid: check the server's certificate and this station's clock)";
      break;
    case TlsRefusal::NotForAServer:
      why =
          "the server's certificate is not made for a server (its extended key usage leaves "
          "out server authentication)";
      break;
    case TlsRefusal::NameMismatch:
      why = "the server's certificate does not name the host \"" + std::string(host) +
            "\" as velmo.ini gives it";
      break;
  }
  // The library's words stay whole in the brackets, so is_tls_refusal still recognises the
  // explained text.
  return why + " [" + std::string(message) + "]";
}

}  // namespace velmo::sqldriver
