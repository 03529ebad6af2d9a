// The second look at a refused certificate: OpenSSL's own connection, non-blocking with one
// deadline, so that a server that stops answering ends the look rather than the run.
#include "data/sqldriver/postgres/certificate_check.h"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace velmo::sqldriver::postgres {
namespace {

struct Free {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
  void operator()(SSL* ssl) const { SSL_free(ssl); }
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};

// Whether one step of a non-blocking exchange may be tried again before `deadline`.
bool wait(BIO* bio, std::time_t deadline) { return BIO_wait(bio, deadline, 50) == 1; }

// Writes or reads all of `size` bytes on `bio` before `deadline`.
template <typename Step>
bool whole(BIO* bio, std::time_t deadline, int size, Step step) {
  for (int done = 0; done < size;) {
    const int n = step(done);
    if (n > 0) {
      done += n;
    } else if (!BIO_should_retry(bio) || !wait(bio, deadline)) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> certificate_problem(const std::string& host, const std::string& port,
                                               const std::string& ca_file,
                                               std::chrono::milliseconds limit) {
  const std::time_t deadline =
      std::time(nullptr) +
      static_cast<std::time_t>(std::chrono::ceil<std::chrono::seconds>(limit).count());
  std::unique_ptr<SSL_CTX, Free> context(SSL_CTX_new(TLS_client_method()));
  if (!context || SSL_CTX_load_verify_locations(context.get(), ca_file.c_str(), nullptr) != 1)
    return std::nullopt;
  // Nothing is refused here: the handshake completes, and its verification result is read.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);

  std::unique_ptr<BIO, Free> socket(BIO_new(BIO_s_connect()));
  if (!socket) return std::nullopt;
  BIO_set_conn_hostname(socket.get(), host.c_str());
  BIO_set_conn_port(socket.get(), port.c_str());
  BIO_set_nbio(socket.get(), 1);
  const auto left = std::max<std::time_t>(deadline - std::time(nullptr), 1);
  if (BIO_do_connect_retry(socket.get(), static_cast<int>(left), 50) != 1) return std::nullopt;

  // SSLRequest: its length, then the code 1234 5679; the server answers "S" to go on in TLS.
  const unsigned char request[8] = {0, 0, 0, 8, 0x04, 0xd2, 0x16, 0x2f};
  BIO* raw = socket.get();
  if (!whole(raw, deadline, 8, [&](int done) { return BIO_write(raw, request + done, 8 - done); }))
    return std::nullopt;
  char answer = 0;
  if (!whole(raw, deadline, 1, [&](int) { return BIO_read(raw, &answer, 1); }) || answer != 'S')
    return std::nullopt;

  std::unique_ptr<SSL, Free> ssl(SSL_new(context.get()));
  if (!ssl) return std::nullopt;
  SSL_set_bio(ssl.get(), raw, raw);
  socket.release();  // the TLS session owns it now
  for (;;) {
    const int done = SSL_connect(ssl.get());
    if (done == 1) break;
    const int error = SSL_get_error(ssl.get(), done);
    if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) ||
        !wait(SSL_get_rbio(ssl.get()), deadline))
      return std::nullopt;
  }
  const long verified = SSL_get_verify_result(ssl.get());
  if (verified == X509_V_OK) return std::nullopt;
  return std::string(X509_verify_cert_error_string(verified));
}

}  // namespace velmo::sqldriver::postgres
