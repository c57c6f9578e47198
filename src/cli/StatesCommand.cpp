#include "cli/StatesCommand.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <cstdio>

#include "core/Model.h"
#include "core/WindowState.h"
#include "core/WindowStateNameRule.h"
#include "platform/Platform.h"
#include "shortcuts/CarbonKeyEvent.h"
#include "shortcuts/ShortcutText.h"
#include "system/Log.h"
#include "system/TerminalText.h"

namespace {

void print(FILE* out, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
}

QJsonValue text(const QString& s) { return s.isNull() ? QJsonValue() : QJsonValue(s); }

QJsonArray rectArray(const Rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

QJsonObject stateJson(const WindowState& state) {
  QJsonObject o;
  o.insert("windowStateName", text(state.windowStateName()));
  o.insert("isDefault", state.isDefault());
  o.insert("isGlobal", state.isGlobal());
  o.insert("centerWindow", state.centerWindow());
  o.insert("prefersDisplay", state.prefersDisplay());
  o.insert("appBundleId", text(state.appBundleId()));
  o.insert("appName", text(state.appName()));
  o.insert("windowScale", QJsonArray{state.windowScale().width, state.windowScale().height});
  o.insert("originalWindowRect", rectArray(state.originalWindowRect()));
  o.insert("originalQuartzDisplayBounds", rectArray(state.originalQuartzDisplayBounds()));
  if (const auto& event = state.keyEvent()) {
    QJsonObject k;
    k.insert("keyCode", static_cast<qint64>(event->keyCode()));
    k.insert("modifierFlags", static_cast<qint64>(event->modifierFlags()));
    k.insert("tag", static_cast<qint64>(event->tag()));
    // Scripts read the shortcut in words whatever the user chose to see.
    k.insert("shortcut", ShortcutText::wordText(event->keyCode(), event->modifierFlags()));
    o.insert("keyEvent", k);
  } else {
    o.insert("keyEvent", QJsonValue());
  }
  return o;
}

QString scope(const WindowState& state) {
  if (state.isDefault()) return QStringLiteral("default");
  if (state.isGlobal()) return QStringLiteral("all applications");
  const QString app = state.appName().isEmpty() ? state.appBundleId() : state.appName();
  return QStringLiteral("application %1").arg(app);
}

QString humanText(const WindowStateViews& states) {
  QString out;
  for (auto it = states.cbegin(); it != states.cend(); ++it) {
    out += TerminalText::escaped(it.key()) + QStringLiteral(":\n");
    if (!it.value() || it.value()->empty()) out += QStringLiteral("  (none)\n");
    if (!it.value()) continue;
    for (const auto& state : *it.value()) {
      if (!state) continue;
      const QString name = WindowStateNameRule::displayName(state->windowStateName());
      const QString shortcut =
          state->keyEvent() ? state->keyEvent()->displayText() : QStringLiteral("no shortcut");
      out += QStringLiteral("  %1  [%2]  %3\n")
                 .arg(TerminalText::escaped(name), TerminalText::escaped(scope(*state)),
                      TerminalText::escaped(shortcut));
    }
  }
  return out;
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
  if (json) {
    QJsonObject root;
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
      QJsonArray list;
      if (it.value()) {
        for (const auto& state : *it.value()) {
          if (state) list.append(stateJson(*state));
        }
      }
      root.insert(it.key(), list);
    }
    print(stdout, TerminalText::visibleJson(
                      QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented))));
  } else {
    print(stdout, humanText(states));
  }
  model.flush();
  if (!model.lastSaveError().isEmpty()) status = 1;
  if (std::fflush(stdout) != 0) status = 1;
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
