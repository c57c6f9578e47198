#pragma once

#include <cstddef>
#include <vector>

// Measured values of one kind (milliseconds, counts) and their order statistics; every
// statistic of no values is 0.
class Samples {
 public:
  void add(double value) { values_.push_back(value); }
  std::size_t count() const { return values_.size(); }
  double median() const;
  // The nearest-rank percentile: the smallest value with at least `fraction` of the values at
  // or below it.
  double percentile(double fraction) const;
  double min() const;
  double max() const;

 private:
  std::vector<double> sorted() const;
  std::vector<double> values_;
};
