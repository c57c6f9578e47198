#pragma once

#include <memory>

#include "app/Application.h"
#include "platform/sim/SimDesktop.h"

class AppDelegate;
class CarbonEventManager;
class Model;
class StatusItemController;

// The application's long-lived objects on a simulated desktop of their own, for one test:
// a SimDesktop (installed as the platform), then an Application on it, exactly as main
// builds them on the real desktop, with the notice of the first start already shown.
// Destroying it, also when an assertion ends the test early, destroys the Application and
// then the desktop, so no store, registry, grab or pending write reaches the next test.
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
  AppDelegate& appDelegate();

  // Launches the application as main does and runs the loop's turn on which the delegate
  // finishes launching: the status item controller is up, tracking what was in front.
  void launch();
  // The launched delegate's controller; none before launch().
  std::shared_ptr<StatusItemController> controller();

  // Ends this run and starts the next on the same desktop (same folders, same user
  // defaults), as quitting and launching again would; launched again when it was.
  // References from before are stale.
  void restart();

 private:
  platform::sim::SimDesktop desktop_;
  std::unique_ptr<Application> application_;
  bool launched_ = false;
};
