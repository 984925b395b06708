// The two ways a quorvane job fails, shared by every layer of the core: the
// model (which touches no file), the input and output layer, the jobs and the
// command line. Each is mapped to its exit status in one place, the program's
// entry (main.cpp): UsageError for a request that makes no sense (status 2),
// JobError for a job that could not be done (status 1). Messages name the
// file and say what to do.
#pragma once

#include <stdexcept>

namespace quorvane {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quorvane
