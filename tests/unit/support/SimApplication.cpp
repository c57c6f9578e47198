#include "support/SimApplication.h"

#include <QCoreApplication>

#include "app/AppDelegate.h"
#include "core/Model.h"
#include "core/Preferences.h"
#include "shortcuts/CarbonEventManager.h"

SimApplication::SimApplication() {
  // A test sees the notice of the first start only when it asks for it (clearing this).
  Preferences().setFirstStartNoticeShown(true);
  application_ = std::make_unique<Application>();
}

SimApplication::~SimApplication() { application_.reset(); }

Model& SimApplication::model() { return *application_->model(); }

CarbonEventManager& SimApplication::carbonEventManager() {
  return *application_->carbonEventManager();
}

AppDelegate& SimApplication::appDelegate() { return *application_->appDelegate(); }

void SimApplication::launch() {
  launched_ = true;
  application_->launch();
  QCoreApplication::processEvents();
}

std::shared_ptr<StatusItemController> SimApplication::controller() {
  const AppDelegate* delegate = AppDelegate::instance();
  return delegate ? delegate->statusItemController() : nullptr;
}

void SimApplication::restart() {
  application_.reset();
  application_ = std::make_unique<Application>();
  if (launched_) launch();
}
