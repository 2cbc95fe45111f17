/*
 * Converts between script text and the binary script image in both directions. AssembleEcl runs a
 * one-shot Assembler that first parses the whole text into subs, numbered in order of appearance,
 * and timelines, keyed by slot. It then lays out each sub's instruction offsets from the opcode
 * table and encodes instructions and records through the builders and WriteEclFile. The first
 * error stops everything and is reported with its line number. DisassembleEcl validates an image,
 * cuts it into subs bounded by the next sub or timeline offset, and prints the same syntax the
 * assembler reads: time, optional {difficulty} mask, opcode name and comma-separated arguments
 * with $variables, %subs, @labels and quoted titles.
 */
#include "enemy/ecl_assembler.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "enemy/ecl_file.h"
#include "platform/system/text_codec.h"

namespace {

struct VarName {
  int32_t code;
  const char* name;
};

// Lookup goes both ways. EclVariableName indexes this table by code minus ECL_VAR_FIRST, so the
// entries keep ascending code order with no gaps. EclVariableByName scans it for an exact,
// case-sensitive name.
const VarName kVarNames[] = {
    {10000, "i0"},     {10001, "i1"},       {10002, "i2"},     {10003, "i3"},      {10004, "f0"},
    {10005, "f1"},     {10006, "f2"},       {10007, "f3"},     {10008, "f4"},      {10009, "f5"},
    {10010, "f6"},     {10011, "f7"},       {10012, "i4"},     {10013, "i5"},      {10014, "i6"},
    {10015, "i7"},     {10016, "difficulty"}, {10017, "rank"}, {10018, "x"},       {10019, "y"},
    {10020, "z"},      {10021, "px"},       {10022, "py"},     {10023, "pz"},      {10024, "aim"},
    {10025, "clock"},  {10026, "dist"},     {10027, "life"},   {10028, "shot"},    {10029, "ai0"},
    {10030, "ai1"},    {10031, "ai2"},      {10032, "ai3"},    {10033, "af0"},     {10034, "af1"},
    {10035, "af2"},    {10036, "af3"},      {10037, "gi0"},    {10038, "gi1"},     {10039, "gi2"},
    {10040, "gi3"},    {10041, "gf0"},      {10042, "gf1"},    {10043, "gf2"},     {10044, "gf3"},
    {10045, "angle"},  {10046, "angvel"},   {10047, "speed"},  {10048, "accel"},   {10049, "radius"},
    {10050, "ox"},     {10051, "oy"},       {10052, "oz"},     {10053, "orbit"},   {10054, "orbitvel"},
    {10055, "rand"},   {10056, "randarg"},  {10057, "spanx"},  {10058, "spany"},   {10059, "spanz"},
    {10060, "randangle"}, {10061, "damage"}, {10062, "bossindex"}, {10063, "dx"},  {10064, "dy"},
    {10065, "dz"},     {10066, "thr0"},     {10067, "thr1"},   {10068, "thr2"},    {10069, "thr3"},
    {10070, "item"},   {10071, "score"},    {10072, "f8"},     {10073, "f9"},
};

// The letter at index i stands for bit i of the difficulty mask in both Parse and DifficultyText;
// for example {EH} gives bits 0 and 2, mask 0x05. There are only six letters, so bits 6 and 7 need
// the numeric form.
const char kDifficultyLetters[] = "ENHLXP";

// Casts to unsigned char for isspace so that bytes above 0x7F in UTF-8 or CP932 text stay defined;
// an all-blank string returns empty.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// Accepts letters, digits, underscore and dot, so names such as 1.a pass. It rejects the empty
// string and is used for sub names and labels.
bool IsName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') return false;
  return true;
}

// Splits the argument text at commas outside quotes.
std::vector<std::string> SplitArgs(const std::string& s, bool* ok) {
  // Inside quotes a backslash copies itself and the next char unchanged, so an escaped quote does
  // not end the string; ParseString decodes escapes later. Empty input gives no arguments, while
  // "a," gives two, the second one empty, which Value then rejects. *ok turns false only for an
  // unclosed quote.
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  *ok = true;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quoted) {
      cur += c;
      if (c == '\\' && i + 1 < s.size()) cur += s[++i];
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
      cur += c;
    } else if (c == ',') {
      out.push_back(Trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (quoted) *ok = false;
  std::string last = Trim(cur);
  if (!last.empty() || !out.empty()) out.push_back(last);
  return out;
}

// Strips a comment that starts outside quotes.
std::string StripComment(const std::string& line) {
  // Tracks quotes the same way as SplitArgs so a # inside a title stays text; a backslash skips
  // the next char so that \" does not end the quote.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '#') {
      return line.substr(0, i);
    }
  }
  return line;
}

