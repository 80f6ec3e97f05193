#!/usr/bin/env bash
# The whole suite under ThreadSanitizer; its concurrency test runs several instances at once.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --workflow --preset tsan
