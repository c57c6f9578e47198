#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstring>

#include "E2eDesktop.h"
#include "accessibility/AccessibilityElement.h"
#include "accessibility/AccessibilityHelper.h"
#include "accessibility/AccessibilityObserver.h"
#include "app/Application.h"
#include "core/Model.h"
#include "core/QuartzDisplay.h"
#include "core/WindowState.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Displays.h"
#include "platform/x11/X11Platform.h"
#include "platform/x11/X11Windows.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "support/XkbGroupLock.h"

namespace {

using namespace platform;
using platform::x11::X11Platform;
using platform::x11::X11Windows;

// A fresh backend per test, installed as the current platform, with the application's
// objects on it; a second connection of its own reads the server back, independent of the
// one under test.
class X11BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QString error;
    backend_ = X11Platform::connect(desktop().display().toLocal8Bit(), &error);
    ASSERT_TRUE(backend_) << error.toStdString();
    previous_ = Platform::install(backend_.get());
    application_ = std::make_unique<Application>(*backend_);
    probe_ = x11::X11Connection::open(desktop().display().toLocal8Bit(), &error);
    ASSERT_TRUE(probe_);
    windows_ = std::make_unique<X11Windows>(*probe_);
  }
  void TearDown() override {
    application_.reset();
    Platform::install(previous_);
    windows_.reset();
    probe_.reset();
    backend_.reset();
    for (QProcess* p : clients_) desktop().stopClient(p);
  }

  static PrivateDesktop& desktop() { return E2eEnvironment::desktop(); }

  std::uint32_t startWindow(const QStringList& args, QProcess** process = nullptr) {
    QProcess* p = nullptr;
    const std::uint32_t id = desktop().startTestWindow(args, &p);
    clients_.push_back(p);
    if (process) *process = p;
    // Managed (listed and framed) and active; a manager may announce the focus before it
    // lists the window.
    EXPECT_TRUE(desktop().activate(id,
                                   [&] {
                                     const auto g = windows_->geometry(id);
                                     return g && g->extents.top > 0 &&
                                            windows_->activeWindow() == id &&
                                            isListedClient(*probe_, id);
                                   }))
        << "window " << id << " never became active";
    return id;
  }
  // Sets a property of `window` from the probe, another client than the backend, as xprop
  // would ("8s" Latin-1 text, "8u" UTF-8 text, "32c" comma-separated cardinals). Written and
  // synced on the probe, it is on the server before the backend asks: requests of two
  // separate clients (a helper program and the backend) have no order between them.
  void setProperty(std::uint32_t window, const char* property, const char* format,
                   const QString& value) {
    xcb_connection_t* c = probe_->xcb();
    auto intern = [c](const char* name) {
      xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
      const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
      std::free(reply);
      return atom;
    };
    const xcb_atom_t name = intern(property);
    const QByteArray kind(format);
    if (kind == "32c") {
      std::vector<std::uint32_t> items;
      for (const QString& item : value.split(QLatin1Char(','))) items.push_back(item.toUInt());
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, name, XCB_ATOM_CARDINAL, 32,
                          std::uint32_t(items.size()), items.data());
    } else {
      const QByteArray bytes = kind == "8u" ? value.toUtf8() : value.toLatin1();
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, name,
                          kind == "8u" ? intern("UTF8_STRING") : xcb_atom_t{XCB_ATOM_STRING}, 8,
                          std::uint32_t(bytes.size()), bytes.constData());
    }
    probe_->sync();
  }
  // An xterm, listed and focused: its window is found by its process id (a loaded machine
  // may take seconds to start it), then activated like any other.
  QProcess* startXterm(const QString& geometry) {
    QProcess* xterm =
        desktop().startClient(QStringLiteral("xterm"), {QStringLiteral("-geometry"), geometry});
    clients_.push_back(xterm);
    const auto pid = static_cast<std::int32_t>(xterm->processId());
    std::uint32_t id = 0;
    waitUntil(
        [&] {
          for (const std::uint32_t w : windows_->clientList()) {
            const auto owner = windows_->owner(w);
            if (owner && owner->pid == pid) id = w;
          }
          return id != 0;
        },
        std::chrono::milliseconds(20000));
    EXPECT_TRUE(desktop().activate(id, [&] {
      const auto window = focusedWindow();
      return window && window->pid() == pid && isListedClient(*probe_, id);
    })) << "xterm never became the focused window";
    return xterm;
  }
  std::optional<Rect> frame(std::uint32_t window) {
    const auto g = windows_->geometry(window);
    return g ? std::optional<Rect>(g->frame()) : std::nullopt;
  }
  bool frameBecomes(std::uint32_t window, const Rect& expected) {
    return waitUntil([&] { return frame(window) == expected; });
  }
  std::shared_ptr<AccessibilityElement> focusedWindow() {
    return AccessibilityHelper::focusedWindowForApplicationFromSystemElement(backend_->windows());
  }
  // Returns once the backend has read every event the server sent it so far and run what
  // those events posted to the loop.
  void backendCaughtUp() {
    backend_->connection().sync();
    backend_->connection().dispatchEvents();
    runPostedEvents();
  }
  // The menu bar height of `display` as the work of a hot-key press reads it: the displays'
  // questions asked ahead (as focusSnapshot asks them), then the read, on a fresh turn.
  double menuBarHeightAtAPress(const std::shared_ptr<QuartzDisplay>& display) {
    backendCaughtUp();
    backend_->x11Displays().askAhead();
    const double height = display->menuBarHeight();
    runPostedEvents();
    return height;
  }
  // The frame the window service answers a moveResize of `window` with.
  std::optional<Rect> moveResizeAnswer(WindowId window, const Rect& target) {
    bool answered = false;
    std::optional<Rect> got;
    backend_->windows().moveResize(window, target, [&](std::optional<Rect> frame) {
      answered = true;
      got = frame;
    });
    EXPECT_TRUE(waitUntil([&] { return answered; })) << "no answer for " << target;
    return got;
  }
  // As backendCaughtUp, after the window manager has acted on what the backend asked.
  void desktopSettled() {
    backend_->connection().sync();
    EXPECT_TRUE(managerCaughtUp(*probe_));
    backendCaughtUp();
  }

  std::unique_ptr<X11Platform> backend_;
  Platform* previous_ = nullptr;
  std::unique_ptr<Application> application_;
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

  // The primary monitor leads the screens wherever it lies.
  ASSERT_TRUE(desktop().setMonitors(
      {{QStringLiteral("L"), 1440, 900, 0, 0}, {QStringLiteral("R"), 1920, 1080, 1440, 0, true}}));
  EXPECT_TRUE(waitUntil([] {
    const auto s = QuartzDisplay::screens();
    return s.size() == 2 && s[0]->bounds() == Rect(1440, 0, 1920, 1080);
  }));
  EXPECT_EQ(boundsOf(QuartzDisplay::screens()),
            (std::vector<Rect>{{1440, 0, 1920, 1080}, {0, 0, 1440, 900}}));

  // A mirrored pair is one screen; either display of it maps to the set's primary.
  ASSERT_TRUE(desktop().setMonitors(
      {{QStringLiteral("L"), 1440, 900, 0, 0}, {QStringLiteral("C"), 1440, 900, 0, 0}}));
  EXPECT_TRUE(waitUntil([] { return QuartzDisplay::screens().size() == 1; }));
  EXPECT_EQ(QuartzDisplay::numberOfDisplays(), 2u);
  const auto mirrored = QuartzDisplay::initWithRect({10, 10, 100, 100});
  ASSERT_NE(mirrored, nullptr);
  EXPECT_EQ(mirrored->displayId(), QuartzDisplay::screens()[0]->displayId());

  ASSERT_TRUE(desktop().setMonitors(
      {{QStringLiteral("L"), 1440, 900, 0, 0}, {QStringLiteral("R"), 1920, 1080, 1440, 0}}));
  EXPECT_TRUE(waitUntil([] {
    const auto s = QuartzDisplay::screens();
    return s.size() == 2 && s[0]->bounds() == Rect(0, 0, 1440, 900);
  }));
}

