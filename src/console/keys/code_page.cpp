#include "console/keys/code_page.h"

#include <iconv.h>

namespace modemcheck {
namespace {

// One converter for the whole run; the C library carries the code page's table.
class Converter {
 public:
  Converter() : handle_(iconv_open("IBM437", "UTF-8")) {}
  ~Converter() {
    if (usable()) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool usable() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // The one byte `utf8` becomes, or 0 when it is not exactly one character of the code page.
  unsigned char convert(std::string_view utf8) {
    if (!usable() || utf8.empty()) return 0;
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // forget any earlier failed input
    char in[8];
    if (utf8.size() > sizeof in) return 0;
    utf8.copy(in, utf8.size());
    char out[4];
    char* inAt = in;
    char* outAt = out;
    std::size_t inLeft = utf8.size();
    std::size_t outLeft = sizeof out;
    if (iconv(handle_, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0 || outAt - out != 1) {
      return 0;
    }
    return static_cast<unsigned char>(out[0]);
  }

 private:
  iconv_t handle_;
};

}  // namespace

char codePage437Key(std::string_view utf8) {
  static Converter converter;
  unsigned char code = converter.convert(utf8);
  return code >= 128 ? static_cast<char>(code) : kNoCodePageCharacter;
}

}  // namespace modemcheck
