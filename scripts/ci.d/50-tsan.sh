#!/usr/bin/env bash
# The whole suite under ThreadSanitizer; its concurrency test runs several instances at once.
set -euo pipefail
cmake --workflow --preset tsan