// A number, or a product/quotient of numbers and pi.
bool ParseNumber(const std::string& text, double* value, bool* isInteger) {
  // Factors are evaluated left to right with no precedence, so pi/2*3 is (pi/2)*3. Each factor may
  // carry any run of signs, with two minuses cancelling. For example, in -0x10 * 2 the hex reads
  // 16, is negated to -16, and is multiplied to give -32, still an integer.
  std::string s = Trim(text);
  if (s.empty()) return false;
  double acc = 1.0;
  bool integer = true;
  char op = '*';
  size_t i = 0;
  bool first = true;
  while (i < s.size()) {
    bool neg = false;
    while (i < s.size() && (s[i] == '-' || s[i] == '+')) {
      if (s[i] == '-') neg = !neg;
      ++i;
    }
    double v;
    // Once pi appears, the whole result is non-integer, so an integer parameter rejects even
    // pi/pi.
    if (s.compare(i, 2, "pi") == 0) {
      v = 3.14159265358979323846;
      integer = false;
      i += 2;
    } else {
      const char* start = s.c_str() + i;
      char* end = nullptr;
      // Hex goes through strtoull so the full unsigned 32-bit range, such as 0xFFFFFFFF, reads
      // exactly. Decimal goes through strtod and is marked non-integer when its text holds a point
      // or an exponent.
      bool hex = s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0;
      if (hex) {
        v = static_cast<double>(std::strtoull(start, &end, 16));
      } else {
        v = std::strtod(start, &end);
        for (const char* c = start; c < end; ++c)
          if (*c == '.' || *c == 'e' || *c == 'E') integer = false;
      }
      // If no digits are consumed, as with a stray letter, the whole number fails.
      if (end == start) return false;
      i += static_cast<size_t>(end - start);
    }
    if (neg) v = -v;
    if (first) acc = v;
    else if (op == '*') acc *= v;
    else {
      // A division keeps the result integer only when it divides evenly: 6/3 stays integer at 2,
      // while 6/4 becomes 1.5 and non-integer.
      if (integer && v != 0 && std::fmod(acc, v) != 0) integer = false;
      acc /= v;
    }
    first = false;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i == s.size()) break;
    // Only * or / may follow a factor; anything else, such as +, fails rather than being read as
    // addition.
    if (s[i] != '*' && s[i] != '/') return false;
    op = s[i++];
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }
  *value = acc;
  *isInteger = integer;
  return true;
}

// A quoted string's contents with \" \\ \n and \xNN escapes.
bool ParseString(const std::string& quoted, std::string* out) {
  // The input must include its surrounding quotes, as SplitArgs leaves them.
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  const std::string s = quoted.substr(1, quoted.size() - 2);
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      *out += s[i];
      continue;
    }
    // A backslash as the last char is an error.
    if (++i == s.size()) return false;
    if (s[i] == 'n') {
      *out += '\n';
    } else if (s[i] == 'x') {
      // \x needs two following chars and strtol must consume both, so \x4 and \xg1 fail. \n
      // becomes a newline, and any other escaped char stands for itself, which covers \" and \\.
      if (i + 2 >= s.size()) return false;
      char hex[3] = {s[i + 1], s[i + 2], 0};
      char* end;
      long v = std::strtol(hex, &end, 16);
      if (end != hex + 2) return false;
      *out += static_cast<char>(v);
      i += 2;
    } else {
      *out += s[i];
    }
  }
  return true;
}

// Holds one parsed instruction or record line with its arguments still as text. They are resolved
// only at encode time, once every sub name and label is known.
struct Line {
  int number;
  int32_t time;
  // 0xFF marks a line written without a {mask}; DifficultyText prints nothing for it.
  uint8_t difficulty;
  int opcode;  // instruction opcode, or timeline opcode
  std::vector<std::string> args;
  // Filled in after the whole text is parsed; label jumps subtract these offsets.
  uint32_t offset;  // within the sub
};

// Subs are numbered by their position in m_Subs, which is the order of their sub lines in the
// text.
struct Sub {
  std::string name;
  int line;
  std::vector<Line> code;
  std::map<std::string, size_t> labels;  // label -> index into code (code.size(): after the last)
};

// Holds the records of one timeline slot; line is the header's line number.
struct Timeline {
  int line;
  std::vector<Line> records;
};

// One Assembler serves a single Run. Its members build up across Parse and Encode and are never
// reset, and every error path goes through Fail, which stores the message for Run to copy out.
class Assembler {
 public:
  // Parse must finish before Encode, because encoding resolves % sub references and @ labels that
  // may appear later in the text.
  bool Run(const std::string& text, std::vector<uint8_t>* image, std::string* error) {
    if (!Parse(text) || !Encode(image)) {
      *error = m_Error;
      return false;
    }
    return true;
  }

