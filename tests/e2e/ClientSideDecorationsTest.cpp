#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <cstring>

#include "E2eDesktop.h"
#include "accessibility/AccessibilityElement.h"
#include "accessibility/AccessibilityHelper.h"
#include "accessibility/AccessibilityObserver.h"
#include "app/Application.h"
#include "core/QuartzDisplay.h"
#include "core/WindowState.h"
#include "geometry/GeometryText.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Windows.h"
#include "support/ReadinessSocket.h"

// Windows that draw their own title bar (a toolkit window with client-side decorations and
// invisible shadow margins, _GTK_FRAME_EXTENTS) beside a toolkit window and an xterm that the
// manager decorates: the frame read, captured and written is the visible window. Every
// frame here is measured by other programs (xwininfo, xprop), not by the backend.
namespace {

using namespace platform;
using platform::x11::X11Windows;

const Rect kLeft(0, 0, 1440, 900);
const Rect kRight(1440, 0, 1920, 1080);

struct Margins {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// A window as other programs see it: the client's box and the margins around and inside it.
struct Measured {
  Rect client;  // in root coordinates, with its border
  Margins decorations, shadows;
  Rect visible() const {
    return Rect(
        client.x() + shadows.left - decorations.left, client.y() + shadows.top - decorations.top,
        client.width() - shadows.left - shadows.right + decorations.left + decorations.right,
        client.height() - shadows.top - shadows.bottom + decorations.top + decorations.bottom);
  }
};

// "NAME = 1, 2, 3, 4" from xprop; zeros when the property is not set.
Margins margins(const QString& xprop, const char* name) {
  const QRegularExpression re(
      QStringLiteral("%1 = (\\d+), (\\d+), (\\d+), (\\d+)").arg(QLatin1String(name)));
  const QRegularExpressionMatch m = re.match(xprop);
  if (!m.hasMatch()) return {};
  return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
          m.captured(4).toInt()};
}

Measured measure(PrivateDesktop& desktop, std::uint32_t window) {
  const QString id = QString::number(window);
  const QString info = desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
  const auto number = [&](const char* label) {
    const QRegularExpression re(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(label)));
    return re.match(info).captured(1).toDouble();
  };
  const double border = number("Border width");
  Measured m;
  m.client =
      Rect(number("Absolute upper-left X") - border, number("Absolute upper-left Y") - border,
           number("Width") + 2 * border, number("Height") + 2 * border);
  const QString properties =
      desktop.run(QStringLiteral("xprop"),
                  {QStringLiteral("-id"), id, QStringLiteral("-notype"),
                   QStringLiteral("_NET_FRAME_EXTENTS"), QStringLiteral("_GTK_FRAME_EXTENTS")});
  m.decorations = margins(properties, "_NET_FRAME_EXTENTS");
  m.shadows = margins(properties, "_GTK_FRAME_EXTENTS");
  return m;
}

// Processes events until the visible frame of `window` is `wanted` and stays so for a moment.
bool settlesAt(PrivateDesktop& desktop, std::uint32_t window,
               const std::function<bool(const Rect&)>& wanted) {
  return settlesTo([&] { return measure(desktop, window).visible(); }, wanted);
}

// The toolkit demo: a client-side decorated window with a header bar. Where the manager
// composites and supports the convention (xfwm4 here), the toolkit draws shadows around it.
std::uint32_t startToolkitDemo(PrivateDesktop& desktop, platform::x11::X11Connection& probe,
                               X11Windows& windows) {
  return startFocusedClient(desktop, probe, windows, QStringLiteral("gtk3-demo"), {});
}

// The real binary: Alt-1 ("Full Screen") fills the display with the visible window of each
// kind, and the move shortcut takes it to the other display, to the pixel where the client
// has no size steps.
class ClientSideDecorations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startProbedDesktop(desktop, false, probe, windows));
    // The move shortcut: Ctrl+Alt+N (key code 45, Control and Option).
    setUserDefault(desktop, QStringLiteral("MoveToNextWindowKeyEventKeyCode"), 45);
    setUserDefault(desktop, QStringLiteral("MoveToNextWindowKeyEventKeyModifiers"), 0xC0000);
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(startPanewardOn(desktop, paneward, ready, {}, &err));
  }
  void TearDown() override {
    if (paneward.state() == QProcess::Running) {
      paneward.terminate();
      EXPECT_TRUE(paneward.waitForFinished(10000));
      EXPECT_EQ(paneward.exitCode(), 0) << paneward.readAllStandardError().toStdString();
    }
  }
  void press(const char* keys) {
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
  }
  void focus(std::uint32_t window) {
    ASSERT_TRUE(desktop.activate(window, [&] { return windows->activeWindow() == window; }));
  }

  PrivateDesktop desktop;
  std::unique_ptr<platform::x11::X11Connection> probe;
  std::unique_ptr<X11Windows> windows;
  ReadinessSocket ready;
  QProcess paneward;
};