TEST_F(X11BackendTest, FocusedXtermIsTheFocusedApplicationWithItsDecoratedFrame) {
  QProcess* xterm = startXterm(QStringLiteral("80x24+200+150"));
  const std::shared_ptr<AccessibilityElement> window = focusedWindow();
  ASSERT_TRUE(window && window->pid() == xterm->processId());
  const auto app = AccessibilityHelper::applicationFromSystemElement(backend_->windows());
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->pid(), xterm->processId());
  EXPECT_TRUE(app->actsAsRole(QString::fromLatin1(NSAccessibilityApplicationRole)));
  EXPECT_TRUE(window->actsAsRole(QString::fromLatin1(NSAccessibilityWindowRole)));
  EXPECT_TRUE(window->areAttributesSettable({QString::fromLatin1(NSAccessibilityPositionAttribute),
                                             QString::fromLatin1(NSAccessibilitySizeAttribute)}));

  const std::uint32_t id = static_cast<std::uint32_t>(window->element().window);
  const auto g = windows_->geometry(id);
  ASSERT_TRUE(g);
  EXPECT_GT(g->extents.top, 0);
  const auto position =
      window->NSValueForAttribute(QString::fromLatin1(NSAccessibilityPositionAttribute));
  const auto size = window->NSValueForAttribute(QString::fromLatin1(NSAccessibilitySizeAttribute));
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
  // Its character cell is its size step, as an independent reader of WM_NORMAL_HINTS says.
  const Size steps = window->resizeIncrements();
  EXPECT_GT(steps.width, 1);
  EXPECT_GT(steps.height, 1);
  const QString hints = desktop().run(
      QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id), "WM_NORMAL_HINTS"});
  EXPECT_TRUE(hints.contains(QStringLiteral("program specified resize increment: %1 by %2")
                                 .arg(steps.width)
                                 .arg(steps.height)))
      << hints.toStdString();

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
  const auto defaults = application_->model()->defaultWindowStates();
  ASSERT_TRUE(defaults);
  ASSERT_EQ(defaults->size(), 4);
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("400x300+100+100")});
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(static_cast<std::uint32_t>(window->element().window), id);
  for (const auto& display : QuartzDisplay::screens()) {
    for (const auto& state : *defaults) {
      const Rect expected = state->getDefaultSizePositionForWindowElement(window, display);
      ASSERT_TRUE(state->applyToWindowElement(window, display));
      EXPECT_TRUE(frameBecomes(id, expected))
          << state->windowStateName().toStdString() << " on " << display->bounds() << ": expected "
          << expected << ", got " << frame(id).value_or(Rect{});
    }
  }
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
                     QString::fromLatin1(NSAccessibilityPositionAttribute));
  window->setNSValue(BoxedValue::valueWithSize(captured.size),
                     QString::fromLatin1(NSAccessibilitySizeAttribute));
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
                     QString::fromLatin1(NSAccessibilityPositionAttribute));
  window->setNSValue(BoxedValue::valueWithSize(target.size),
                     QString::fromLatin1(NSAccessibilitySizeAttribute));
  window->setNSValue(BoxedValue::valueWithPoint(target.origin),
                     QString::fromLatin1(NSAccessibilityPositionAttribute));
  EXPECT_TRUE(frameBecomes(id, target)) << frame(id).value_or(Rect{});
  const auto states = windows_->states(id);
  EXPECT_EQ(std::count(states.begin(), states.end(), maximizedVert), 0);
}

