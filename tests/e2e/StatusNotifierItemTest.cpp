#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <cmath>

#include "E2eDesktop.h"
#include "geometry/GeometryText.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11Windows.h"
#include "support/ReadinessSocket.h"

// Menu texts as text in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

// The real binary's status item on a status notifier host instead of an XEmbed tray: a
// watcher on the private session bus makes the toolkit export the item and its menu over
// D-Bus, and the test plays the host: it reads the item's properties, activates it, asks
// for the menu's layout as a host does before showing it, and clicks a state in it.
namespace {

using platform::x11::X11Windows;

const Rect kLeft(0, 0, 1440, 900);
// Saved for the xterm on the left monitor, so it applies there unchanged.
const Rect kLeftColumn(100, 40, 600, 700);

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// One entry of an exported menu: its id, properties and children.
struct MenuEntry {
  int id = 0;
  QVariantMap properties;
  std::vector<MenuEntry> children;

  QString label() const { return properties.value(QStringLiteral("label")).toString(); }
  bool isSeparator() const {
    return properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
  }
  // The label, "-" for a separator, and " >" after an entry with a submenu.
  QString text() const {
    if (isSeparator()) return QStringLiteral("-");
    return properties.value(QStringLiteral("children-display")).toString() ==
                   QLatin1String("submenu")
               ? label() + QStringLiteral(" >")
               : label();
  }
  // The visible entries below this one, as text().
  QStringList texts() const {
    QStringList out;
    for (const MenuEntry& child : children) {
      if (child.properties.value(QStringLiteral("visible"), true).toBool()) out << child.text();
    }
    return out;
  }
  const MenuEntry* find(const QString& wanted) const {
    for (const MenuEntry& child : children) {
      if (child.label() == wanted) return &child;
      if (const MenuEntry* below = child.find(wanted)) return below;
    }
    return nullptr;
  }
  int count(const QString& wanted) const {
    int n = 0;
    for (const MenuEntry& child : children) n += (child.label() == wanted) + child.count(wanted);
    return n;
  }
};

// (ia{sv}av): the entry, then its children, each in a variant.
MenuEntry readEntry(const QDBusArgument& argument) {
  MenuEntry entry;
  argument.beginStructure();
  argument >> entry.id >> entry.properties;
  argument.beginArray();
  while (!argument.atEnd()) {
    QDBusVariant child;
    argument >> child;
    entry.children.push_back(readEntry(child.variant().value<QDBusArgument>()));
  }
  argument.endArray();
  argument.endStructure();
  return entry;
}

// The frame as the window manager left it: the position to the pixel, the size within one
// of xterm's character cells below the one asked for.
bool near(const Rect& actual, const Rect& wanted) {
  const auto size = [](double got, double want) { return got <= want + 1 && got > want - 24; };
  return std::abs(actual.x() - wanted.x()) <= 1 && std::abs(actual.y() - wanted.y()) <= 1 &&
         size(actual.width(), wanted.width()) && size(actual.height(), wanted.height());
}

class StatusNotifierItem : public ::testing::Test {
 protected:
  void SetUp() override {
    // No XEmbed tray: the item can only show through the watcher.
    ASSERT_NO_FATAL_FAILURE(startProbedDesktop(desktop, false, probe, windows));
    window = startFocusedXterm(desktop, *probe, *windows, QStringLiteral("80x24+150+120"));
    ASSERT_NE(window, 0u) << "xterm never showed or never became the focused window";
    xtermName = writeMenuStore(desktop, kLeftColumn);
    ASSERT_FALSE(xtermName.isEmpty());

    bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        desktop.sessionBusAddress(), QStringLiteral("e2e-status-notifier-host")));
    ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();
    QProcess* watcher =
        desktop.startClient(QStringLiteral(PANEWARD_STATUS_NOTIFIER_WATCHER), QStringList());
    ASSERT_TRUE(watcher->waitForReadyRead(10000));
    ASSERT_EQ(watcher->readLine().trimmed(), QByteArray("ready"));

    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QByteArray err;
    ASSERT_NO_FATAL_FAILURE(startPanewardOn(desktop, paneward, ready, env, &err));

