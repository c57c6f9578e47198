#pragma once

#include <QTranslator>

// Qt's own key-sequence text (what a menu measures and draws for a shortcut, what a
// key-sequence field shows) calls the Super key "Meta"; installed on the application, this
// gives it the word a Linux desktop and ShortcutText use. Every other text is left to the
// other translators, or Qt's own.
class ShortcutWordsTranslator : public QTranslator {
  Q_OBJECT

 public:
  using QTranslator::QTranslator;

  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override;
  bool isEmpty() const override { return false; }
};
