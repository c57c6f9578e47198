#include "app/Application.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "app/AppDelegate.h"
#include "core/Model.h"
#include "platform/Platform.h"
#include "shortcuts/CarbonEventManager.h"

namespace {

Application* g_current = nullptr;

bool onMainThread() {
  return QCoreApplication::instance() &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

Application::Application(platform::Platform& platform) {
  Q_ASSERT_X(onMainThread(), "Application", "made off the main thread");
  Q_ASSERT_X(!g_current, "Application", "a second Application in one process");
  g_current = this;

  // The store first: it loads the store file (and writes the default states on a first
  // start); everything after it may read it.
  model_ = std::make_shared<Model>();

  // The hot-key registry; a new one is empty, with persistence off. Were it turned on, it
  // would keep its table in the store's preferences.
  carbonEventManager_ = std::make_shared<CarbonEventManager>(platform.keyGrabs(), platform.clock());
  Preferences* preferences = &model_->preferences();
  carbonEventManager_->setDefaultsStore(
      {[preferences] { return preferences->carbonEventManagerKeyEvents(); },
       [preferences](const QByteArray& data) {
         preferences->setCarbonEventManagerKeyEvents(data);
       }});

  // The application delegate; it starts its work at launch().
  appDelegate_ = std::make_unique<AppDelegate>(model_, carbonEventManager_);

  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &Application::flush);
}

Application::~Application() {
  // The delegate first: its controller lets go of the observers and its shortcuts.
  appDelegate_.reset();

  // The registry gives back every grab and handler while the backend is still there.
  const std::weak_ptr<CarbonEventManager> registry = carbonEventManager_;
  carbonEventManager_.reset();
  Q_ASSERT_X(registry.expired(), "Application",
             "the hot-key registry is still held after its Application went");

  // The last pending write reaches the file before the store goes.
  model_->flush();
  const std::weak_ptr<Model> store = model_;
  model_.reset();
  Q_ASSERT_X(store.expired(), "Application", "the store is still held after its Application went");

  g_current = nullptr;
}

Application* Application::current() { return g_current; }

void Application::launch() {
  appDelegate_->applicationWillFinishLaunching();
  QTimer::singleShot(0, appDelegate_.get(), &AppDelegate::applicationDidFinishLaunching);
}

void Application::flush() { model_->flush(); }

void Application::quit(int status) {
  flush();
  QCoreApplication::exit(status);
}
