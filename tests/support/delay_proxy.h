// A TCP proxy on loopback that stands for a far link between a station and its database
// server: every chunk it passes is held for a fixed time in each direction, and a new
// connection is answered only after a whole round trip, as a TCP handshake would be. It
// counts the round trips its clients make, which depend on the client alone, not on the
// machine: one per connection made, and one per exchange in which the client sent something
// and the server answered. Data the client sends without awaiting an answer (a farewell at
// the end of a connection) is no round trip.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace velmo::testing {

class DelayProxy {
 public:
  // Listens on a free port of 127.0.0.1 and forwards to target_host:target_port, holding
  // each chunk `one_way` in each direction (half the round trip).
  DelayProxy(std::string target_host, int target_port,
             std::chrono::microseconds one_way = std::chrono::microseconds(0));
  ~DelayProxy();
  DelayProxy(const DelayProxy&) = delete;
  DelayProxy& operator=(const DelayProxy&) = delete;

  int port() const { return port_; }
  std::uint64_t round_trips() const { return trips_.load(); }
  std::uint64_t connections() const { return connections_.load(); }
  void reset_counts() {
    trips_ = 0;
    connections_ = 0;
  }

 private:
  void serve();

  std::string host_;
  int target_port_;
  std::chrono::microseconds one_way_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  std::atomic<std::uint64_t> trips_{0};
  std::atomic<std::uint64_t> connections_{0};
  std::thread thread_;
};

}  // namespace velmo::testing
