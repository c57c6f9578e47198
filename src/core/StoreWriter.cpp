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

StoreWriter::StoreWriter(std::function<void()> reported) : reported_(std::move(reported)) {}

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

bool StoreWriter::writeFile(const QString& path, const QByteArray& bytes, QString* error,
                            const std::function<bool()>& mayReplace, StoreFile::Identity* written,
                            bool* refused) {
  if (refused) *refused = false;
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
  if (mayReplace && !mayReplace()) {
    if (refused) *refused = true;
    ::unlink(nativeName(temporary).constData());
    ::close(fd);
    return failed(QStringLiteral("the file was changed by another program"));
  }
  // The rename keeps the inode, its size and its modification time: this is the version
  // that the name holds afterwards.
  if (written) *written = StoreFile::identityOf(temporary);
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

void StoreWriter::push(const std::unique_lock<std::mutex>& /*lock*/, Job job) {
  queue_.push_back(std::move(job));
  if (!thread_) {
    thread_.reset(QThread::create([this] { run(); }));
    thread_->start(QThread::LowestPriority);
  }
}

void StoreWriter::enqueue(const QString& path, StoreSnapshot snapshot, std::uint64_t change,
                          const QString& asideInfix, const StoreFile::Identity& aside) {
  {
    std::unique_lock lock(mutex_);
    // A write that has not started yet is superseded: only the newest snapshot counts. One
    // behind an adoption or a check stays: it was made before them.
    if (!queue_.empty() && queue_.back().kind == Job::Kind::Write && queue_.back().path == path) {
      Job& waiting = queue_.back();
      waiting.snapshot = std::move(snapshot);
      waiting.change = change;
      if (!asideInfix.isEmpty()) {
        waiting.asideInfix = asideInfix;
        waiting.identity = aside;
      }
    } else {
      Job job;
      job.kind = Job::Kind::Write;
      job.path = path;
      job.snapshot = std::move(snapshot);
      job.change = change;
      job.asideInfix = asideInfix;
      job.identity = aside;
      push(lock, std::move(job));
    }
  }
  wake_.notify_one();
}

void StoreWriter::adopt(const QString& path, const StoreFile::Identity& identity) {
  {
    std::unique_lock lock(mutex_);
    Job job;
    job.kind = Job::Kind::Adopt;
    job.path = path;
    job.identity = identity;
    push(lock, std::move(job));
  }
  wake_.notify_one();
}

void StoreWriter::check(const QString& path) {
  {
    std::unique_lock lock(mutex_);
    // A queued write or check looks at the file anyway.
    const bool queued = std::any_of(queue_.cbegin(), queue_.cend(), [&](const Job& job) {
      return job.path == path && job.kind != Job::Kind::Adopt;
    });
    if (queued) return;
    Job job;
    job.kind = Job::Kind::Check;
    job.path = path;
    push(lock, std::move(job));
  }
  wake_.notify_one();
}

void StoreWriter::flush() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::vector<StoreWriter::Report> StoreWriter::takeReports() {
  std::unique_lock lock(mutex_);
  return std::exchange(reports_, {});
}

void StoreWriter::changed(const QString& path, FileState& file, bool byWrite,
                          std::vector<Report>& out) {
  StoreFile::Contents found = StoreFile::read(path);
  if (!found.identity.exists) {
    // Gone: the session's states are the only copy left, and the next write puts them back.
    file.known = StoreFile::Identity{};
    return;
  }
  Report report;
  report.kind = Report::Kind::Changed;
  report.path = path;
  report.identity = found.identity;
  report.byWrite = byWrite;
  if (found.states) {
    file.known = found.identity;
    file.awaitingAdopt = true;
    report.states = std::move(found.states);
  } else {
    // Perhaps still being written by the other program: a check tells it once, a write
    // waits for the store to have it moved aside.
    if (!byWrite && file.unreadable == found.identity) return;
    file.unreadable = found.identity;
    if (byWrite) file.awaitingAdopt = true;
    report.error = found.error;
  }
  out.push_back(std::move(report));
}

void StoreWriter::write(Job& job, FileState& file, std::vector<Report>& out) {
  QString setAside;
  if (!job.asideInfix.isEmpty()) {
    file.awaitingAdopt = false;
    const StoreFile::Identity now = StoreFile::identityOf(job.path);
    if (now != job.identity) {
      if (now.exists) return changed(job.path, file, true, out);
    } else if (now.exists) {
      QString error;
      setAside = StoreFile::moveAside(job.path, job.asideInfix, &error);
      if (setAside.isEmpty()) {
        Report report;
        report.kind = Report::Kind::Failed;
        report.path = job.path;
        report.change = job.change;
        report.error =
            QStringLiteral("the file found there could not be moved aside: %1").arg(error);
        out.push_back(std::move(report));
        return;
      }
    }
    file.known = StoreFile::Identity{};
  } else if (file.awaitingAdopt) {
    return;  // made without the other program's states; the store writes again
  }
  const auto unchanged = [&] {
    return !file.known || StoreFile::identityOf(job.path) == *file.known;
  };
  if (!unchanged()) return changed(job.path, file, true, out);
  QString error;
  StoreFile::Identity written;
  bool refused = false;
  const bool ok = writeFile(job.path, fileContents(archiveRoot(job.snapshot)), &error, unchanged,
                            &written, &refused);
  if (refused) return changed(job.path, file, true, out);
  Report report;
  report.kind = ok ? Report::Kind::Written : Report::Kind::Failed;
  report.path = job.path;
  report.change = job.change;
  report.identity = written;
  report.setAside = setAside;
  if (ok) {
    file.known = written;
  } else {
    report.error = error;
  }
  out.push_back(std::move(report));
}

void StoreWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping, and nothing left to write
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    FileState& file = files_[job.path];
    lock.unlock();
    std::vector<Report> out;
    switch (job.kind) {
      case Job::Kind::Write:
        write(job, file, out);
        break;
      case Job::Kind::Adopt:
        file.known = job.identity;
        file.awaitingAdopt = false;
        break;
      case Job::Kind::Check:
        if (file.known && StoreFile::identityOf(job.path) != *file.known)
          changed(job.path, file, false, out);
        break;
    }
    lock.lock();
    if (!out.empty()) {
      for (Report& report : out) reports_.push_back(std::move(report));
      if (reported_) {
        lock.unlock();
        reported_();
        lock.lock();
      }
    }
    busy_ = false;
    if (queue_.empty()) idle_.notify_all();
  }
  idle_.notify_all();
}
