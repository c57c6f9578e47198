#pragma once

#include <QLabel>

class QMShortcutRecorder;

// The line under a shortcut field that says why a combination was refused, or what to know
// about the one taken. It takes the field's place in the field's layout, with the field
// above it, and hides while there is nothing to say.
class ShortcutNoticeLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ShortcutNoticeLabel(QMShortcutRecorder* recorder);
};
