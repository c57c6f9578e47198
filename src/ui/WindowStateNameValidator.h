#pragma once

#include <QValidator>

// Holds a name field to the rule of window state names as the user types or pastes: hidden
// characters are taken out (tabs and line breaks become spaces) and a text longer than a
// name can be is cut between characters, so the field shows what Save keeps.
class WindowStateNameValidator : public QValidator {
  Q_OBJECT

 public:
  explicit WindowStateNameValidator(QObject* parent = nullptr);
  State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
};
