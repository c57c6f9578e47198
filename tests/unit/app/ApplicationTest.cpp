#include "app/Application.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <csignal>

#include "app/TerminationSignals.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "support/SimApplication.h"

namespace {

using platform::sim::SimDesktop;

constexpr std::uint64_t kOption = 0x80000;

QString storePath(const SimDesktop& desk) { return desk.root() + "/data/Paneward/keyEvents.data"; }

QString storedFirstDefaultName(const SimDesktop& desk) {
  QString error;
  const auto states = Model::readStoreFile(storePath(desk), &error);
  EXPECT_TRUE(states) << error.toStdString();
  if (!states || !states->value(Model::kDefaults)) return {};
  return states->value(Model::kDefaults)->front()->windowStateName();
}

void renameFirstDefault(Model& model, const QString& name) {
  model.defaultWindowStates()->front()->setWindowStateName(name);
  model.save();
}

std::shared_ptr<CarbonKeyEvent> option1(const std::shared_ptr<int>& target, int* presses) {
  auto event = CarbonKeyEvent::carbonEventWithKeyCode(18, kOption);
  event->setTarget(std::weak_ptr<void>(target),
                   [presses](const std::shared_ptr<void>&, const std::shared_ptr<CarbonKeyEvent>&) {
                     ++*presses;
                   });
  return event;
}

// Runs the main event loop, as main does, until something ends it; its exit status.
int runMainLoop() { return QCoreApplication::exec(); }

TEST(Application, AccessorsLookIntoTheRunningApplicationOnly) {
  SimDesktop desk;
  EXPECT_EQ(Application::current(), nullptr);
  {
    Application app(desk);
    EXPECT_EQ(Application::current(), &app);
    ASSERT_TRUE(app.model());
    ASSERT_TRUE(app.carbonEventManager());
    // The store was loaded on the way in: a first start has the four defaults.
    EXPECT_EQ(app.model()->defaultWindowStates()->size(), 4u);
    EXPECT_FALSE(app.carbonEventManager()->writesToDefaults());
    EXPECT_TRUE(app.carbonEventManager()->allKeyEvents().empty());
  }
  EXPECT_EQ(Application::current(), nullptr);
}

// Nothing of a run outlives it: the grabs go back to the desktop and the last write is on
// disk before the desktop goes, and a press after the end reaches no one.
TEST(Application, EndingReleasesGrabsAndLandsTheLastWrite) {
  SimDesktop desk;
  auto target = std::make_shared<int>(0);
  int presses = 0;
  {
    Application app(desk);
    app.carbonEventManager()->addCarbonKeyEvent(option1(target, &presses));
    ASSERT_EQ(desk.simKeyGrabs().grabs().size(), 1u);
    renameFirstDefault(*app.model(), "Renamed");
  }
  EXPECT_TRUE(desk.simKeyGrabs().grabs().empty());
  EXPECT_FALSE(desk.simKeyGrabs().press(18, 0x800));
  QCoreApplication::processEvents();
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(storedFirstDefaultName(desk), "Renamed");
}

TEST(Application, QuitFlushesAndEndsTheLoopWithItsStatus) {
  SimApplication app;
  QTimer::singleShot(0, [&] {
    renameFirstDefault(app.model(), "Before quitting");
    app.application().quit(3);
  });
  EXPECT_EQ(runMainLoop(), 3);
  EXPECT_EQ(storedFirstDefaultName(app.desktop()), "Before quitting");
}

TEST(Application, AboutToQuitFlushes) {
  SimApplication app;
  QString seenAtQuit;
  // Connected after the Application's own connection, so it runs after the flush.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &app.application(),
                   [&] { seenAtQuit = storedFirstDefaultName(app.desktop()); });
  QTimer::singleShot(0, [&] {
    renameFirstDefault(app.model(), "At quit");
    QCoreApplication::quit();
  });
  EXPECT_EQ(runMainLoop(), 0);
  EXPECT_EQ(seenAtQuit, "At quit");
}

// SIGTERM and SIGINT end the loop cleanly through the pipe, as in main, with the last
// write on disk; the handlers from before come back afterwards.
TEST(Application, TerminationSignalsQuitCleanly) {
  for (const int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    struct sigaction before {};
    ASSERT_EQ(sigaction(signalNumber, nullptr, &before), 0);
    {
      SimApplication app;
      TerminationSignals terminations;
      ASSERT_TRUE(terminations.isInstalled());
      std::vector<int> received;
      QObject::connect(&terminations, &TerminationSignals::received, &app.application(),
                       [&](int number) {
                         received.push_back(number);
                         app.application().quit(0);
                       });
      QTimer::singleShot(0, [&] {
        renameFirstDefault(app.model(), "Signalled");
        std::raise(signalNumber);
      });
      EXPECT_EQ(runMainLoop(), 0);
      EXPECT_EQ(received, std::vector<int>{signalNumber});
      EXPECT_EQ(storedFirstDefaultName(app.desktop()), "Signalled");
    }
    struct sigaction after {};
    ASSERT_EQ(sigaction(signalNumber, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
  }
}

// Under the sanitizers this is the leak and lifetime check of the whole owner: each run
// loads what the one before wrote, registers and presses a hot key, and saves.
TEST(Application, MadeAndDestroyedAHundredTimes) {
  SimApplication app;
  auto target = std::make_shared<int>(0);
  int presses = 0;
  for (int run = 0; run < 100; ++run) {
    Model& model = app.model();
    ASSERT_EQ(model.globalWindowStates() ? model.globalWindowStates()->size() : 0u,
              static_cast<std::size_t>(run));
    auto state = WindowState::windowStateIsDefault(false, true);
    state->setWindowStateName(QStringLiteral("Run %1").arg(run));
    ASSERT_TRUE(model.addWindowState(state));
    model.save();
    app.carbonEventManager().addCarbonKeyEvent(option1(target, &presses));
    EXPECT_EQ(app.desktop().simKeyGrabs().grabs().size(), 1u);
    app.desktop().simKeyGrabs().press(18, 0x800);
    QCoreApplication::processEvents();
    EXPECT_EQ(presses, run + 1);
    app.restart();
  }
  EXPECT_EQ(app.model().globalWindowStates()->size(), 100u);
  EXPECT_TRUE(app.desktop().simKeyGrabs().grabs().empty());
}

}  // namespace
