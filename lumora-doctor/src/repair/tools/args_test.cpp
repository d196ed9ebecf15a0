/*
 * Tests DecodeArgs against three field tables: object and array input, unknown members, defaults
 * for absent fields and blank text. It also checks the exact text of each error.
 */
#include "lumora-doctor/src/repair/tools/args.h"

#include <gtest/gtest.h>

namespace lumora_doctor::repair::tools {
namespace {

const Field kInstall[] = {{"command_line", FieldType::kString, true},
                          {"reason", FieldType::kString, true},
                          {"shell", FieldType::kOptionalText, false}};
const Field kRead[] = {{"path", FieldType::kString, true}, {"max_bytes", FieldType::kUnsigned, false}};
const Field kSpawn[] = {{"command", FieldType::kString, true}, {"args", FieldType::kStringList, false}};

TEST(ArgsTest, ObjectsAndArrays) {
  auto install =
      DecodeArgs(R"({"command_line":"x","reason":"r","shell":null,"extra":true})", "RunInstallCmdArgs", kInstall);
  ASSERT_TRUE(install.ok()) << install.error().text();
  EXPECT_EQ(install->String("command_line"), "x");
  EXPECT_FALSE(install->OptionalText("shell").has_value());

  // A one-element array is enough here because only "command" is required, and the absent "args"
  // reads as an empty list.
  auto spawn = DecodeArgs(R"(["codex"])", "CheckSpawnArgs", kSpawn);
  ASSERT_TRUE(spawn.ok());
  EXPECT_EQ(spawn->String("command"), "codex");
  EXPECT_TRUE(spawn->StringList("args").empty());

  auto read = DecodeArgs(R"({"path":"/p","max_bytes":0})", "ReadFileArgs", kRead);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->Unsigned("max_bytes", 16384), 0u);
  // An explicit 0 is kept, while an absent max_bytes takes the caller's fallback of 16384.
  EXPECT_EQ(DecodeArgs(R"({"path":"/p"})", "ReadFileArgs", kRead)->Unsigned("max_bytes", 16384), 16384u);

  // Blank text means {} only for a record without fields.
  EXPECT_TRUE(DecodeArgs("", "NoArgs", {}).ok());
  EXPECT_TRUE(DecodeArgs(" \n", "NoArgs", {}).ok());
  // Blank text with non-empty fields goes on to the JSON parse and fails there.
  EXPECT_FALSE(DecodeArgs("", "CheckSpawnArgs", kSpawn).ok());
}

// Each case must fail with exactly the text given, so these strings fix the wording that callers
// and models see.
TEST(ArgsTest, Errors) {
  struct Case {
    const char* text;
    std::span<const Field> fields;
    const char* record;
    const char* error;
  } cases[] = {
      {"{}", kSpawn, "CheckSpawnArgs", "missing field `command`"},
      {R"({"command":"a","command":"b"})", kSpawn, "CheckSpawnArgs", "duplicate field `command`"},
      {R"(["x"])", kInstall, "RunInstallCmdArgs",
       "invalid length 1, expected struct RunInstallCmdArgs with 3 elements"},
      {"42", kInstall, "RunInstallCmdArgs", "invalid type: integer `42`, expected struct RunInstallCmdArgs"},
      {R"({"path":"/p","max_bytes":null})", kRead, "ReadFileArgs", "invalid type: null, expected u64"},
      {R"({"path":"/p","max_bytes":-1})", kRead, "ReadFileArgs", "invalid type: integer `-1`, expected u64"},
      {R"({"path":"/p","max_bytes":1.5})", kRead, "ReadFileArgs", "invalid type: floating point `1.5`, expected u64"},
      {R"({"command":["x"]})", kSpawn, "CheckSpawnArgs", "invalid type: sequence, expected a string"},
  };
  for (const Case& c : cases) {
    auto decoded = DecodeArgs(c.text, c.record, c.fields);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error().text(), c.error);
  }
  // Text after a complete object makes the whole decode fail.
  EXPECT_FALSE(DecodeArgs(R"({"command":"x"} trailing)", "CheckSpawnArgs", kSpawn).ok());
}

}  // namespace
}  // namespace lumora_doctor::repair::tools