TEST_F(X11BackendTest, FixedSizeWindowIsNotResizableAndKeepsItsSize) {
  const std::uint32_t id = startWindow(
      {QStringLiteral("--geometry"), QStringLiteral("300x200+100+100"), QStringLiteral("--fixed")});
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(window->isAttributeSettable(QString::fromLatin1(NSAccessibilitySizeAttribute)));
  EXPECT_FALSE(window->areAttributesSettable({QString::fromLatin1(NSAccessibilityPositionAttribute),
                                              QString::fromLatin1(NSAccessibilitySizeAttribute)}));
  const auto before = frame(id);
  ASSERT_TRUE(before);
  // The apply path refuses such a window and leaves it alone.
  auto state = application_->model()->defaultWindowStates()->front();
  EXPECT_FALSE(state->applyToWindowElement(window, QuartzDisplay::screens()[0]));
  desktopSettled();
  EXPECT_EQ(frame(id), before);
}

// A frame computed from a hostile store file can be NaN or infinite: it is refused and the
// window keeps its frame.
TEST_F(X11BackendTest, NonFiniteFramesAreRefused) {
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("300x200+100+100")});
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  const auto before = frame(id);
  ASSERT_TRUE(before);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Rect frames[] = {
      {nan, 10, 300, 200},
      {10, -inf, 300, 200},
      {10, 10, inf, 200},
      {10, 10, 300, nan},
  };
  for (const Rect& f : frames) {
    EXPECT_EQ(moveResizeAnswer(window->element().window, f), std::nullopt) << f;
  }
  // The adapter's writes of one part come to such a frame too.
  window->setNSValue(BoxedValue::valueWithPoint(Point{nan, 10}),
                     QString::fromLatin1(NSAccessibilityPositionAttribute));
  window->setNSValue(BoxedValue::valueWithSize(Size{inf, 200}),
                     QString::fromLatin1(NSAccessibilitySizeAttribute));
  desktopSettled();
  EXPECT_EQ(frame(id), before);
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
  const WindowId gone = window->element().window;
  EXPECT_FALSE(backend_->windows().exists(gone));
  EXPECT_EQ(backend_->windows().frame(gone), std::nullopt);
  EXPECT_EQ(moveResizeAnswer(gone, Rect(10, 10, 300, 200)), std::nullopt);
  EXPECT_FALSE(window->NSValueForAttribute(QString::fromLatin1(NSAccessibilityPositionAttribute)));
  EXPECT_EQ(window->pid(), -1);
  auto state = application_->model()->defaultWindowStates()->front();
  state->applyToWindowElement(window, QuartzDisplay::screens()[0]);  // no crash
}

// Answers are kept only while a batch of queries runs: by default every question goes to
// the server, and kept answers go when the server tells of a change to a window or the
// batch ends.
TEST_F(X11BackendTest, WindowAnswersAreKeptOnlyForTheWorkThatAsksForThem) {
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("300x200+100+100")});
  X11Windows answers(*probe_);
  auto retitle = [&](const char* title) {
    setProperty(id, "_NET_WM_NAME", "8u", QString::fromLatin1(title));
  };
  retitle("first");
  EXPECT_EQ(answers.title(id), QStringLiteral("first"));
  retitle("second");
  EXPECT_EQ(answers.title(id), QStringLiteral("second"));

  std::optional<X11Windows::Batch> batch(std::in_place, answers);
  EXPECT_EQ(answers.title(id), QStringLiteral("second"));
  retitle("third");
  EXPECT_EQ(answers.title(id), QStringLiteral("second"));
  xcb_key_release_event_t release{};
  release.response_type = XCB_KEY_RELEASE;
  answers.forgetOn(reinterpret_cast<const xcb_generic_event_t*>(&release));
  EXPECT_EQ(answers.title(id), QStringLiteral("second")) << "a key changes no window";
  // A property notice drops the answers about that property only: a manager rewrites its
  // client lists on the root for every window that comes or goes.
  xcb_property_notify_event_t notice{};
  notice.response_type = XCB_PROPERTY_NOTIFY;
  notice.window = probe_->root();
  notice.atom = probe_->atoms()._NET_CLIENT_LIST;
  answers.forgetOn(reinterpret_cast<const xcb_generic_event_t*>(&notice));
  notice.window = id;
  notice.atom = probe_->atoms()._NET_WM_PID;
  answers.forgetOn(reinterpret_cast<const xcb_generic_event_t*>(&notice));
  EXPECT_EQ(answers.title(id), QStringLiteral("second")) << "another property changed";
  notice.atom = probe_->atoms()._NET_WM_NAME;
  answers.forgetOn(reinterpret_cast<const xcb_generic_event_t*>(&notice));
  EXPECT_EQ(answers.title(id), QStringLiteral("third"));
  retitle("fourth");
  batch.reset();
  EXPECT_EQ(answers.title(id), QStringLiteral("fourth"));
  retitle("fifth");
  EXPECT_EQ(answers.title(id), QStringLiteral("fifth"));
}

// Entries are looked up by window class once and the answer kept: an entry installed later
// is found all the same.
TEST_F(X11BackendTest, AnEntryInstalledAfterALookupNamesTheApplication) {
  startWindow({QStringLiteral("--geometry"), QStringLiteral("300x200+100+100"),
               QStringLiteral("--class"), QStringLiteral("latecomer,LateComer")});
  auto front = backend_->workspace().frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleIdentifier, QStringLiteral("LateComer"));
  const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
  ASSERT_TRUE(QDir().mkpath(apps));
  QFile entry(apps + QStringLiteral("/org.example.LateComer.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  entry.write(
      "[Desktop Entry]\nType=Application\nName=Late Comer\nExec=true\n"
      "StartupWMClass=LateComer\n");
  entry.close();
  front = backend_->workspace().frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleIdentifier, QStringLiteral("org.example.LateComer"));
  EXPECT_EQ(front->localizedName, QStringLiteral("Late Comer"));
  QFile::remove(entry.fileName());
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
    application_->carbonEventManager()->addCarbonKeyEvent(event);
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
  application_->carbonEventManager()->removeCarbonKeyEvent(event);
  press(QStringLiteral("alt+1"));
  backendCaughtUp();
  EXPECT_EQ(presses, 3);
}

