/*
 * Answers questions about other applications' windows from JSON descriptions fetched from the
 * agent, and sends it moves, activations and watches. Descriptions are fetched by focused() and
 * describe() and cached; a zero-delay timer empties the cache, and changes, moves and focus
 * signals drop the entries they make stale sooner. Subscribers to a window share one entry in
 * watched_, made with the first of them and erased with the last, and a new agent is asked for the
 * same watches again. None of this state is locked, so it belongs to one thread.
 */
#include "platform/gnome/GnomeWindows.h"

#include <signal.h>

#include <QDBusMessage>
#include <QJsonDocument>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "platform/gnome/GnomeShellAgent.h"

namespace platform::gnome {
namespace {

constexpr int kMaxCoordinate = 1 << 20;

// A coordinate for the agent: whole pixels within what the shell takes.
int pixel(double value) {
  // Clamping does not remove a NaN, and rounding one gives no defined number, so it becomes 0, as
  // do the infinities. Finite values are clamped, then rounded: 3000000 gives 1048576 and 99.5
  // gives 100.
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(
      std::lround(std::clamp(value, -double(kMaxCoordinate), double(kMaxCoordinate))));
}

}  // namespace

// One window's change handlers; the last one to go ends the agent's watch of the window.
class GnomeWindows::Watch : public Subscription {
 public:
  Watch(GnomeWindows& windows, WindowId window, std::unique_ptr<Subscription> entry)
      : windows_(&windows), window_(window), entry_(std::move(entry)) {}
  ~Watch() override {
    // The handler must leave the list before empty() is asked. With two watches on one window, the
    // first to go finds a handler left and does nothing more; the second erases the entry and
    // sends UnwatchWindow.
    entry_.reset();
    const auto found = windows_->watched_.find(window_);
    if (found != windows_->watched_.end() && found->second->empty()) {
      windows_->watched_.erase(found);
      windows_->agent_.callAsync(QStringLiteral("UnwatchWindow"),
                                 {QVariant::fromValue<qulonglong>(window_)}, {});
    }
  }

