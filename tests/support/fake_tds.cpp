/*
 * Plays the server side of a TDS connection: `serve` reads one whole message, chooses by its
 * packet type, builds the answer as a string of tokens and sends it back in packets. Batches and
 * RPC calls both record their text and then get their result from `rows_for`, which decides by the
 * statement's text alone. The list of statements is shared between client threads and the test and
 * is guarded by the mutex; the scripted result is only read after construction.
 */
#include "support/fake_tds.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vt::test {

namespace {

// The message types a client may send, plus `reply`, which every packet going out carries.
enum Packet : std::uint8_t {
  sql_batch = 0x01, rpc = 0x03, reply = 0x04, attention = 0x06, login7 = 0x10, transaction = 0x0E, prelogin = 0x12
};

// A whole message: packets until the one marked end-of-message; its type, or 0 at the end.
std::uint8_t read_message(int fd, std::string& payload) {
  payload.clear();
  std::uint8_t type = 0;
  while (true) {
    unsigned char header[8];
    if (!read_exact(fd, reinterpret_cast<char*>(header), 8)) return 0;
    type = header[0];
    // The length is big-endian and counts the 8 header bytes: 01 00 is 256, so 248 bytes of
    // payload follow. A value below 8 would make the subtraction wrap, so it ends the connection.
    const std::size_t length = (static_cast<std::size_t>(header[2]) << 8) | header[3];
    if (length < 8) return 0;
    std::string part(length - 8, '\0');
    if (!read_exact(fd, part.data(), part.size())) return 0;
    payload += part;
    if (header[1] & 0x01) return type;
  }
}

// Cuts the payload into packets of at most 4096 bytes, header included. 5000 bytes go out as 4088
// with status 0 and then 912 with status 1, the end-of-message mark. The loop tests at its end, so
// an empty payload still sends one packet.
bool send_message(int fd, const std::string& payload) {
  constexpr std::size_t kMax = 4096 - 8;
  std::size_t at = 0;
  std::uint8_t id = 1;
  do {
    const std::size_t size = std::min(kMax, payload.size() - at);
    std::string packet(8, '\0');
    packet[0] = static_cast<char>(reply);
    packet[1] = static_cast<char>(at + size == payload.size() ? 1 : 0);
    packet[2] = static_cast<char>(((size + 8) >> 8) & 0xff);
    packet[3] = static_cast<char>((size + 8) & 0xff);
    packet[6] = static_cast<char>(id++);
    packet += payload.substr(at, size);
    // MSG_NOSIGNAL turns a client that hung up into a failed send instead of a SIGPIPE that would
    // end the test process. A partial send counts as failure too.
    if (::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(packet.size())) return false;
    at += size;
  } while (at < payload.size());
  return true;
}

// These writers append little-endian, each built from the smaller one: u16 of 0x0123 appends 23
// 01.
void u8(std::string& out, unsigned v) { out += static_cast<char>(v & 0xff); }
void u16(std::string& out, unsigned v) { u8(out, v); u8(out, v >> 8); }
void u32(std::string& out, std::uint32_t v) { u16(out, v & 0xffff); u16(out, v >> 16); }
void u64(std::string& out, std::uint64_t v) { u32(out, v & 0xffffffffu); u32(out, static_cast<std::uint32_t>(v >> 32)); }

// ASCII-range UTF-8 to UTF-16LE and back, enough for the tests' texts.
std::string wide(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    out += static_cast<char>(c);
    out += '\0';
  }
  return out;
}
std::string narrow(const std::string& utf16) {
  std::string out;
  // Keeps the low byte of each pair; a leftover odd byte is dropped.
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) out += utf16[i];
  return out;
}

// The length byte counts characters, not bytes: "dbo" is 03 and then six bytes. Texts must stay
// within 255 characters.
void b_varchar(std::string& out, const std::string& text) {
  u8(out, static_cast<unsigned>(text.size()));
  out += wide(text);
}

// Writes exactly 13 bytes: token 1, status 2, a fixed 0xC1 in 2, row count 8. `answer_rpc` counts
// back from the end by this size, so the two must change together.
void done(std::string& out, std::uint8_t token, unsigned status, std::uint64_t rows) {
  u8(out, token);
  u16(out, status);
  u16(out, 0xC1);
  u64(out, rows);
}

// Gives the first `count` characters after leading blanks, in upper case: "  select 1" with 6
// gives "SELECT". A blank text gives "".
std::string upper_start(const std::string& text, std::size_t count) {
  std::string out;
  std::size_t i = text.find_first_not_of(" \t\r\n");
  for (; i != std::string::npos && i < text.size() && out.size() < count; ++i) {
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  }
  return out;
}

