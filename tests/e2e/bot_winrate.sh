#!/usr/bin/env bash
# Every level can be won with every craftable weapon: the bot plays the levels in order with each
# weapon of the recipe book (seed 1, one process per weapon) and must win every one, first time.
# The figures of docs/levels.md come from the same script with more seeds (scripts/winrate).
set -u
root="$1"
bin="$2"
assets="$3"
jobs=$(nproc 2>/dev/null || echo 2)
exec python3 "$root/scripts/winrate" 1 --chain --require-all --binary "$bin" --assets "$assets" --jobs "$jobs"
