// The delaying proxy: one thread, one poll loop over every connection it carries.
#include "support/delay_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes from one read and the moment they may go on. Within a direction the due times never
// decrease, so the front of the queue is the earliest and the loops look no further.
struct Chunk {
  Clock::time_point due;
  std::string bytes;
};

// One direction of a connection: chunks still held, bytes due but not yet taken by the
// receiving side, and whether the sending side has finished.
struct Direction {
  std::deque<Chunk> held;
  std::string out;
  bool finished = false;
  bool shut = false;
};

// Both sockets belong to the link and are closed together, when it breaks or when both directions
// have been shut.
struct Link {
  int client = -1;
  int server = -1;
  Clock::time_point opened;
  Direction up;    // client to server
  Direction down;  // server to client
  // Set by data from the client and cleared by the next data from the server, which counts one
  // trip. Three client chunks answered by two server chunks make one trip, and a greeting the
  // server sends first makes none.
  bool client_spoke = false;
  bool broken = false;
};

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Without this, small writes could wait for earlier ones to be acknowledged, adding a delay of the
// kernel's own to the one being imitated.
void no_delay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Tries each address the name resolves to, in order, and returns the first connected socket, or -1
// when none answers. The socket is still blocking here; the caller makes it nonblocking
// afterwards.
int connect_to(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

// Moves what is due into the out buffer and writes what the receiver takes.
void pass_on(Direction& d, int to, Clock::time_point now, bool& broken) {
  while (!d.held.empty() && d.held.front().due <= now) {
    d.out += d.held.front().bytes;
    d.held.pop_front();
  }
  while (!d.out.empty()) {
    // The receiver may take only part. What it leaves stays in out, and serve() then polls that
    // socket for POLLOUT. MSG_NOSIGNAL turns a write to a closed peer into an error, where a
    // SIGPIPE would end the test process.
    const ssize_t n = send(to, d.out.data(), d.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      d.out.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    broken = true;
    return;
  }
  // The end of the stream is passed on only after the last held byte has gone, or the receiver
  // would lose data. The other direction may still carry an answer, so only the writing half is
  // closed.
  if (d.finished && d.held.empty() && d.out.empty() && !d.shut) {
    shutdown(to, SHUT_WR);
    d.shut = true;
  }
}

}  // namespace

// Port 0 lets the kernel choose a free port, which getsockname reads back. The thread starts last,
// once the listener, the port and the wake pipe it relies on are ready.
DelayProxy::DelayProxy(std::string target_host, int target_port, std::chrono::microseconds one_way)
    : host_(std::move(target_host)), target_port_(target_port), one_way_(one_way) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) throw std::runtime_error("proxy: no socket");
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      pipe(wake_) != 0) {
    // A constructor that throws gets no destructor call, so the listener is closed here. The pipe
    // is the last step tried, so there is none to close.
    close(listener_);
    throw std::runtime_error("proxy: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  set_nonblocking(listener_);
  thread_ = std::thread([this] { serve(); });
}

DelayProxy::~DelayProxy() {
  const char stop = 's';
  if (write(wake_[1], &stop, 1) < 0) {
    // The loop also ends when the pipe closes.
  }
  // The thread polls these descriptors, so they are closed only after it has ended.
  if (thread_.joinable()) thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  close(listener_);
}

// Each round delivers what is due, sleeps until a socket is ready or the next chunk falls due,
// then accepts and reads. Links are removed only before the poll list is built, which keeps list
// and links in step.
void DelayProxy::serve() {
  std::list<Link> links;
  std::vector<char> buffer(64 * 1024);
  const auto round_trip = 2 * one_way_;
  for (;;) {
    const Clock::time_point now = Clock::now();
    for (auto it = links.begin(); it != links.end();) {
      Link& link = *it;
      pass_on(link.up, link.server, now, link.broken);
      pass_on(link.down, link.client, now, link.broken);
      if (link.broken || (link.up.shut && link.down.shut)) {
        close(link.client);
        close(link.server);
        it = links.erase(it);
      } else {
        ++it;
      }
    }

    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    Clock::time_point next = Clock::time_point::max();
    for (Link& link : links) {
      const short from_client = static_cast<short>((link.up.finished ? 0 : POLLIN) |
                                                   (link.down.out.empty() ? 0 : POLLOUT));
      const short from_server = static_cast<short>((link.down.finished ? 0 : POLLIN) |
                                                   (link.up.out.empty() ? 0 : POLLOUT));
      // A side with nothing to wait for is left out, so a hung-up socket does not spin.
      fds.push_back({from_client ? link.client : -1, from_client, 0});
      fds.push_back({from_server ? link.server : -1, from_server, 0});
      for (const Direction* d : {&link.up, &link.down})
        if (!d->held.empty() && d->held.front().due < next) next = d->held.front().due;
    }
    timespec wait{};
    timespec* timeout = nullptr;
    // With nothing held there is no deadline, and the wait lasts until a descriptor is ready. A
    // chunk already overdue gives a zero wait, not a negative one. For example, 1500000000 ns
    // becomes 1 s and 500000000 ns.
    if (next != Clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now());
      const long long ns = left.count() > 0 ? left.count() : 0;
      wait.tv_sec = static_cast<time_t>(ns / 1000000000);
      wait.tv_nsec = static_cast<long>(ns % 1000000000);
      timeout = &wait;
    }
    if (ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0) return;

    const Clock::time_point arrived = Clock::now();
    if (fds[1].revents & POLLIN) {
      // The listener is nonblocking, so this takes every waiting client and stops when accept has
      // no more. A client whose server cannot be reached is closed and not counted.
      for (;;) {
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) break;
        const int server = connect_to(host_, target_port_);
        if (server < 0) {
          close(client);
          continue;
        }
        set_nonblocking(client);
        set_nonblocking(server);
        no_delay(client);
        no_delay(server);
        Link link;
        link.client = client;
        link.server = server;
        link.opened = arrived;
        links.push_back(std::move(link));
        ++connections_;
        ++trips_;  // the handshake
      }
    }

    // Entries 0 and 1 are the pipe and the listener; each link then has two, client first. New
    // links join at the end, so the older ones still match their entries.
    std::size_t index = 2;
    for (Link& link : links) {
      if (index >= fds.size()) break;  // accepted in this round: not polled yet
      const pollfd& c = fds[index++];
      const pollfd& s = fds[index++];
      // Nothing passes before the handshake's round trip is over.
      const Clock::time_point due = std::max(arrived, link.opened + round_trip) + one_way_;
      // Reads once per round, at most the 64 KiB of the buffer; anything left makes the next poll
      // return at once. End of stream and a real read error both finish the direction, and chunks
      // already held are still delivered.
      auto take = [&](int fd, Direction& d, bool from_client) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n > 0) {
          d.held.push_back({due, std::string(buffer.data(), static_cast<std::size_t>(n))});
          if (from_client) {
            link.client_spoke = true;
          } else if (link.client_spoke) {
            link.client_spoke = false;
            ++trips_;
          }
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          d.finished = true;
        }
      };
      if (c.revents & (POLLIN | POLLHUP | POLLERR)) take(link.client, link.up, true);
      if (s.revents & (POLLIN | POLLHUP | POLLERR)) take(link.server, link.down, false);
    }
  }
}

}  // namespace velmo::testing