// Reads little-endian values from an RPC payload.
struct Reader {
  // Held by reference, so the payload must outlive the reader.
  const std::string& data;
  std::size_t at = 0;
  bool more() const { return at < data.size(); }
  // Takes up to 8 bytes, lowest first: 34 12 reads as 0x1234. Running past the end throws, which
  // `serve` turns into a recorded statement for RPC calls.
  std::uint64_t n(std::size_t size) {
    if (at + size > data.size()) throw std::runtime_error("fake TDS: short RPC");
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
    at += size;
    return v;
  }
  std::string bytes(std::size_t size) {
    if (at + size > data.size()) throw std::runtime_error("fake TDS: short RPC");
    std::string out = data.substr(at, size);
    at += size;
    return out;
  }
};

// One RPC parameter's value as text ("NULL" for null).
std::string parameter_value(Reader& in) {
  const unsigned type = static_cast<unsigned>(in.n(1));
  auto number = [](std::uint64_t raw, std::size_t size, bool is_float) {
    if (is_float) {
      if (size == 4) {
        std::uint32_t bits = static_cast<std::uint32_t>(raw);
        float f;
        std::memcpy(&f, &bits, 4);
        return std::to_string(f);
      }
      double d;
      std::memcpy(&d, &raw, 8);
      std::string text = std::to_string(d);
      return text;
    }
    // Moves the value's top bit to bit 63 and shifts back to extend the sign: FFFE in 2 bytes is
    // shifted by 48 each way and becomes -2.
    const int shift = static_cast<int>(64 - 8 * size);
    return std::to_string(static_cast<std::int64_t>(raw << shift) >> shift);
  };
  // The fixed-size types come first, their value right after the type byte. The later ones carry a
  // declared size and then the actual one, which also marks null.
  switch (type) {
    case 0x30: return number(in.n(1), 1, false);
    case 0x34: return number(in.n(2), 2, false);
    case 0x38: return number(in.n(4), 4, false);
    case 0x7F: return number(in.n(8), 8, false);
    case 0x3E: return number(in.n(8), 8, true);
    case 0x3B: return number(in.n(4), 4, true);
    case 0x32: return in.n(1) ? "1" : "0";
    case 0x26:  // INTN
    case 0x6D:  // FLTN
    case 0x68: {  // BITN
      in.n(1);
      // The actual size; the declared maximum before it is skipped. Zero means null, so the
      // value's bytes are only read when there are some.
      const std::size_t size = static_cast<std::size_t>(in.n(1));
      if (size == 0) return "NULL";
      return number(in.n(size), size, type == 0x6D);
    }
    case 0xE7:
    case 0xA7:
    case 0xEF:
    case 0xAF: {
      const std::size_t max = static_cast<std::size_t>(in.n(2));
      in.bytes(5);  // collation
      const bool unicode = type == 0xE7 || type == 0xEF;
      std::string raw;
      if (max == 0xFFFF) {  // in parts: a total length, then sized chunks up to an empty one
        const std::uint64_t total = in.n(8);
        // All bits set marks null. Otherwise the total is not used: the chunk sizes alone say
        // where the value ends.
        if (total == ~0ull) return "NULL";
        for (std::size_t chunk = static_cast<std::size_t>(in.n(4)); chunk != 0; chunk = static_cast<std::size_t>(in.n(4))) {
          raw += in.bytes(chunk);
        }
      } else {
        // Counted in bytes, so a two-character Unicode text has size 4. Zero is an empty text, and
        // only 0xFFFF is null.
        const std::size_t size = static_cast<std::size_t>(in.n(2));
        if (size == 0xFFFF) return "NULL";
        raw = in.bytes(size);
      }
      return unicode ? narrow(raw) : raw;
    }
    case 0x63:    // NTEXT
    case 0x23:    // TEXT
    case 0x22: {  // IMAGE
      in.n(4);    // the largest size
      // IMAGE is binary and has no collation to skip.
      if (type != 0x22) in.bytes(5);
      const std::uint64_t size = in.n(4);
      if (size == 0xFFFFFFFFu) return "NULL";
      const std::string raw = in.bytes(static_cast<std::size_t>(size));
      return type == 0x63 ? narrow(raw) : raw;
    }
    default: throw std::runtime_error("fake TDS: parameter type " + std::to_string(type) + " not scripted");
  }
}

}  // namespace

FakeTds::FakeTds(ResultSet select_result)
    : result_(std::move(select_result)), listener_([this](int client) { serve(client); }) {}

FakeTds::~FakeTds() = default;

std::vector<std::string> FakeTds::statements() {
  std::lock_guard lock(mutex_);
  return statements_;
}

