// Fills a generator input template with the addresses the linker chose.
//
//   kestrun-gbinput NOI_FILE TEMPLATE OUTPUT
//
// The NOI file is the linker's symbol list ("DEF name 0xVALUE" lines; banked
// symbols carry the bank in bits 16 and up). In the template, "{name}" becomes
// the place "BB:AAAA", "{name:addr}" only "AAAA", and either form may add or
// subtract a hexadecimal offset: "{table_end-1:addr}". Everything else, and
// comments ('#' to the end of the line) whole, is copied unchanged, so the
// output is an ordinary input file for the recompiler.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

bool read_symbols(const char* path, std::map<std::string, unsigned long>& out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string def, name, value;
    if (!(words >> def >> name >> value) || def != "DEF") continue;
    out[name] = std::strtoul(value.c_str(), nullptr, 0);
  }
  return true;
}

// Expands one "{...}" body; returns false with a message on failure.
bool expand(const std::string& body, const std::map<std::string, unsigned long>& syms,
            std::string& out, std::string& error) {
  std::string expr = body;
  bool addr_only = false;
  if (auto colon = expr.find(':'); colon != std::string::npos) {
    if (expr.substr(colon + 1) != "addr") {
      error = "unknown form '" + expr.substr(colon + 1) + "'";
      return false;
    }
    addr_only = true;
    expr.resize(colon);
  }
  long offset = 0;
  if (auto op = expr.find_first_of("+-"); op != std::string::npos) {
    char* end = nullptr;
    offset = std::strtol(expr.c_str() + op + 1, &end, 16);
    if (end == expr.c_str() + op + 1 || *end != '\0') {
      error = "bad offset in '" + body + "'";
      return false;
    }
    if (expr[op] == '-') offset = -offset;
    expr.resize(op);
  }
  auto it = syms.find(expr);
  if (it == syms.end()) {
    error = "unknown symbol '" + expr + "'";
    return false;
  }
  const unsigned long bank = it->second >> 16;
  const long address = static_cast<long>(it->second & 0xFFFF) + offset;
  if (address < 0 || address > 0xFFFF || bank > 0x1FF) {
    error = "place of '" + body + "' is out of range";
    return false;
  }
  char text[16];
  if (addr_only)
    std::snprintf(text, sizeof text, "%04lX", static_cast<unsigned long>(address));
  else
    std::snprintf(text, sizeof text, "%02lX:%04lX", bank, static_cast<unsigned long>(address));
  out += text;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: kestrun-gbinput NOI_FILE TEMPLATE OUTPUT\n";
    return 2;
  }
  std::map<std::string, unsigned long> syms;
  if (!read_symbols(argv[1], syms)) {
    std::cerr << "kestrun-gbinput: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ifstream in(argv[2]);
  if (!in) {
    std::cerr << "kestrun-gbinput: cannot read " << argv[2] << "\n";
    return 1;
  }
  std::string result, line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '#') {  // comments are copied as they are
        result += line.substr(i);
        break;
      }
      if (line[i] != '{') {
        result += line[i];
        continue;
      }
      auto close = line.find('}', i);
      std::string error;
      if (close == std::string::npos) error = "unclosed '{'";
      else if (expand(line.substr(i + 1, close - i - 1), syms, result, error)) {
        i = close;
        continue;
      }
      std::cerr << argv[2] << ":" << line_no << ": " << error << "\n";
      return 1;
    }
    result += '\n';
  }
  std::ofstream out(argv[3], std::ios::binary);
  out << result;
  if (!out) {
    std::cerr << "kestrun-gbinput: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