 private:
  // Not owned, and used by the destructor, so a subscription must be released before the
  // GnomeWindows that gave it.
  GnomeWindows* windows_;
  WindowId window_;
  std::unique_ptr<Subscription> entry_;
};

GnomeWindows::GnomeWindows(GnomeShellAgent& agent) : agent_(agent) {
  connect(&agent_, &GnomeShellAgent::focusChanged, this, [this](qulonglong, int processIdentifier) {
    // Dropped before the handlers run, so that one asking for the front application has the agent
    // asked anew.
    focused_.reset();
    focusHandlers_.notify(processIdentifier);
  });
  connect(&agent_, &GnomeShellAgent::windowChanged, this,
          [this](qulonglong window, const QString& change) { changed(window, change); });
  // A new agent knows nothing of this process's watches: they are made again.
  connect(&agent_, &GnomeShellAgent::appeared, this, [this] { rewatch(); });
}

GnomeWindows::~GnomeWindows() = default;

// Each missing field has a fallback: {"wmClass": "xterm"} alone gives xterm as identity and name,
// and -1 as process.
FrontApplication GnomeWindows::applicationOf(const QJsonObject& window) {
  FrontApplication application;
  application.identity = window.value(QStringLiteral("appId")).toString();
  if (application.identity.isEmpty())
    application.identity = window.value(QStringLiteral("wmClass")).toString();
  application.name = window.value(QStringLiteral("appName")).toString();
  if (application.name.isEmpty()) application.name = application.identity;
  // The range is checked while the value is still a double, because casting one that does not fit
  // an int32 is undefined.
  const double pid = window.value(QStringLiteral("pid")).toDouble(-1);
  application.processIdentifier = pid > 0 && pid <= std::numeric_limits<std::int32_t>::max()
                                      ? static_cast<std::int32_t>(pid)
                                      : -1;
  return application;
}

std::optional<Rect> GnomeWindows::rectOf(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  for (const char* key : {"x", "y", "width", "height"}) {
    if (!o.value(QLatin1String(key)).isDouble()) return std::nullopt;
  }
  const double w = o.value(QStringLiteral("width")).toDouble(),
               h = o.value(QStringLiteral("height")).toDouble();
  // Zero sizes pass, and x and y may be negative, as on a monitor to the left of the origin.
  if (w < 0 || h < 0) return std::nullopt;
  return Rect(o.value(QStringLiteral("x")).toDouble(), o.value(QStringLiteral("y")).toDouble(), w,
              h);
}

void GnomeWindows::remember(WindowId window, const QJsonObject& description) {
  described_[window] = description;
  // One timer serves the whole turn: the first description starts it and later ones are cleared
  // with it.
  if (!forgetting_) {
    forgetting_ = true;
    QTimer::singleShot(0, this, [this] { forget(); });
  }
}

void GnomeWindows::forget() {
  described_.clear();
  focused_.reset();
  forgetting_ = false;
}

std::optional<QJsonObject> GnomeWindows::focused() {
  // The outer optional tells whether the agent was asked, the inner one whether a window had the
  // focus. "Asked, and none focused" is therefore answered from the cache too.
  if (focused_) return *focused_;
  const auto value = agent_.callJson(QStringLiteral("GetFocused"));
  if (!value) return std::nullopt;  // not kept: no answer is no description
  std::optional<QJsonObject> window;
  if (value->isObject()) {
    window = value->toObject();
    // Also kept under its own id, so describe() of the focused window costs no second call in this
    // turn.
    remember(static_cast<WindowId>(window->value(QStringLiteral("id")).toDouble()), *window);
  } else if (!forgetting_) {
    // The agent said that nothing is focused, so remember() did not start the timer. Without one
    // here, that answer would outlive this turn of the event loop.
    forgetting_ = true;
    QTimer::singleShot(0, this, [this] { forget(); });
  }
  focused_ = window;
  return window;
}

std::optional<QJsonObject> GnomeWindows::describe(WindowId window) {
  // Id 0 means no window, as in the agent's reply to FocusedWindowOf.
  if (window == 0) return std::nullopt;
  if (const auto known = described_.find(window); known != described_.end()) return known->second;
  const auto value =
      agent_.callJson(QStringLiteral("GetWindow"), {QVariant::fromValue<qulonglong>(window)});
  // Failures are not cached: each further question about such a window calls the agent again.
  if (!value || !value->isObject()) return std::nullopt;
  remember(window, value->toObject());
  return value->toObject();
}

bool GnomeWindows::isTrusted() { return agent_.isAvailable(); }

// There is no permission to prompt for; this only checks for the extension, just as isTrusted()
// does.
bool GnomeWindows::requestTrust() { return agent_.isAvailable(); }

std::optional<FrontApplication> GnomeWindows::frontApplication() {
  const auto window = focused();
  if (!window) return std::nullopt;
  return applicationOf(*window);
}

std::optional<WindowId> GnomeWindows::focusedWindow(std::int32_t processIdentifier) {
  // The focused window answers for its own application without another round trip.
  if (focused_ && *focused_ && applicationOf(**focused_).processIdentifier == processIdentifier) {
    const auto window = static_cast<WindowId>((*focused_)->value(QStringLiteral("id")).toDouble());
    if (window != 0) return window;
  }
  // Only a focus already cached is used above; fetching one could cost a round trip and still
  // leave this one to make.
  const QDBusMessage reply =
      agent_.call(QStringLiteral("FocusedWindowOf"), {QVariant::fromValue(processIdentifier)});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
    return std::nullopt;
  const WindowId window = reply.arguments().first().toULongLong();
  if (window == 0) return std::nullopt;
  return window;
}

bool GnomeWindows::isRunning(std::int32_t processIdentifier) {
  // kill() takes 0 and negative numbers as process groups, so they must not reach it.
  if (processIdentifier <= 0) return false;
  // Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but may
  // not be signalled by this user.
  return ::kill(processIdentifier, 0) == 0 || errno == EPERM;
}

FocusSnapshot GnomeWindows::focusSnapshot() {
  FocusSnapshot snapshot;
  // One description fills all three fields, so they belong to the same moment. With no focused
  // window the snapshot keeps its defaults.
  const auto window = focused();
  if (!window) return snapshot;
  snapshot.application = applicationOf(*window);
  snapshot.window = static_cast<WindowId>(window->value(QStringLiteral("id")).toDouble());
  snapshot.frame = rectOf(window->value(QStringLiteral("frame")));
  return snapshot;
}

// False also when the agent does not answer, so it is no proof that the window was closed.
bool GnomeWindows::exists(WindowId window) { return describe(window).has_value(); }

std::int32_t GnomeWindows::processOf(WindowId window) {
  const auto described = describe(window);
  return described ? applicationOf(*described).processIdentifier : -1;
}

std::optional<QString> GnomeWindows::title(WindowId window) {
  const auto described = describe(window);
  if (!described) return std::nullopt;
  return described->value(QStringLiteral("title")).toString();
}

std::optional<Rect> GnomeWindows::frame(WindowId window) {
  const auto described = describe(window);
  if (!described) return std::nullopt;
  return rectOf(described->value(QStringLiteral("frame")));
}

bool GnomeWindows::canMove(WindowId window) {
  const auto described = describe(window);
  // A missing key reads as false, so the window then counts as fixed.
  return described && described->value(QStringLiteral("canMove")).toBool();
}

bool GnomeWindows::canResize(WindowId window) {
  const auto described = describe(window);
  return described && described->value(QStringLiteral("canResize")).toBool();
}

// The shell does not tell a client's size steps; a terminal settles on whole cells itself.
Size GnomeWindows::resizeIncrements(WindowId) { return {}; }

void GnomeWindows::moveResize(WindowId window, const Rect& frame, FrameHandler done) {
  // The old frame must not answer questions asked after this call, and focused_ may hold the same
  // window's description.
  described_.erase(window);
  focused_.reset();
  // The argument types make the D-Bus signature tiiii. Each number is rounded on its own: x 10.4
  // and width 100.5 go out as 10 and 101.
  agent_.callAsync(
      QStringLiteral("MoveResize"),
      {QVariant::fromValue<qulonglong>(window), pixel(frame.x()), pixel(frame.y()),
       pixel(frame.width()), pixel(frame.height())},
      [done = std::move(done)](const QDBusMessage& reply) {
        if (!done) return;
        std::optional<Rect> got;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
          // The reply is the frame's JSON text, or null when the window went.
          const QString text = reply.arguments().first().toString();
          const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
          if (document.isObject()) got = rectOf(document.object());
        }
        // Also called after an error or a timeout, with no frame, so the caller learns that the
        // result is unknown.
        done(got);
      });
}