TEST_F(HotKeyE2eTest, CombinationHeldByAnotherClientIsRefused) {
  // Another client grabs Alt+2 (keycode 11, Mod1) first.
  QProcess* holder = desktop().startClient(QStringLiteral(PANEWARD_E2E_TEST_CLIENT),
                                           {QStringLiteral("--grab"), QStringLiteral("11:8")});
  clients_.push_back(holder);
  ASSERT_TRUE(waitUntil([&] { return holder->canReadLine(); }));
  ASSERT_EQ(holder->readLine().trimmed(), "grabbed");
  KeyGrabService& keys = backend_->keyGrabs();
  const KeyCombination alt2{19, kHotKeyOption}, alt3{20, kHotKeyOption};
  EXPECT_TRUE(keys.isHeldByAnotherProgram(alt2));
  EXPECT_EQ(keys.grab(alt2), GrabResult::HeldByAnotherProgram);
  // Our other grabs are unaffected, and none of the lock variants stayed behind.
  EXPECT_EQ(keys.grab(alt3), GrabResult::Grabbed);
  desktop().stopClient(holder);
  std::erase(clients_, holder);
  probe_->sync();
  EXPECT_FALSE(keys.isHeldByAnotherProgram(alt2));
  EXPECT_EQ(keys.grab(alt2), GrabResult::Grabbed);
}

// The registered set is rebuilt (all removed, then added) whenever the front application
// changes: a combination in both sets must never be free in between, or a press that
// arrives then goes to the focused window.
TEST_F(HotKeyE2eTest, ACombinationRegisteredAgainInTheSameTurnIsNeverFree) {
  KeyGrabService& keys = backend_->keyGrabs();
  // Alt+2: virtual key 19 is X keycode 11, Alt is Mod1.
  const KeyCombination alt2{19, kHotKeyOption};
  const auto anotherClientGets = [&] {
    xcb_connection_t* c = probe_->xcb();
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_grab_key_checked(c, 1, probe_->root(), XCB_MOD_MASK_1, 11,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    const bool got = error == nullptr;
    std::free(error);
    if (got) xcb_ungrab_key(c, 11, probe_->root(), XCB_MOD_MASK_1);
    probe_->sync();
    return got;
  };
  ASSERT_EQ(keys.grab(alt2), GrabResult::Grabbed);
  keys.release(alt2);
  backend_->connection().sync();
  EXPECT_FALSE(anotherClientGets()) << "the key was free between removal and registration";
  ASSERT_EQ(keys.grab(alt2), GrabResult::Grabbed);
  runPostedEvents();
  EXPECT_FALSE(anotherClientGets());
  // Removed for good, the key is given back once the loop has turned.
  keys.release(alt2);
  EXPECT_FALSE(keys.isHeldByAnotherProgram(alt2));
  runPostedEvents();
  // The server carries out the two connections' requests in no set order: the round trip
  // puts the backend's ungrab before the probe's grab.
  backend_->connection().sync();
  EXPECT_TRUE(anotherClientGets());
}

TEST_F(X11BackendTest, ObserversSeeMovesResizesAndActivations) {
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("400x300+100+100")});
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  QStringList seen;
  noteMovesAndResizes(*window, seen);
  QStringList activated;
  auto subscription = backend_->workspace().subscribeActivations(
      [&activated](const RunningApplication& app) { activated << app.bundleIdentifier; });

  // Moved by someone else (xdotool), not by us.
  desktop().run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(id),
                                            QStringLiteral("300"), QStringLiteral("200")});
  EXPECT_TRUE(waitUntil(
      [&] { return seen.contains(QString::fromLatin1(NSAccessibilityWindowMovedNotification)); }));
  EXPECT_FALSE(seen.contains(QString::fromLatin1(NSAccessibilityWindowResizedNotification)));
  seen.clear();
  desktop().run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(id),
                                            QStringLiteral("500"), QStringLiteral("350")});
  EXPECT_TRUE(waitUntil([&] {
    return seen.contains(QString::fromLatin1(NSAccessibilityWindowResizedNotification));
  }));

  // Another application's window becomes active.
  startWindow({QStringLiteral("--geometry"), QStringLiteral("300x200+800+100"),
               QStringLiteral("--class"), QStringLiteral("other,OtherApp")});
  EXPECT_TRUE(waitUntil([&] { return activated.contains(QStringLiteral("OtherApp")); }))
      << activated.join(QLatin1Char(',')).toStdString();
  window->removeAllObservers();
}

// A round trip outside the event pump reads the notices queued ahead of its reply, and the
// socket has nothing left to wake the loop with. A loop that only ever polls (processEvents
// without waiting, as a nested wait does) still hands them to the listeners.
TEST_F(X11BackendTest, NoticesReadDuringARoundTripReachAPollingLoop) {
  x11::X11Connection& connection = backend_->connection();
  // Only this property's notices count: a manager that has just started may still change
  // others on the root.
  static const char kName[] = "PANEWARD_TEST_NOTICE";
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection.xcb(), xcb_intern_atom(connection.xcb(), 0, sizeof kName - 1, kName), nullptr);
  ASSERT_TRUE(reply);
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  connection.sync();
  connection.dispatchEvents();
  runPostedEvents();
  int notices = 0;
  const int listener = connection.addListener([&](const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return;
    const auto* notice = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notice->window == connection.root() && notice->atom == atom) ++notices;
  });
  setProperty(probe_->root(), kName, "8s", QStringLiteral("x"));
  connection.sync();  // the notice is now in xcb's queue, the socket empty
  EXPECT_EQ(notices, 0);
  const QDeadlineTimer deadline(2000);
  while (notices == 0 && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  EXPECT_EQ(notices, 1);
  connection.removeListener(listener);
}

