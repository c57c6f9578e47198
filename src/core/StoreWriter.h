#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "archive/ArchiveValue.h"
#include "core/WindowStateRecord.h"

class QThread;

// The store as its file will hold it, by value: the list keys in order, each with the
// records of its states. Nothing in it is shared with the live store.
using StoreSnapshot = std::vector<std::pair<QString, std::vector<WindowStateRecord>>>;

// The store's background writer: one serial worker thread of the lowest priority. Each
// job archives its snapshot, compresses it and replaces the file atomically. A snapshot
// queued while an older one for the same file still waits replaces it, so only the
// newest is written; the file always ends with the last one queued.
class StoreWriter {
 public:
  // How the last finished write went: `error` is empty when the file was written.
  struct Outcome {
    QString path;
    QString error;
  };

  // `written`, when given, is called on the worker thread after each write, once its
  // outcome can be taken.
  explicit StoreWriter(std::function<void()> written = {});
  ~StoreWriter();  // finishes every queued write
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  void enqueue(const QString& path, StoreSnapshot snapshot);
  // Waits until every write queued so far has reached its file (or failed).
  void flush();
  // The outcome of the newest write finished since the last call, if any.
  std::optional<Outcome> takeOutcome();

  // The archive's root object for a snapshot: new objects, made on the calling thread.
  static ArchiveValue archiveRoot(const StoreSnapshot& snapshot);
  // The bytes of the store file for a root object (archive, then gzip).
  static QByteArray fileContents(const ArchiveValue& root);
  // Writes the file atomically; false, with `error` set, when it could not be written
  // (the old file stays). The bytes go to a new temporary file beside it (the file's name,
  // kTemporaryInfix, a random suffix), locked while it lives, synced to the disk, renamed
  // over the file, and the folder synced. A symbolic link is followed to its target, and
  // the file keeps its permissions.
  static bool writeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);
  // Removes the temporary files beside `path` that a writer left when it died before its
  // rename (a crash, a kill); a file whose writer still runs is locked and stays. The number
  // removed. The store's file itself and anything else in the folder are never touched.
  static int removeLeftovers(const QString& path);

  static inline const QString kTemporaryInfix = QStringLiteral(".saving-");

 private:
  struct Job {
    QString path;
    StoreSnapshot snapshot;
  };
  void run();

  std::function<void()> written_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  std::optional<Outcome> outcome_;
  bool busy_ = false;
  bool stop_ = false;
  std::unique_ptr<QThread> thread_;
};
