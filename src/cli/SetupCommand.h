#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// `paneward setup [--remove]`: installs Paneward's GNOME Shell extension for the user (a
// copy under $XDG_DATA_HOME/gnome-shell/extensions/<uuid>/) and adds it to the shell's
// enabled extensions, or with --remove takes both back. It works before the shell runs (a
// first login), from the build tree as from the package, and may run again at any time.
// Exits 0 when done or when there is nothing to set up, 1 when a step failed, 2 for bad
// arguments.
class SetupCommand {
 public:
  static constexpr const char* kUuid = "paneward@paneward.org";

  static int run(int argc, char** argv);

  // The list a GSettings `as` value prints as ("['a', 'b']", "@as []"); none when the text
  // is not such a list.
  static std::optional<QStringList> parseStringList(const QString& text);
  static QString formatStringList(const QStringList& list);
  // The shell's major version from `gnome-shell --version` ("GNOME Shell 43.9"); none when
  // the text names none.
  static std::optional<int> shellMajorVersion(const QString& versionText);
  // The extension's form for a shell: "modules" (ES modules) from 45 on, else "legacy".
  static QString formFor(int shellMajor);
  // Where the two forms of the extension are beside this binary: share/paneward/gnome-shell
  // in the build tree, ../share/paneward/gnome-shell where it is installed; empty when in
  // neither.
  static QString extensionSource(const QString& executableDirectory);
  // Whether XDG_CURRENT_DESKTOP names GNOME.
  static bool desktopIsGnome();
  // The same, or no desktop is named and GNOME Shell is installed (a first login).
  static bool onGnome();
  // Where setup puts the extension for this user.
  static QString installFolder();
  // The shell's enabled extensions; none, with `error` set, when they cannot be read.
  static std::optional<QStringList> enabledExtensions(QString* error);

 private:
  static int setUp();
  static int remove();
  // Adds the uuid to / removes it from the shell's enabled extensions (and takes it off
  // the disabled ones); false, with `error` set, when the setting cannot be changed.
  static bool changeEnabled(bool enable, QString* error);
};
