/*
 * Repairs the text in place instead of rejecting it, so validation always ends as acceptable.
 */
#include "ui/WindowStateNameValidator.h"

#include <algorithm>

#include "core/WindowStateNameRule.h"

WindowStateNameValidator::WindowStateNameValidator(QObject* parent) : QValidator(parent) {}

QValidator::State WindowStateNameValidator::validate(QString& input, int& pos) const {
  const QString kept = WindowStateNameRule::sanitized(input);
  if (kept != input) {
    // The cursor keeps its place among the characters that stay.
    const QString before = WindowStateNameRule::sanitized(input.left(pos));
    // If one character is removed before a cursor at 5, it moves to 4; the minimum keeps it inside
    // shortened text.
    pos = static_cast<int>(std::min(before.size(), kept.size()));
    input = kept;
  }
  return Acceptable;
}

void WindowStateNameValidator::fixup(QString& input) const {
  input = WindowStateNameRule::sanitized(input);
}
