// store_rewrite FILE: reads a store file as the application does and writes it back with
// the application's writer (archive, gzip, atomic replace). The store checks use it to
// have large stores written by us and read by an independent reader.
#include <QCoreApplication>
#include <cstdio>

#include "core/Model.h"
#include "core/StoreWriter.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: store_rewrite FILE\n");
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[1]);
  QString error;
  const std::optional<WindowStateDictionary> states = Model::readStoreFile(path, &error);
  if (!states) {
    std::fprintf(stderr, "store_rewrite: %s: %s\n", argv[1], qPrintable(error));
    return 1;
  }
  if (!StoreWriter::writeFile(path, StoreWriter::fileContents(Model::archiveSnapshot(*states)),
                              &error)) {
    std::fprintf(stderr, "store_rewrite: %s: %s\n", argv[1], qPrintable(error));
    return 1;
  }
  return 0;
}
