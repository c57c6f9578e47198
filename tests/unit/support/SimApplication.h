#pragma once

#include <memory>

#include "app/Application.h"
#include "platform/sim/SimDesktop.h"

class CarbonEventManager;
class Model;

// The application's long-lived objects on a simulated desktop of their own, for one test:
// a SimDesktop (installed as the platform), then an Application on it, exactly as main
// builds them on the real desktop. Destroying it, also when an assertion ends the test
// early, destroys the Application and then the desktop, so no store, registry, grab or
// pending write reaches the next test.
class SimApplication {
 public:
  SimApplication();
  ~SimApplication();
  SimApplication(const SimApplication&) = delete;
  SimApplication& operator=(const SimApplication&) = delete;

  platform::sim::SimDesktop& desktop() { return desktop_; }
  Application& application() { return *application_; }
  Model& model();
  CarbonEventManager& carbonEventManager();

  // Ends this run and starts the next on the same desktop (same folders, same user
  // defaults), as quitting and launching again would. References from before are stale.
  void restart();

 private:
  platform::sim::SimDesktop desktop_;
  std::unique_ptr<Application> application_;
};
