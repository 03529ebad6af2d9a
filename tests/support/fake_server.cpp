// The test's own server: one thread, one client at a time.
#include "support/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>

namespace velmo::testing {
namespace {

// Whether `fd` has something to read (or its end) within `millis`.
bool readable(int fd, int millis) {
  // A closed or broken connection also makes poll return above 0, so the read that follows learns
  // of it at once. A timeout and a failed poll both give false.
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, millis) > 0;
}

// What the client sends until it closes, or `seconds` pass.
std::string drain(int fd, int seconds) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    // Waiting in slices of 100 ms lets the loop look at the deadline again while the client is
    // silent.
    if (!readable(fd, 100)) continue;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

void FakeServer::Peer::send(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // The kernel may take only part of the bytes, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the whole test program.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string FakeServer::Peer::receive(std::size_t count, int seconds) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buffer[4096];
  while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
    if (!readable(fd_, 100)) continue;
    // Never asks for more than is still missing, so later bytes stay for the next receive or for
    // drain. For a count of 5000 the first read asks for 4096 bytes and, if it gets them all, the
    // second for 904.
    const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  // Short results are recorded too, so that sent() shows what came before a client stopped.
  received_ += out;
  return out;
}

// Only shuts the connection down. The descriptor stays open because serve() still drains it and
// closes it; closing it here as well could hit a descriptor reused meanwhile.
void FakeServer::Peer::hang_up() { ::shutdown(fd_, SHUT_RDWR); }

FakeServer::FakeServer(Script script) : script_(std::move(script)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("fake server: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at 0, so bind picks a free one and getsockname tells which. A constructor
  // that throws gets no destructor call, so the listener is closed by hand on failure.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("fake server: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // Started last, when the listener and port are set. The socket already listens, so a client may
  // connect as soon as the constructor returns.
  thread_ = std::thread([this] { serve(); });
}

FakeServer::~FakeServer() {
  // The flag must be set before the join, or the thread would not end, and the listener closed
  // after it, since the thread still polls it. A talk under way is finished first, its drain of up
  // to 30 s included.
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void FakeServer::serve() {
  while (!stopping_) {
    if (!readable(listener_, 100)) continue;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    Peer peer(client);
    // Runs without the mutex, so a test can call sent() during a talk. The script must not throw:
    // nothing on this thread catches it.
    script_(peer);
    const std::string after = drain(client, 30);
    ::close(client);
    // Both lists grow under one lock, so entry i of each belongs to the same client.
    std::lock_guard<std::mutex> lock(mutex_);
    after_.push_back(after);
    all_.push_back(peer.received_ + after);
  }
}

std::vector<std::string> FakeServer::sent_after_script() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return after_;
}

std::vector<std::string> FakeServer::sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return all_;
}

std::string FakeServer::mariadb_packet(const std::string& payload, unsigned char sequence) {
  std::string out;
  // The length goes out in three bytes, lowest first, then the sequence number: a payload of 300
  // bytes (0x12C) gives 2C 01 00. Payloads must stay below 16 MiB to fit.
  out += static_cast<char>(payload.size() & 0xff);
  out += static_cast<char>((payload.size() >> 8) & 0xff);
  out += static_cast<char>((payload.size() >> 16) & 0xff);
  out += static_cast<char>(sequence);
  return out + payload;
}

std::string FakeServer::mariadb_greeting_without_tls() {
  // Writes the lowest `bytes` bytes of a value, lowest first. The capabilities come to 0x2BA20C,
  // sent in two halves: 0C A2 here below, and 2B 00 after the status.
  auto le = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
  };
  // LONG_FLAG, CONNECT_WITH_DB, PROTOCOL_41, TRANSACTIONS, SECURE_CONNECTION, MULTI_STATEMENTS,
  // MULTI_RESULTS, PLUGIN_AUTH, PLUGIN_AUTH_LENENC_CLIENT_DATA; no SSL (0x800). Bit 0 clear, as
  // a MariaDB server has it.
  const std::uint32_t capabilities =
      0x4 | 0x8 | 0x200 | 0x2000 | 0x8000 | 0x10000 | 0x20000 | 0x80000 | 0x200000;
  std::string payload;
  payload += '\x0a';
  // The zero is added as a character of its own, because a string built from a literal stops
  // before the literal's end mark.
  payload += std::string("5.5.5-10.11.19-MariaDB") + '\0';
  payload += le(42, 4);
  payload += "abcdefgh";  // first part of the scramble
  payload += '\0';
  payload += le(capabilities & 0xffff, 2);
  payload += '\x21';  // utf8_general_ci
  payload += le(0x0002, 2);
  payload += le(capabilities >> 16, 2);
  // The scramble's whole length: 8 bytes above, 12 below and the closing zero.
  payload += static_cast<char>(21);
  payload += std::string(6, '\0');
  payload += le(0, 4);  // MariaDB's extended capabilities
  payload += std::string("ijklmnopqrst") + '\0';
  payload += std::string("mysql_native_password") + '\0';
  return mariadb_packet(payload, 0);
}

std::string FakeServer::mariadb_switch_to(const std::string& plugin, unsigned char sequence) {
  // 0xFE marks a request to switch plugins; the plugin's name and a 20-byte scramble follow, each
  // closed by a zero. The scramble is the greeting's two parts joined.
  return mariadb_packet(std::string("\xfe") + plugin + '\0' + "abcdefghijklmnopqrst" + '\0',
                        sequence);
}

}  // namespace velmo::testing