// Handles one client until it disconnects, sends a type not handled here, makes an RPC that cannot
// be read, or the listener stops.
void FakeTds::serve(int client) {
  std::string payload;
  while (!listener_.stopping()) {
    const std::uint8_t type = read_message(client, payload);
    std::string out;
    if (type == 0) return;
    if (type == prelogin) {
      // VERSION, ENCRYPTION (not supported), INSTOPT, THREADID, MARS; then their data.
      const unsigned sizes[] = {6, 1, 1, 4, 1};
      // Five entries of 5 bytes and the terminator come first, so the data starts at 26; the
      // entries point to 26, 32, 33, 34 and 38.
      unsigned offset = 5 * 5 + 1;
      for (unsigned token = 0; token < 5; ++token) {
        u8(out, token);
        // Pre-login offsets and sizes are big-endian, so `u16` cannot write them.
        out += static_cast<char>(offset >> 8);
        out += static_cast<char>(offset & 0xff);
        out += static_cast<char>(sizes[token] >> 8);
        out += static_cast<char>(sizes[token] & 0xff);
        offset += sizes[token];
      }
      u8(out, 0xFF);
      // The explicit length keeps the zero bytes, at which a plain C string would stop.
      out += std::string("\x0F\x00\x07\xD0\x00\x00", 6);
      // Encryption "not supported" makes the client send its login in clear, which `record_login`
      // depends on.
      u8(out, 2);
      u8(out, 0);
      u32(out, 0);
      u8(out, 0);
    } else if (type == login7) {
      record_login(payload);
      // Built apart because its byte length has to be written in front of it; `env` below
      // likewise.
      std::string ack;
      u8(ack, 1);
      u32(ack, 0x04000074);  // TDS 7.4, as the server writes it
      b_varchar(ack, "Fake SQL Server");
      u32(ack, 0x0F000000);
      u8(out, 0xAD);
      u16(out, static_cast<unsigned>(ack.size()));
      out += ack;
      std::string env;
      // Type 4 announces the packet size, new value and then old. 4096 matches the largest packet
      // `send_message` makes.
      u8(env, 4);
      b_varchar(env, "4096");
      b_varchar(env, "4096");
      u8(out, 0xE3);
      u16(out, static_cast<unsigned>(env.size()));
      out += env;
      done(out, 0xFD, 0, 0);
    } else if (type == sql_batch) {
      // A batch opens with a header block whose length counts its own four bytes: with 22 the SQL
      // starts at byte 22. Only the low two bytes are read, enough for blocks under 64 KiB.
      const std::uint32_t headers = payload.size() >= 4 ? static_cast<unsigned char>(payload[0]) |
                                                              (static_cast<unsigned char>(payload[1]) << 8)
                                                        : 0;
      out = answer_batch(narrow(payload.substr(headers)));
    } else if (type == rpc) {
      try {
        out = answer_rpc(payload);
      } catch (const std::exception& error) {
        std::lock_guard lock(mutex_);
        statements_.push_back(error.what());  // the test sees why the call went unanswered
        return;
      }
    } else if (type == attention) {
      done(out, 0xFD, 0x20, 0);  // the cancel is acknowledged
    } else if (type == transaction) {
      {
        std::lock_guard lock(mutex_);
        statements_.push_back("transaction request");
      }
      done(out, 0xFD, 0, 0);
    } else {
      return;
    }
    if (!send_message(client, out)) return;
  }
}

void FakeTds::record_login(const std::string& payload) {
  // The user and password fields: offset and length (in characters) at bytes 40 and 44; the
  // password's bytes are XOR 0xA5 of their nibble-swapped form.
  Reader in{payload};
  in.at = 40;
  // Each declarator is finished before the next begins, so the four reads follow the order of the
  // fields.
  const std::size_t user_at = in.n(2), user_length = in.n(2), password_at = in.n(2), password_length = in.n(2);
  std::string password = payload.substr(password_at, password_length * 2);
  for (auto& c : password) {
    // The XOR comes off first, then the nibbles swap back: B3 ^ A5 is 16, which swaps to 61, the
    // letter "a".
    const unsigned char b = static_cast<unsigned char>(c) ^ 0xA5;
    c = static_cast<char>(((b & 0x0F) << 4) | (b >> 4));
  }
  std::lock_guard lock(mutex_);
  statements_.push_back("login " + narrow(payload.substr(user_at, user_length * 2)) + " / " + narrow(password));
}

