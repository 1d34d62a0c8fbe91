#!/bin/sh
# The serial-number stress test run longer: ROUNDS rounds (default 60) of
# three brimvo-cli processes on four simulated chips, each stopped,
# terminated or killed at a random moment; prints its figures (chips
# holding a number, used, void, skipped, lost to kills, on two chips).
# Run from the source folder after a build: bench/serial_number_stress.sh [ROUNDS]
set -e
build=${BUILD:-build}
BRIMVO_STRESS_ROUNDS=${1:-60} exec "$build/tests/cli/brimvo_cli_test" \
    --gtest_filter='SerialNumberStress.*' --gtest_brief=1