bool GnomeWindows::activate(WindowId window) {
  const QDBusMessage reply =
      agent_.call(QStringLiteral("Activate"), {QVariant::fromValue<qulonglong>(window)});
  // The agent must itself answer true; an error or an empty reply counts as not activated.
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().first().toBool();
}

std::unique_ptr<Subscription> GnomeWindows::subscribeChanges(WindowId window,
                                                             ChangeHandler handler) {
  // Looking up a new window inserts a null pointer, which marks the first subscriber; later ones
  // join the list without another WatchWindow.
  auto& handlers = watched_[window];
  if (!handlers) {
    handlers = std::make_shared<HandlerList<WindowChange>>();
    // The outcome is not looked at: if the agent is away, the entry stays and rewatch() sends the
    // request once it appears.
    agent_.callAsync(QStringLiteral("WatchWindow"), {QVariant::fromValue<qulonglong>(window)}, {});
  }
  return std::make_unique<Watch>(*this, window, handlers->add(std::move(handler)));
}

std::unique_ptr<Subscription> GnomeWindows::subscribeFocusChanges(FocusHandler handler) {
  return focusHandlers_.add(std::move(handler));
}

void GnomeWindows::changed(WindowId window, const QString& change) {
  // Cleared for every kind of change, watched window or not, and before the handlers run, since
  // they may ask for the new frame.
  described_.erase(window);
  focused_.reset();
  const auto found = watched_.find(window);
  if (found == watched_.end()) return;
  // Holds the list alive during notify(): a handler may release the last watch, which erases the
  // map entry.
  const std::shared_ptr<HandlerList<WindowChange>> handlers = found->second;
  if (change == QLatin1String("moved")) {
    handlers->notify(WindowChange::Moved);
  } else if (change == QLatin1String("resized")) {
    handlers->notify(WindowChange::Resized);
  } else if (change == QLatin1String("destroyed")) {
    handlers->notify(WindowChange::Destroyed);
  }
}

void GnomeWindows::rewatch() {
  // The handler lists stay as they are, so subscribers need not subscribe again after the shell
  // restarts.
  for (const auto& [window, handlers] : watched_) {
    agent_.callAsync(QStringLiteral("WatchWindow"), {QVariant::fromValue<qulonglong>(window)}, {});
  }
}

}  // namespace platform::gnome
