/*
 * Runs the shared desktop contract tests against X11, giving them a factory that builds a driver
 * on each call.
 */
#include "../contract/DesktopContract.h"
#include "X11DesktopDriver.h"

using contract::DesktopContractTest;

namespace {

INSTANTIATE_TEST_SUITE_P(Contract, DesktopContractTest,
                         ::testing::Values(contract::Backend{
                             "X11", [] { return std::make_unique<X11DesktopDriver>(); }}),
                         contract::backendName);

}  // namespace
