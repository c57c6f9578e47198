#include <gtest/gtest.h>

#include <unistd.h>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include "E2eDesktop.h"
#include "accessibility/AccessibilityElement.h"
#include "accessibility/AccessibilityHelper.h"
#include "accessibility/AccessibilityObserver.h"
#include "core/Model.h"
#include "core/QuartzDisplay.h"
#include "core/WindowState.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Windows.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/CarbonKeyEvent.h"

// Rect is a global type: its printer must be found by argument lookup.
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "{" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << "}";
}

namespace {

using namespace platform;
using platform::x11::X11Platform;
using platform::x11::X11Windows;

// A fresh backend per test, installed as the current platform; a second connection of
// its own reads the server back, independent of the one under test.
class X11BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    backend_ = X11Platform::connect(desktop().display().toLocal8Bit(), &error);
    ASSERT_TRUE(backend_) << error.toStdString();
    previous_ = Platform::install(backend_.get());
    probe_ = x11::X11Connection::open(desktop().display().toLocal8Bit(), &error);
    ASSERT_TRUE(probe_);
    windows_ = std::make_unique<X11Windows>(*probe_);
  }
  void TearDown() override {
    CarbonEventManager::resetSharedManager();
    Platform::install(previous_);
    windows_.reset();
    probe_.reset();
    backend_.reset();
    for (QProcess* p : clients_) desktop().stopClient(p);
  }

  static PrivateDesktop& desktop() { return E2eEnvironment::desktop(); }

  std::uint32_t startWindow(QStringList args, QProcess** process = nullptr) {
    QProcess* p = nullptr;
    const std::uint32_t id = desktop().startTestWindow(args, &p);
    clients_.push_back(p);
    if (process) *process = p;
    // Managed (framed) and active; a manager that is still starting may not focus a new
    // window by itself, so ask once as a pager would.
    if (!waitUntil([&] { return windows_->activeWindow() == id; },
                   std::chrono::milliseconds(1000))) {
      desktop().run(QStringLiteral("xdotool"),
                    {QStringLiteral("windowactivate"), QString::number(id)});
    }
    EXPECT_TRUE(waitUntil([&] {
      const auto g = windows_->geometry(id);
      return g && g->extents.top > 0 && windows_->activeWindow() == id;
    })) << "window "
        << id << " never became active";
    return id;
  }
  std::optional<Rect> frame(std::uint32_t window) {
    const auto g = windows_->geometry(window);
    return g ? std::optional<Rect>(g->frame()) : std::nullopt;
  }
  bool frameBecomes(std::uint32_t window, const Rect& expected) {
    return waitUntil([&] { return frame(window) == expected; });
  }
  std::shared_ptr<AccessibilityElement> focusedWindow() {
    return AccessibilityHelper::focusedWindowForApplicationFromSystemElement();
  }

  std::unique_ptr<X11Platform> backend_;
  Platform* previous_ = nullptr;
  std::unique_ptr<x11::X11Connection> probe_;
  std::unique_ptr<X11Windows> windows_;
  std::vector<QProcess*> clients_;
};

std::vector<Rect> boundsOf(const std::vector<std::shared_ptr<QuartzDisplay>>& displays) {
  std::vector<Rect> out;
  for (const auto& d : displays) out.push_back(d->bounds());
  return out;
}

TEST_F(X11BackendTest, DisplaysFollowTheRandrMonitors) {
  ASSERT_EQ(QuartzDisplay::numberOfDisplays(), 2u);
  EXPECT_EQ(boundsOf(QuartzDisplay::displays()),
            (std::vector<Rect>{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}}));
  // The monitor holding the screen's output is the primary one, first among the screens.
  EXPECT_EQ(boundsOf(QuartzDisplay::screens()),
            (std::vector<Rect>{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}}));
  const auto left = QuartzDisplay::displays()[0];
  const auto right = QuartzDisplay::displays()[1];
  EXPECT_NE(left->displayId(), 0u);
  EXPECT_EQ(left->pixelSize(), (Size{1440, 900}));

  const struct {
    Rect rect;
    std::shared_ptr<QuartzDisplay> expected;
  } cases[] = {
      {{100, 100, 400, 300}, left},  {{1500, 100, 400, 300}, right},
      {{1300, 100, 400, 300}, left},  // across the seam: the first listed
      {{0, 950, 100, 100}, nullptr},  // below the shorter monitor, on no display
      {{4000, 0, 10, 10}, nullptr},
  };
  for (const auto& c : cases) {
    const auto d = QuartzDisplay::initWithRect(c.rect);
    if (!c.expected) {
      EXPECT_EQ(d, nullptr) << c.rect;
    } else {
      ASSERT_NE(d, nullptr) << c.rect;
      EXPECT_TRUE(d->isEqualToDisplay(c.expected.get())) << c.rect;
    }
  }

  // Three monitors: the backend notices the change; identifiers of kept monitors stay.
  const std::uint32_t leftId = left->displayId();
  ASSERT_TRUE(desktop().setMonitors({{QStringLiteral("L"), 1440, 900, 0, 0},
                                     {QStringLiteral("M"), 960, 1080, 1440, 0},
                                     {QStringLiteral("R"), 960, 1080, 2400, 0}}));
  EXPECT_TRUE(waitUntil([] { return QuartzDisplay::numberOfDisplays() == 3; }));
  EXPECT_EQ(boundsOf(QuartzDisplay::displays()),
            (std::vector<Rect>{{0, 0, 1440, 900}, {1440, 0, 960, 1080}, {2400, 0, 960, 1080}}));
  EXPECT_EQ(QuartzDisplay::displays()[0]->displayId(), leftId);
  const auto third = QuartzDisplay::initWithPoint({3000, 500});
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->bounds(), (Rect{2400, 0, 960, 1080}));
  ASSERT_TRUE(desktop().setMonitors(
      {{QStringLiteral("L"), 1440, 900, 0, 0}, {QStringLiteral("R"), 1920, 1080, 1440, 0}}));
  EXPECT_TRUE(waitUntil([] { return QuartzDisplay::numberOfDisplays() == 2; }));
}

