#pragma once

#include <cstdint>
#include <optional>

#include "core/WindowStateFields.h"

// Everything the store file holds of one window state, by value: its fields and the
// archived numbers of its shortcut. What the background writer archives.
struct WindowStateRecord {
  struct KeyEvent {
    std::uint64_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
    std::int64_t tag = 0;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
  };

  WindowStateFields fields;
  std::optional<KeyEvent> keyEvent;

  friend bool operator==(const WindowStateRecord&, const WindowStateRecord&) = default;
};
