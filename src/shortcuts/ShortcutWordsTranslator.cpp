/*
 * Answers just one lookup, "Meta" in the "QShortcut" context, with "Super"; a null string declines
 * the rest.
 */
#include "shortcuts/ShortcutWordsTranslator.h"

#include <cstring>

QString ShortcutWordsTranslator::translate(const char* context, const char* sourceText, const char*,
                                           int) const {
  if (context && sourceText && std::strcmp(context, "QShortcut") == 0 &&
      std::strcmp(sourceText, "Meta") == 0)
    return QStringLiteral("Super");
  return {};
}
