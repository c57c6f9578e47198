#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "shortcuts/QMShortcutRecorder.h"

class Model;
class WindowState;
namespace platform {
class KeyGrabService;
}

// What the shortcut fields say of a combination: refused when another program holds it (the
// shortcut would never fire), noted when a saved state uses it too, with the one that wins
// the press: the application's own states over the global ones over the defaults, and in
// one list the later state.
class ShortcutAvailability {
 public:
  // The scope the combination is for: an application's states (its identifier and name),
  // or the global ones (empty identifier).
  struct Scope {
    QString appBundleId;
    QString appName;
  };

  // `model` may be null (no notes then); `editing` is the state whose shortcut is being
  // changed, which never clashes with itself.
  static QMShortcutRecorder::Verdict verdict(platform::KeyGrabService& grabs,
                                             const std::shared_ptr<Model>& model,
                                             const Scope& scope,
                                             const std::shared_ptr<WindowState>& editing,
                                             std::uint16_t keyCode, std::uint64_t modifierFlags);
  // The same for the move-to-next-display shortcut, which wins over every state.
  static QMShortcutRecorder::Verdict moveShortcutVerdict(platform::KeyGrabService& grabs,
                                                         const std::shared_ptr<Model>& model,
                                                         std::uint16_t keyCode,
                                                         std::uint64_t modifierFlags);
};
