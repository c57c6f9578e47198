#include "core/StoreWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>

#include "archive/Gzip.h"
#include "archive/KeyedArchiver.h"
#include "core/WindowState.h"

namespace {

QByteArray nativeName(const QString& path) { return QFile::encodeName(path); }

// The file a write replaces: a symbolic link is followed to what it names (as far as 64
// links), so that a store kept elsewhere through a link stays there.
QString resolvedTarget(const QString& path) {
  QFileInfo info(path);
  for (int depth = 0; depth < 64 && info.isSymLink(); ++depth) info.setFile(info.symLinkTarget());
  return info.isSymLink() ? path : info.filePath();
}

bool writeAll(int fd, const QByteArray& bytes) {
  const char* at = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, static_cast<std::size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    at += n;
    left -= n;
  }
  return true;
}

// A new temporary file beside `target`, open for writing and locked; -1, with errno set,
// when none can be made. The lock is taken before the file is used: a start that took the
// name for a leftover between the creation and the lock has unlinked it (no links left),
// and another name is tried.
int createTemporary(const QString& target, QString* name) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 32; ++attempt) {
    QString candidate = target + StoreWriter::kTemporaryInfix;
    for (int i = 0; i < 8; ++i)
      candidate += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
    const int fd = ::open(nativeName(candidate).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // A file system without locks (ENOLCK, EINVAL) still gets its file: only the removal of
    // leftovers relies on the lock, and it removes nothing that it cannot lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      continue;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    *name = candidate;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

// Makes a rename in `folder` durable. Some file systems cannot sync a folder; the file is
// in place either way, so a failure here is not a failed write.
void syncFolder(const QString& folder) {
  const int fd = ::open(nativeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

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
  const QString target = resolvedTarget(path);
  struct stat existing {};
  const bool replaces = ::stat(nativeName(target).constData(), &existing) == 0;
  QString temporary;
  const int fd = createTemporary(target, &temporary);
  if (fd < 0) return failed(qt_error_string(errno));
  // Any failure before the rename removes the temporary file: the old file is untouched,
  // and the space a partial write took on a full disk is given back.
  auto abandon = [&] {
    const int code = errno;
    ::unlink(nativeName(temporary).constData());
    ::close(fd);
    return failed(qt_error_string(code));
  };
  if (replaces && ::fchmod(fd, existing.st_mode & 07777) != 0) return abandon();
  if (!writeAll(fd, bytes)) return abandon();
  // The content reaches the disk before the name does, so that after a crash the name holds
  // either the old content or the whole new one.
  if (::fsync(fd) != 0) return abandon();
  if (::rename(nativeName(temporary).constData(), nativeName(target).constData()) != 0)
    return abandon();
  syncFolder(QFileInfo(target).absolutePath());
  ::close(fd);  // releases the lock: the name is the store's now
  return true;
}

int StoreWriter::removeLeftovers(const QString& path) {
  const QFileInfo target(resolvedTarget(path));
  const QDir folder = target.absoluteDir();
  const QStringList names = folder.entryList(
      {target.fileName() + kTemporaryInfix + QLatin1Char('*')},
      QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::CaseSensitive);
  int removed = 0;
  for (const QString& name : names) {
    const QByteArray file = nativeName(folder.filePath(name));
    const int fd = ::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Locked by a live writer: not a leftover. Renamed away since the listing: the name
    // is no longer the file that was locked.
    struct stat held {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
        ::lstat(file.constData(), &named) == 0 && S_ISREG(named.st_mode) &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
        ::unlink(file.constData()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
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
