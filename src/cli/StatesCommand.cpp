#include "cli/StatesCommand.h"

#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QStringList>
#include <cstdio>
#include <utility>

#include "cli/StatesJson.h"
#include "core/Model.h"
#include "core/WindowState.h"
#include "core/WindowStateNameRule.h"
#include "platform/Platform.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "system/Log.h"
#include "system/TerminalText.h"

namespace {

// Standard output takes the listing in pieces of about this size: a long one is never
// held whole.
constexpr qsizetype kPiece = 64 * 1024;

// False when standard output did not take the bytes.
bool writeOut(const char* data, std::size_t size) {
  return size == 0 || std::fwrite(data, 1, size, stdout) == size;
}

QString scope(const WindowState& state) {
  if (state.isDefault()) return QStringLiteral("default");
  if (state.isGlobal()) return QStringLiteral("all applications");
  const QString app = state.appName().isEmpty() ? state.appBundleId() : state.appName();
  return QStringLiteral("application %1").arg(app);
}

// Each line as it is made; a shortcut's text is made once per key and modifiers. False
// when standard output did not take it.
bool printHumanText(const WindowStateViews& states) {
  QHash<std::pair<std::uint64_t, std::uint64_t>, QString> shortcuts;
  QByteArray pending;
  pending.reserve(kPiece + 4096);
  bool ok = true;
  auto print = [&](const QString& text) {
    pending.append(text.toUtf8());
    if (pending.size() < kPiece) return;
    ok = ok && writeOut(pending.constData(), static_cast<std::size_t>(pending.size()));
    pending.clear();
  };
  for (auto it = states.cbegin(); it != states.cend() && ok; ++it) {
    print(TerminalText::escaped(it.key()) + QStringLiteral(":\n"));
    if (!it.value() || it.value()->empty()) print(QStringLiteral("  (none)\n"));
    if (!it.value()) continue;
    for (const auto& state : *it.value()) {
      if (!state) continue;
      const QString name = WindowStateNameRule::displayName(state->windowStateName());
      QString shortcut = QStringLiteral("no shortcut");
      if (const auto& event = state->keyEvent()) {
        const std::pair key(event->keyCode(), event->modifierFlags());
        auto known = shortcuts.find(key);
        if (known == shortcuts.end())
          known = shortcuts.insert(key, TerminalText::escaped(event->displayText()));
        shortcut = known.value();
      }
      print(QStringLiteral("  %1  [%2]  %3\n")
                .arg(TerminalText::escaped(name), TerminalText::escaped(scope(*state)), shortcut));
    }
  }
  return ok && writeOut(pending.constData(), static_cast<std::size_t>(pending.size()));
}

// Prints the store's states; the command's exit status.
int list(bool json) {
  int status = 0;
  // A listing never rewrites or moves an existing store; its notices (unreadable,
  // damaged, not saved) reach standard error through the log.
  Model model(Model::FileAccess::KeepExisting);
  if (model.loadResult() == Model::LoadResult::Unreadable ||
      model.loadResult() == Model::LoadResult::Damaged) {
    return 1;
  }
  const WindowStateViews states = model.allWindowStates();
  const bool written = json ? StatesJson::write(states, writeOut) : printHumanText(states);
  model.flush();
  if (!model.lastSaveError().isEmpty()) status = 1;
  if (!written || std::fflush(stdout) != 0) status = 1;
  return status;
}

}  // namespace

int StatesCommand::run(int argc, char** argv, const DiagnoseCommand::Connector& connect) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption jsonOption(QStringLiteral("json"));
  parser.addOption(jsonOption);
  // After "states": nothing, or --json once (no operand, no "--").
  const QStringList args = QCoreApplication::arguments().mid(1);
  if (!parser.parse(args) || !parser.positionalArguments().isEmpty() || args.size() > 2 ||
      parser.optionNames().size() != args.size() - 1) {
    std::fprintf(stderr, "usage: paneward states [--json]\n");
    return 2;
  }
  const bool json = parser.isSet(jsonOption);
  if (Model::storeFilePath().isEmpty()) {
    // The reason went to standard error just before, as every error line of the log does.
    std::fprintf(stderr,
                 "paneward: the application support folder cannot be used; the line above says "
                 "why, and so does %s\n",
                 qPrintable(Log::destination()));
    return 1;
  }
  // The display's keyboard layout, for the keys' text; a display that cannot be reached
  // leaves the fixed one, without a word (the listing needs no display).
  std::unique_ptr<platform::Platform> backend;
  const QByteArray display = qgetenv("DISPLAY");
  if (connect && !display.isEmpty()) {
    QString unreachable;
    QString description;
    backend = connect(display, &description, &unreachable);
  }
  platform::Platform* previous = backend ? platform::Platform::install(backend.get()) : nullptr;
  const int status = list(json);
  if (backend) platform::Platform::install(previous);
  return status;
}
