// A database server's first words, spoken by the test itself on a free loopback port: enough of
// each protocol to stand where a proxy on the network would, so that a test sees every byte a
// client sends it before and after the point where the client must stop.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmo::testing {

class FakeServer {
 public:
  // One client's side of the talk, as the server's script sees it.
  class Peer {
   public:
    explicit Peer(int fd) : fd_(fd) {}
    void send(const std::string& bytes);
    // Up to `count` bytes, waiting at most `seconds` for them; fewer when the client stopped.
    std::string receive(std::size_t count, int seconds = 10);
    // Ends the connection from the server's side, as a proxy that has what it wanted would.
    void hang_up();

   private:
    friend class FakeServer;
    int fd_;
    std::string received_;
  };
  // What the server says and reads after accepting a client. Whatever the client sends once the
  // script has ended is still read, until it closes the connection.
  using Script = std::function<void(Peer&)>;

  explicit FakeServer(Script script);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const { return port_; }
  // What each client sent after its script had ended, one entry per client that has closed its
  // connection (or was given up after 30 s).
  std::vector<std::string> sent_after_script() const;
  // Every byte each client sent, script or not.
  std::vector<std::string> sent() const;

  // MariaDB's first packet: a 10.11 server that offers no TLS and asks for
  // mysql_native_password.
  static std::string mariadb_greeting_without_tls();
  // The packet with which a server asks the client to go on with another authentication
  // plugin, `sequence` being the packet's number in the exchange.
  static std::string mariadb_switch_to(const std::string& plugin, unsigned char sequence);
  // The start of a MariaDB packet: its length and number.
  static std::string mariadb_packet(const std::string& payload, unsigned char sequence);

 private:
  void serve();

  Script script_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> after_, all_;
  std::thread thread_;
};

}  // namespace velmo::testing