 private:
  bool Fail(int line, const std::string& what) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "line %d: ", line);
    m_Error = buf + what;
    return false;
  }

  // Reads the text one line at a time. A sub line opens a new sub and a timeline line selects a
  // slot, and each resets the relative-time base. A label line records a position, and any other
  // line is an instruction: time, optional {mask}, opcode name, then arguments.
  bool Parse(const std::string& text) {
    size_t pos = 0;
    int number = 0;
    Sub* sub = nullptr;
    Timeline* timeline = nullptr;
    std::vector<std::string> pendingLabels;
    bool havePrevTime = false;
    int32_t prevTime = 0;
    // Using <= runs one last pass for text without a final newline; a closing newline just yields
    // an empty line that is skipped.
    while (pos <= text.size()) {
      size_t eol = text.find('\n', pos);
      if (eol == std::string::npos) eol = text.size();
      std::string line = Trim(StripComment(text.substr(pos, eol - pos)));
      pos = eol + 1;
      // Line numbers start at 1 and count blank and comment-only lines too.
      ++number;
      if (line.empty()) continue;
      size_t sp = line.find_first_of(" \t");
      std::string word = line.substr(0, sp);
      std::string rest = sp == std::string::npos ? "" : Trim(line.substr(sp));
      if (word == "sub") {
        if (!IsName(rest)) return Fail(number, "sub needs a name");
        // A sub whose name starts with a digit must be named by its position: the third sub may be
        // called 2 but not 5. This way a numeric %reference always means the sub with that index.
        bool numeric = std::isdigit(static_cast<unsigned char>(rest[0])) != 0;
        if (numeric && std::strtol(rest.c_str(), nullptr, 10) != static_cast<long>(m_Subs.size()))
          return Fail(number, "sub " + rest + " is sub number " + std::to_string(m_Subs.size()) + " of the text");
        if (m_SubNumbers.count(rest)) return Fail(number, "sub " + rest + " defined twice");
        m_SubNumbers[rest] = static_cast<int>(m_Subs.size());
        m_Subs.push_back(Sub{rest, number, {}, {}});
        // The pointer is taken again after each push_back because growing the vector may move its
        // elements; pointers into the timeline map stay valid.
        sub = &m_Subs.back();
        timeline = nullptr;
        pendingLabels.clear();
        havePrevTime = false;
        continue;
      }
      if (word == "timeline") {
        char* end;
        long w = std::strtol(rest.c_str(), &end, 10);
        // Slots run from 0 to ECL_TIMELINE_SLOTS - 1, and the *end test rejects trailing text such
        // as 3a.
        if (rest.empty() || *end || w < 0 || w >= ECL_TIMELINE_SLOTS) return Fail(number, "timeline needs a number 0 to 15");
        if (m_Timelines.count(static_cast<int>(w))) return Fail(number, "timeline " + rest + " defined twice");
        timeline = &m_Timelines[static_cast<int>(w)];
        timeline->line = number;
        sub = nullptr;
        havePrevTime = false;
        continue;
      }
      // A label is a bare name ending in a colon and records the index of the next instruction. A
      // label at the very end of a sub therefore refers to code.size().
      if (line.back() == ':' && IsName(line.substr(0, line.size() - 1))) {
        // Opening a timeline sets sub to null, so a label inside a timeline fails here too.
        if (!sub) return Fail(number, "a label outside a sub");
        std::string label = line.substr(0, line.size() - 1);
        if (sub->labels.count(label)) return Fail(number, "label " + label + " defined twice");
        sub->labels[label] = sub->code.size();
        continue;
      }
      if (!sub && !timeline) return Fail(number, "an instruction outside a sub or timeline");
      Line l{};
      l.number = number;
      l.difficulty = 0xFF;
      // Time.
      {
        // strtoll with base 0 also accepts hex and octal times. A leading + makes the time
        // relative to the previous line in the same sub or timeline: 100 then +20 gives 120, and a
        // further +5 gives 125.
        bool relative = word[0] == '+';
        char* end;
        long long t = std::strtoll(word.c_str() + (relative ? 1 : 0), &end, 0);
        if (*end || word.size() == (relative ? 1u : 0u)) return Fail(number, "an instruction starts with its time: " + word);
        if (relative) {
          if (!havePrevTime) return Fail(number, "a relative time needs an instruction before it");
          t += prevTime;
        }
        // Timeline times must fit 16 bits, since EncodeRecord stores them as int16.
        if (t < INT32_MIN || t > INT32_MAX || (timeline && (t < -32768 || t > 32767)))
          return Fail(number, "time out of range");
        l.time = static_cast<int32_t>(t);
        prevTime = l.time;
        havePrevTime = true;
      }
      // Difficulty mask.
      if (!rest.empty() && rest[0] == '{') {
        // The mask is the text in braces. If it starts with a digit, it is a number up to 0xFF in
        // any base strtoul accepts; otherwise each letter ORs in its bit, so {} gives mask 0.
        size_t close = rest.find('}');
        if (close == std::string::npos) return Fail(number, "unclosed difficulty mask");
        std::string m = Trim(rest.substr(1, close - 1));
        rest = Trim(rest.substr(close + 1));
        if (timeline) return Fail(number, "timeline records have no difficulty mask");
        if (!m.empty() && std::isdigit(static_cast<unsigned char>(m[0]))) {
          char* end;
          unsigned long v = std::strtoul(m.c_str(), &end, 0);
          if (*end || v > 0xFF) return Fail(number, "difficulty mask out of range");
          l.difficulty = static_cast<uint8_t>(v);
        } else {
          l.difficulty = 0;
          for (char c : m) {
            const char* at = std::strchr(kDifficultyLetters, std::toupper(static_cast<unsigned char>(c)));
            // The !*at test rejects a match on the terminator of kDifficultyLetters.
            if (!at || !*at) return Fail(number, std::string("unknown difficulty letter ") + c);
            l.difficulty = static_cast<uint8_t>(l.difficulty | (1u << (at - kDifficultyLetters)));
          }
        }
      }
      // The opcode name ends at the first blank, and everything after it is the argument list.
      size_t sp2 = rest.find_first_of(" \t");
      std::string name = rest.substr(0, sp2);
      std::string argText = sp2 == std::string::npos ? "" : Trim(rest.substr(sp2));
      if (name.empty()) return Fail(number, "an instruction needs an opcode");
      bool ok;
      l.args = SplitArgs(argText, &ok);
      if (!ok) return Fail(number, "unclosed string");
      if (sub) {
        // EclOpcodeByName yields 0 for an unknown name while TimelineOpcodeByName yields a
        // negative number, hence the two different tests.
        l.opcode = EclOpcodeByName(name.c_str());
        if (!l.opcode) return Fail(number, "unknown opcode " + name);
        sub->code.push_back(l);
      } else {
        l.opcode = TimelineOpcodeByName(name.c_str());
        if (l.opcode < 0) return Fail(number, "unknown timeline opcode " + name);
        timeline->records.push_back(l);
      }
    }
    // Offsets of every instruction (sizes come from the table).
    for (Sub& s : m_Subs) {
      // Offsets are laid out only after the whole text is read, since a jump can name a label
      // further down. Each instruction takes its opcode's table size, so sizes 20 then 24 put the
      // first three instructions at 0, 20 and 44.
      uint32_t at = 0;
      for (Line& l : s.code) {
        l.offset = at;
        at += EclOpcode(l.opcode).size;
      }
    }
    return true;
  }

  // One argument as stored bits; *masked when it named a variable.
  bool Value(const Line& l, const Sub* sub, const std::string& arg, char kind, EclArg* out, bool* masked) {
    *masked = false;
    // Float kinds store the value as a float; every other kind stores an integer.
    bool isFloat = kind == ECL_PARAM_FLOAT || kind == ECL_PARAM_RAW_FLOAT;
    if (arg.empty()) return Fail(l.number, "empty argument");
    // For a $ argument, a variable name gives its code, and a number after $ is taken as the code
    // directly, so $10000 and $i0 store the same value. Only INT, FLOAT and SHORT parameters set
    // *masked; raw kinds store the code as plain data.
    if (arg[0] == '$') {
      std::string n = arg.substr(1);
      double v;
      bool integer;
      int32_t code = EclVariableByName(n);
      if (code < 0) {
        if (!ParseNumber(n, &v, &integer)) return Fail(l.number, "unknown variable " + arg);
        // Through $, an integer parameter accepts only values in the signed 32-bit range.
        if (!isFloat && (!integer || v < -2147483648.0 || v > 2147483647.0))
          return Fail(l.number, "an integer parameter takes no " + arg);
        *out = isFloat ? EclArg::F(static_cast<float>(v)) : EclArg::I(static_cast<int32_t>(v));
      } else {
        *out = isFloat ? EclArg::F(static_cast<float>(code)) : EclArg::I(code);
      }
      *masked = kind == ECL_PARAM_INT || kind == ECL_PARAM_FLOAT || kind == ECL_PARAM_SHORT;
      return true;
    }
    // %name gives the sub's index, stored as a float for float kinds.
    if (arg[0] == '%') {
      auto it = m_SubNumbers.find(arg.substr(1));
      if (it == m_SubNumbers.end()) return Fail(l.number, "unknown sub " + arg);
      *out = isFloat ? EclArg::F(static_cast<float>(it->second)) : EclArg::I(it->second);
      return true;
    }
    (void)sub;
    double v;
    bool integer;
    if (!ParseNumber(arg, &v, &integer)) return Fail(l.number, "not a number: " + arg);
    if (isFloat) {
      *out = EclArg::F(static_cast<float>(v));
      return true;
    }
    if (!integer) return Fail(l.number, "an integer parameter takes no " + arg);
    // Integers may run up to 4294967295, so unsigned text such as 0xFFFFFFFF stores as the bit
    // pattern of -1. The narrower kinds are then checked against the same value.
    if (v < -2147483648.0 || v > 4294967295.0) return Fail(l.number, "out of range: " + arg);
    int64_t n = static_cast<int64_t>(v);
    *out = EclArg::I(static_cast<int32_t>(static_cast<uint32_t>(n)));
    // Narrow kinds still store a 32-bit EclArg, but the value must fit their width; a byte accepts
    // both the -128 and the 255 forms.
    if (kind == ECL_PARAM_SHORT || kind == ECL_PARAM_RAW_SHORT) {
      if (n < -32768 || n > 32767) return Fail(l.number, "out of the 16-bit range: " + arg);
    } else if (kind == ECL_PARAM_RAW_USHORT) {
      if (n < 0 || n > 65535) return Fail(l.number, "out of the 16-bit range: " + arg);
    } else if (kind == ECL_PARAM_RAW_BYTE) {
      if (n < -128 || n > 255) return Fail(l.number, "out of the byte range: " + arg);
    }
    return true;
  }

  // Walks the opcode's parameters with k while a tracks the text arguments separately, because one
  // @label argument fills two parameters.
  bool EncodeInstruction(const Sub& s, const Line& l, EclSubBuilder* b) {
    const EclOpcodeInfo& info = EclOpcode(l.opcode);
    std::vector<EclArg> args;
    uint16_t mask = 0;
    std::string title;
    bool haveTitle = false;
    size_t a = 0;
    for (int k = 0; k < info.paramCount; ++k) {
      if (a >= l.args.size()) return Fail(l.number, std::string(info.name) + " takes " + Count(info) + " arguments");
      const std::string& arg = l.args[a];
      // At the jump parameter, an @label becomes two values: the target instruction's time, and
      // its offset minus this instruction's offset. A jump at offset 40 to a label at offset 8
      // whose instruction has time 60 stores 60 and -32. Without @, the two parameters take two
      // literal arguments.
      if (k == info.jumpParam && !arg.empty() && arg[0] == '@') {
        auto it = s.labels.find(arg.substr(1));
        if (it == s.labels.end()) return Fail(l.number, "unknown label " + arg);
        // A label after the last instruction has no instruction to take a time from.
        if (it->second >= s.code.size()) return Fail(l.number, "label " + arg + " names no instruction");
        const Line& target = s.code[it->second];
        args.push_back(EclArg::I(target.time));
        args.push_back(EclArg::I(static_cast<int32_t>(target.offset) - static_cast<int32_t>(l.offset)));
        ++k;
        ++a;
        continue;
      }
      // A title is converted from UTF-8 to CP932 in a 256-byte buffer and must leave room for a
      // terminator within ECL_TITLE_SIZE. Its parameter slot gets 0, and the text is passed to the
      // builder separately.
      if (info.params[k].kind == ECL_PARAM_TITLE) {
        std::string utf8;
        if (!ParseString(arg, &utf8)) return Fail(l.number, "a title is a quoted text");
        char cp932[256];
        platform::Utf8ToCp932(utf8.c_str(), cp932, sizeof cp932);
        title = cp932;
        if (title.size() > ECL_TITLE_SIZE - 1) return Fail(l.number, "title longer than 47 bytes");
        haveTitle = true;
        args.push_back(EclArg::I(0));
        ++a;
        continue;
      }
      EclArg v;
      bool masked;
      if (!Value(l, &s, arg, info.params[k].kind, &v, &masked)) return false;
      // Mask bit k marks parameter k as a variable reference.
      if (masked) mask = static_cast<uint16_t>(mask | (1u << k));
      args.push_back(v);
      ++a;
    }
    // Leftover arguments are an error, just like missing ones.
    if (a != l.args.size()) return Fail(l.number, std::string(info.name) + " takes " + Count(info) + " arguments");
    b->Op(l.opcode, l.time, args, mask, l.difficulty, haveTitle ? title.c_str() : nullptr);
    return true;
  }

  // With a jump parameter, the two stored values count as one label argument, so paramCount 4
  // yields "3 (a label counting as one)".
  static std::string Count(const EclOpcodeInfo& info) {
    int n = info.paramCount - (info.jumpParam >= 0 ? 1 : 0);
    return std::to_string(n) + (info.jumpParam >= 0 ? " (a label counting as one)" : "");
  }

  // Checks the argument count for the record kind, parses each argument as a raw int or raw float,
  // range-checks the 16-bit fields and passes the values to the timeline builder.
  bool EncodeRecord(const Line& l, EclTimelineBuilder* b) {
    // Raw kinds mean $ and % arguments give plain codes without a mask.
    auto num = [&](size_t i, bool isFloat, EclArg* out) {
      bool masked;
      return Value(l, nullptr, l.args[i], isFloat ? ECL_PARAM_RAW_FLOAT : ECL_PARAM_RAW_INT, out, &masked);
    };
    const int op = l.opcode;
    // Spawn opcodes up to TIMELINE_SPAWN_DEFAULT_RANDOM_MIRRORED take 4 arguments when odd (sub,
    // x, y, z) and 7 when even, which adds three ints. A boss interrupt takes 2, a dialogue wait
    // none, and every other record 1.
    size_t want = op <= TIMELINE_SPAWN_DEFAULT_RANDOM_MIRRORED ? ((op & 1) ? 4 : 7)
                : op == TIMELINE_INTERRUPT_BOSS ? 2
                : op == TIMELINE_WAIT_DIALOGUE ? 0 : 1;
    if (l.args.size() != want)
      return Fail(l.number, std::string(TimelineOpcodeName(op)) + " takes " + std::to_string(want) + " arguments");
    EclArg v[7];
    for (size_t i = 0; i < want; ++i) {
      // Only spawn arguments 1 to 3 are floats.
      bool isFloat = op <= TIMELINE_SPAWN_DEFAULT_RANDOM_MIRRORED && i >= 1 && i <= 3;
      if (!num(i, isFloat, &v[i])) return false;
    }
    // Tests whether a value's bits, read as signed, fit in int16.
    auto arg16 = [&](const EclArg& a) -> bool {
      int32_t n = static_cast<int32_t>(a.bits);
      return n >= -32768 && n <= 32767;
    };
    // Parse already limited timeline times to 16 bits, so this cast keeps the value.
    int16_t time = static_cast<int16_t>(l.time);
    if (op <= TIMELINE_SPAWN_DEFAULT_RANDOM_MIRRORED) {
      if (!arg16(v[0])) return Fail(l.number, "sub number out of range");
      int16_t subNo = static_cast<int16_t>(static_cast<int32_t>(v[0].bits));
      if (op & 1)
        b->Spawn(time, op, subNo, EclFloat(v[1]), EclFloat(v[2]), EclFloat(v[3]));
      else
        b->Spawn(time, op, subNo, EclFloat(v[1]), EclFloat(v[2]), EclFloat(v[3]), static_cast<int32_t>(v[4].bits),
                 static_cast<int32_t>(v[5].bits), static_cast<int32_t>(v[6].bits));
    } else if (op == TIMELINE_INTERRUPT_BOSS) {
      b->Record(time, op, 0, {v[0], v[1]});
    } else if (op == TIMELINE_WAIT_DIALOGUE) {
      b->Record(time, op, 0);
    } else {
      // A single-argument record stores its argument as int16.
      if (!arg16(v[0])) return Fail(l.number, "argument out of the 16-bit range");
      b->Record(time, op, static_cast<int16_t>(static_cast<int32_t>(v[0].bits)));
    }
    return true;
  }

  // Reinterprets the stored bits as a float; Value built these bits from a float, so this returns
  // that float unchanged.
  static float EclFloat(const EclArg& a) {
    float f;
    std::memcpy(&f, &a.bits, 4);
    return f;
  }

  // Subs are encoded in text order, which gives each its number in the image.
  bool Encode(std::vector<uint8_t>* image) {
    EclFileDesc desc;
    for (const Sub& s : m_Subs) {
      EclSubBuilder b;
      for (const Line& l : s.code)
        if (!EncodeInstruction(s, l, &b)) return false;
      desc.subs.push_back(b.Bytes());
    }
    // Timelines are written densely up to the highest slot used. Slots 0 and 3 give four
    // timelines, with 1 and 2 holding only the end marker from End().
    int count = m_Timelines.empty() ? 0 : m_Timelines.rbegin()->first + 1;
    for (int w = 0; w < count; ++w) {
      EclTimelineBuilder b;
      auto it = m_Timelines.find(w);
      if (it != m_Timelines.end())
        for (const Line& l : it->second.records)
          if (!EncodeRecord(l, &b)) return false;
      b.End();
      desc.timelines.push_back(b.Bytes());
    }
    *image = WriteEclFile(desc);
    if (image->empty()) return Fail(0, "the file passes the format's limits");
    return true;
  }

  // Indexed by sub number.
  std::vector<Sub> m_Subs;
  // Maps sub name to index; used for % references and for duplicate checks.
  std::map<std::string, int> m_SubNumbers;
  // Ordered by slot so Encode can find the highest one.
  std::map<int, Timeline> m_Timelines;
  // The last message set by Fail.
  std::string m_Error;
};