// A manager restacking under a flood of windows sends a watched window's notices by the
// hundred. The event pump asks the server nothing for them (a press behind them would wait
// for each answer); the next turn reads the frame once and tells of the move.
TEST_F(X11BackendTest, AStormOfNoticesIsReadOnceAfterThePump) {
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("400x300+100+100")});
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  QStringList seen;
  noteMovesAndResizes(*window, seen);
  desktopSettled();
  seen.clear();
  desktop().run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(id),
                                            QStringLiteral("300"), QStringLiteral("200")});
  xcb_connection_t* probe = probe_->xcb();
  xcb_configure_notify_event_t notice{};
  notice.response_type = XCB_CONFIGURE_NOTIFY;
  notice.event = id;
  notice.window = id;
  notice.width = 400;
  notice.height = 300;
  for (int i = 0; i < 200; ++i) {
    xcb_send_event(probe, 0, id, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&notice));
  }
  probe_->sync();
  backend_->connection().sync();
  xcb_connection_t* c = backend_->connection().xcb();
  const unsigned before = xcb_no_operation(c).sequence;
  backend_->connection().dispatchEvents();
  EXPECT_EQ(xcb_no_operation(c).sequence - before, 1u) << "the pump asked the server";
  const unsigned pumped = xcb_no_operation(c).sequence;
  runPostedEvents();
  EXPECT_LT(xcb_no_operation(c).sequence - pumped, 20u) << "the frame was read per notice";
  EXPECT_TRUE(waitUntil(
      [&] { return seen.contains(QString::fromLatin1(NSAccessibilityWindowMovedNotification)); }));
  window->removeAllObservers();
}

// A move handler reads the frame back (position, then size) while the manager may still be
// at work on it: the two reads share one question, asked at most once more after the
// notice was read, instead of one round of questions per attribute.
TEST_F(X11BackendTest, AMoveHandlerReadsPositionAndSizeWithOneQuestion) {
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("400x300+100+100")});
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  desktopSettled();
  xcb_connection_t* c = backend_->connection().xcb();
  int asked = -1;
  bool readBoth = false;
  window->addObserver(AccessibilityObserver::observerForNotification(
      QString::fromLatin1(NSAccessibilityWindowMovedNotification),
      [&](const auto&, const auto&, const QString&) {
        if (asked >= 0) return;
        const unsigned before = xcb_no_operation(c).sequence;
        const auto position =
            window->NSValueForAttribute(QString::fromLatin1(NSAccessibilityPositionAttribute));
        const auto size =
            window->NSValueForAttribute(QString::fromLatin1(NSAccessibilitySizeAttribute));
        asked = int(xcb_no_operation(c).sequence - before) - 1;
        readBoth = position && size;
      }));
  desktop().run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(id),
                                            QStringLiteral("300"), QStringLiteral("200")});
  ASSERT_TRUE(waitUntil([&] { return asked >= 0; }));
  // A frame's questions: its geometry, its place on the root and the two extents.
  EXPECT_LE(asked, 4) << "the frame was asked for again per attribute";
  EXPECT_TRUE(readBoth);
  window->removeAllObservers();
}

TEST_F(X11BackendTest, HostileWindowPropertiesGiveBoundedSafeIdentifiers) {
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("300x200+100+100")});
  auto set = [&](const char* property, const char* format, const QString& value) {
    setProperty(id, property, format, value);
  };
  // A huge class, a name with control characters, an icon that claims more than it holds.
  set("WM_CLASS", "8s", QString(60000, QLatin1Char('c')));
  set("_NET_WM_NAME", "8u", QStringLiteral("evil\nname\t%s%n"));
  set("_NET_WM_ICON", "32c", QStringLiteral("1024,1024,1,2,3"));
  auto front = backend_->workspace().frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_LE(front->bundleIdentifier.size(), 255);
  EXPECT_FALSE(front->bundleIdentifier.isEmpty());

  // An identifier that looks like a path stays text: it finds no file outside the entries.
  set("_GTK_APPLICATION_ID", "8u", QStringLiteral("../../../../etc/passwd\n"));
  front = backend_->workspace().frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleIdentifier, QStringLiteral("../../../../etc/passwd"));
  EXPECT_TRUE(front->bundleLocation.isEmpty());
  EXPECT_TRUE(backend_->workspace().locationOfApplication(front->bundleIdentifier).isEmpty());
  EXPECT_TRUE(backend_->workspace().iconForApplication(front->bundleLocation).isNull());
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  const auto title =
      window->stringValueForAttribute(QString::fromLatin1(NSAccessibilityTitleAttribute));
  ASSERT_TRUE(title);
  EXPECT_FALSE(title->contains(QLatin1Char('\n')));
}

TEST_F(X11BackendTest, MenuBarHeightIsTheTopStrutOfPanelsOnThatDisplay) {
  const auto screens = QuartzDisplay::screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0]->menuBarHeight(), 0);
  // A panel along the top of the left monitor only (columns 0..1439).
  const std::uint32_t panel =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("1440x30+0+0")});
  setProperty(panel, "_NET_WM_STRUT_PARTIAL", "32c", QStringLiteral("0,0,30,0,0,0,0,0,0,1439,0,0"));
  EXPECT_EQ(screens[0]->menuBarHeight(), 30);
  EXPECT_EQ(screens[1]->menuBarHeight(), 0);
}

// A display's usable area loses the panels on it and only those. A panel along the top of
// the left monitor leaves the right one as it was, though the manager's work area, which
// spans the whole desktop, shrinks at the top of both.
TEST_F(X11BackendTest, UsableAreaOfADisplayLosesThePanelsOnItAlone) {
  const auto records = [&] {
    backendCaughtUp();  // each turn of the loop reads the displays afresh
    return backend_->displays().displayRecords().value_or(std::vector<DisplayRecord>{});
  };
  const std::vector<DisplayRecord> before = records();
  ASSERT_EQ(before.size(), 2u);
  const auto left = std::ranges::find(before, Rect(0, 0, 1440, 900), &DisplayRecord::bounds);
  ASSERT_NE(left, before.end());
  const std::size_t l = std::size_t(left - before.begin()), r = 1 - l;
  for (const DisplayRecord& d : before) {
    EXPECT_FALSE(d.usableArea.isEmpty());
    EXPECT_TRUE(d.bounds.intersects(d.usableArea) && d.usableArea.x() >= d.bounds.x() &&
                d.usableArea.maxY() <= d.bounds.maxY());
  }
  const std::uint32_t panel =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("1440x30+0+0")});
  setProperty(panel, "_NET_WM_STRUT_PARTIAL", "32c", QStringLiteral("0,0,30,0,0,0,0,0,0,1439,0,0"));
  const Rect leftBefore = before[l].usableArea;
  const double top = std::max(leftBefore.y(), 30.0);
  const Rect leftAfter(leftBefore.x(), top, leftBefore.width(), leftBefore.maxY() - top);
  EXPECT_TRUE(waitUntil([&] { return records()[l].usableArea == leftAfter; }))
      << records()[l].usableArea;
  // The manager has had the time to publish its new work area: the right one stays.
  desktopSettled();
  EXPECT_EQ(records()[r].usableArea, before[r].usableArea);
  EXPECT_EQ(records()[l].usableArea, leftAfter);
}

