/*
 * Keeps the values in the order they were added and sorts a copy for each median or percentile.
 */
#include "Samples.h"

#include <algorithm>
#include <cmath>

std::vector<double> Samples::sorted() const {
  std::vector<double> v = values_;
  std::sort(v.begin(), v.end());
  return v;
}

double Samples::median() const {
  const std::vector<double> v = sorted();
  if (v.empty()) return 0;
  const std::size_t half = v.size() / 2;
  return v.size() % 2 ? v[half] : (v[half - 1] + v[half]) / 2;
}

double Samples::percentile(double fraction) const {
  const std::vector<double> v = sorted();
  if (v.empty()) return 0;
  // Ten values and 0.95 give ceil(9.5) = 10, hence v[9]. The clamp makes fraction 0 pick the
  // smallest value instead of indexing before the start.
  const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(v.size())));
  return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

double Samples::min() const {
  return values_.empty() ? 0 : *std::min_element(values_.begin(), values_.end());
}

double Samples::max() const {
  return values_.empty() ? 0 : *std::max_element(values_.begin(), values_.end());
}