// ---- Disassembler -------------------------------------------------------------

std::string FloatText(float f) {
  // %.9g keeps enough digits for a float to read back exactly. When the text has no point,
  // exponent or n (as in inf and nan), .0 is added, so 3 prints as 3.0.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
  std::string s = buf;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// The variable code a float holds exactly, or -1.
int32_t ExactCode(float f) {
  // The negated test also rejects NaN. Only integral values inside the variable range count, so
  // 10004.0 gives 10004 and 10004.5 gives -1.
  if (!(f >= static_cast<float>(ECL_VAR_FIRST) && f <= static_cast<float>(ECL_VAR_LAST))) return -1;
  int32_t code = static_cast<int32_t>(f);
  return static_cast<float>(code) == f ? code : -1;
}

// A code without a name prints as $ and its number, which Value reads back as the same code.
std::string VarText(int32_t code) {
  const char* n = EclVariableName(code);
  return n ? std::string("$") + n : "$" + std::to_string(code);
}

// Title bytes are stored XORed with SpellCardTitleKey. This undoes the XOR over the full
// ECL_TITLE_SIZE and adds a terminator, then converts CP932 to UTF-8. It escapes quotes,
// backslashes and control bytes in the \xNN form that ParseString reads.
std::string QuoteTitle(const uint8_t* p) {
  char raw[ECL_TITLE_SIZE + 1];
  for (uint32_t i = 0; i < ECL_TITLE_SIZE; ++i) raw[i] = static_cast<char>(p[i] ^ SpellCardTitleKey);
  raw[ECL_TITLE_SIZE] = 0;
  char utf8[256];
  platform::Cp932ToUtf8(raw, utf8, sizeof utf8);
  std::string out = "\"";
  for (const char* c = utf8; *c; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    if (*c == '"' || *c == '\\') out += '\\', out += *c;
    else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", u);
      out += buf;
    } else out += *c;
  }
  return out + "\"";
}

