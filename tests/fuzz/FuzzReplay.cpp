// The driver of a fuzz target outside libFuzzer: runs the target once on every file named
// on the command line and on every file in every folder named, so that CTest replays the
// corpora in every build. A fault stops the run as it would stop the fuzzer.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  int inputs = 0;
  int unreadable = 0;
  auto runFile = [&](const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
      ++unreadable;
      return;
    }
    const QByteArray bytes = file.readAll();
    // A copy of its own, exactly as long as the input, so that a read past its end is seen.
    auto* copy = new std::uint8_t[static_cast<std::size_t>(bytes.size())];
    std::copy(bytes.cbegin(), bytes.cend(), copy);
    LLVMFuzzerTestOneInput(copy, static_cast<std::size_t>(bytes.size()));
    delete[] copy;
    ++inputs;
  };
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (QFileInfo(arg).isDir()) {
      for (const QString& name : QDir(arg).entryList(QDir::Files, QDir::Name))
        runFile(QDir(arg).filePath(name));
    } else {
      runFile(arg);
    }
  }
  std::printf("%d inputs replayed, %d unreadable\n", inputs, unreadable);
  return unreadable == 0 && inputs > 0 ? 0 : 1;
}
