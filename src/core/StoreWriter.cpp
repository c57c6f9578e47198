#include "core/StoreWriter.h"

#include <QSaveFile>
#include <QThread>
#include <algorithm>

#include "archive/Gzip.h"
#include "archive/KeyedArchiver.h"
#include "core/WindowState.h"

StoreWriter::StoreWriter(std::function<void()> written) : written_(std::move(written)) {}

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

ArchiveValue StoreWriter::archiveRoot(const StoreSnapshot& snapshot) {
  ArchiveValue::Dictionary entries;
  entries.reserve(snapshot.size());
  for (const auto& [key, records] : snapshot) {
    ArchiveValue::Array list;
    list.reserve(records.size());
    for (const WindowStateRecord& record : records)
      list.push_back(ArchiveValue::object(WindowState::windowStateWithRecord(record)));
    entries.emplace_back(ArchiveValue::string(key), ArchiveValue::array(std::move(list)));
  }
  return ArchiveValue::dictionary(std::move(entries));
}

bool StoreWriter::writeFile(const QString& path, const QByteArray& bytes, QString* error) {
  auto failed = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (bytes.isEmpty()) return failed(QStringLiteral("nothing to write"));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return failed(file.errorString());
  // The data are flushed before the commit, which does not fail on an error met while
  // flushing its buffer (a full disk would then leave a truncated file in place).
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    const QString why = file.errorString();
    file.cancelWriting();
    return failed(why);
  }
  if (!file.commit()) return failed(file.errorString());
  return true;
}

void StoreWriter::enqueue(const QString& path, StoreSnapshot snapshot) {
  {
    std::unique_lock lock(mutex_);
    // A write that has not started yet is superseded: only the newest snapshot counts.
    auto waiting = std::find_if(queue_.begin(), queue_.end(),
                                [&](const Job& job) { return job.path == path; });
    if (waiting != queue_.end()) {
      waiting->snapshot = std::move(snapshot);
    } else {
      queue_.push_back(Job{path, std::move(snapshot)});
    }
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

std::optional<StoreWriter::Outcome> StoreWriter::takeOutcome() {
  std::unique_lock lock(mutex_);
  return std::exchange(outcome_, std::nullopt);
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
    // A failed write leaves the previous file in place; its outcome is kept for the owner.
    QString error;
    const bool ok = writeFile(job.path, fileContents(archiveRoot(job.snapshot)), &error);
    lock.lock();
    outcome_ = Outcome{job.path, ok ? QString() : error};
    if (written_) {
      lock.unlock();
      written_();
      lock.lock();
    }
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  idle_.notify_all();
}