TEST_F(X11BackendTest, FocusedXtermIsTheFocusedApplicationWithItsDecoratedFrame) {
  QProcess* xterm = desktop().startClient(
      QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x24+200+150")});
  clients_.push_back(xterm);
  std::shared_ptr<AccessibilityElement> window;
  ASSERT_TRUE(waitUntil([&] {
    window = focusedWindow();
    return window && window->pid() == xterm->processId();
  })) << "xterm never became the focused window";
  const auto app = AccessibilityHelper::applicationFromSystemElement();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->pid(), xterm->processId());
  EXPECT_TRUE(app->actsAsRole(QString::fromLatin1(kAXApplicationRole)));
  EXPECT_TRUE(window->actsAsRole(QString::fromLatin1(kAXWindowRole)));
  EXPECT_TRUE(window->areAttributesSettable(
      {QString::fromLatin1(kAXPositionAttribute), QString::fromLatin1(kAXSizeAttribute)}));

  const std::uint32_t id = x11::X11Accessibility::windowOf(window->element());
  const auto g = windows_->geometry(id);
  ASSERT_TRUE(g);
  EXPECT_GT(g->extents.top, 0);
  const auto position = window->NSValueForAttribute(QString::fromLatin1(kAXPositionAttribute));
  const auto size = window->NSValueForAttribute(QString::fromLatin1(kAXSizeAttribute));
  ASSERT_TRUE(position && size);
  const Rect f = g->frame();
  EXPECT_EQ(position->pointValue(), f.origin);
  EXPECT_EQ(size->sizeValue(), f.size);
  // Cross-check the frame with an independent reader.
  const QString info =
      desktop().run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
  EXPECT_TRUE(info.contains(
      QStringLiteral("Width: %1").arg(f.width() - g->extents.left - g->extents.right)))
      << info.toStdString();

  const auto front = backend_->workspace().frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->processIdentifier, xterm->processId());
  // The installed entry wins over the bare class when there is one.
  EXPECT_TRUE(front->bundleIdentifier == QLatin1String("debian-xterm") ||
              front->bundleIdentifier == QLatin1String("XTerm"))
      << front->bundleIdentifier.toStdString();
}

struct Placement {
  Rect frame;
  bool exact;
};

TEST_F(X11BackendTest, DefaultStatesPlaceTheFocusedWindowOnEachMonitor) {
  Model::resetInstance();
  const auto defaults = Model::instance()->defaultWindowStates();
  ASSERT_TRUE(defaults);
  ASSERT_EQ(defaults->size(), 4);
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("400x300+100+100")});
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(x11::X11Accessibility::windowOf(window->element()), id);
  for (const auto& display : QuartzDisplay::screens()) {
    for (const auto& state : *defaults) {
      const Rect expected = state->getDefaultSizePositionForWindowElement(window, display);
      ASSERT_TRUE(state->applyToWindowElement(window, display));
      EXPECT_TRUE(frameBecomes(id, expected))
          << state->windowStateName().toStdString() << " on " << display->bounds() << ": expected "
          << expected << ", got " << frame(id).value_or(Rect{});
    }
  }
  Model::resetInstance();
}

