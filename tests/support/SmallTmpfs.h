#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A small tmpfs for one test: a disk that really fills. Mounting needs root (CAP_SYS_ADMIN);
// the mount is made in a mount namespace of the calling thread's own when one can be had, so
// that nobody else sees it and it goes with the process, and it is unmounted at the end.
// Threads and child processes started from the calling thread afterwards share the
// namespace, and so see the mount. When mounting is not permitted, mounted() is false and
// why() says why.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(qint64 bytes) {
    if (!dir_.isValid()) {
      why_ = QStringLiteral("no temporary folder");
      return;
    }
    // Threads made from here on share the namespace; "/" becomes private in it, so that
    // the mount does not propagate back.
    if (unshare(CLONE_NEWNS) == 0) mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
              options.constData()) != 0) {
      why_ = QString::fromLocal8Bit(std::strerror(errno));
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const QString& why() const { return why_; }
  QString path() const { return dir_.path(); }

  qint64 freeBytes() const {
    struct statvfs s {};
    if (statvfs(QFile::encodeName(dir_.path()).constData(), &s) != 0) return -1;
    return static_cast<qint64>(s.f_bavail) * static_cast<qint64>(s.f_frsize);
  }

  // Fills the file system with one file until writes fail, then gives back `leave` bytes
  // (rounded to the file system's blocks). False when it did not fill.
  bool fill(qint64 leave) {
    const QByteArray file = QFile::encodeName(fillerPath());
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const QByteArray chunk(64 * 1024, 'x');
    qint64 size = 0;
    for (;;) {
      const ssize_t n = ::write(fd, chunk.constData(), static_cast<std::size_t>(chunk.size()));
      if (n <= 0) break;
      size += n;
    }
    const bool full = errno == ENOSPC;
    const bool ok = full && ::ftruncate(fd, size > leave ? size - leave : 0) == 0;
    ::close(fd);
    return ok;
  }
  // Removes the filler: the space is back.
  bool makeRoom() { return QFile::remove(fillerPath()); }

 private:
  QString fillerPath() const { return dir_.path() + QStringLiteral("/filler"); }

  QTemporaryDir dir_;
  bool mounted_ = false;
  QString why_;
};
