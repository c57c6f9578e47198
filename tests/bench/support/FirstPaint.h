#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <optional>

class QEventLoop;
class QWidget;

// The first paint of a widget's window after watch(): the moment the toolkit has painted
// the widget, flushed its window to the window system and, on X11, the server has done the
// drawing (a round trip after the flush). It watches every event of the application, and
// delivers the window's expose and update events itself so that it can take the time after
// they are done.
class FirstPaint : public QObject {
 public:
  using Clock = std::chrono::steady_clock;

  FirstPaint();
  ~FirstPaint() override;
  FirstPaint(const FirstPaint&) = delete;
  FirstPaint& operator=(const FirstPaint&) = delete;

  // Forgets what it saw and waits for the next paint of `widget`.
  void watch(QWidget* widget);
  // Processes events until that paint is done or `timeout` passes; the time it was done.
  std::optional<Clock::time_point> wait(std::chrono::milliseconds timeout);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> widget_;
  bool painted_ = false;
  std::optional<Clock::time_point> done_;
  QEventLoop* loop_ = nullptr;
};
