#pragma once

#include <QObject>
#include <memory>

class AppDelegate;
namespace platform {
class Platform;
}
class CarbonEventManager;
class Model;

// The owner of the program's long-lived objects: one per process, made by main once the
// toolkit's application object and the platform backend are up, and destroyed before the
// backend is uninstalled. It makes, in this order, the store, the hot-key registry and the
// application delegate (which makes the status item controller), and
// destroys them in the reverse order, so no hot-key grab, observer or pending store write
// outlives the backend. Each part gets what it uses from here, through its constructor.
// Main thread only.
class Application : public QObject {
  Q_OBJECT

 public:
  // Runs on `platform`, which outlives it.
  explicit Application(platform::Platform& platform);
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The running Application, or none.
  static Application* current();

  const std::shared_ptr<Model>& model() const { return model_; }
  const std::shared_ptr<CarbonEventManager>& carbonEventManager() const {
    return carbonEventManager_;
  }

  // The application delegate, made with the Application.
  AppDelegate* appDelegate() const { return appDelegate_.get(); }
  // Starts the application proper, as a toolkit's application main does when its loop
  // starts: the delegate records the application in front now, and finishes launching
  // (trust, the status item controller, the hot keys) on the loop's next turn. Without it
  // the Application only owns the store and the registry (what a backend's tests need).
  void launch();

  // Waits until every store write so far has reached the file. Runs by itself when the
  // toolkit is about to quit.
  void flush();
  // Flushes the store, then ends the main event loop with `status`: what a termination
  // signal and a lost display connection do.
  void quit(int status);

 private:
  // Destruction runs this list upwards.
  std::shared_ptr<Model> model_;
  std::shared_ptr<CarbonEventManager> carbonEventManager_;
  // Made after the registry, destroyed first.
  std::unique_ptr<AppDelegate> appDelegate_;
};
