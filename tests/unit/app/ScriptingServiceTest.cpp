/*
 * Runs ScriptingService against a D-Bus daemon started for the suite and checks what callers get
 * back and what the handler sees. serve() registers a service whose handler appends to received_
 * and notes its thread; call() sends a method call from a second connection and returns the reply
 * or the error. A refused call must therefore give an error and also leave received_ empty. The
 * daemon is shared by the whole suite, while connections and services belong to one test; the last
 * test needs no daemon.
 */
#include "app/ScriptingService.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QThread>
#include <memory>
#include <vector>

#include "PrivateSessionBus.h"
#include "core/WindowStateNameRule.h"
#include "platform/sim/SimDesktop.h"

// The service on a real, private session bus: the service and the caller are two
// connections, so every call crosses the daemon and arrives as any other program's would.
namespace {

using platform::sim::SimDesktop;

const QString kService = QString::fromLatin1(ScriptingService::kServiceName);
const QString kPath = QString::fromLatin1(ScriptingService::kObjectPath);
const QString kInterface = QString::fromLatin1(ScriptingService::kInterfaceName);
const QString kMethod = QString::fromLatin1(ScriptingService::kMethodName);

class ScriptingBus : public ::testing::Test {
 protected:
  // One daemon serves every test of the suite, so a test must give up the service name before the
  // next one registers; TearDown() sees to that.
  static void SetUpTestSuite() {
    bus_ = new PrivateSessionBus;
    QString error;
    ASSERT_TRUE(bus_->start(&error)) << error.toStdString();
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }

  void TearDown() override {
    // The services go before their connections are closed by name. Their handlers capture this
    // fixture, so they must not outlive it either.
    services_.clear();
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
  }

  QDBusConnection connect(const QString& name) {
    // The count is taken before the name is appended, so a first serve() followed by a call()
    // gives "service0" and "caller1". Names must differ because connectToBus() returns the
    // existing connection when a name is already in use.
    const QString unique = name + QString::number(names_.size());
    names_ << unique;
    return QDBusConnection::connectToBus(bus_->address(), unique);
  }

  // A service on a connection of its own whose handler records what it got.
  ScriptingService& serve(bool answer = true) {
    auto service = std::make_unique<ScriptingService>([this, answer](const QVariantMap& args) {
      received_.push_back(args);
      handlerThread_ = QThread::currentThread();
      return answer;
    });
    EXPECT_EQ(service->registerOn(connect(QStringLiteral("service"))),
              ScriptingService::Registration::Registered);
    services_.push_back(std::move(service));
    return *services_.back();
  }

  // Calls the method with `arguments` from a connection of the caller's own, running the
  // event loop meanwhile so that the service answers.
  QDBusMessage call(
      const QVariantList& arguments,
      const QString& interface = QString::fromLatin1(ScriptingService::kInterfaceName),
      const QString& method = QString::fromLatin1(ScriptingService::kMethodName)) {
    // Only the name is kept; QDBusConnection(caller_) below looks the open connection up again, so
    // later calls in a test reuse it.
    if (caller_.isEmpty()) {
      caller_ = connect(QStringLiteral("caller")).name();
    }
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, interface, method);
    message.setArguments(arguments);
    // If no answer comes within 10000 milliseconds, the call returns an error message, which the
    // checks on the reply type catch.
    return QDBusConnection(caller_).call(message, QDBus::BlockWithGui, 10000);
  }

  static PrivateSessionBus* bus_;
  QStringList names_;
  QString caller_;
  std::vector<std::unique_ptr<ScriptingService>> services_;
  std::vector<QVariantMap> received_;
  QThread* handlerThread_ = nullptr;
};

PrivateSessionBus* ScriptingBus::bus_ = nullptr;

// A dictionary built entry by entry: the toolkit's own maps cannot repeat a key.
QVariant rawDictionary(const std::vector<std::pair<QString, QVariant>>& entries) {
  // Writes the a{sv} form by hand: each value is wrapped in QDBusVariant to match the value type
  // given to beginMap(), and every begin call needs its end call.
  QDBusArgument argument;
  argument.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
  for (const auto& [key, value] : entries) {
    argument.beginMapEntry();
    argument << key << QDBusVariant(value);
    argument.endMapEntry();
  }
  argument.endMap();
  return QVariant::fromValue(argument);
}

