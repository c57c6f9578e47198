#include <gtest/gtest.h>

#include "PanewardFixture.h"
#include "geometry/GeometryText.h"

// The scripting command against the real binary on its private session bus, from
// independent clients: gdbus (which types its arguments by the introspection data) and
// dbus-send (which sends whatever it is told, so wrong types reach the application). The
// focused window is an xterm on the left monitor, L 1440 × 900.
namespace {

const QString kService = QStringLiteral("org.paneward.Paneward");
const QString kPath = QStringLiteral("/org/paneward/Paneward");
const QString kMethod = QStringLiteral("org.paneward.Paneward.ApplyWindowStateCommand");
const Rect kLeft(0, 0, 1440, 900);

struct Reply {
  int status = -1;
  QString out, err;
};

class ScriptingCommand : public PanewardFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startDesktop());
    ASSERT_TRUE(startFocusedXterm(QStringLiteral("80x24+150+120")))
        << "xterm never showed or never became the focused window";
    ASSERT_NO_FATAL_FAILURE(startPaneward());
  }

  Reply call(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessEnvironment(desktop.environment());
    process.start(program, args);
    Reply reply;
    if (!process.waitForFinished(30000)) {
      process.kill();
      process.waitForFinished(3000);
      return reply;
    }
    reply.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    reply.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    reply.err = QString::fromUtf8(process.readAllStandardError());
    return reply;
  }
  Reply gdbus(const QString& argument) {
    return call(
        QStringLiteral("gdbus"),
        {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), kService,
         QStringLiteral("--object-path"), kPath, QStringLiteral("--method"), kMethod, argument});
  }
  Reply dbusSend(const QStringList& arguments) {
    return call(QStringLiteral("dbus-send"),
                QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                            QStringLiteral("--dest=") + kService, kPath, kMethod} +
                    arguments);
  }

  // The xterm's frame is the state's on L: the position to the pixel, the size within one
  // of xterm's character cells below the one asked for (the manager keeps its size steps).
  static bool sized(const Rect& f, double scale) {
    const Rect wanted = centred(kLeft, scale);
    constexpr double kCell = 24;
    const auto size = [](double got, double want) { return got <= want + 1 && got > want - kCell; };
    return std::abs(f.x() - wanted.x()) <= 1 && std::abs(f.y() - wanted.y()) <= 1 &&
           size(f.width(), wanted.width()) && size(f.height(), wanted.height());
  }
};

TEST_F(ScriptingCommand, AFoundStateIsAppliedAndWrongArgumentsAreRefused) {
  const Reply found = gdbus(QStringLiteral("{'WindowStateName': <'Full Screen'>}"));
  EXPECT_EQ(found.status, 0) << found.err.toStdString();
  EXPECT_EQ(found.out, "(true,)");
  EXPECT_TRUE(settlesTo([](const Rect& f) { return sized(f, 1.0); }))
      << NSStringFromRect(frame()).toStdString();

  const Reply unknown = gdbus(QStringLiteral("{'WindowStateName': <'No Such State'>}"));
  EXPECT_EQ(unknown.status, 0) << unknown.err.toStdString();
  EXPECT_EQ(unknown.out, "(false,)");

  struct Refused {
    const char* what;
    Reply reply;
  };
  const Refused refused[] = {
      {"a number for the name", gdbus(QStringLiteral("{'WindowStateName': <42>}"))},
      {"a plain string", dbusSend({QStringLiteral("string:Full Screen")})},
      {"no argument", dbusSend({})},
  };
  for (const Refused& r : refused) {
    EXPECT_NE(r.reply.status, 0) << r.what << ": " << r.reply.out.toStdString();
    EXPECT_TRUE(r.reply.err.contains(QLatin1String("org.freedesktop.DBus.Error.InvalidArgs")))
        << r.what << ": " << r.reply.err.toStdString();
  }
  ASSERT_EQ(paneward.state(), QProcess::Running);

  // Still answering, and the refused calls changed nothing: the window keeps its frame until
  // the next state.
  const Reply again = gdbus(QStringLiteral("{'WindowStateName': <'Centered Medium'>}"));
  EXPECT_EQ(again.out, "(true,)") << again.err.toStdString();
  EXPECT_TRUE(settlesTo([](const Rect& f) { return sized(f, 0.8); }))
      << NSStringFromRect(frame()).toStdString();
}

// `paneward apply` reaches the running application and its state sizes the window (the exit
// statuses alone are SingleInstanceTest's).
TEST_F(ScriptingCommand, ApplyFromTheCommandLineSizesTheFocusedWindow) {
  const Reply applied = call(QStringLiteral(PANEWARD_BINARY),
                             {QStringLiteral("apply"), QStringLiteral("Centered Small")});
  EXPECT_EQ(applied.status, 0) << applied.err.toStdString();
  EXPECT_TRUE(applied.err.isEmpty()) << applied.err.toStdString();
  EXPECT_TRUE(settlesTo([](const Rect& f) { return sized(f, 0.65); }))
      << NSStringFromRect(frame()).toStdString();
  const Reply none = call(QStringLiteral(PANEWARD_BINARY),
                          {QStringLiteral("apply"), QStringLiteral("Centered Small"),
                           QStringLiteral("--app"), QStringLiteral("Nothing")});
  EXPECT_EQ(none.status, 1) << none.err.toStdString();
}

}  // namespace