// A press asks at once for the struts of the last press's panels: a panel that came or went
// since then still counts as it is now.
TEST_F(X11BackendTest, APressSeesPanelsThatCameAndWentSinceTheLastOne) {
  const auto screens = QuartzDisplay::screens();
  ASSERT_EQ(screens.size(), 2u);
  const auto strutAtTop = [&](int height, QProcess** process) {
    const std::uint32_t panel = startWindow(
        {QStringLiteral("--geometry"), QStringLiteral("1440x%1+0+0").arg(height)}, process);
    setProperty(panel, "_NET_WM_STRUT_PARTIAL", "32c",
                QStringLiteral("0,0,%1,0,0,0,0,0,0,1439,0,0").arg(height));
  };
  const auto pressReads = [&] { return menuBarHeightAtAPress(screens[0]); };
  QProcess* low = nullptr;
  QProcess* high = nullptr;
  strutAtTop(30, &low);
  EXPECT_EQ(pressReads(), 30);
  strutAtTop(40, &high);
  EXPECT_EQ(pressReads(), 40);
  EXPECT_EQ(pressReads(), 40);
  desktop().stopClient(high);
  std::erase(clients_, high);
  EXPECT_TRUE(waitUntil([&] { return pressReads() == 30; }));
  desktop().stopClient(low);
  std::erase(clients_, low);
  EXPECT_TRUE(waitUntil([&] { return pressReads() == 0; }));
}

// The struts of root children that are no managed client (docks of their own, the manager's
// frames) are kept once a child has been there at two presses: a later press reads them
// again only after one changed, and one that left the root no longer counts.
TEST_F(X11BackendTest, AnUnmanagedPanelIsReadOnceAndAgainWhenItChanges) {
  const auto screens = QuartzDisplay::screens();
  ASSERT_EQ(screens.size(), 2u);
  xcb_connection_t* probe = probe_->xcb();
  const xcb_window_t dock = xcb_generate_id(probe);
  const std::uint32_t overrideRedirect = 1;
  xcb_create_window(probe, XCB_COPY_FROM_PARENT, dock, probe_->root(), 0, 0, 1440, 30, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT,
                    &overrideRedirect);
  xcb_map_window(probe, dock);
  const auto strutAtTop = [&](int height) {
    setProperty(dock, "_NET_WM_STRUT_PARTIAL", "32c",
                QStringLiteral("0,0,%1,0,0,0,0,0,0,1439,0,0").arg(height));
  };
  strutAtTop(30);
  xcb_connection_t* c = backend_->connection().xcb();
  // The menu bar height a press reads, and the requests that reading sent.
  const auto press = [&] {
    backendCaughtUp();
    backend_->x11Displays().askAhead();
    const unsigned before = xcb_no_operation(c).sequence;
    const double height = screens[0]->menuBarHeight();
    const unsigned sent = xcb_no_operation(c).sequence - before - 1;
    runPostedEvents();
    return std::pair{height, sent};
  };
  const auto first = press();
  EXPECT_EQ(first.first, 30);
  EXPECT_EQ(press().first, 30);  // from here on watched
  const auto third = press();
  EXPECT_EQ(third.first, 30);
  EXPECT_LT(third.second, first.second) << "the root's children were asked about again";
  strutAtTop(50);
  EXPECT_EQ(press().first, 50);
  xcb_destroy_window(probe, dock);
  probe_->sync();
  EXPECT_EQ(press().first, 0);
}

// A frame is watched for the moves of its client and for its strut at once: neither
// selection takes the other's place.
TEST_F(X11BackendTest, AFrameWatchedForMovesAndForStrutsKeepsBoth) {
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("400x300+100+100")});
  const auto window = focusedWindow();
  ASSERT_NE(window, nullptr);
  const auto screens = QuartzDisplay::screens();
  ASSERT_EQ(screens.size(), 2u);
  const auto pressReads = [&] { return menuBarHeightAtAPress(screens[0]); };
  EXPECT_EQ(pressReads(), 0);
  EXPECT_EQ(pressReads(), 0);  // there a second time: the frame is watched for its strut
  QStringList seen;
  noteMovesAndResizes(*window, seen);  // and for its client's moves
  const auto frame = windows_->topLevel(id);
  ASSERT_NE(frame, id) << "the manager does not reparent";
  setProperty(frame, "_NET_WM_STRUT_PARTIAL", "32c", QStringLiteral("0,0,20,0,0,0,0,0,0,1439,0,0"));
  EXPECT_EQ(pressReads(), 20);
  desktop().run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(id),
                                            QStringLiteral("300"), QStringLiteral("200")});
  EXPECT_TRUE(waitUntil(
      [&] { return seen.contains(QString::fromLatin1(NSAccessibilityWindowMovedNotification)); }));
  window->removeAllObservers();
}