    // The item registers itself as SERVICE/PATH.
    QStringList items;
    ASSERT_TRUE(waitUntil(
        [&] {
          items = watcherProperty(QStringLiteral("RegisteredStatusNotifierItems")).toStringList();
          return !items.isEmpty();
        },
        std::chrono::milliseconds(15000)))
        << "no status notifier item registered";
    ASSERT_EQ(items.size(), 1) << items.join(' ').toStdString();
    const qsizetype slash = items.front().indexOf(QLatin1Char('/'));
    ASSERT_GT(slash, 0) << items.front().toStdString();
    itemService = items.front().left(slash);
    itemPath = items.front().mid(slash);
    menuPath = itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    ASSERT_FALSE(menuPath.isEmpty()) << "the item exports no menu";
  }
  void TearDown() override {
    if (paneward.state() == QProcess::Running) {
      paneward.terminate();
      EXPECT_TRUE(paneward.waitForFinished(10000));
    }
    if (bus) QDBusConnection::disconnectFromBus(bus->name());
  }

  QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                    const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus->call(message, QDBus::Block, 10000);
  }
  QVariant property(const QString& service, const QString& path, const QString& interface,
                    const QString& name) {
    const QDBusMessage reply =
        call(service, path, kProperties, QStringLiteral("Get"), {interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().front().value<QDBusVariant>().variant();
  }
  QVariant watcherProperty(const QString& name) {
    return property(QStringLiteral("org.kde.StatusNotifierWatcher"),
                    QStringLiteral("/StatusNotifierWatcher"),
                    QStringLiteral("org.kde.StatusNotifierWatcher"), name);
  }
  QVariant itemProperty(const QString& name) {
    return property(itemService, itemPath, kItemInterface, name);
  }
  QDBusMessage callItem(const QString& method) {
    return call(itemService, itemPath, kItemInterface, method, {0, 0});
  }
  QDBusMessage callMenu(const QString& method, const QVariantList& arguments) {
    return call(itemService, menuPath, kMenuInterface, method, arguments);
  }
  // The whole menu as the host would show it now.
  MenuEntry layout() {
    const QDBusMessage reply = callMenu(QStringLiteral("GetLayout"), {0, -1, QStringList()});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
      ADD_FAILURE() << "GetLayout: " << reply.errorMessage().toStdString();
      return {};
    }
    return readEntry(reply.arguments().at(1).value<QDBusArgument>());
  }
  // What a host does before it shows the menu: tells the application, then reads it.
  MenuEntry openedLayout() {
    const QDBusMessage reply = callMenu(QStringLiteral("AboutToShow"), {0});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return layout();
  }
  void menuEvent(int id, const QString& event) {
    const QDBusMessage reply =
        callMenu(QStringLiteral("Event"),
                 {id, event, QVariant::fromValue(QDBusVariant(0)), QVariant::fromValue(0u)});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }
  // The visible windows of the application.
  QStringList visibleWindows() { return ::visibleWindows(desktop); }
  Rect frame() {
    const auto g = windows->geometry(window);
    return g ? g->frame() : Rect();
  }
  void expectFrame(const Rect& wanted) {
    EXPECT_TRUE(waitUntil([&] { return near(frame(), wanted); }, std::chrono::milliseconds(10000)))
        << NSStringFromRect(frame()).toStdString() << ", wanted "
        << NSStringFromRect(wanted).toStdString();
  }
  // The menu from the top, with `version` for the version item (just above Quit).
  QStringList expectedMenu(const QString& version, const QStringList& allStates) {
    QStringList out{QStringLiteral("Save window position…"),
                    QStringLiteral("Move to next display"),
                    QStringLiteral("-"),
                    QStringLiteral("-"),
                    QStringLiteral("Alt+Click to edit a shortcut"),
                    QStringLiteral("-"),
                    QStringLiteral("Centered Large"),
                    QStringLiteral("Centered Medium"),
                    QStringLiteral("Centered Small"),
                    QStringLiteral("Full Screen"),
                    QStringLiteral("Left Column"),
                    QStringLiteral("-"),
                    QStringLiteral("All saved window states")};
    out << allStates;
    out << QStringList{QStringLiteral("-"),
                       QStringLiteral("Start at login"),
                       QStringLiteral("Settings…"),
                       QStringLiteral("Restore default window states"),
                       QStringLiteral("Check for updates…"),
                       QStringLiteral("Send feedback…"),
                       QStringLiteral("FAQ"),
                       QStringLiteral("-"),
                       version,
                       QStringLiteral("Quit Paneward")};
    return out;
  }

  PrivateDesktop desktop;
  std::unique_ptr<platform::x11::X11Connection> probe;
  std::unique_ptr<X11Windows> windows;
  std::uint32_t window = 0;
  QString xtermName;
  ReadinessSocket ready;
  QProcess paneward;
  std::unique_ptr<QDBusConnection> bus;
  QString itemService, itemPath, menuPath;
};

