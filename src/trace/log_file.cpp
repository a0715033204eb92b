#include "trace/log_file.h"

namespace modemcheck {

std::variant<int, OutputFileRefusal> openLogFile(const std::string& path) {
  return openAppendOutputFile(path);
}

}  // namespace modemcheck
