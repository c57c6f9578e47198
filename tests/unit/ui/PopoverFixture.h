#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QStringList>
#include <QTest>
#include <memory>
#include <vector>

#include "platform/sim/SimDesktop.h"
#include "system/Tracking.h"
#include "system/UsageReporter.h"
#include "ui/Popover.h"
#include "ui/WindowStateFlowDelegate.h"

// What a popover asks of the controller that opened it, in order, and what it answers.
class RecordingFlows : public WindowStateFlowDelegate {
 public:
  bool addWindowState(const std::shared_ptr<WindowState>& state) override {
    calls << QStringLiteral("add");
    added.push_back(state);
    return storeAccepts;
  }
  void removeWindowState(const std::shared_ptr<WindowState>& state) override {
    calls << QStringLiteral("remove");
    removed.push_back(state);
  }
  void finishSavingWindowState() override { calls << QStringLiteral("finishSaving"); }
  void finishEditingWindowState() override { calls << QStringLiteral("finishEditing"); }
  void popoverDidDismiss() override { calls << QStringLiteral("dismiss"); }

  bool storeAccepts = true;
  QStringList calls;
  std::vector<std::shared_ptr<WindowState>> added;
  std::vector<std::shared_ptr<WindowState>> removed;
};

class UsageNames : public UsageReporter {
 public:
  void report(const QString& name, const QVariantMap& attributes) noexcept override {
    names << name;
    this->attributes << attributes;
  }
  QStringList names;
  QList<QVariantMap> attributes;
};

// A popover's controller on the simulated desktop, its view in a shown Popover with the
// keyboard, as the status item's controller shows it.
template <typename Controller>
class PopoverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Tracking::setReporter(usage);
    controller = std::make_unique<Controller>(flows);
    controller->loadViewSafely();
    popover = std::make_unique<Popover>(controller->view());
  }
  void TearDown() override {
    popover.reset();
    controller.reset();
    Tracking::setReporter(nullptr);
  }

  void show() {
    popover->showRelativeToRect(Rect(300, 0, 24, 24));
    popover->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(popover.get()));
    controller->windowStateName()->setFocus();
  }
  // Keys go through the popover's window, as the window system delivers them.
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(popover->windowHandle(), k, mods);
  }
  void type(const QString& text) { QTest::keyClicks(controller->windowStateName(), text); }
  // Starts a recording with a click and presses the combination.
  void record(Qt::Key k, Qt::KeyboardModifiers mods) {
    QTest::mouseClick(controller->shortcutRecorder(), Qt::LeftButton, Qt::NoModifier,
                      controller->shortcutRecorder()->rect().center() - QPoint(40, 0));
    ASSERT_TRUE(controller->shortcutRecorder()->isRecording());
    key(k, mods);
  }
  int beeps() { return desktop.simSounds().beeps(); }

  platform::sim::SimDesktop desktop;
  std::shared_ptr<UsageNames> usage = std::make_shared<UsageNames>();
  std::shared_ptr<RecordingFlows> flows = std::make_shared<RecordingFlows>();
  std::unique_ptr<Controller> controller;
  std::unique_ptr<Popover> popover;
};

// Renders the popover's window at a scale into the build's artefacts, for a look.
inline QImage renderPopover(Popover& popover, double scale, const QString& name) {
  popover.adjustSize();
  QImage image(popover.size() * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  popover.render(&image, QPoint(), QRegion(),
                 QWidget::DrawWindowBackground | QWidget::DrawChildren);
  QDir().mkpath(QStringLiteral(PANEWARD_ARTEFACTS));
  image.save(QStringLiteral(PANEWARD_ARTEFACTS "/%1-%2x.png").arg(name).arg(scale));
  return image;
}
