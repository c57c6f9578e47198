#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "archive/ArchiveValue.h"

class QThread;

// The store's background writer: one serial worker thread of the lowest priority. Each
// job archives its snapshot, compresses it and replaces the file atomically, in the order
// the jobs were queued. The snapshot must not be shared with the live store.
class StoreWriter {
 public:
  StoreWriter();
  ~StoreWriter();  // finishes every queued write
  StoreWriter(const StoreWriter&) = delete;
  StoreWriter& operator=(const StoreWriter&) = delete;

  void enqueue(const QString& path, ArchiveValue snapshot);
  // Waits until every write queued so far has reached its file (or failed).
  void flush();

  // The bytes of the store file for a root object (archive, then gzip).
  static QByteArray fileContents(const ArchiveValue& root);
  // Writes the file atomically; false when it could not be written (the old file stays).
  static bool writeFile(const QString& path, const QByteArray& bytes);

 private:
  struct Job {
    QString path;
    ArchiveValue snapshot;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::unique_ptr<QThread> thread_;
};
