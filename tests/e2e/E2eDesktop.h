#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support/PrivateDesktop.h"

// The private desktop every test of the binary shares.
class E2eEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static PrivateDesktop& desktop();
};