TEST_F(ScriptingBus, HandsTheCheckedNamesToTheHandlerOnTheMainThread) {
  struct Case {
    const char* what;
    QVariantMap sent;
    QVariantMap handed;
  };
  // The longest name a state can have (what the popovers and the store keep of a longer
  // one) is one a script can ask for.
  const QString longest = WindowStateNameRule::sanitized(QString(10000, QChar(0xe9)));
  // Keys are case-sensitive: "windowstatename" is dropped just like "Colour". A missing name is
  // not refused but passed on for the handler to judge.
  const std::vector<Case> cases = {
      {"name", {{"WindowStateName", "Full Screen"}}, {{"WindowStateName", "Full Screen"}}},
      {"name and application",
       {{"WindowStateName", "Editor"}, {"ApplicationName", "Writer"}},
       {{"WindowStateName", "Editor"}, {"ApplicationName", "Writer"}}},
      {"other keys dropped",
       {{"WindowStateName", "Editor"}, {"Colour", 42}, {"windowstatename", "x"}},
       {{"WindowStateName", "Editor"}}},
      {"no name", {{"ApplicationName", "Writer"}}, {{"ApplicationName", "Writer"}}},
      {"empty dictionary", {}, {}},
      {"text that looks like a format",
       {{"WindowStateName", "%1 %s %n"}},
       {{"WindowStateName", "%1 %s %n"}}},
      {"longest name", {{"WindowStateName", longest}}, {{"WindowStateName", longest}}},
  };
  serve(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied per case so that the size check below proves one handler call for this message
    // alone.
    received_.clear();
    const QDBusMessage reply = call({c.sent});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.signature(), QStringLiteral("b"));
    EXPECT_EQ(reply.arguments().value(0), QVariant(true));
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0], c.handed);
    EXPECT_EQ(handlerThread_, QCoreApplication::instance()->thread());
  }
}

TEST_F(ScriptingBus, TheReplyIsTheHandlersAnswer) {
  serve(false);
  const QDBusMessage reply = call({QVariantMap{{"WindowStateName", "full screen"}}});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  // The handler's false travels as an ordinary boolean reply, not as a D-Bus error, so a script
  // can tell it from a refused call.
  EXPECT_EQ(reply.arguments(), QVariantList{false});
  // A call without an interface name reaches the method too.
  EXPECT_EQ(call({QVariantMap{{"WindowStateName", "x"}}}, QString()).arguments(),
            QVariantList{false});
}

TEST_F(ScriptingBus, RefusesMalformedArgumentsWithInvalidArgs) {
  struct Case {
    const char* what;
    QVariantList arguments;
    const char* mentions;
  };
  // The bound counts UTF-8 bytes, not characters. U+00E9 takes two bytes, so with the 4096 that
  // the error message names, 4096 / 2 + 1 = 2049 characters make 4098 bytes: over the bound with
  // far fewer than 4096 characters.
  const QString tooLong(ScriptingService::kMaxNameBytes / 2 + 1, QChar(0xe9));
  // For arguments of the wrong type the error quotes the D-Bus signature received: 's' for a
  // string, 'as' for a list of strings, and 'a{sv}s' for the dictionary and the extra string taken
  // together. A bad value inside a proper dictionary is recognised by its key or by the value's
  // own signature.
  const std::vector<Case> cases = {
      {"no argument", {}, "no argument"},
      {"a plain string", {QStringLiteral("Full Screen")}, "'s'"},
      {"a number", {42}, "'i'"},
      {"a list of strings", {QStringList{QStringLiteral("Full Screen")}}, "'as'"},
      {"an extra argument",
       {QVariantMap{{"WindowStateName", "Full Screen"}}, QStringLiteral("x")},
       "'a{sv}s'"},
      {"a number for the name", {QVariantMap{{"WindowStateName", 42}}}, "WindowStateName"},
      {"a number for the application",
       {QVariantMap{{"WindowStateName", "Full Screen"}, {"ApplicationName", 7}}},
       "ApplicationName"},
      {"an object path for the name",
       {QVariantMap{{"WindowStateName", QVariant::fromValue(QDBusObjectPath("/x"))}}},
       "'o'"},
      {"a list for the name", {QVariantMap{{"WindowStateName", QStringList{"a", "b"}}}}, "'as'"},
      {"a variant in the variant",
       {QVariantMap{{"WindowStateName", QVariant::fromValue(QDBusVariant(QStringLiteral("x")))}}},
       "'v'"},
      {"a dictionary for the name",
       {QVariantMap{{"WindowStateName", QVariantMap{{"a", 1}}}}},
       "'a{sv}'"},
      {"a name over the bound", {QVariantMap{{"WindowStateName", tooLong}}}, "4096 bytes"},
      {"an application over the bound",
       {QVariantMap{{"WindowStateName", "x"}, {"ApplicationName", tooLong}}},
       "ApplicationName"},
      {"a name given twice",
       {rawDictionary({{QStringLiteral("WindowStateName"), QStringLiteral("Full Screen")},
                       {QStringLiteral("WindowStateName"), 42}})},
       "more than once"},
      {"a refused entry before others",
       {rawDictionary({{QStringLiteral("WindowStateName"), 42},
                       {QStringLiteral("ApplicationName"), QStringLiteral("Writer")},
                       {QStringLiteral("Other"), QStringList{"a"}}})},
       "WindowStateName"},
  };
  serve(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QDBusMessage reply = call(c.arguments);
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    EXPECT_TRUE(reply.errorMessage().contains(QString::fromLatin1(c.mentions)))
        << reply.errorMessage().toStdString();
  }
  // received_ is not cleared between the cases, so this one check covers all of them.
  EXPECT_TRUE(received_.empty()) << "the handler saw a refused call";
  // And it still answers.
  EXPECT_EQ(call({QVariantMap{{"WindowStateName", "Full Screen"}}}).arguments(),
            QVariantList{true});
}

