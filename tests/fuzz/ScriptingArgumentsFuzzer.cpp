// Fuzz target for the scripting command's arguments. The input decodes into the arguments
// of one D-Bus call: mostly one a{sv} dictionary (keys repeated or not, values of any D-Bus
// type, nested, of the wrong type, huge), otherwise any arguments. The call goes to
// ScriptingService on a connection to a private session bus; a call to the connection's own
// name is marshalled and read back as the bus would deliver it, without the trip to the
// daemon. The dictionary also goes straight into ApplyWindowStateCommand. Both run on the
// simulated desktop with the application launched and a window in front.
//
// Checked: the handler only ever gets what it is promised (our two names, strings of at most
// kMaxNameBytes); every call to the method is answered as the rules say (the names given
// once each as strings of a bounded size get the handler, anything else InvalidArgs); the
// command finds a default state by its name.

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "PrivateSessionBus.h"
#include "app/ApplyWindowStateCommand.h"
#include "app/ScriptingService.h"
#include "support/SimApplication.h"
#include "system/Tracking.h"
#include "system/UsageReporter.h"

namespace {

using StringMap = QMap<QString, QString>;

const QString kName = QString::fromLatin1(ScriptingService::kWindowStateNameKey);
const QString kApplication = QString::fromLatin1(ScriptingService::kApplicationNameKey);
const QStringList kDefaultNames = {"Full Screen", "Centered Large", "Centered Medium",
                                   "Centered Small"};

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "scripting arguments: %s\n", what);
  std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  std::uint64_t number(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | byte();
    return v;
  }
  QByteArray take(std::size_t length) {
    length = std::min(length, size_);
    QByteArray out(reinterpret_cast<const char*>(data_), static_cast<qsizetype>(length));
    data_ += length;
    size_ -= length;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

QString text(Input& in) {
  static const char* const kWords[] = {"WindowStateName", "ApplicationName", "Full Screen",
                                       "Centered Large",  "Centered Medium", "Centered Small",
                                       "Editor",          "Paneward",        ""};
  constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
  const QString word = QString::fromLatin1(kWords[in.byte() % kWordCount]);
  switch (in.byte() % 6) {
    case 0:
    case 1:
      return word;
    case 2:
      return QString::fromUtf8(in.take(in.byte()));
    case 3: {
      // UTF-16 units as they come: lone surrogates and NULs included.
      const QByteArray raw = in.take(2 * (in.byte() % 64));
      QString s;
      for (qsizetype i = 0; i + 1 < raw.size(); i += 2)
        s += QChar(static_cast<char16_t>(static_cast<std::uint8_t>(raw[i]) << 8 |
                                         static_cast<std::uint8_t>(raw[i + 1])));
      return s;
    }
    case 4: {
      // Long: a unit of 1 to 4 bytes of UTF-8 repeated to about the limit, or far past it.
      static const char* const kUnits[] = {"x", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
      const int unit = in.byte() % 4;
      const std::uint8_t how = in.byte();
      const int count = how < 128 ? (ScriptingService::kMaxNameBytes / (unit + 1)) + how % 5 - 2
                                  : (how - 127) * 1024;
      return QString::fromUtf8(kUnits[unit]).repeated(count);
    }
    default:
      return word + QString::fromUtf8(in.take(in.byte() % 8));
  }
}

QVariant value(Input& in, int depth) {
  const int kinds = depth >= 6 ? 11 : 17;
  switch (in.byte() % kinds) {
    case 0:
      return text(in);
    case 1:
      return bool(in.byte() & 1);
    case 2:
      return QVariant::fromValue(static_cast<uchar>(in.byte()));
    case 3:
      return QVariant::fromValue(static_cast<short>(in.number(2)));
    case 4:
      return QVariant::fromValue(static_cast<ushort>(in.number(2)));
    case 5:
      return static_cast<int>(in.number(4));
    case 6:
      return static_cast<uint>(in.number(4));
    case 7:
      return static_cast<qlonglong>(in.number(8));
    case 8:
      return static_cast<qulonglong>(in.number(8));
    case 9: {
      const std::uint64_t bits = in.number(8);
      double d = 0;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    }
    case 10:
      return in.take(in.byte());
    case 11: {
      QStringList list;
      for (int n = in.byte() % 4; n > 0; --n) list << text(in);
      return list;
    }
    case 12:
      return QVariant::fromValue(QDBusVariant(value(in, depth + 1)));
    case 13: {
      QVariantMap map;
      for (int n = in.byte() % 4; n > 0; --n) map.insert(text(in), value(in, depth + 1));
      return map;
    }
    case 14: {
      QVariantList list;
      for (int n = in.byte() % 4; n > 0; --n) list << value(in, depth + 1);
      return list;
    }
    case 15: {
      // A valid path (a sender cannot send another): the letters of a text, in segments.
      QString path;
      for (const QChar c : text(in).left(64)) {
        if (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == QLatin1Char('_'))) {
          if (path.isEmpty()) path += QLatin1Char('/');
          path += c;
        } else if (!path.isEmpty() && !path.endsWith(QLatin1Char('/'))) {
          path += QLatin1Char('/');
        }
      }
      if (path.endsWith(QLatin1Char('/'))) path.chop(1);
      return QVariant::fromValue(QDBusObjectPath(path.isEmpty() ? QStringLiteral("/") : path));
    }
    default: {
      StringMap map;
      for (int n = in.byte() % 4; n > 0; --n) map.insert(text(in), text(in));
      return QVariant::fromValue(map);
    }
  }
}

// A string as the receiving side reads it: sent as UTF-8, up to its first NUL.
QString delivered(const QString& s) {
  QByteArray bytes = s.toUtf8();
  const qsizetype nul = bytes.indexOf('\0');
  if (nul >= 0) bytes.truncate(nul);
  return QString::fromUtf8(bytes);
}

class NoUsage : public UsageReporter {
 public:
  void report(const QString&, const QVariantMap&) noexcept override {}
};

// The application on the simulated desktop, a window of Editor in front, and the service
// on the bus. Made once; never destroyed (the fuzzer ends with the process).
struct Desktop {
  Desktop() {
    QString error;
    if (!bus.start(&error)) {
      std::fprintf(stderr, "%s\n", qPrintable(error));
      std::exit(1);
    }
    Tracking::setReporter(std::make_shared<NoUsage>());
    auto& ax = sim.desktop().simWindows();
    sim.desktop().simDisplays().attach(1, Rect(0, 0, 1440, 900));
    ax.addApplication(200, QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
    ax.addWindow(200, Rect(100, 100, 800, 600));
    ax.activate(200, false);
    sim.launch();
    connection = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("fuzz")));
    service = std::make_unique<ScriptingService>([this](const QVariantMap& arguments) {
      handled = true;
      got = arguments;
      for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        if (it.key() != kName && it.key() != kApplication) broken("the handler got another key");
        if (it.value().metaType() != QMetaType::fromType<QString>())
          broken("the handler got a name that is not a string");
        if (it.value().toString().toUtf8().size() > ScriptingService::kMaxNameBytes)
          broken("the handler got a name that is too long");
      }
      return ApplyWindowStateCommand(sim.controller()).performDefaultImplementation(arguments);
    });
    if (service->registerOn(*connection) != ScriptingService::Registration::Registered) {
      std::fprintf(stderr, "the service did not register\n");
      std::exit(1);
    }
  }

  PrivateSessionBus bus;
  SimApplication sim;
  std::unique_ptr<QDBusConnection> connection;
  std::unique_ptr<ScriptingService> service;
  bool handled = false;
  QVariantMap got;
};

