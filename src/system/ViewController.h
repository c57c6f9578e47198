#pragma once

#include <QWidget>

// A controller of a view loaded from an interface file on first use.
class ViewController {
 public:
  virtual ~ViewController() = default;
  // The view, loaded (and its controls connected) on the first call.
  virtual QWidget* view() = 0;
  // Loads the view now, so that its controls exist before it is first shown.
  void loadViewSafely() { (void)view(); }
};
