#pragma once

// The words of the log, each kind of record once: the name the writer writes first, and how many
// words at least follow it on a whole line (a line cut by a full disk at the end of a word is
// still short of them). The writers spell every record by recordName(); the reader finds the
// kind by the same table and reads each kind in a function of its own (run_records.cpp), over a
// switch that the compiler keeps complete.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "trace/record_fields.h"

namespace modemcheck {

// A record of the run.
enum class RunRecordKind {
  start,          // start modemcheck VERSION format=N
  options,        // options "WORD"...
  clock,          // clock day-seconds=S local=HH:MM:SS
  screen,         // screen WxH output=plain|terminal
  keys,           // keys stream|terminal
  port,           // port COMn "DEVICE"|simulated|none
  key,            // key "KEY"
  inputEnd,       // input-end
  show,           // show "LINE"
  verdict,        // verdict "LINE"
  response,       // response "TEXT"
  clear,          // clear
  at,             // at ROW COLUMN
  signal,         // signal N
  fatal,          // fatal code=N address=SSSS:OOOO
  internalError,  // internal-error "WHAT"
  end,            // end status=N
};

// A record of one port, written after its name: "COM2 send "AT\r"".
enum class PortRecordKind {
  open,     // open SPEED BITS PARITY ok|failed [STATE]
  close,    // close
  set,      // set dtr=N rts=N
  send,     // send "BYTES"
  recv,     // recv "BYTES"
  leftOut,  // left-out bytes=N cr=M first=MS last=MS
  why,      // why STATE "REASON"
  holder,   // holder pid=N ["COMMAND"]
  detail,   // detail "TEXT"
  note,     // note "TEXT"
  found,    // found dtr=N rts=N
  lines,    // lines dcd=N dsr=N cts=N ri=N, or dcd=N no-modem-lines
};

template <typename Kind>
struct RecordShape {
  Kind kind;
  std::string_view name;
  std::size_t leastWords;  // the words that follow the name, at least
};

inline constexpr RecordShape<RunRecordKind> kRunRecords[] = {
    {RunRecordKind::start, "start", 3},
    {RunRecordKind::options, "options", 0},
    {RunRecordKind::clock, "clock", 1},
    {RunRecordKind::screen, "screen", 2},
    {RunRecordKind::keys, "keys", 1},
    {RunRecordKind::port, "port", 2},
    {RunRecordKind::key, "key", 1},
    {RunRecordKind::inputEnd, "input-end", 0},
    {RunRecordKind::show, "show", 1},
    {RunRecordKind::verdict, "verdict", 1},
    {RunRecordKind::response, "response", 1},
    {RunRecordKind::clear, "clear", 0},
    {RunRecordKind::at, "at", 2},
    {RunRecordKind::signal, "signal", 1},
    {RunRecordKind::fatal, "fatal", 1},
    {RunRecordKind::internalError, "internal-error", 1},
    {RunRecordKind::end, "end", 1},
};

inline constexpr RecordShape<PortRecordKind> kPortRecords[] = {
    {PortRecordKind::open, "open", kSettingsWords + 1},
    {PortRecordKind::close, "close", 0},
    {PortRecordKind::set, "set", 2},
    {PortRecordKind::send, "send", 1},
    {PortRecordKind::recv, "recv", 1},
    {PortRecordKind::leftOut, "left-out", 4},
    {PortRecordKind::why, "why", 2},
    {PortRecordKind::holder, "holder", 1},
    {PortRecordKind::detail, "detail", 1},
    {PortRecordKind::note, "note", 1},
    {PortRecordKind::found, "found", 2},
    {PortRecordKind::lines, "lines", 2},
};

// The table is in the order of its kinds, so a kind finds its row by its number.
constexpr bool tableInOrder() {
  for (std::size_t i = 0; i < std::size(kRunRecords); ++i)
    if (static_cast<std::size_t>(kRunRecords[i].kind) != i) return false;
  for (std::size_t i = 0; i < std::size(kPortRecords); ++i)
    if (static_cast<std::size_t>(kPortRecords[i].kind) != i) return false;
  return true;
}
static_assert(tableInOrder(), "the log's tables list their kinds in order");

constexpr const RecordShape<RunRecordKind>& shapeOf(RunRecordKind kind) {
  return kRunRecords[static_cast<std::size_t>(kind)];
}
constexpr const RecordShape<PortRecordKind>& shapeOf(PortRecordKind kind) {
  return kPortRecords[static_cast<std::size_t>(kind)];
}

// The name the writer writes, and from which the reader knows the kind.
constexpr std::string_view recordName(RunRecordKind kind) {
  return shapeOf(kind).name;
}
constexpr std::string_view recordName(PortRecordKind kind) {
  return shapeOf(kind).name;
}

// A record as the writer writes it: its name, then its words.
template <typename Kind>
std::string recordLine(Kind kind, std::string_view words = {}) {
  std::string line(recordName(kind));
  if (!words.empty()) line.append(" ").append(words);
  return line;
}

// The kind a record's first word names; nothing for a word that names none.
template <typename Kind, std::size_t N>
constexpr std::optional<Kind> kindNamed(const RecordShape<Kind> (&table)[N],
                                        std::string_view name) {
  for (const RecordShape<Kind>& shape : table)
    if (shape.name == name) return shape.kind;
  return std::nullopt;
}
inline std::optional<RunRecordKind> runRecordNamed(std::string_view name) {
  return kindNamed(kRunRecords, name);
}
inline std::optional<PortRecordKind> portRecordNamed(std::string_view name) {
  return kindNamed(kPortRecords, name);
}

}  // namespace modemcheck
