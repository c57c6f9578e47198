/*
 * Answers a move request with std::nullopt before returning, and moves nothing.
 */
#include "platform/common/NoWindows.h"

namespace platform {

void NoWindows::moveResize(WindowId, const Rect&, FrameHandler done) {
  if (done) done(std::nullopt);
}

}  // namespace platform
