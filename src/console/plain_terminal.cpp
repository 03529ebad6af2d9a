// The plain back end: footer texts and alert boxes as log lines, keys from standard input.
#include "console/plain_terminal.h"

#include <unistd.h>

#include <cerrno>

#include "platform/input_wait.h"
#include "platform/stop_signals.h"

namespace velmo::console {

void PlainBackend::line(const std::string& text) {
  std::string utf8 = to_utf8_.convert(text);
  utf8 += '\n';
  std::fwrite(utf8.data(), 1, utf8.size(), out_);
  std::fflush(out_);
}

void PlainBackend::footer_written(const std::string& text) { line(text); }

void PlainBackend::alert_shown(const std::vector<std::string>& lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += " ; ";
    joined += lines[i];
  }
  line(joined);
}

std::optional<Key> PlainKeys::read(std::optional<Millis> limit) {
  const auto deadline = clock_.now() + limit.value_or(Millis(0));
  auto remaining = [&] {
    auto left = std::chrono::duration_cast<Millis>(deadline - clock_.now());
    return left.count() > 0 ? left : Millis(0);
  };
  while (true) {
    // Asked to stop while the run has something to finish: no wait holds it up.
    if (platform::stop_signal() != 0) return Key::of(Key::Kind::Esc);
    if (ended_) {
      if (!limit) return Key::of(Key::Kind::Esc);
      // Running the time out keeps a caller that retries after a notice from spinning.
      clock_.sleep(remaining());
      return std::nullopt;
    }
    if (limit) {
      const auto waited = platform::wait_for_input(fd_, remaining());
      if (waited == platform::InputWait::Interrupted) continue;
      if (waited == platform::InputWait::TimedOut) return std::nullopt;
    }
    unsigned char byte = 0;
    auto got = ::read(fd_, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended_ = true;
      continue;
    }
    const bool was_cr = after_cr_;
    after_cr_ = byte == '\r';
    switch (byte) {
      case '\n':
        if (was_cr) continue;  // the second half of CR LF
        return Key::of(Key::Kind::Enter);
      case '\r':
        return Key::of(Key::Kind::Enter);
      case 0x1B:
        return Key::of(Key::Kind::Esc);
      case '\t':
        return Key::of(Key::Kind::Tab);
      case 0x08:
      case 0x7F:
        return Key::of(Key::Kind::Backspace);
      default:
        return Key::character(byte);
    }
  }
}

}  // namespace velmo::console
