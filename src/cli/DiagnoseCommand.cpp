/*
 * Builds a plain-text report on the program, the desktop, the shortcuts and the store file, and
 * prints it to standard output. The run method checks the arguments, tries to connect to a window
 * system and installs the backend it gets as the current platform, because the sections reach the
 * desktop through Platform::current(). The report method then joins the sections. The store is
 * read before the hot keys are checked, since storeSection collects the shortcuts that
 * hotKeySection looks up, yet its text is printed last. Without a backend the display, desktop and
 * focus sections are left out and the shortcuts are listed unchecked.
 */
#include "cli/DiagnoseCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <set>
#include <utility>

#include "accessibility/AccessibilityElement.h"
#include "accessibility/AccessibilityHelper.h"
#include "cli/GnomeExtensionReport.h"
#include "cli/SetupCommand.h"
#include "core/Model.h"
#include "core/Preferences.h"
#include "core/QuartzDisplay.h"
#include "core/WindowState.h"
#include "geometry/GeometryText.h"
#include "platform/Platform.h"
#include "shortcuts/CarbonEventManager.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "system/TerminalText.h"

namespace {

// Outside text, quoted and escaped.
QString quoted(const QString& text) {
  return QLatin1Char('"') + TerminalText::escaped(text) + QLatin1Char('"');
}

// Lowercase hexadecimal without padding: 255 gives 0xff.
QString hexId(std::uint64_t id) { return QStringLiteral("0x%1").arg(id, 0, 16); }

// A shortcut Paneward would register: what it is for, its key code and modifier flags.
struct HotKey {
  QString purpose;
  std::uint64_t keyCode = 0;
  std::uint64_t modifierFlags = 0;
};

// The store file's path, without making the support folder as the store itself would.
QString storePath(QString* error) {
  const std::optional<QString> base =
      platform::Platform::current().folders().applicationSupportDirectory(false, error);
  // An empty path is how the caller learns of the failure; the reason is in `error`.
  if (!base) return {};
  return *base + QStringLiteral("/Paneward/keyEvents.data");
}

// Runs whether or not a backend was installed, so Platform::current() has to give an identity in
// both cases.
QString versionSection() {
  platform::ApplicationIdentity& identity = platform::Platform::current().identity();
  QString out = QStringLiteral("Paneward %1\n").arg(QStringLiteral(PANEWARD_VERSION));
  out +=
      QStringLiteral("  identifier: %1\n").arg(TerminalText::escaped(identity.bundleIdentifier()));
  out += QStringLiteral("  version: %1\n").arg(TerminalText::escaped(identity.version()));
  out += QStringLiteral("  executable: %1\n").arg(TerminalText::escaped(identity.executablePath()));
  // qVersion() is the Qt library loaded at run time and QT_VERSION_STR the one compiled against;
  // with a shared Qt the two can differ.
  out += QStringLiteral("  toolkit: Qt %1 (built with %2)\n")
             .arg(QString::fromLatin1(qVersion()), QStringLiteral(QT_VERSION_STR));
  return out;
}

QString displaySection() {
  const auto screens = QuartzDisplay::screens();
  QString out = QStringLiteral("Displays: %1\n").arg(screens.size());
  int n = 1;
  for (const auto& display : screens) {
    const Size pixels = display->pixelSize();
    out += QStringLiteral("  %1. id %2, bounds %3, pixels %4 x %5, menu bar %6\n")
               .arg(n++)
               .arg(display->displayId())
               .arg(NSStringFromRect(display->bounds()))
               .arg(pixels.width)
               .arg(pixels.height)
               .arg(display->menuBarHeight());
  }
  return out;
}

QString desktopSection() {
  platform::Platform& p = platform::Platform::current();
  const QString manager = p.workspace().windowManagerName();
  // A real name is quoted and the absence is not, so a manager that calls itself none still reads
  // differently from no manager.
  QString out = QStringLiteral("Window manager: %1\n")
                    .arg(manager.isEmpty() ? QStringLiteral("none") : quoted(manager));
  const std::optional<platform::TrayHost> host = p.statusItem().trayHost();
  if (!host) {
    out += QStringLiteral("Tray host: none\n");
  } else {
    // One arg() call with all four texts fills the places in a single pass, so a percent sign
    // followed by a digit in a tray host's name is not taken for a place to fill.
    out += QStringLiteral("Tray host: window %1, name %2, class %3 %4\n")
               .arg(hexId(host->window), quoted(host->name), quoted(host->instanceName),
                    quoted(host->className));
  }
  return out;
}

QString focusSection() {
  const std::optional<platform::RunningApplication> app =
      platform::Platform::current().workspace().frontmostApplication();
  if (!app) return QStringLiteral("Focused window: none\n");
  QString out = QStringLiteral("Focused window:\n");
  out += QStringLiteral("  application: %1, name %2, pid %3\n")
             .arg(quoted(app->bundleIdentifier), quoted(app->localizedName))
             // A client that names no process has none to print (the backend then tells
             // its applications apart by a negative stand-in).
             .arg(app->processIdentifier > 0 ? QString::number(app->processIdentifier)
                                             : QStringLiteral("none"));
  const std::shared_ptr<AccessibilityElement> window =
      AccessibilityHelper::focusedWindowForApplicationElementFromPid(
          platform::Platform::current().windows(), app->processIdentifier);
  if (!window) return out + QStringLiteral("  window: none readable\n");
  const std::optional<QString> title =
      window->stringValueForAttribute(NSAccessibilityTitleAttribute);
  const std::optional<BoxedValue> position =
      window->NSValueForAttribute(NSAccessibilityPositionAttribute);
  const std::optional<BoxedValue> size = window->NSValueForAttribute(NSAccessibilitySizeAttribute);
  out += QStringLiteral("  title: %1\n").arg(title ? quoted(*title) : QStringLiteral("none"));
  // A frame needs both values; with just one of them readable the report says not readable instead
  // of printing half a rectangle.
  if (position && size) {
    const Point o = position->pointValue();
    const Size s = size->sizeValue();
    out += QStringLiteral("  frame: %1\n").arg(NSStringFromRect(Rect(o.x, o.y, s.width, s.height)));
  } else {
    out += QStringLiteral("  frame: not readable\n");
  }
  return out;
}

// The store file, read and never written; adds the shortcuts of its states to `keys`.
QString storeSection(std::vector<HotKey>* keys) {
  QString error;
  const QString path = storePath(&error);
  if (path.isEmpty()) {
    return QStringLiteral("Store: no support folder (%1)\n").arg(TerminalText::escaped(error));
  }
  QString out = QStringLiteral("Store: %1\n").arg(TerminalText::escaped(path));
  // Stays false when the file is missing, cannot be read or has no list under Model::kDefaults;
  // the built-in defaults are then added to the keys below.
  bool hasDefaults = false;
  const QFileInfo info(path);
  // exists() follows links and is false for a link whose target is gone. The isSymLink() test
  // sends such a link to the reading branch, so it is not reported as a missing store.
  if (!info.exists() && !info.isSymLink()) {
    out += QStringLiteral("  missing: the default states are made on first start\n");
  } else {
    out += QStringLiteral("  size: %1 bytes\n").arg(info.size());
    const std::optional<WindowStateDictionary> states = Model::readStoreFile(path, &error);
    if (!states) {
      out += QStringLiteral("  unreadable: %1 (the application moves it aside at start)\n")
                 .arg(TerminalText::escaped(error));
    } else {
      qsizetype count = 0;
      for (auto it = states->cbegin(); it != states->cend(); ++it) {
        if (!it.value()) continue;
        // Counts the states with no shortcut too, so this total can be larger than the number of
        // keys collected from the file.
        count += qsizetype(it.value()->size());
        if (it.key() == Model::kDefaults) hasDefaults = true;
        for (const auto& state : *it.value()) {
          // A state without a shortcut has nothing to look up among the hot keys.
          if (!state || !state->keyEvent()) continue;
          keys->push_back({QStringLiteral("%1 (%2)").arg(quoted(state->windowStateName()),
                                                         TerminalText::escaped(it.key())),
                           state->keyEvent()->keyCode(), state->keyEvent()->modifierFlags()});
        }
      }
      out += QStringLiteral("  window states: %1 in %2 lists\n").arg(count).arg(states->size());
    }
  }
  // A store with a list for one application but no defaults list thus yields that application's
  // shortcuts and the built-in ones, the latter marked as defaults.
  if (!hasDefaults) {
    const WindowStateListPtr defaults = Model::makeDefaultWindowStates();
    for (const auto& state : *defaults) {
      // The key event is used without a test, so each state from makeDefaultWindowStates() must
      // have a shortcut.
      keys->push_back({QStringLiteral("%1 (defaults, made on first start)")
                           .arg(quoted(state->windowStateName())),
                       state->keyEvent()->keyCode(), state->keyEvent()->modifierFlags()});
    }
  }
  return out;
}

// Takes the keys by value because it appends the move-to-next-display shortcut to its own copy.
// Repeated shortcuts are not merged: one used in two lists gives two lines and counts twice in the
// heading.
QString hotKeySection(std::vector<HotKey> keys, bool windowSystem) {
  // The move-to-next-display shortcut from the user defaults, read only.
  const Preferences preferences;
  if (const std::optional<std::uint64_t> keyCode = preferences.moveToNextWindowKeyCode()) {
    keys.push_back({QStringLiteral("move to next display"), *keyCode,
                    preferences.moveToNextWindowKeyModifiers()});
  }
  QString out = QStringLiteral("Hot keys: %1\n").arg(keys.size());
  platform::KeyGrabService& service = platform::Platform::current().keyGrabs();
  for (const HotKey& key : keys) {
    const auto event = CarbonKeyEvent::carbonEventWithKeyCode(key.keyCode, key.modifierFlags);
    const auto keyCode = static_cast<std::uint32_t>(key.keyCode);
    // The grab service is asked with Carbon modifiers, while the stored flags are in the Cocoa
    // form. The printed line shows the stored flags, not the converted ones.
    const auto modifiers = static_cast<std::uint32_t>(
        CarbonEventManager::cocoaToCarbonModifierFlags(key.modifierFlags));
    QString status;
    // With no window system there is no one to ask, so the service is not called at all and the
    // shortcut is still listed.
    if (!windowSystem) {
      status = QStringLiteral("not checked");
    } else if (!service.isHeldByAnotherProgram({keyCode, modifiers})) {
      status = QStringLiteral("free");
    } else if (service.isHeldByRunningInstance({keyCode, modifiers})) {
      // The running application's own grab, which it serves.
      status = QStringLiteral("held by Paneward");
    } else {
      status = QStringLiteral("held by another program");
    }
    out += QStringLiteral("  %1  key code %2, modifiers %3  %4: %5\n")
               .arg(TerminalText::escaped(event->displayText()))
               .arg(key.keyCode)
               .arg(hexId(key.modifierFlags), key.purpose, status);
  }
  return out;
}

void print(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

}  // namespace

QString DiagnoseCommand::report(const QString& windowSystem, const QString& unreachable) {
  // An empty `windowSystem` is the sign for unreachable, so a connected backend must come with a
  // description that is not empty.
  const bool reachable = !windowSystem.isEmpty();
  QString out = versionSection();
  if (reachable) {
    out += QStringLiteral("Window system: %1\n").arg(TerminalText::escaped(windowSystem));
    out += displaySection();
    out += desktopSection();
    out += focusSection();
  } else {
    out +=
        QStringLiteral("Window system: unreachable (%1)\n").arg(TerminalText::escaped(unreachable));
  }
  // Depends on the desktop's name in the environment and not on the connection, so the extension
  // is reported even when the window system cannot be reached.
  if (SetupCommand::desktopIsGnome()) out += GnomeExtensionReport::section();
  std::vector<HotKey> keys;
  // Must run before hotKeySection, which needs the keys filled in here; the text is kept and added
  // at the end.
  const QString store = storeSection(&keys);
  out += hotKeySection(std::move(keys), reachable);
  out += store;
  return out;
}

int DiagnoseCommand::run(int argc, char** argv, const Connector& connect) {
  // Has to exist before arguments() is called below, and lives until the report is printed.
  QCoreApplication app(argc, argv);
  // The command takes no arguments at all.
  if (QCoreApplication::arguments().size() > 2) {
    std::fprintf(stderr, "usage: paneward diagnose\n");
    return 2;
  }
  const QByteArray display = qgetenv("DISPLAY");
  QString unreachable;
  std::unique_ptr<platform::Platform> backend;
  QString description;
  // Gives up without trying only when both variables are unset or empty. With just WAYLAND_DISPLAY
  // set, the connector is called with an empty `display`.
  if (display.isEmpty() && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    unreachable = QStringLiteral("DISPLAY is not set");
  } else if (!connect) {
    unreachable = QStringLiteral("this build has no window system support");
  } else {
    backend = connect(display, &description, &unreachable);
  }
  // install() hands back the platform that was current, which is put back after the report. This
  // must happen before `backend` is destroyed at the end of the function, or the current platform
  // would be a dangling pointer.
  platform::Platform* previous = backend ? platform::Platform::install(backend.get()) : nullptr;
  print(report(backend ? description : QString(), unreachable));
  if (backend) platform::Platform::install(previous);
  // Standard output is buffered, so a failed write, such as to a full disk, may show up only at
  // this flush; it then gives status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
