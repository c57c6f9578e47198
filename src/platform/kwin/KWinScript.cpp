#include "platform/kwin/KWinScript.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace platform::kwin {
namespace {

const QString kService = QStringLiteral("org.kde.KWin");
const QString kScripting = QStringLiteral("org.kde.kwin.Scripting");
const QString kMain = QStringLiteral("paneward/kwin/contents/code/main.js");

QDBusMessage scripting(const QString& method, const QVariantList& arguments) {
  QDBusMessage m =
      QDBusMessage::createMethodCall(kService, QStringLiteral("/Scripting"), kScripting, method);
  m.setArguments(arguments);
  // Never start a compositor, or anything else, by asking for one.
  m.setAutoStartService(false);
  return m;
}

}  // namespace

QString KWinScript::locate() {
  const QString here = QCoreApplication::applicationDirPath();
  // The build tree holds a copy beside the binary; an installed binary finds its prefix's.
  for (const QString& candidate :
       {here + QStringLiteral("/share/") + kMain, here + QStringLiteral("/../share/") + kMain}) {
    if (QFileInfo(candidate).isFile()) return QDir::cleanPath(candidate);
  }
  return QStandardPaths::locate(QStandardPaths::GenericDataLocation, kMain);
}

bool KWinScript::isLoaded(QDBusConnection& bus) {
  const QDBusReply<bool> loaded =
      bus.call(scripting(QStringLiteral("isScriptLoaded"), {QString::fromLatin1(kName)}),
               QDBus::Block, 2000);
  return loaded.isValid() && loaded.value();
}

void KWinScript::unload(QDBusConnection& bus) {
  bus.call(scripting(QStringLiteral("unloadScript"), {QString::fromLatin1(kName)}), QDBus::Block,
           2000);
}

bool KWinScript::load(QDBusConnection& bus, const QString& path, QString* error) {
  if (path.isEmpty()) {
    *error = QStringLiteral("the KWin script is not installed");
    return false;
  }
  if (isLoaded(bus)) unload(bus);
  // The compositor frees an unloaded script on its next turn: until then the name is taken
  // and a load answers -1.
  int id = -1;
  QString why;
  for (int attempt = 0; attempt < 40 && id < 0; ++attempt) {
    const QDBusReply<int> reply =
        bus.call(scripting(QStringLiteral("loadScript"), {path, QString::fromLatin1(kName)}),
                 QDBus::Block, 2000);
    if (!reply.isValid()) {
      why = reply.error().message();
      break;
    }
    id = reply.value();
    if (id < 0) QThread::msleep(25);
  }
  if (id < 0) {
    *error = why.isEmpty() ? QStringLiteral("KWin refused to load %1").arg(path) : why;
    return false;
  }
  // KWin 6 puts the script's object under /Scripting, KWin 5 at the top.
  for (const QString& object :
       {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
    QDBusMessage run = QDBusMessage::createMethodCall(
        kService, object, QStringLiteral("org.kde.kwin.Script"), QStringLiteral("run"));
    run.setAutoStartService(false);
    const QDBusMessage answer = bus.call(run, QDBus::Block, 2000);
    if (answer.type() == QDBusMessage::ReplyMessage) return true;
    why = answer.errorMessage();
  }
  *error = QStringLiteral("KWin did not run the script: %1").arg(why);
  unload(bus);
  return false;
}

}  // namespace platform::kwin
