#pragma once

#include <QObject>
#include <memory>

class CarbonEventManager;
class Model;

// The owner of the program's long-lived objects: one per process, made by main once the
// toolkit's application object and the platform backend are up, and destroyed before the
// backend is uninstalled. It makes, in this order, the store and the hot-key registry, and
// destroys them in the reverse order, so no hot-key grab, observer or pending store write
// outlives the backend. Model::instance() and CarbonEventManager::sharedManager() are
// lookups into the running Application: none before it is made and none once it is gone.
// Main thread only.
class Application : public QObject {
  Q_OBJECT

 public:
  Application();
  ~Application() override;
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The running Application, or none.
  static Application* current();

  const std::shared_ptr<Model>& model() const { return model_; }
  const std::shared_ptr<CarbonEventManager>& carbonEventManager() const {
    return carbonEventManager_;
  }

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
  // The application delegate and its status item controller come here, last: made after
  // the registry, destroyed first.
};
