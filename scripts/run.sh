#!/usr/bin/env bash
# Sets up and builds, then opens Quirewell (needs a display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec build/host/quirewell
