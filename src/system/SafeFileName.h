#pragma once

#include <QString>

// File names made from identifiers that other programs choose (application identifiers
// read from window properties). A name that is safe stays as it is; one that could leave
// its folder or confuse the file system is replaced by a stable, reversible form.
class SafeFileName {
 public:
  // Longest name kept as it is (in UTF-8 bytes); longer ones are shortened with a hash.
  static constexpr int kMaxBytes = 200;

  // `identifier` unchanged when it is safe; else every unsafe byte as %XX (and '%' itself
  // as %25, so different identifiers never share a name), "." and ".." encoded, an empty
  // identifier as "%00"; too long a result cut and ended with a hash of the whole.
  static QString fromIdentifier(const QString& identifier);
  static bool isSafe(const QString& identifier);
};