TEST_F(ClientSideDecorations, FullScreenAndTheMoveFillTheDisplayWithTheVisibleWindow) {
  const std::uint32_t xterm =
      startFocusedXterm(desktop, *probe, *windows, QStringLiteral("80x24+150+120"));
  ASSERT_NE(xterm, 0u) << "xterm never showed or never became the focused window";
  const std::uint32_t qt =
      startFocusedClient(desktop, *probe, *windows, QStringLiteral(PANEWARD_QT_WINDOW_PROBE),
                         {QStringLiteral("-platform"), QStringLiteral("xcb"),
                          QStringLiteral("--geometry"), QStringLiteral("500x400+300+200")});
  ASSERT_NE(qt, 0u) << "the toolkit window never showed or never became the focused window";
  const std::uint32_t csd = startToolkitDemo(desktop, *probe, *windows);
  ASSERT_NE(csd, 0u) << "the demo never showed or never became the focused window";
  const Measured before = measure(desktop, csd);
  if (desktop.windowManager() == QLatin1String("xfwm4")) {
    EXPECT_GT(before.shadows.left, 0) << "xfwm4 composites: the demo draws its shadows";
  }

  const struct {
    const char* name;
    std::uint32_t window;
    bool steps;  // xterm sizes in character cells
  } cases[] = {
      {"client-side decorated", csd, false}, {"toolkit", qt, false}, {"xterm", xterm, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    focus(c.window);
    // On the left display first, wherever the manager placed the window.
    desktop.run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(c.window),
                                            QStringLiteral("100"), QStringLiteral("100")});
    ASSERT_TRUE(settlesAt(desktop, c.window, [](const Rect& f) {
      return f.x() >= 0 && f.y() >= 0 && f.maxX() <= kLeft.maxX() && f.maxY() <= kLeft.maxY();
    })) << measure(desktop, c.window).visible();
    for (const auto& [keys, display] :
         {std::pair{"alt+1", kLeft}, std::pair{"ctrl+alt+n", kRight}}) {
      press(keys);
      const auto fills = [&, display = display](const Rect& f) {
        if (!c.steps) return f == display;
        constexpr double kCell = 24;
        return f.origin == display.origin && f.width() <= display.width() &&
               f.width() > display.width() - kCell && f.height() <= display.height() &&
               f.height() > display.height() - kCell;
      };
      EXPECT_TRUE(settlesAt(desktop, c.window, fills))
          << keys << ": " << measure(desktop, c.window).visible() << ", wanted " << display;
    }
  }
  EXPECT_EQ(paneward.state(), QProcess::Running);
}

// The backend alone on the shared desktop: the frame it reads is the visible window, a
// frame it writes is where the visible window goes, and a state captured from it reapplies
// to the pixel, on its own display and mapped onto the other.
class ClientSideDecorationsBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    backend_ = platform::x11::X11Platform::connect(desktop().display().toLocal8Bit(), &error);
    ASSERT_TRUE(backend_) << error.toStdString();
    previous_ = platform::Platform::install(backend_.get());
    application_ = std::make_unique<Application>(*backend_);
    probe_ = platform::x11::X11Connection::open(desktop().display().toLocal8Bit(), &error);
    ASSERT_TRUE(probe_);
    windows_ = std::make_unique<X11Windows>(*probe_);
  }
  void TearDown() override {
    application_.reset();
    platform::Platform::install(previous_);
    windows_.reset();
    probe_.reset();
    backend_.reset();
    for (QProcess* p : clients_) desktop().stopClient(p);
  }
  static PrivateDesktop& desktop() { return E2eEnvironment::desktop(); }

  std::shared_ptr<AccessibilityElement> focusedWindow() {
    return AccessibilityHelper::focusedWindowForApplicationFromSystemElement(backend_->windows());
  }
  static Rect frameOf(const std::shared_ptr<AccessibilityElement>& window) {
    const auto position =
        window->NSValueForAttribute(QString::fromLatin1(NSAccessibilityPositionAttribute));
    const auto size =
        window->NSValueForAttribute(QString::fromLatin1(NSAccessibilitySizeAttribute));
    if (!position || !size) return Rect();
    const Point p = position->pointValue();
    const Size s = size->sizeValue();
    return Rect(p.x, p.y, s.width, s.height);
  }
  static void write(const std::shared_ptr<AccessibilityElement>& window, const Rect& frame) {
    window->setNSValue(BoxedValue::valueWithPoint(frame.origin),
                       QString::fromLatin1(NSAccessibilityPositionAttribute));
    window->setNSValue(BoxedValue::valueWithSize(frame.size),
                       QString::fromLatin1(NSAccessibilitySizeAttribute));
  }
  // The backend has read every event so far, after the manager acted on what it was asked.
  void desktopSettled() {
    backend_->connection().sync();
    EXPECT_TRUE(managerCaughtUp(*probe_));
    backend_->connection().sync();
    backend_->connection().dispatchEvents();
    runPostedEvents();
  }

  std::unique_ptr<platform::x11::X11Platform> backend_;
  platform::Platform* previous_ = nullptr;
  std::unique_ptr<Application> application_;
  std::unique_ptr<platform::x11::X11Connection> probe_;
  std::unique_ptr<X11Windows> windows_;
  std::vector<QProcess*> clients_;
};

