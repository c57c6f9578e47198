#pragma once

#include <sys/types.h>

#include <QString>
#include <optional>

#include "core/WindowStateList.h"

// The store file on disk: which version of it is there, reading and decoding it, and
// moving it aside. Changes nothing it is not asked to; safe on any thread.
class StoreFile {
 public:
  // One version of the file. A replacement (a rename over it) has another inode; a change
  // in place, another size or modification time. No file is a version too.
  struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const Identity&, const Identity&) = default;
  };
  enum class ReadResult {
    Loaded,      // read and decoded
    Unreadable,  // cannot be opened or read (permissions, I/O): not taken for damage
    Damaged,     // read, but not a store
  };
  struct Contents {
    std::optional<WindowStateDictionary> states;  // none unless Loaded
    ReadResult result = ReadResult::Damaged;
    QString error;      // why it is not Loaded
    Identity identity;  // of the file as it was opened (no file: exists is false)
    // Written as the store writes it (zlib's gzip header at level 9, a binary archive), so
    // that rewriting it would change nothing but the order of its bytes.
    bool currentFormat = false;
  };

  // The version at `path` now, a symbolic link followed.
  static Identity identityOf(const QString& path);
  static Contents read(const QString& path);
  // Renames the file to `path` + `infix` + the UTC time ("-2", "-3"… when that is taken).
  // The new name, or empty with `error` set.
  static QString moveAside(const QString& path, const QString& infix, QString* error = nullptr);

  static inline const QString kDamagedInfix = QStringLiteral(".damaged-");
  static inline const QString kExternalInfix = QStringLiteral(".external-");
};
