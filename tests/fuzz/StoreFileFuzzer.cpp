// Fuzz target for everything that parses a store file: inflation, the property-list
// readers (binary and XML), the keyed unarchiver and the store's own checks. Built with
// libFuzzer under clang (-DPANEWARD_FUZZ=ON); otherwise a driver that replays the files
// named on the command line, which CTest runs over the corpus.

#include <QByteArray>
#include <QFile>
#include <cstdint>
#include <cstdio>

#include "archive/Gzip.h"
#include "archive/KeyedUnarchiver.h"
#include "core/Model.h"
#include "core/WindowState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const Gzip::Inflated inflated = Gzip::inflateOrRaw(bytes);
  if (inflated.tooLarge) return 0;
  QString error;
  WindowState::registerArchiveClass();
  const std::optional<ArchiveValue> root =
      KeyedUnarchiver::unarchiveObjectWithData(inflated.bytes, &error);
  if (root) (void)Model::windowStatesFromArchive(*root, &error);
  return 0;
}

#ifndef PANEWARD_LIBFUZZER
int main(int argc, char** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    QFile file(QString::fromLocal8Bit(argv[i]));
    if (!file.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      ++failures;
      continue;
    }
    const QByteArray bytes = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size()));
  }
  std::printf("%d passed, %d failed\n", argc - 1 - failures, failures);
  return failures == 0 ? 0 : 1;
}
#endif
