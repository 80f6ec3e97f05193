#include "descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

namespace pstfdump {

unsigned JobsWithinDescriptorLimit(unsigned jobs) {
  if (jobs <= 1) return jobs;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return jobs;
  if (limit.rlim_cur < limit.rlim_max) {
    // The hard limit may be more than the kernel allows one process (RLIM_INFINITY): then the
    // soft one stays.
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return jobs;
  const uint64_t available =
      limit.rlim_cur > kDescriptorsKept ? limit.rlim_cur - kDescriptorsKept : 0;
  // The runner reads up to two files per job ahead of the one whose turn it is: one being read,
  // one waiting.
  const uint64_t perJob = kDescriptorsPerFile + kDescriptorsPerWaitingOutput;
  return static_cast<unsigned>(std::clamp<uint64_t>(available / perJob, 1, jobs));
}

}  // namespace pstfdump
