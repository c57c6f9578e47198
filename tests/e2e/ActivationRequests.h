#pragma once

#include <cstdint>
#include <vector>

namespace platform::x11 {
class X11Connection;
}  // namespace platform::x11

// Notes every _NET_ACTIVE_WINDOW request any client sends to the manager while it lives (a
// request goes to the root, where whoever selects SubstructureNotify sees it too), through
// the probe's connection.
class ActivationRequests {
 public:
  struct Request {
    std::uint32_t window = 0;
    std::uint32_t source = 0;  // 1 an application, 2 a pager
    std::uint32_t time = 0;    // 0: none named
  };

  explicit ActivationRequests(platform::x11::X11Connection& probe);
  ~ActivationRequests();
  ActivationRequests(const ActivationRequests&) = delete;
  ActivationRequests& operator=(const ActivationRequests&) = delete;

  // The requests so far, oldest first.
  const std::vector<Request>& seen();

 private:
  platform::x11::X11Connection& probe_;
  int listener_ = -1;
  std::uint32_t previousMask_ = 0;
  std::vector<Request> seen_;
};