Desktop* desktop = nullptr;

// QtDBus and the application speak on every refused call; the fuzzer stays quiet.
void quiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(quiet);
  static int argc = 1;
  static char name[] = "scripting_arguments_fuzzer";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  qDBusRegisterMetaType<StringMap>();
  desktop = new Desktop;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const std::uint8_t form = in.byte();
  const std::uint8_t call = in.byte();
  QVariantList arguments;
  // The service's rule, applied to what was made: the names once each, as bounded strings.
  bool acceptable = false;
  QVariantMap expected;
  QVariantMap direct;
  auto admit = [&](const QString& key, const QVariant& v) {
    if (key != kName && key != kApplication) return true;
    if (expected.contains(key) || v.metaType() != QMetaType::fromType<QString>()) return false;
    const QString s = delivered(v.toString());
    if (s.toUtf8().size() > ScriptingService::kMaxNameBytes) return false;
    expected.insert(key, s);
    return true;
  };
  if (form < 224) {
    // One a{sv} dictionary, written entry by entry: a key may come more than once.
    QDBusArgument dictionary;
    dictionary.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    acceptable = true;
    for (int n = form % 8; n > 0; --n) {
      const QString key = text(in);
      const QVariant v = value(in, 1);
      dictionary.beginMapEntry();
      dictionary << key << QDBusVariant(v);
      dictionary.endMapEntry();
      acceptable = acceptable && admit(delivered(key), v);
      direct.insert(key, v);
    }
    dictionary.endMap();
    arguments << QVariant::fromValue(dictionary);
  } else {
    for (int n = form % 4; n > 0; --n) arguments << value(in, 0);
    if (arguments.size() == 1 && arguments[0].metaType() == QMetaType::fromType<QVariantMap>()) {
      direct = arguments[0].toMap();
      acceptable = true;
      for (auto it = direct.cbegin(); it != direct.cend(); ++it)
        acceptable = acceptable && admit(delivered(it.key()), it.value());
    }
  }

  const bool rightMember = call % 16 != 0;
  const bool ourInterface = call % 32 != 1;
  QDBusMessage message = QDBusMessage::createMethodCall(
      QString::fromLatin1(ScriptingService::kServiceName),
      QString::fromLatin1(ScriptingService::kObjectPath),
      ourInterface
          ? (call % 16 == 2 ? QString() : QString::fromLatin1(ScriptingService::kInterfaceName))
          : QStringLiteral("org.example.Other"),
      rightMember ? QString::fromLatin1(ScriptingService::kMethodName) : QStringLiteral("Other"));
  message.setArguments(arguments);
  desktop->handled = false;
  desktop->got.clear();
  const QDBusMessage reply = desktop->connection->call(message, QDBus::Block, 5000);

  if (rightMember && ourInterface) {
    if (acceptable) {
      if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
          reply.arguments()[0].metaType() != QMetaType::fromType<bool>()) {
        broken("a call by the rules gets no answer");
      }
      if (!desktop->handled || desktop->got != expected)
        broken("the handler did not get the names of a call by the rules");
    } else {
      if (reply.type() != QDBusMessage::ErrorMessage ||
          reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.InvalidArgs"))
        broken("a call against the rules is not refused with InvalidArgs");
      if (desktop->handled) broken("the handler got a call against the rules");
    }
  } else if (reply.type() != QDBusMessage::ReplyMessage && desktop->handled) {
    broken("the handler ran, but the call failed");
  }

  // Straight into the command: a default state is found by its name alone.
  const QVariant name = direct.value(kName);
  const QVariant application = direct.value(kApplication);
  const bool found =
      ApplyWindowStateCommand(desktop->sim.controller()).performDefaultImplementation(direct);
  if (name.metaType() != QMetaType::fromType<QString>()) {
    if (found) broken("the command found a state without a name");
  } else if (kDefaultNames.contains(name.toString()) &&
             application.metaType() != QMetaType::fromType<QString>() && !found) {
    broken("the command did not find a default state by its name");
  }

  QCoreApplication::processEvents();
  desktop->sim.desktop().simLog().clear();
  desktop->sim.desktop().simSounds().clear();
  return 0;
}