// 0xFF prints nothing, matching the default Parse gives a line with no braces. Masks using bits 6
// or 7 have no letter and print in hex, 0x05 prints {EH}, and zero prints {0}. The trailing space
// separates the mask from the opcode.
std::string DifficultyText(uint8_t m) {
  if (m == 0xFF) return "";
  if (m & 0xC0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "{0x%02x} ", m);
    return buf;
  }
  std::string s = "{";
  for (int d = 0; d < 6; ++d)
    if (m & (1u << d)) s += kDifficultyLetters[d];
  if (m == 0) s += "0";
  return s + "} ";
}

}  // namespace

// Relies on kVarNames holding one entry per code, in code order.
const char* EclVariableName(int32_t code) {
  if (code < ECL_VAR_FIRST || code > ECL_VAR_LAST) return nullptr;
  return kVarNames[code - ECL_VAR_FIRST].name;
}

// Returns -1 for a name not in the table.
int32_t EclVariableByName(const std::string& name) {
  for (const VarName& v : kVarNames)
    if (name == v.name) return v.code;
  return -1;
}

// Uses a fresh Assembler for each call, since its state is never cleared.
bool AssembleEcl(const std::string& text, std::vector<uint8_t>* image, std::string* error) {
  Assembler a;
  return a.Run(text, image, error);
}