// Builds the token stream for one statement. A SELECT gets rows, other text holding "sp_" gets
// column descriptions without rows, and the rest gets a bare completion with a count of 1. In each
// case the stream ends with the 13 bytes from `done`.
std::string FakeTds::rows_for(const std::string& sql) {
  std::string out;
  const bool select = upper_start(sql, 6) == "SELECT";
  const bool catalogue = sql.find("sp_") != std::string::npos;
  if (!select && !catalogue) {
    done(out, 0xFD, 0x10, 1);
    return out;
  }
  std::vector<std::string> columns = result_.columns;
  std::vector<std::vector<std::string>> rows = result_.rows;
  // 20 is the exact length of the text compared, so whatever follows it is ignored. The
  // replacement goes into local copies and leaves the scripted result as it was.
  if (upper_start(sql, 20) == "SELECT SCHEMA_NAME()") {
    columns = {"schema"};
    rows = {{"dbo"}};
  }
  if (!select) {
    columns.clear();
    for (int c = 1; c <= 20; ++c) columns.push_back("c" + std::to_string(c));
  }
  u8(out, 0x81);
  u16(out, static_cast<unsigned>(columns.size()));
  for (const auto& name : columns) {
    u32(out, 0);
    u16(out, 0x0001);  // nullable
    u8(out, 0xE7);
    // The largest size in bytes, so 4000 UTF-16 characters.
    u16(out, 8000);
    out += std::string("\x09\x04\xD0\x00\x34", 5);
    b_varchar(out, name);
  }
  std::uint64_t count = 0;
  if (select) {
    for (const auto& row : rows) {
      u8(out, 0xD1);
      for (std::size_t c = 0; c < columns.size(); ++c) {
        // A row shorter than the column list is filled up with nulls: {"a"} under two columns
        // sends 02 00 61 00 and then FF FF. An empty text is sent with length 0 and stays distinct
        // from null.
        if (c >= row.size()) {
          u16(out, 0xFFFF);
          continue;
        }
        const std::string value = wide(row[c]);
        u16(out, static_cast<unsigned>(value.size()));
        out += value;
      }
      ++count;
    }
  }
  done(out, 0xFD, 0x10, count);
  return out;
}

std::string FakeTds::answer_batch(const std::string& sql) {
  {
    std::lock_guard lock(mutex_);
    statements_.push_back(sql);
  }
  return rows_for(sql);
}

std::string FakeTds::answer_rpc(const std::string& payload) {
  Reader in{payload};
  // The block's length counts itself, so it is also the position right after the block.
  in.at = static_cast<std::size_t>(in.n(4));  // past ALL_HEADERS
  const unsigned name_length = static_cast<unsigned>(in.n(2));
  std::string procedure;
  // 0xFFFF in place of a name length says that a procedure number follows instead of a name.
  if (name_length == 0xFFFF) {
    const unsigned id = static_cast<unsigned>(in.n(2));
    procedure = id == 10 ? "sp_executesql" : id == 11 ? "sp_prepare" : id == 12 ? "sp_execute" : id == 13 ? "sp_prepexec"
                                                                                             : "proc " + std::to_string(id);
  } else {
    procedure = narrow(in.bytes(name_length * 2));
  }
  in.n(2);  // option flags
  std::vector<std::string> values;
  // Parameters have no count; they run to the end of the payload, so each one must be consumed
  // exactly for the next to be read correctly.
  while (in.more()) {
    const std::size_t name = static_cast<std::size_t>(in.n(1));
    in.bytes(name * 2);
    in.n(1);  // status flags
    values.push_back(parameter_value(in));
  }
  std::string text = "rpc " + procedure + ":";
  // Values "SELECT @P1", "@P1 int" and "7" give "rpc sp_executesql: SELECT @P1 | @P1 int | 7".
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? " | " : " ") + values[i];
  {
    std::lock_guard lock(mutex_);
    statements_.push_back(text);
  }
  // The statement an RPC runs: sp_executesql's first value, sp_prepexec's third; any other
  // procedure (the catalogue's sp_tables, sp_columns ...) answers an empty result.
  std::string statement = procedure;
  // With too few values the statement stays the procedure's name, whose "sp_" leads `rows_for` to
  // the result without rows.
  if (procedure == "sp_executesql" && !values.empty()) statement = values[0];
  if ((procedure == "sp_prepexec" || procedure == "sp_prepare") && values.size() > 2) statement = values[2];
  std::string out = rows_for(statement);
  // Inside a procedure the result ends with DONEINPROC; the call with its return status and
  // DONEPROC.
  out[out.size() - 13] = static_cast<char>(0xFF);
  out[out.size() - 12] = static_cast<char>(0x11);  // DONE_MORE: the call's own tokens follow
  // The return status, zero for success, goes between the result and the closing DONEPROC.
  u8(out, 0x79);
  u32(out, 0);
  const bool rows = upper_start(statement, 6) == "SELECT";
  done(out, 0xFE, 0x10, rows ? result_.rows.size() : 1);
  return out;
}

}  // namespace vt::test