TEST_F(X11BackendTest, DesktopEntryLaunchesItsProgramWithoutAShell) {
  QTemporaryDir out;
  const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
  ASSERT_TRUE(QDir().mkpath(apps));
  QFile entry(apps + QStringLiteral("/org.example.Probe.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  // Arguments a shell would expand or split; touch must receive them literally.
  entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Probe\n"
                             "Exec=touch \"%1/a b\" \"%1/\\\\$(id)\" %1/;x %U\n")
                  .arg(out.path())
                  .toUtf8());
  entry.close();
  const QString location =
      backend_->workspace().locationOfApplication(QStringLiteral("org.example.Probe"));
  ASSERT_EQ(location, entry.fileName());
  ASSERT_TRUE(backend_->workspace().launchApplication(location));
  EXPECT_TRUE(waitUntil([&] { return QDir(out.path()).count() == 5; }));  // 3 files + . and ..
  EXPECT_EQ(QDir(out.path()).entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("$(id)"), QStringLiteral(";x"), QStringLiteral("a b")}));
  EXPECT_FALSE(backend_->workspace().launchApplication(QStringLiteral("/nonexistent.desktop")));
}

TEST(X11ConnectionLossTest, BrokenConnectionIsReportedOnceAndCallsSurvive) {
  // A server of its own, so the shared one stays up.
  PrivateDesktop own;
  QString error;
  ASSERT_TRUE(own.start(&error)) << error.toStdString();
  auto backend = X11Platform::connect(own.display().toLocal8Bit(), &error);
  ASSERT_TRUE(backend);
  Platform* previous = Platform::install(backend.get());
  int lost = 0;
  backend->setConnectionLostHandler([&lost] { ++lost; });
  EXPECT_EQ(QuartzDisplay::numberOfDisplays(), 2u);
  own.stop();
  EXPECT_TRUE(waitUntil([&] { return lost == 1; }));
  // Whatever runs after the loss gets empty answers, not a crash.
  QuartzDisplay::screens();
  EXPECT_EQ(AccessibilityHelper::focusedWindowForApplicationFromSystemElement(backend->windows()),
            nullptr);
  backend->keyGrabs().grab({18, kHotKeyOption});
  backend->keyGrabs().isHeldByAnotherProgram({18, kHotKeyOption});
  backend->windows().moveResize(1, Rect(0, 0, 10, 10), {});
  backend->sounds().beep();
  // The connection is gone: the loop is all that is left to wait for. A second report
  // would have been posted before this returns.
  runPostedEvents();
  EXPECT_EQ(lost, 1);
  Platform::install(previous);
}

TEST_F(HotKeyE2eTest, LayoutChangesAreFollowedAndHotKeysSurviveThem) {
  KeyboardLayout& keyboard = backend_->keyboardLayout();
  EXPECT_EQ(keyboard.charactersForKeyCode(0), QStringLiteral("a"));
  EXPECT_EQ(keyboard.charactersForKeyCode(6), QStringLiteral("z"));
  EXPECT_EQ(keyboard.charactersForKeyCode(36), QStringLiteral("\r"));  // Return
  // A toolkit key event by its X key code (evdev 2 + 8 = the "1" key), shifted.
  const QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, 10, 0, 0,
                          QStringLiteral("!"));
  const VirtualKey key = keyboard.translateKeyEvent(shifted);
  EXPECT_TRUE(key.valid);
  EXPECT_EQ(key.keyCode, 18);
  EXPECT_EQ(key.modifierFlags, kModifierShift);

  int presses = 0;
  registerOption1(&presses);
  int code = -1;
  desktop().run(QStringLiteral("setxkbmap"), {QStringLiteral("de")}, &code);
  ASSERT_EQ(code, 0);
  probe_->sync();
  // The key at the US "z" position types "y" on a German layout.
  EXPECT_TRUE(waitUntil([&] { return keyboard.charactersForKeyCode(6) == QLatin1String("y"); }));
  press(QStringLiteral("alt+1"));
  EXPECT_TRUE(waitUntil([&] { return presses == 1; }));
  desktop().run(QStringLiteral("setxkbmap"), {QStringLiteral("us")}, &code);
  EXPECT_TRUE(waitUntil([&] { return keyboard.charactersForKeyCode(6) == QLatin1String("z"); }));
  press(QStringLiteral("alt+1"));
  EXPECT_TRUE(waitUntil([&] { return presses == 2; }));
}

TEST_F(X11BackendTest, DefaultStatesPlaceAnXtermWithinOneCell) {
  QProcess* xterm = startXterm(QStringLiteral("80x24+100+100"));
  const std::shared_ptr<AccessibilityElement> window = focusedWindow();
  ASSERT_TRUE(window && window->pid() == xterm->processId());
  const std::uint32_t id = static_cast<std::uint32_t>(window->element().window);
  ASSERT_TRUE(
      waitUntil([&] { return windows_->geometry(id) && windows_->geometry(id)->extents.top > 0; }));
  // A character cell of xterm's default font is well under 16 pixels each way.
  constexpr double kCell = 16;
  for (const auto& display : QuartzDisplay::screens()) {
    for (const auto& state : *application_->model()->defaultWindowStates()) {
      const Rect expected = state->getDefaultSizePositionForWindowElement(window, display);
      ASSERT_TRUE(state->applyToWindowElement(window, display));
      EXPECT_TRUE(waitUntil([&] {
        const auto f = frame(id);
        return f && f->x() == expected.x() && f->y() == expected.y() &&
               std::abs(f->width() - expected.width()) < kCell &&
               std::abs(f->height() - expected.height()) < kCell;
      })) << state->windowStateName().toStdString()
          << " on " << display->bounds() << ": expected " << expected << ", got "
          << frame(id).value_or(Rect{});
    }
  }
}

