/*
 * Reads a store file back by running a Python script in a child process, which prints one
 * tab-separated line per non-default state, and parses those lines into StoredState values.
 */
#include "StoredState.h"

#include <QProcess>
#include <QStringList>

#include "geometry/GeometryText.h"

std::vector<StoredState> StoredState::customStatesIn(const QString& path) {
  QProcess reader;
  reader.start(QStringLiteral(PANEWARD_PYTHON),
               {QStringLiteral("-c"),
                QStringLiteral(
                    "import sys; sys.path.insert(0, sys.argv[1]); import check_store_archive as c\n"
                    "for key, states in c.check_written_file(sys.argv[2]).items():\n"
                    "  for s in states:\n"
                    "    if s['isDefault']: continue\n"
                    "    k = s['key'] or (-1, 0, 0)\n"
                    "    print('\\t'.join([key, s['name'], str(k[0]), str(k[1]), s['rect']]))\n"),
                QStringLiteral(PANEWARD_STORE_READER), path});
  reader.waitForFinished(20000);
  std::vector<StoredState> states;
  for (const QString& line : QString::fromUtf8(reader.readAllStandardOutput())
                                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QStringList f = line.split(QLatin1Char('\t'));
    // A name holding a tab makes more than five fields, so its state is dropped; an empty name
    // still passes, because this split keeps empty parts.
    if (f.size() != 5) continue;
    // A state without a key arrives as -1 and 0, the same values as the struct's defaults.
    states.push_back({f[0], f[1], f[2].toLongLong(), f[3].toULongLong(), NSRectFromString(f[4])});
  }
  return states;
}
