// The yardstick of bench/custom_sql_export/whole_command.py: reads one JSON
// file and parses it into a nlohmann value, nothing more, so that its whole
// process CPU time is what a plain parse of an answer costs.
//
//   nlohmann_parse ANSWER.json

#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: nlohmann_parse FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json value = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? 1 : 0;
}