// Prints each sub and then each timeline, inserting a label line before every instruction that a
// jump in the same sub targets.
std::string DisassembleEcl(const uint8_t* data, size_t size) {
  std::string out;
  const char* reason = nullptr;
  // An image that fails ValidateEclFile yields a single comment line with the reason instead of a
  // listing.
  if (ValidateEclFile(data, size, &reason) != 0) return std::string("# not a valid script file: ") + reason + "\n";
  EclHeader h;
  ReadEclHeader(data, size, &h);
  uint8_t* image = const_cast<uint8_t*>(data);
  // Every sub runs to the next sub or timeline body, or to the end.
  std::set<uint32_t> starts;
  // Every sub and timeline start goes into one ordered set, so each sub's end is the next greater
  // start.
  for (int i = 0; i < h.nSubs; ++i) {
    uint32_t o;
    ReadEclSubOffset(data, size, i, &o);
    starts.insert(o);
  }
  for (int w = 0; w < h.nTimelines; ++w) starts.insert(h.adwTimeline[w]);
  char buf[64];
  for (int i = 0; i < h.nSubs; ++i) {
    uint32_t start;
    ReadEclSubOffset(data, size, i, &start);
    auto next = starts.upper_bound(start);
    // For example, subs at 0x40 and 0x100 and a timeline at 0x180 make sub 1 run from 0x100 to
    // 0x180. Subs sharing an offset decode the same bytes, since upper_bound skips equal starts.
    uint32_t end = next == starts.end() ? static_cast<uint32_t>(size) : *next;
    // Instructions and the jump targets among them.
    std::vector<uint32_t> at;
    std::set<uint32_t> targets;
    bool damaged = false;
    // The first pass collects instruction offsets and jump targets, so a label can be printed at a
    // target even when the jump to it comes later.
    for (uint32_t o = start; o < end;) {
      const uint8_t* p = EclInstructionAt(image, size, o);
      // Stops at an unreadable instruction or one that runs past the sub's end; the instructions
      // before it are still printed.
      if (!p || o + static_cast<uint32_t>(EclInstruction::Size(p)) > end) {
        damaged = true;
        break;
      }
      at.push_back(o);
      const EclOpcodeInfo& info = EclOpcode(EclInstruction::Opcode(p));
      if (info.name && info.jumpParam >= 0) {
        int32_t rel;
        // The relative offset sits in the parameter after the jump parameter and counts from the
        // jump's own offset, matching EncodeInstruction.
        std::memcpy(&rel, p + info.params[info.jumpParam + 1].offset, 4);
        targets.insert(static_cast<uint32_t>(static_cast<int64_t>(o) + rel));
      }
      o += static_cast<uint32_t>(EclInstruction::Size(p));
    }
    std::set<uint32_t> known(at.begin(), at.end());
    out += "sub " + std::to_string(i) + "\n";
    for (uint32_t o : at) {
      const uint8_t* p = data + o;
      if (targets.count(o)) {
        // A label is named L plus its offset from the sub start, so start+24 prints as L24.
        std::snprintf(buf, sizeof buf, "L%u:\n", o - start);
        out += buf;
      }
      const int op = EclInstruction::Opcode(p);
      const EclOpcodeInfo& info = EclOpcode(op);
      std::snprintf(buf, sizeof buf, "  %d ", EclInstruction::Time(p));
      out += buf;
      out += DifficultyText(EclInstruction::DifficultyMask(p));
      if (!info.name || EclInstruction::Size(p) != info.size) {
        // No text form: an unknown opcode, or a size the table does not give.
        std::snprintf(buf, sizeof buf, "# opcode %d, %d bytes\n", op, EclInstruction::Size(p));
        out += buf;
        continue;
      }
      out += info.name;
      const uint16_t mask = EclInstruction::ParamMask(p);
      for (int k = 0; k < info.paramCount; ++k) {
        out += k ? ", " : " ";
        const EclParamDef& d = info.params[k];
        const uint8_t* q = p + d.offset;
        int32_t iv;
        float fv;
        std::memcpy(&iv, q, 4);
        std::memcpy(&fv, q, 4);
        // A jump prints as @label only when its target is an instruction start whose time equals
        // the stored time, because reassembly rebuilds both values from the label. Otherwise both
        // stored values print as plain numbers, the offset on the next pass of the loop.
        if (k == info.jumpParam) {
          int32_t rel;
          std::memcpy(&rel, p + info.params[k + 1].offset, 4);
          uint32_t target = static_cast<uint32_t>(static_cast<int64_t>(o) + rel);
          int32_t t = iv;
          if (known.count(target) && EclInstruction::Time(data + target) == t) {
            std::snprintf(buf, sizeof buf, "@L%u", target - start);
            out += buf;
            ++k;
            continue;
          }
          out += std::to_string(iv);
          continue;
        }
        // Each parameter finds its bit in the mask through its own maskBit.
        bool masked = d.maskBit >= 0 && ((mask >> d.maskBit) & 1);
        switch (d.kind) {
          case ECL_PARAM_INT: out += masked ? VarText(iv) : std::to_string(iv); break;
          case ECL_PARAM_FLOAT:
            // A masked float that is not an exact variable code prints as $ and the float, which
            // Value reads back as a number.
            out += masked ? (ExactCode(fv) >= 0 ? VarText(ExactCode(fv)) : "$" + FloatText(fv)) : FloatText(fv);
            break;
          case ECL_PARAM_SHORT: {
            int16_t s;
            std::memcpy(&s, q, 2);
            out += masked ? VarText(s) : std::to_string(s);
            break;
          }
          case ECL_PARAM_RAW_SHORT: { int16_t s; std::memcpy(&s, q, 2); out += std::to_string(s); break; }
          case ECL_PARAM_RAW_USHORT: { uint16_t s; std::memcpy(&s, q, 2); out += std::to_string(s); break; }
          case ECL_PARAM_RAW_BYTE: out += std::to_string(*q); break;
          case ECL_PARAM_RAW_FLAGS: std::snprintf(buf, sizeof buf, "0x%x", static_cast<uint32_t>(iv)); out += buf; break;
          case ECL_PARAM_RAW_FLOAT:
            // A raw float that names a variable is a target code (the interpolation's).
            out += ExactCode(fv) >= 0 ? VarText(ExactCode(fv)) : FloatText(fv);
            break;
          case ECL_PARAM_TITLE: out += QuoteTitle(q); break;
          default: out += std::to_string(iv); break;
        }
      }
      out += "\n";
    }
    if (damaged) out += "  # the sub runs into a damaged instruction here\n";
  }
  // Reads each timeline record by record from its offset until a record with negative time,
  // advancing by each record's size.
  for (int w = 0; w < h.nTimelines; ++w) {
    out += "timeline " + std::to_string(w) + "\n";
    uint32_t o = h.adwTimeline[w];
    for (;;) {
      TimelineRecord r;
      ReadTimelineRecord(data, size, o, &r);
      if (r.time < 0) break;
      const char* name = TimelineOpcodeName(r.opcode);
      std::snprintf(buf, sizeof buf, "  %d ", r.time);
      out += buf;
      // A record with no name or no data prints as a comment giving its opcode and size.
      if (!name || !r.hasData) {
        out += "# record opcode " + std::to_string(r.opcode) + ", " + std::to_string(r.size) + " bytes\n";
      } else if (r.opcode <= TIMELINE_SPAWN_DEFAULT_RANDOM_MIRRORED) {
        out += std::string(name) + " " + std::to_string(r.argument) + ", " + FloatText(r.x) + ", " + FloatText(r.y) + ", " +
               FloatText(r.z);
        // Even spawn opcodes carry the three extra int fields, matching the 7-argument form that
        // EncodeRecord takes.
        if (!(r.opcode & 1))
          out += ", " + std::to_string(r.life) + ", " + std::to_string(r.item) + ", " + std::to_string(r.score);
        out += "\n";
      } else if (r.opcode == TIMELINE_INTERRUPT_BOSS) {
        out += std::string(name) + " " + std::to_string(r.bossSlot) + ", " + std::to_string(r.interrupt) + "\n";
      } else if (r.opcode == TIMELINE_WAIT_DIALOGUE) {
        out += std::string(name) + "\n";
      } else {
        out += std::string(name) + " " + std::to_string(r.argument) + "\n";
      }
      o += static_cast<uint32_t>(r.size);
    }
  }
  return out;
}
