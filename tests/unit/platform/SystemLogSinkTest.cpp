#include "platform/common/SystemLogSink.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

using platform::LogLevel;
using platform::SystemLogSink;

// Standard error going to a file for the life of the object.
class StderrToFile {
 public:
  explicit StderrToFile(const QString& path) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "w");
    dup2(fileno(f), STDERR_FILENO);
    std::fclose(f);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  int saved_ = -1;
};

// The notices the user must see (a store that cannot be read, states not saved) are
// errors: they reach standard error also when it is no terminal.
TEST(SystemLogSink, ErrorsReachStandardErrorWhenItIsAFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("stderr.txt");
  {
    StderrToFile redirect(path);
    ASSERT_FALSE(isatty(STDERR_FILENO));
    SystemLogSink sink;
    sink.write(LogLevel::Error, QStringLiteral("The window states could not be saved"));
    sink.write(LogLevel::Info, QStringLiteral("an information line"));
    sink.write(LogLevel::Debug, QStringLiteral("a debug line"));
  }
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("paneward: The window states could not be saved\n"));
}

}  // namespace
