// Files read at once, held to what the limit on open descriptors allows.
#pragma once

namespace pstfdump {

// Descriptors a file can hold open while it is read: the input, the output file under -o and its
// directory, and the files of the spools a format and --jobs keep (two at most per format, one
// for the output that waits for its turn).
inline constexpr unsigned kDescriptorsPerFile = 6;
// And one more for each output that waits while the next files are read.
inline constexpr unsigned kDescriptorsPerWaitingOutput = 1;
// Kept for everything else: the standard streams, the output directory, a list being read.
inline constexpr unsigned kDescriptorsKept = 16;

// Raises the soft limit on open descriptors to the hard one, then gives how many of `jobs` files
// can be read at once within it (at least 1), each with as many outputs waiting as the runner
// keeps.
unsigned JobsWithinDescriptorLimit(unsigned jobs);

}  // namespace pstfdump