TEST_F(X11BackendTest, InstalledEntryNamesTheApplicationAndWindowIconStandsIn) {
  const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
  ASSERT_TRUE(QDir().mkpath(apps));
  QFile entry(apps + QStringLiteral("/org.example.Viewer.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  entry.write(
      "[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=Betrachter\n"
      "Icon=no-such-icon-anywhere\nExec=true\nStartupWMClass=ViewerWindow\n");
  entry.close();
  const std::uint32_t id =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("300x200+100+100"),
                   QStringLiteral("--class"), QStringLiteral("viewer,ViewerWindow")});
  // A 2 × 2 icon in the window's own property.
  setProperty(id, "_NET_WM_ICON", "32c",
              QStringLiteral("2,2,4294901760,4278255360,4278190335,4294967295"));
  const auto front = backend_->workspace().frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleIdentifier, QStringLiteral("org.example.Viewer"));
  EXPECT_EQ(front->localizedName, QStringLiteral("Viewer"));
  EXPECT_EQ(front->bundleLocation, entry.fileName());
  EXPECT_EQ(backend_->workspace().locationOfApplication(front->bundleIdentifier), entry.fileName());
  const QImage icon = backend_->workspace().iconForFile(front->bundleLocation);
  ASSERT_EQ(icon.size(), QSize(2, 2));
  EXPECT_EQ(icon.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(icon.pixel(1, 0), 0xFF00FF00u);
}

TEST_F(X11BackendTest, MainWindowChangedWhenTheApplicationFrontsAnotherOfItsWindows) {
  QProcess* first = nullptr;
  const std::uint32_t a =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("300x200+100+100")}, &first);
  const auto pid = static_cast<std::int32_t>(first->processId());
  const auto app = AccessibilityHelper::applicationElementFromPid(backend_->windows(), pid);
  ASSERT_NE(app, nullptr);
  int changed = 0;
  app->addObserver(AccessibilityObserver::observerForNotification(
      QString::fromLatin1(NSAccessibilityMainWindowChangedNotification),
      [&changed](const auto&, const auto&, const QString&) { ++changed; }));
  // A second window of the same application (it carries the same process id).
  const std::uint32_t b =
      startWindow({QStringLiteral("--geometry"), QStringLiteral("300x200+600+100"),
                   QStringLiteral("--pid"), QString::number(pid)});
  EXPECT_TRUE(waitUntil([&] { return changed == 1; }));
  const auto focused = app->accessibilityElementForAttribute(
      QString::fromLatin1(NSAccessibilityFocusedWindowAttribute));
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(focused->element().window), b);
  // Another application's window in front is no change of this one's main window.
  startWindow({QStringLiteral("--geometry"), QStringLiteral("300x200+900+100")});
  desktop().requestActivation(a);
  EXPECT_TRUE(waitUntil([&] { return changed == 2; }));
  desktopSettled();
  EXPECT_EQ(changed, 2);
  app->removeAllObservers();
}

// Key text on other layouts, inside the private server only.
struct LayoutCase {
  const char* name;
  QStringList layout;                                       // setxkbmap arguments
  bool switchGroup;                                         // the user switches to the second group
  std::vector<std::pair<std::uint16_t, const char*>> keys;  // virtual key code, its text
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class KeyTextE2eTest : public X11BackendTest, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  void TearDown() override {
    lockGroup(0);
    setLayout(
        {QStringLiteral("-layout"), QStringLiteral("us"), QStringLiteral("-variant"), QString()});
    X11BackendTest::TearDown();
  }
  void setLayout(const QStringList& args) {
    int code = -1;
    desktop().run(QStringLiteral("setxkbmap"), args, &code);
    ASSERT_EQ(code, 0) << args.join(QLatin1Char(' ')).toStdString();
    backendCaughtUp();
  }
  // As the group switch key would (xdotool keeps the group while it presses keys).
  void lockGroup(std::uint8_t group) {
    xkbLockGroup(probe_->xcb(), group);
    probe_->sync();
    backendCaughtUp();
  }
};

TEST_P(KeyTextE2eTest, KeysShowTheirTextOnAnAsciiCapableGroup) {
  const LayoutCase& c = GetParam();
  setLayout(c.layout);
  if (c.switchGroup) lockGroup(1);
  for (const auto& [keyCode, text] : c.keys) {
    const QString expected = QString::fromUtf8(text);
    EXPECT_EQ(backend_->keyboardLayout().charactersForKeyCode(keyCode), expected)
        << "key " << keyCode;
    // The shortcut text shows it upper-cased after the modifier glyphs.
    EXPECT_EQ(CarbonKeyEvent::carbonEventWithKeyCode(keyCode, kModifierOption)
                  ->presentableKeyboardShortcut(),
              QStringLiteral("\u2325") + expected.toUpper())
        << "key " << keyCode;
  }
}

QStringList layoutArgs(const char* layout, const char* variant = "") {
  return {QStringLiteral("-layout"), QString::fromLatin1(layout), QStringLiteral("-variant"),
          QString::fromLatin1(variant)};
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyTextE2eTest,
    ::testing::Values(
        // A Cyrillic group first: the letters come from the Latin group after it.
        LayoutCase{"RussianThenUs", layoutArgs("ru,us"), false, {{0, "a"}, {6, "z"}}},
        // The Latin group is current; switched to the Cyrillic one, the Latin one still shows.
        LayoutCase{"UsThenRussian", layoutArgs("us,ru"), false, {{0, "a"}}},
        LayoutCase{"UsThenRussianSwitched", layoutArgs("us,ru"), true, {{0, "a"}, {6, "z"}}},
        // The first Latin group, not just any: German has Y where US has Z.
        LayoutCase{"RussianGermanUs", layoutArgs("ru,de,us"), false, {{6, "y"}}},
        // A current group that types Latin letters is used as it is.
        LayoutCase{"GermanThenUsSwitched", layoutArgs("de,us"), true, {{6, "z"}}},
        // No Latin group at all: the current one.
        LayoutCase{"GreekAlone", layoutArgs("gr"), false, {{0, "\u03b1"}}},
        // Dead keys show their accents.
        LayoutCase{"UsInternationalDeadKeys",
                   layoutArgs("us", "intl"),
                   false,
                   {{39, "\u00b4"}, {50, "`"}, {0, "a"}}},
        LayoutCase{"FrenchDeadCircumflex", layoutArgs("fr"), false, {{33, "^"}, {12, "a"}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

}  // namespace