TEST_F(X11BackendTest, CustomStateCapturedOnOneMonitorMapsToTheOther) {
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("720x450+360+225")});
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  // Capture on the 1440 × 900 monitor: the frame is exactly a quarter of it, centred.
  const auto displays = QuartzDisplay::screens();
  ASSERT_EQ(displays.size(), 2u);
  const Rect captured{360, 225, 720, 450};
  window->setNSValue(BoxedValue::valueWithPoint(captured.origin),
                     QString::fromLatin1(kAXPositionAttribute));
  window->setNSValue(BoxedValue::valueWithSize(captured.size),
                     QString::fromLatin1(kAXSizeAttribute));
  ASSERT_TRUE(frameBecomes(id, captured)) << frame(id).value_or(Rect{});

  auto state = WindowState::windowStateIsDefault(false, true);
  state->setWindowStateName(QStringLiteral("Quarter"));
  state->setOriginalWindowRect(captured);
  state->setOriginalQuartzDisplayBounds(displays[0]->bounds());
  const Rect expected = state->getSizePositionForWindowElement(window, displays[1]);
  ASSERT_TRUE(state->applyToWindowElement(window, displays[1]));
  EXPECT_TRUE(frameBecomes(id, expected)) << expected << " vs " << frame(id).value_or(Rect{});
  // The mapped frame lies on the 1920 × 1080 monitor, in proportion.
  EXPECT_GE(expected.x(), 1440);
  EXPECT_NEAR(expected.width(), 960, 1);
}

TEST_F(X11BackendTest, MaximizedWindowIsRestoredAndPlaced) {
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("400x300+100+100"),
                   QStringLiteral("--maximized")});
  const auto maximizedVert = probe_->atoms()._NET_WM_STATE_MAXIMIZED_VERT;
  ASSERT_TRUE(waitUntil([&] {
    const auto s = windows_->states(id);
    return std::count(s.begin(), s.end(), maximizedVert) == 1;
  })) << "the manager did not maximize the window";
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  const Rect target{200, 100, 640, 480};
  window->setNSValue(BoxedValue::valueWithPoint(target.origin),
                     QString::fromLatin1(kAXPositionAttribute));
  window->setNSValue(BoxedValue::valueWithSize(target.size), QString::fromLatin1(kAXSizeAttribute));
  window->setNSValue(BoxedValue::valueWithPoint(target.origin),
                     QString::fromLatin1(kAXPositionAttribute));
  EXPECT_TRUE(frameBecomes(id, target)) << frame(id).value_or(Rect{});
  const auto states = windows_->states(id);
  EXPECT_EQ(std::count(states.begin(), states.end(), maximizedVert), 0);
}

TEST_F(X11BackendTest, FixedSizeWindowIsNotResizableAndKeepsItsSize) {
  const std::uint32_t id = startWindow(
      {QStringLiteral("--geometry"), QStringLiteral("300x200+100+100"), QStringLiteral("--fixed")});
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isAttributeSettable(QString::fromLatin1(kAXSizeAttribute)));
  EXPECT_FALSE(window->areAttributesSettable(
      {QString::fromLatin1(kAXPositionAttribute), QString::fromLatin1(kAXSizeAttribute)}));
  const auto before = frame(id);
  ASSERT_TRUE(before);
  // The apply path refuses such a window and leaves it alone.
  auto state = Model::instance()->defaultWindowStates()->front();
  EXPECT_FALSE(state->applyToWindowElement(window, QuartzDisplay::screens()[0]));
  probe_->sync();
  QThread::msleep(100);  // nothing should happen; give a wrong move time to show
  EXPECT_EQ(frame(id), before);
  Model::resetInstance();
}

TEST_F(X11BackendTest, WindowDestroyedBetweenLookupAndWrite) {
  QProcess* client = nullptr;
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("300x200+100+100")}, &client);
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  desktop().stopClient(client);
  std::erase(clients_, client);
  ASSERT_TRUE(waitUntil([&] { return !windows_->geometry(id); }));
  AXAttributeValue value;
  EXPECT_EQ(backend_->accessibility().copyAttributeValue(
                window->element(), QString::fromLatin1(kAXPositionAttribute), &value),
            kAXErrorInvalidUIElement);
  EXPECT_EQ(
      backend_->accessibility().setAttributeValue(
          window->element(), QString::fromLatin1(kAXPositionAttribute), AXValue{Point{10, 10}}),
      kAXErrorInvalidUIElement);
  EXPECT_EQ(window->pid(), -1);
  auto state = Model::instance()->defaultWindowStates()->front();
  state->applyToWindowElement(window, QuartzDisplay::screens()[0]);  // no crash
  Model::resetInstance();
}

