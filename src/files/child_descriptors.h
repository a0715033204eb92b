#pragma once

#include <initializer_list>

namespace modemcheck {

// For a child process that writes an output of the run: closes every descriptor but `keep`, so
// that the child holds no pipe of the run's open past it (a monitoring engine reads the run's
// standard output until every holder has closed it). Safe after fork() in a process with
// threads.
void closeDescriptorsBut(std::initializer_list<int> keep);

}  // namespace modemcheck
