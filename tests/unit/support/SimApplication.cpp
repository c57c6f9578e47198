#include "support/SimApplication.h"

#include <QCoreApplication>

#include "app/AppDelegate.h"
#include "core/Model.h"
#include "core/Preferences.h"
#include "shortcuts/CarbonEventManager.h"

SimApplication::SimApplication() {
  // A test sees the notice of the first start only when it asks for it (clearing this).
  Preferences().setFirstStartNoticeShown(true);
  application_ = std::make_unique<Application>(desktop_);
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
  // The controller exists once the launch has begun to finish.
  return application_ ? application_->appDelegate()->statusItemController() : nullptr;
}

void SimApplication::restart() {
  application_.reset();
  application_ = std::make_unique<Application>(desktop_);
  if (launched_) launch();
}
