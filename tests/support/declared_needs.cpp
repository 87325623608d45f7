// The needs of the test program this file is built into: om_test defines
// OM_TEST_NEEDS_READ as what it read from the program's sources.
#include "support/needs.hpp"

constinit const testing_support::Needs testing_support::declaredNeeds =
    testing_support::needsNamed(OM_TEST_NEEDS_READ);
