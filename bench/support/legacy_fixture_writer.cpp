// The benchmarks build their older-format files with the test fixture's writer.
#include "../../tests/support/legacy_fixture.cpp"