TEST_F(ScriptingBus, OtherMethodsAreUnknown) {
  serve(true);
  const QDBusMessage onOurs = call({QVariantMap{}}, kInterface, QStringLiteral("Quit"));
  EXPECT_EQ(onOurs.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
  // A foreign interface has to give some error; the exact error name is checked just for our own
  // interface.
  const QDBusMessage elsewhere = call({QVariantMap{}}, QStringLiteral("org.example.Other"));
  EXPECT_EQ(elsewhere.type(), QDBusMessage::ErrorMessage);
  EXPECT_TRUE(received_.empty());
}

TEST_F(ScriptingBus, IntrospectionIsTheDescriptionsInterface) {
  // The description's interface element, from the source tree.
  QFile file(QStringLiteral(PANEWARD_SOURCE_DIR "/resources/org.paneward.Paneward.xml"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString source = QString::fromUtf8(file.readAll());
  // Trimmed so that the start and end checks see the tags themselves. The comparisons with the
  // file and with the introspection reply are plain text searches, so the whitespace inside the
  // element has to match as well.
  const QString element = ScriptingService::interfaceXml().trimmed();
  ASSERT_FALSE(element.isEmpty());
  EXPECT_TRUE(element.startsWith(QStringLiteral("<interface name=\"org.paneward.Paneward\">")));
  EXPECT_TRUE(element.endsWith(QStringLiteral("</interface>")));
  EXPECT_TRUE(source.contains(element));

  serve(true);
  const QDBusMessage reply =
      call({}, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  const QString xml = reply.arguments().value(0).toString();
  EXPECT_TRUE(xml.contains(element)) << xml.toStdString();
  // Only our interface besides the bus's standard ones.
  EXPECT_EQ(xml.count(QStringLiteral("<interface name=\"org.paneward.")), 1);
}

TEST_F(ScriptingBus, OneOwnerOfTheNamePerBus) {
  serve(true);
  {
    // Lives only inside this block, so its destructor has run before the next call. This handler
    // would answer false, so the true that follows comes from the first service.
    ScriptingService second([](const QVariantMap&) { return false; });
    EXPECT_EQ(second.registerOn(connect(QStringLiteral("second"))),
              ScriptingService::Registration::AlreadyRunning);
  }
  // The refused one took nothing with it: the first still owns the name and answers.
  EXPECT_EQ(call({QVariantMap{{"WindowStateName", "x"}}}).arguments(), QVariantList{true});

  // Once the owner goes, the name is free for the next start.
  services_.clear();
  // Answers false where the first service answered true, which shows that the call below reaches
  // this one. As a local it is destroyed before TearDown() closes its connection.
  ScriptingService third([](const QVariantMap&) { return false; });
  EXPECT_EQ(third.registerOn(connect(QStringLiteral("third"))),
            ScriptingService::Registration::Registered);
  EXPECT_EQ(call({QVariantMap{{"WindowStateName", "x"}}}).arguments(), QVariantList{false});
}

TEST(ScriptingService, WithoutABusScriptingIsUnavailableAndLoggedOnce) {
  // Created before the service so that its log catches the line written by the failed
  // registration.
  SimDesktop desk;
  const QDBusConnection none = QDBusConnection::connectToBus(
      QStringLiteral("unix:path=/nonexistent/paneward-test-bus"), QStringLiteral("nowhere"));
  ASSERT_FALSE(none.isConnected());
  ScriptingService service;
  EXPECT_EQ(service.registerOn(none), ScriptingService::Registration::Unavailable);
  ASSERT_EQ(desk.simLog().lines().size(), 1);
  EXPECT_TRUE(desk.simLog().lines()[0].contains(QStringLiteral("scripting is unavailable")));
  // This connection was not made through the fixture's connect(), so it is closed by hand; Qt
  // keeps a named connection until then.
  QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

}  // namespace
