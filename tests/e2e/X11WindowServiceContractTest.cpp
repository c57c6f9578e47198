/*
 * Runs the shared window service contract tests against X11, using the same driver type as the
 * desktop contract suite.
 */
#include "../contract/WindowServiceContract.h"
#include "X11DesktopDriver.h"

using contract::WindowServiceContractTest;

namespace {

INSTANTIATE_TEST_SUITE_P(Contract, WindowServiceContractTest,
                         ::testing::Values(contract::Backend{
                             "X11", [] { return std::make_unique<X11DesktopDriver>(); }}),
                         contract::backendName);

}  // namespace