// Hot keys: Option-1 registered through the registry, pressed on the server.
class HotKeyE2eTest : public X11BackendTest {
 protected:
  std::shared_ptr<CarbonKeyEvent> registerOption1(int* presses) {
    auto event = CarbonKeyEvent::carbonEventWithKeyCode(18, kModifierOption);
    target_ = std::make_shared<int>(0);
    event->setTarget(std::weak_ptr<void>(target_),
                     [presses](const std::shared_ptr<void>&,
                               const std::shared_ptr<CarbonKeyEvent>&) { ++*presses; });
    CarbonEventManager::sharedManager()->addCarbonKeyEvent(event);
    return event;
  }
  void press(const QString& keys) {
    int code = -1;
    desktop().run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}, &code);
    ASSERT_EQ(code, 0);
    probe_->sync();
  }
  std::shared_ptr<int> target_;
};

TEST_F(HotKeyE2eTest, PressInvokesOnceWithLockModifiersAndNotAfterRemoval) {
  int presses = 0;
  auto event = registerOption1(&presses);
  press(QStringLiteral("alt+1"));
  EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
  for (const QString& lock : {QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")}) {
    press(lock);
    press(QStringLiteral("alt+1"));
    const int expected = presses + 1;
    EXPECT_TRUE(waitUntil([&] { return presses == expected; })) << lock.toStdString();
    press(lock);
  }
  EXPECT_EQ(presses, 3);
  // Other modifiers are another shortcut.
  press(QStringLiteral("ctrl+alt+1"));
  CarbonEventManager::sharedManager()->removeCarbonKeyEvent(event);
  press(QStringLiteral("alt+1"));
  waitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(presses, 3);
}

TEST_F(HotKeyE2eTest, CombinationHeldByAnotherClientIsRefused) {
  // Another client grabs Alt+2 (keycode 11, Mod1) first.
  QProcess* holder = desktop().startClient(QStringLiteral(PANEWARD_E2E_TEST_CLIENT),
                                           {QStringLiteral("--grab"), QStringLiteral("11:8")});
  clients_.push_back(holder);
  ASSERT_TRUE(waitUntil([&] {
    holder->waitForReadyRead(20);
    return holder->canReadLine();
  }));
  ASSERT_EQ(holder->readLine().trimmed(), "grabbed");
  EventHotKeyRef ref;
  EXPECT_EQ(backend_->hotKeys().registerEventHotKey(
                19, kHotKeyOption, {0, 7}, backend_->hotKeys().applicationEventTarget(), 0, &ref),
            kEventHotKeyExistsErr);
  EXPECT_EQ(ref, nullptr);
  // Our other grabs are unaffected, and none of the lock variants stayed behind.
  EXPECT_EQ(backend_->hotKeys().registerEventHotKey(
                20, kHotKeyOption, {0, 8}, backend_->hotKeys().applicationEventTarget(), 0, &ref),
            kNoErr);
  desktop().stopClient(holder);
  std::erase(clients_, holder);
  probe_->sync();
  EventHotKeyRef again;
  EXPECT_EQ(backend_->hotKeys().registerEventHotKey(
                19, kHotKeyOption, {0, 9}, backend_->hotKeys().applicationEventTarget(), 0, &again),
            kNoErr);
}

TEST_F(X11BackendTest, ObserversSeeMovesResizesAndActivations) {
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("400x300+100+100")});
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  QStringList seen;
  auto record = [&seen](const std::shared_ptr<AccessibilityObserver>&,
                        const std::shared_ptr<AccessibilityElement>&,
                        const QString& n) { seen << n; };
  window->addObserver(AccessibilityObserver::observerForNotification(
      QString::fromLatin1(kAXWindowMovedNotification), record));
  window->addObserver(AccessibilityObserver::observerForNotification(
      QString::fromLatin1(kAXWindowResizedNotification), record));
  QStringList activated;
  auto subscription = backend_->workspace().subscribeActivations(
      [&activated](const RunningApplication& app) { activated << app.bundleIdentifier; });

  // Moved by someone else (xdotool), not by us.
  desktop().run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(id),
                                            QStringLiteral("300"), QStringLiteral("200")});
  EXPECT_TRUE(
      waitUntil([&] { return seen.contains(QString::fromLatin1(kAXWindowMovedNotification)); }));
  EXPECT_FALSE(seen.contains(QString::fromLatin1(kAXWindowResizedNotification)));
  seen.clear();
  desktop().run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(id),
                                            QStringLiteral("500"), QStringLiteral("350")});
  EXPECT_TRUE(
      waitUntil([&] { return seen.contains(QString::fromLatin1(kAXWindowResizedNotification)); }));

  // Another application's window becomes active.
  startWindow({QStringLiteral("--geometry"), QStringLiteral("300x200+800+100"),
               QStringLiteral("--class"), QStringLiteral("other,OtherApp")});
  EXPECT_TRUE(waitUntil([&] { return activated.contains(QStringLiteral("OtherApp")); }))
      << activated.join(QLatin1Char(',')).toStdString();
  window->removeAllObservers();
}

}  // namespace
