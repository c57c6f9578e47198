// Fuzz target for everything that parses a store file: inflation, the property-list
// readers (binary and XML), the keyed unarchiver and the store's own checks. A store that
// loads is saved as the application would save it; that archive must load again and be
// written the same.

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archive/Gzip.h"
#include "archive/KeyedArchiver.h"
#include "archive/KeyedUnarchiver.h"
#include "core/Model.h"
#include "core/WindowState.h"

namespace {

std::optional<WindowStateDictionary> load(const QByteArray& archive) {
  QString error;
  const std::optional<ArchiveValue> root =
      KeyedUnarchiver::unarchiveObjectWithData(archive, &error);
  if (!root) return std::nullopt;
  return Model::windowStatesFromArchive(*root, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The bytes in place: a read past the input's end is a read past the buffer.
  const QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const Gzip::Inflated inflated = Gzip::inflateOrRaw(bytes);
  if (inflated.tooLarge) return 0;
  WindowState::registerArchiveClass();
  const std::optional<WindowStateDictionary> states = load(inflated.bytes);
  if (!states) return 0;
  const QByteArray saved =
      KeyedArchiver::archivedDataWithRootObject(Model::archiveSnapshot(*states));
  const std::optional<WindowStateDictionary> again = load(saved);
  if (!again) {
    std::fprintf(stderr, "store file: a store that loaded does not load once saved\n");
    std::abort();
  }
  if (KeyedArchiver::archivedDataWithRootObject(Model::archiveSnapshot(*again)) != saved) {
    std::fprintf(stderr, "store file: a saved store is saved differently once loaded again\n");
    std::abort();
  }
  return 0;
}
