#include "core/StoreWriter.h"

#include <QSaveFile>
#include <QThread>

#include "archive/Gzip.h"
#include "archive/KeyedArchiver.h"

StoreWriter::StoreWriter() = default;

StoreWriter::~StoreWriter() {
  {
    std::unique_lock lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_) thread_->wait();
}

QByteArray StoreWriter::fileContents(const ArchiveValue& root) {
  return Gzip::compress(KeyedArchiver::archivedDataWithRootObject(root));
}

bool StoreWriter::writeFile(const QString& path, const QByteArray& bytes) {
  if (bytes.isEmpty()) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

void StoreWriter::enqueue(const QString& path, ArchiveValue snapshot) {
  {
    std::unique_lock lock(mutex_);
    queue_.push_back(Job{path, std::move(snapshot)});
    if (!thread_) {
      thread_.reset(QThread::create([this] { run(); }));
      thread_->start(QThread::LowestPriority);
    }
  }
  wake_.notify_one();
}

void StoreWriter::flush() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void StoreWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping, and nothing left to write
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    // The outcome is not reported: a failed write leaves the previous file in place.
    writeFile(job.path, fileContents(job.snapshot));
    lock.lock();
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  idle_.notify_all();
}
