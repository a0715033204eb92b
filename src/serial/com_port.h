#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// clang 14 crashes generating code for a function that calls a consteval constructor twice (as
// many tests do). There the constructor is constexpr instead: a number out of range still fails
// to compile wherever a constant is needed, and throws where it is not; other compilers check
// every literal when compiling.
#if defined(__clang__) && __clang_major__ < 15
#define MODEMCHECK_CONSTEVAL constexpr
#else
#define MODEMCHECK_CONSTEVAL consteval
#endif

namespace modemcheck {

// One of the four COM ports the check knows, COM1..COM4. A value of this type is always in
// range: it is spelled in the source (ComPort{2}, checked when compiled), made from a number
// that was checked (ComPort::fromNumber), or found by walking all four (allComPorts()).
class ComPort {
 public:
  static constexpr int kCount = 4;

  // A number out of range makes this a call of something that is no constant: it does not
  // compile (see MODEMCHECK_CONSTEVAL for clang 14).
  MODEMCHECK_CONSTEVAL explicit ComPort(int number) : number_(number) {
    if (number < 1 || number > kCount) throw "no such COM port";
  }

  // The port COM`number`, or nothing when `number` names none.
  static constexpr std::optional<ComPort> fromNumber(int number) {
    if (number < 1 || number > kCount) return std::nullopt;
    return ComPort(Checked{}, number);
  }

  constexpr int number() const { return number_; }                                       // 1..4
  constexpr std::size_t index() const { return static_cast<std::size_t>(number_ - 1); }  // 0..3

  friend constexpr auto operator<=>(ComPort, ComPort) = default;

 private:
  struct Checked {};
  constexpr ComPort(Checked, int number) : number_(number) {}

  int number_;
};

// COM1..COM4 in order, for `for (ComPort port : allComPorts())`.
class ComPortRange {
 public:
  class iterator {
   public:
    constexpr explicit iterator(int number) : number_(number) {}
    constexpr ComPort operator*() const { return *ComPort::fromNumber(number_); }
    constexpr iterator& operator++() {
      ++number_;
      return *this;
    }
    friend constexpr bool operator==(iterator, iterator) = default;

   private:
    int number_;
  };
  constexpr iterator begin() const { return iterator(1); }
  constexpr iterator end() const { return iterator(ComPort::kCount + 1); }
};
constexpr ComPortRange allComPorts() {
  return {};
}

// One thing for each of COM1..COM4, indexed by the port. Iterating walks the things in port
// order; `for (ComPort port : allComPorts())` walks them with their ports.
template <typename T>
struct PortTable {
  std::array<T, ComPort::kCount> items{};

  constexpr T& operator[](ComPort port) { return items[port.index()]; }
  constexpr const T& operator[](ComPort port) const { return items[port.index()]; }

  constexpr auto begin() { return items.begin(); }
  constexpr auto end() { return items.end(); }
  constexpr auto begin() const { return items.begin(); }
  constexpr auto end() const { return items.end(); }
  static constexpr std::size_t size() { return ComPort::kCount; }

  friend bool operator==(const PortTable&, const PortTable&) = default;
};

// The port's name as the user sees it: "COM2".
std::string portName(ComPort port);
// The port a name such as "COM2" names, or nothing.
std::optional<ComPort> portNamed(std::string_view name);

}  // namespace modemcheck
