// Fuzz target: the bytes of a window state store file, read the way the store reads it
// (inflate or raw, property list, keyed archive, lists of window states), then written
// back and read again.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Gzip.h"
#include "core/KeyedArchiver.h"
#include "core/KeyedUnarchiver.h"
#include "core/Model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const Gzip::Inflated content = Gzip::inflateOrRaw(bytes);
  if (content.tooLarge) return 0;
  QString error;
  const std::optional<ArchiveValue> root =
      KeyedUnarchiver::unarchiveObjectWithData(content.bytes, &error);
  if (!root) return 0;
  const std::optional<WindowStateDictionary> states = Model::windowStatesFromArchive(*root, &error);
  if (!states) return 0;
  // What we write from what we read must read back.
  const QByteArray again = KeyedArchiver::archivedDataWithRootObject(Model::archiveSnapshot(*states));
  if (!KeyedUnarchiver::unarchiveObjectWithData(again, &error)) std::abort();
  return 0;
}
