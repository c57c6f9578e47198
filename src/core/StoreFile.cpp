/*
 * Decodes a store file into window states together with the identity of the version they came
 * from, so that a later look at the path can detect a change by comparing identities. A read goes
 * through size limits, decompression, unarchiving and conversion, and the first step that fails
 * settles the result and its reason.
 */
#include "core/StoreFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "archive/Gzip.h"
#include "archive/KeyedUnarchiver.h"
#include "archive/PropertyList.h"
#include "core/Model.h"
#include "core/WindowState.h"

namespace {

StoreFile::Identity identityFrom(const struct stat& st) {
  StoreFile::Identity id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<qint64>(st.st_size);
  // The cast comes before the multiplication so that it is done in 64 bits: 5 s and 20 ns give
  // 5000000020.
  id.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

// zlib's gzip header as the store writes it: deflate, no flags, no time, level 9, Unix.
const QByteArray kGzipHeader("\x1f\x8b\x08\0\0\0\0\0\x02\x03", 10);
const QByteArray kBinaryPropertyList("bplist00");

}  // namespace

StoreFile::Identity StoreFile::identityOf(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return identityFrom(st);
}

StoreFile::Contents StoreFile::read(const QString& path) {
  Contents out;
  auto failed = [&](ReadResult kind, const QString& why) {
    out.result = kind;
    out.error = why;
    return out;
  };
  auto damaged = [&](const QString& why) { return failed(ReadResult::Damaged, why); };
  QFile file(path);
  // Tested before the open, so a folder or a pipe is not opened. A missing path ends here too, as
  // Damaged; identity.exists being false tells it from a bad file.
  if (!QFileInfo(path).isFile()) {
    out.identity = identityOf(path);
    return damaged(QStringLiteral("not a regular file"));
  }
  // A file that cannot be opened or read is not damaged: it may well be fine, and is
  // never taken for garbage.
  if (!file.open(QIODevice::ReadOnly)) return failed(ReadResult::Unreadable, file.errorString());
  // The version read is the one opened, whatever replaces the name meanwhile.
  struct stat st {};
  if (::fstat(file.handle(), &st) == 0) out.identity = identityFrom(st);
  if (file.size() > PropertyList::kMaxInputBytes)
    return damaged(QStringLiteral("larger than 64 MiB"));
  // One byte more than the limit is asked for, so that a file that grew after the size check shows
  // as too long instead of being cut.
  const QByteArray bytes = file.read(PropertyList::kMaxInputBytes + 1);
  if (file.error() != QFileDevice::NoError)
    return failed(ReadResult::Unreadable, file.errorString());
  if (bytes.size() > PropertyList::kMaxInputBytes)
    return damaged(QStringLiteral("larger than 64 MiB"));
  const Gzip::Inflated content = Gzip::inflateOrRaw(bytes);
  if (content.tooLarge) return damaged(QStringLiteral("inflates to more than 64 MiB"));
  QString why;
  WindowState::registerArchiveClass();
  const std::optional<ArchiveValue> root =
      KeyedUnarchiver::unarchiveObjectWithData(content.bytes, &why);
  if (!root) return damaged(why);
  out.states = Model::windowStatesFromArchive(*root, &why);
  if (!out.states) return damaged(why);
  out.result = ReadResult::Loaded;
  // A store that was uncompressed or has another gzip header still counts as loaded here, but not
  // as current.
  out.currentFormat = content.inflated && bytes.startsWith(kGzipHeader) &&
                      content.bytes.startsWith(kBinaryPropertyList);
  return out;
}

QString StoreFile::moveAside(const QString& path, const QString& infix, QString* error) {
  const QString stamp =
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
  const QString base = path + infix + stamp;
  QString target = base;
  // exists() follows links and is false for a dangling one, which the rename would replace, hence
  // the second test. With the plain name and "-2" taken, the result ends in "-3".
  for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n) {
    target = base + QLatin1Char('-') + QString::number(n);
  }
  if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
    if (error) *error = qt_error_string(errno);
    return {};
  }
  return target;
}
