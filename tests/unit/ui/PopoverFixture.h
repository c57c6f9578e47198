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
#include "support/UsageRecorder.h"
#include "system/Tracking.h"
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
  // Renders the popover at one and two times (into the artefacts as `name`): the picture
  // has the popover's size, and each of `controls` lies inside it at no less than its
  // minimum width.
  void expectRendersWhole(const QString& name, std::initializer_list<QWidget*> controls) {
    for (const double scale : {1.0, 2.0}) {
      const QImage image = renderPopover(*popover, scale, name);
      EXPECT_EQ(image.size(), popover->size() * scale);
      for (QWidget* control : controls) {
        const QRect at(control->mapTo(popover.get(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(popover->rect().contains(at)) << control->objectName().toStdString();
        EXPECT_GE(control->width(), control->minimumSizeHint().width())
            << control->objectName().toStdString();
      }
    }
  }

  platform::sim::SimDesktop desktop;
  std::shared_ptr<UsageRecorder> usage = std::make_shared<UsageRecorder>();
  std::shared_ptr<RecordingFlows> flows = std::make_shared<RecordingFlows>();
  std::unique_ptr<Controller> controller;
  std::unique_ptr<Popover> popover;
};
