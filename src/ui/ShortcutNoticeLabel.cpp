/*
 * Wraps a recorder and this label in a new column widget that takes the recorder's former place,
 * then mirrors the recorder's notices.
 */
#include "ui/ShortcutNoticeLabel.h"

#include <QLayout>
#include <QVBoxLayout>

#include "shortcuts/QMShortcutRecorder.h"

ShortcutNoticeLabel::ShortcutNoticeLabel(QMShortcutRecorder* recorder) {
  setWordWrap(true);
  setTextFormat(Qt::PlainText);
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  setFont(small);
  setVisible(false);
  QWidget* parent = recorder->parentWidget();
  auto* column = new QWidget(parent);
  auto* stack = new QVBoxLayout(column);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(2);
  // The layout hands back the item that held the field: ours to delete.
  if (QLayout* layout = parent ? parent->layout() : nullptr)
    delete layout->replaceWidget(recorder, column);
  // This moves the recorder under the column, so its old parent is read and its layout slot
  // replaced beforehand.
  stack->addWidget(recorder);
  stack->addWidget(this);
  connect(recorder, &QMShortcutRecorder::noticeChanged, this, [this](const QString& notice) {
    setText(notice);
    setVisible(!notice.isEmpty());
  });
}
