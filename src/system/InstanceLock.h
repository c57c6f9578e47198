#pragma once

#include <QString>
#include <QStringList>

// One Paneward per user, whether or not a session bus answers: an exclusive flock() on a
// lock file, held for the life of the object. The kernel lets go of the lock when the
// process ends, however it ends, so a file left behind by a killed process blocks nothing;
// the descriptor is closed on exec, so programs Paneward starts never hold it. Main thread.
class InstanceLock {
 public:
  static constexpr const char* kFileName = "paneward.lock";

  enum class Result {
    Acquired,       // this process holds the lock now
    HeldByAnother,  // another process holds it: Paneward is running
    Unavailable,    // no lock file could be opened or locked (the reason is in error())
  };

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // The lock file in $XDG_RUNTIME_DIR (private to the user, gone at logout) when it names a
  // folder by an absolute path; else empty.
  static QString runtimePath();
  // The lock file beside the store, in the application's support folder (made when
  // missing); empty when that folder cannot be had.
  static QString besideStorePath();

  // Takes the lock in the runtime folder, or beside the store when that file cannot be
  // opened or locked. Writes this process's id into the file for whoever looks.
  Result acquire();
  // The same for these paths, in order: the first that opens and locks is held; another
  // process's lock on one of them answers HeldByAnother at once.
  Result acquire(const QStringList& paths);

  bool isHeld() const { return fd_ >= 0; }
  // The file held, or empty.
  const QString& path() const { return path_; }
  // Why the last acquire() gave Unavailable, naming the files tried.
  const QString& error() const { return error_; }

  void release();

 private:
  int fd_ = -1;
  QString path_;
  QString error_;
};