TEST_F(StatusNotifierItem, RegistersWithItsNameStatusAndIcon) {
  EXPECT_FALSE(itemProperty(QStringLiteral("Id")).toString().isEmpty());
  EXPECT_EQ(itemProperty(QStringLiteral("Title")).toString(), QStringLiteral("Paneward"));
  EXPECT_EQ(itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
  // An icon by name, or pictures (a(iiay): width, height, ARGB32 bytes) with something drawn.
  const QString iconName = itemProperty(QStringLiteral("IconName")).toString();
  int pictures = 0, drawn = 0;
  const QDBusArgument pixmaps = itemProperty(QStringLiteral("IconPixmap")).value<QDBusArgument>();
  pixmaps.beginArray();
  while (!pixmaps.atEnd()) {
    int width = 0, height = 0;
    QByteArray bytes;
    pixmaps.beginStructure();
    pixmaps >> width >> height >> bytes;
    pixmaps.endStructure();
    ++pictures;
    EXPECT_EQ(bytes.size(), qsizetype(width) * height * 4) << width << "x" << height;
    // Network byte order: alpha first.
    for (qsizetype i = 0; i + 3 < bytes.size(); i += 4) drawn += bytes[i] != 0;
  }
  pixmaps.endArray();
  EXPECT_TRUE(!iconName.isEmpty() || (pictures > 0 && drawn > 0))
      << "icon name \"" << iconName.toStdString() << "\", " << pictures << " pictures";
}

TEST_F(StatusNotifierItem, ActivateOpensThePerApplicationMenuAndItsStateSizesTheXterm) {
  const QStringList before = visibleWindows();
  const QDBusMessage reply = callItem(QStringLiteral("Activate"));
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  // The application opens the menu itself, on the screen.
  ASSERT_TRUE(waitUntil([&] { return visibleWindows().size() > before.size(); },
                        std::chrono::milliseconds(10000)))
      << "no menu opened";
  const MenuEntry menu = layout();
  const QString version =
      menu.children.size() > 1 ? menu.children[menu.children.size() - 2].label() : QString();
  EXPECT_TRUE(version.startsWith(QStringLiteral("Paneward "))) << version.toStdString();
  // One item per application, with its states in a submenu.
  EXPECT_EQ(menu.texts(), expectedMenu(version, {QStringLiteral("Notes >"), xtermName + " >"}));
  const MenuEntry* application = menu.find(xtermName);
  ASSERT_TRUE(application);
  ASSERT_EQ(application->texts(), QStringList{QStringLiteral("Left Column")});

  menuEvent(application->children.front().id, QStringLiteral("clicked"));
  expectFrame(kLeftColumn);
  desktop.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
  EXPECT_TRUE(waitUntil([&] { return visibleWindows().size() == before.size(); },
                        std::chrono::milliseconds(10000)))
      << "the menu stayed open";
}

TEST_F(StatusNotifierItem, ContextMenuGivesTheFlatLayoutAndAClickedStateSizesTheXterm) {
  const QDBusMessage reply = callItem(QStringLiteral("ContextMenu"));
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  const MenuEntry menu = openedLayout();
  const QString version =
      menu.children.size() > 1 ? menu.children[menu.children.size() - 2].label() : QString();
  // Every application's states in one list, by name.
  EXPECT_EQ(menu.texts(),
            expectedMenu(version, {QStringLiteral("Left Column"), QStringLiteral("Wide")}));
  const MenuEntry* small = menu.find(QStringLiteral("Centered Small"));
  ASSERT_TRUE(small);
  // The key equivalent goes with the item, for the host to show: aas, one list per key.
  QList<QStringList> shortcut;
  small->properties.value(QStringLiteral("shortcut")).value<QDBusArgument>() >> shortcut;
  EXPECT_EQ(shortcut,
            QList<QStringList>{(QStringList{QStringLiteral("Alt"), QStringLiteral("4")})});

  menuEvent(small->id, QStringLiteral("clicked"));
  const double w = kLeft.width() * 0.65, h = kLeft.height() * 0.65;
  expectFrame(Rect((kLeft.width() - w) / 2, (kLeft.height() - h) / 2, w, h));

  // Closed, then opened again before the dynamic items go: each state is listed once.
  menuEvent(0, QStringLiteral("closed"));
  EXPECT_EQ(openedLayout().count(QStringLiteral("Centered Small")), 1);
  menuEvent(0, QStringLiteral("closed"));
  // Half a second after closing, only the fixed items are left.
  EXPECT_TRUE(waitUntil([&] { return !layout().find(QStringLiteral("Centered Small")); },
                        std::chrono::milliseconds(5000)))
      << layout().texts().join(QLatin1Char('|')).toStdString();
}

}  // namespace
