/*
 * Checks how an arbitrary identifier becomes a single file name. Ordinary identifiers pass
 * unchanged, while characters that could act as a path are percent-encoded. Different identifiers
 * must keep different names, and long ones are shortened to a byte limit, because the results are
 * used as real files in one folder.
 */
#include "system/SafeFileName.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

namespace {

TEST(SafeFileNameTest, KeepsOrdinaryIdentifiers) {
  // "..x" and "x.." contain dots but are ordinary names; "." and ".." as a whole are the special
  // ones.
  for (const char* id : {"org.example.App", "xterm", "XTerm", "a b", "über-app", "..x", "x.."}) {
    EXPECT_EQ(SafeFileName::fromIdentifier(QString::fromUtf8(id)), QString::fromUtf8(id)) << id;
  }
}

TEST(SafeFileNameTest, EncodesNamesThatCouldLeaveTheFolder) {
  // In "100%/x" the slash forces encoding, so the percent sign is encoded as well: "100%25%2Fx".
  // The empty identifier still needs a usable name and gets "%00".
  const struct {
    QString identifier;
    QString expected;
  } cases[] = {
      {QStringLiteral("../../.bashrc"), QStringLiteral("..%2F..%2F.bashrc")},
      {QStringLiteral("/etc/passwd"), QStringLiteral("%2Fetc%2Fpasswd")},
      {QStringLiteral("."), QStringLiteral("%2E")},
      {QStringLiteral(".."), QStringLiteral("%2E%2E")},
      {QString(), QStringLiteral("%00")},
      {QStringLiteral("a\nb\tc"), QStringLiteral("a%0Ab%09c")},
      {QStringLiteral("a\\b"), QStringLiteral("a%5Cb")},
      {QStringLiteral("100%/x"), QStringLiteral("100%25%2Fx")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SafeFileName::fromIdentifier(c.identifier), c.expected) << qPrintable(c.identifier);
  }
}

TEST(SafeFileNameTest, DistinctIdentifiersGetDistinctStableNames) {
  // '%' is itself encoded once anything is, so an encoded name never equals a plain one.
  const QStringList ids = {QStringLiteral("a/b"),
                           QStringLiteral("a%2Fb"),
                           QStringLiteral("a%b"),
                           QStringLiteral("%00"),
                           QString(),
                           QStringLiteral("."),
                           QStringLiteral("%2E"),
                           QString(300, QLatin1Char('x')),
                           QString(300, QLatin1Char('x')) + QLatin1Char('y')};
  QSet<QString> names;
  for (const QString& id : ids) {
    const QString name = SafeFileName::fromIdentifier(id);
    EXPECT_EQ(name, SafeFileName::fromIdentifier(id));
    names.insert(name);
  }
  // A set drops duplicates, so equal sizes prove that no two identifiers collided, including the
  // two long ones that differ in their last character alone.
  EXPECT_EQ(names.size(), ids.size());
}

TEST(SafeFileNameTest, LongNamesAreBoundedAndUsableOnDisk) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QStringList ids = {QString(1000, QLatin1Char('a')),
                           QString(300, QChar(0x00FC)),  // two UTF-8 bytes each
                           QString(150, QLatin1Char('/')) + QString(150, QLatin1Char('b'))};
  for (const QString& id : ids) {
    const QString name = SafeFileName::fromIdentifier(id);
    // The limit counts bytes, not characters: 300 times "ü" is 600 bytes.
    EXPECT_LE(name.toUtf8().size(), SafeFileName::kMaxBytes);
    EXPECT_FALSE(name.contains(QLatin1Char('/')));
    EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name);  // not cut inside a character
    // The extension is added after shortening, so the limit must leave room for it.
    QFile file(QDir(dir.path()).filePath(name + QStringLiteral(".png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(name);
    file.close();
    EXPECT_EQ(QFileInfo(file).absolutePath(), QDir(dir.path()).absolutePath());
  }
}

}  // namespace