TEST_F(ClientSideDecorationsBackend, ACapturedStateOfTheVisibleWindowReappliesToThePixel) {
  QProcess* process = nullptr;
  const std::uint32_t id =
      startFocusedClient(desktop(), *probe_, *windows_, QStringLiteral("gtk3-demo"), {}, &process);
  clients_.push_back(process);
  ASSERT_NE(id, 0u) << "the demo never showed or never became the focused window";
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(static_cast<std::uint32_t>(window->element().window), id);

  // Written, then read back: both are the visible window.
  const Rect written(40, 50, 900, 600);
  write(window, written);
  ASSERT_TRUE(settlesAt(desktop(), id, [&](const Rect& f) { return f == written; }))
      << measure(desktop(), id).visible();
  desktopSettled();
  const Rect captured = frameOf(window);
  EXPECT_EQ(captured, measure(desktop(), id).visible())
      << captured << " vs " << measure(desktop(), id).visible();

  auto state = WindowState::windowStateIsDefault(false, true);
  state->setWindowStateName(QStringLiteral("Captured"));
  state->setOriginalWindowRect(captured);
  state->setOriginalQuartzDisplayBounds(kLeft);
  write(window, Rect(300, 200, 700, 500));
  ASSERT_TRUE(settlesAt(desktop(), id, [&](const Rect& f) { return f.origin == Point{300, 200}; }));
  for (const auto& display : QuartzDisplay::screens()) {
    const Rect expected = state->getSizePositionForWindowElement(window, display);
    ASSERT_TRUE(state->applyToWindowElement(window, display));
    EXPECT_TRUE(settlesAt(desktop(), id, [&](const Rect& f) { return f == expected; }))
        << "on " << display->bounds() << ": " << measure(desktop(), id).visible() << ", wanted "
        << expected;
    if (display->bounds() == kLeft) {
      EXPECT_EQ(expected, captured);
    }
  }
}

TEST_F(ClientSideDecorationsBackend, NewShadowsChangeTheFrameAndAreAnnounced) {
  QProcess* process = nullptr;
  const std::uint32_t id = desktop().startTestWindow(
      {QStringLiteral("--geometry"), QStringLiteral("400x300+100+100")}, &process);
  clients_.push_back(process);
  ASSERT_TRUE(desktop().activate(
      id, [&] { return windows_->activeWindow() == id && frameExtentsAnnounced(*probe_, id); }));
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  QStringList seen;
  noteMovesAndResizes(*window, seen);
  desktopSettled();
  seen.clear();

  // The client declares shadows of its own, as a toolkit does when it starts drawing them.
  const std::uint32_t shadows[] = {10, 12, 5, 15};
  static const char kName[] = "_GTK_FRAME_EXTENTS";
  xcb_connection_t* c = probe_->xcb();
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
  ASSERT_NE(atom, nullptr);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom->atom, XCB_ATOM_CARDINAL, 32, 4, shadows);
  std::free(atom);
  probe_->sync();
  desktopSettled();
  EXPECT_TRUE(waitUntil([&] {
    return seen.contains(QString::fromLatin1(NSAccessibilityWindowResizedNotification));
  }));
  EXPECT_TRUE(seen.contains(QString::fromLatin1(NSAccessibilityWindowMovedNotification)));
  EXPECT_EQ(frameOf(window), measure(desktop(), id).visible())
      << frameOf(window) << " vs " << measure(desktop(), id).visible();

  // Written with the shadows around it: the visible window lands where it was asked.
  const Rect target(200, 150, 500, 350);
  write(window, target);
  EXPECT_TRUE(settlesAt(desktop(), id, [&](const Rect& f) { return f == target; }))
      << measure(desktop(), id).visible();
  const Measured m = measure(desktop(), id);
  EXPECT_EQ(m.client.width(), target.width() + 10 + 12 - m.decorations.left - m.decorations.right);
  window->removeAllObservers();
}

}  // namespace
