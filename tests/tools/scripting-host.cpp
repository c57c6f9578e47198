// A stand-in for the application on the session bus: it registers the scripting service
// as the application does at start, with a handler that finds only "Full Screen", and
// prints each dictionary the handler gets as one JSON line ("received {...}") on standard
// output. "ready" on standard output means it owns the name; a second start says that
// Paneward is already running and exits 0, as the application does.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "app/ScriptingService.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ScriptingService scripting([](const QVariantMap& arguments) {
    const QByteArray json =
        QJsonDocument(QJsonObject::fromVariantMap(arguments)).toJson(QJsonDocument::Compact);
    std::printf("received %s\n", json.constData());
    std::fflush(stdout);
    return arguments.value(QStringLiteral("WindowStateName")) == QStringLiteral("Full Screen");
  });
  switch (scripting.registerOnSessionBus()) {
    case ScriptingService::Registration::AlreadyRunning:
      return ScriptingService::reportAlreadyRunning();
    case ScriptingService::Registration::Unavailable:
      std::puts("unavailable");
      return 3;
    case ScriptingService::Registration::Registered:
      break;
  }
  std::puts("ready");
  std::fflush(stdout);
  return QCoreApplication::exec();
}
