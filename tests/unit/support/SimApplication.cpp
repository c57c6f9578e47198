#include "support/SimApplication.h"

#include "core/Model.h"
#include "shortcuts/CarbonEventManager.h"

SimApplication::SimApplication() : application_(std::make_unique<Application>()) {}

SimApplication::~SimApplication() { application_.reset(); }

Model& SimApplication::model() { return *application_->model(); }

CarbonEventManager& SimApplication::carbonEventManager() {
  return *application_->carbonEventManager();
}

void SimApplication::restart() {
  application_.reset();
  application_ = std::make_unique<Application>();
}
