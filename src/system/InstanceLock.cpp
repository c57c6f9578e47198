#include "system/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "system/SupportDirectory.h"

namespace {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

InstanceLock::~InstanceLock() { release(); }

QString InstanceLock::runtimePath() {
  const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QDir::isAbsolutePath(dir) || !QFileInfo(dir).isDir()) return {};
  return QDir::cleanPath(dir) + QLatin1Char('/') + QLatin1String(kFileName);
}

QString InstanceLock::besideStorePath() {
  const std::optional<QString> dir =
      SupportDirectory::applicationSupportDirectoryURLWithDirName(QStringLiteral("Paneward"));
  return dir ? *dir + QLatin1Char('/') + QLatin1String(kFileName) : QString();
}

InstanceLock::Result InstanceLock::acquire() {
  // The support folder is asked for only when the runtime folder does not serve.
  const QString runtime = runtimePath();
  if (!runtime.isEmpty()) {
    const Result result = acquire(QStringList{runtime});
    if (result != Result::Unavailable) return result;
  }
  const QString failedBefore = error_;
  const QString besideStore = besideStorePath();
  if (besideStore.isEmpty()) {
    error_ = failedBefore.isEmpty() ? QStringLiteral("no folder for the lock file") : failedBefore;
    return Result::Unavailable;
  }
  const Result result = acquire(QStringList{besideStore});
  if (result == Result::Unavailable && !failedBefore.isEmpty())
    error_ = failedBefore + QStringLiteral("; ") + error_;
  return result;
}

InstanceLock::Result InstanceLock::acquire(const QStringList& paths) {
  release();
  error_.clear();
  QStringList failures;
  for (const QString& path : paths) {
    const QByteArray name = QFile::encodeName(path);
    // Owner only; never through a link someone else planted.
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      failures << QStringLiteral("cannot open %1 (%2)").arg(path, reason(errno));
      continue;
    }
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return Result::HeldByAnother;
      // A file system without locks (ENOLCK): the next place may have them.
      failures << QStringLiteral("cannot lock %1 (%2)").arg(path, reason(error));
      continue;
    }
    // The id of the holder, for a person looking; nothing reads it back.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.constData(), pid.size(), 0);
    }
    fd_ = fd;
    path_ = path;
    return Result::Acquired;
  }
  error_ = failures.isEmpty() ? QStringLiteral("no place for the lock file")
                              : failures.join(QStringLiteral("; "));
  return Result::Unavailable;
}

void InstanceLock::release() {
  if (fd_ < 0) return;
  // The file stays: removing it would let a starting process lock a new file while another
  // still holds the old one.
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}
