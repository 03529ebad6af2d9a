// How a refused connection is sorted, from the errors the client libraries report: a busy server
// is waited for wherever the library puts the server's own number, also inside its report of a
// failed TLS handshake.
#include <errmsg.h>
#include <gtest/gtest.h>

#include "data/sqldriver/engine.h"
#include "data/sqldriver/mariadb/error.h"

namespace velmo::sqldriver {
namespace {

Refusal mariadb_refusal(unsigned int number, const std::string& message) {
  return sort_refusal(mariadb::refused_connection(number, message));
}

TEST(Refusal, MariaDbSortsTheServersOwnNumberWhereverTheLibraryReportsIt) {
  struct Case {
    unsigned int number;
    std::string message;
    Refusal expected;
  };
  const std::string wrapped =
      "Received error packet before completion of TLS handshake. The authenticity of the "
      "following error cannot be verified: ";
  const std::vector<Case> cases = {
      {1040, "Too many connections", Refusal::Busy},
      {CR_CONNECTION_ERROR, wrapped + "1040 - Too many connections", Refusal::Busy},
      {CR_CONNECTION_ERROR, wrapped + "1226 - User 'x' has exceeded its resources", Refusal::Busy},
      {CR_CONNECTION_ERROR, wrapped + "1045 - Access denied", Refusal::Configuration},
      // Nothing after the words: the library's own number stands.
      {CR_CONNECTION_ERROR, wrapped, Refusal::Unreachable},
      {CR_CONNECTION_ERROR, "Can't connect to server on '127.0.0.1' (111)", Refusal::Unreachable},
      // The words in another error's message are not the wrapper's.
      {1045, wrapped + "1040 - Too many connections", Refusal::Configuration},
      {CR_SSL_CONNECTION_ERROR, "SSL is required, but the server does not support it",
       Refusal::Configuration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + c.message);
    EXPECT_EQ(mariadb_refusal(c.number, c.message), c.expected);
  }
}

}  // namespace
}  // namespace velmo::sqldriver
