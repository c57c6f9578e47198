#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <QVariantMap>
#include <functional>

#include "cli/ScriptingBus.h"
#include "core/WindowStateNameRule.h"

// The scripting command on the session bus, and the rule of one Paneward per session (beside
// the per-user InstanceLock, which holds without a bus too).
//
// It serves the object /org/paneward/Paneward with the interface org.paneward.Paneward whose
// description is resources/org.paneward.Paneward.xml (that file's interface element is what
// introspection returns), and owns the name org.paneward.Paneward. The one method,
// ApplyWindowStateCommand(a{sv}) → b, checks the caller's arguments and hands the names to
// the handler; anything else than one dictionary whose names are strings of at most
// kMaxNameBytes gets org.freedesktop.DBus.Error.InvalidArgs, never a call of the handler.
//
// Calls are dispatched by the toolkit's event loop to the thread the service lives in: the
// main thread.
class ScriptingService : public QDBusVirtualObject {
  Q_OBJECT

 public:
  static constexpr const char* kServiceName = ScriptingBus::kServiceName;
  static constexpr const char* kObjectPath = ScriptingBus::kObjectPath;
  static constexpr const char* kInterfaceName = ScriptingBus::kInterfaceName;
  static constexpr const char* kMethodName = ScriptingBus::kMethodName;
  static constexpr const char* kWindowStateNameKey = ScriptingBus::kWindowStateNameKey;
  static constexpr const char* kApplicationNameKey = ScriptingBus::kApplicationNameKey;
  // The longest name a window state can have: a longer one matches no state.
  static constexpr int kMaxNameBytes = WindowStateNameRule::kMaxBytes;

  // Gets the checked arguments: "WindowStateName" and "ApplicationName" when the caller
  // gave them, both strings, no other key. Its result is the method's reply.
  using Handler = std::function<bool(const QVariantMap& arguments)>;

  enum class Registration {
    Registered,      // this process serves the interface and owns the name
    AlreadyRunning,  // another process of the session owns the name
    Unavailable,     // no session bus, or the bus refused: the application runs without
  };

  // Without a handler every call answers false (no state found).
  explicit ScriptingService(Handler handler = {}, QObject* parent = nullptr);
  ~ScriptingService() override;

  void setHandler(Handler handler) { handler_ = std::move(handler); }

  // Serves the object, then asks for the name, neither queueing for it nor letting another
  // process take it over. When the name is taken the object is withdrawn again. When
  // scripting is unavailable, logs one error line under logcat::app(), which the system log
  // sink also writes to standard error.
  Registration registerOnSessionBus();
  Registration registerOn(const QDBusConnection& connection);

  // What a second start does: says "Paneward is already running." on standard error; the
  // status to exit with (0).
  static int reportAlreadyRunning();

  // The interface element of the description, as introspection returns it.
  static QString interfaceXml();

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  void unregister();

  Handler handler_;
  QString connectionName_;
  bool serving_ = false;
};
