/*
 * Runs a small command tree through Execute and compares the text that the output flag and the
 * writer produce. The fixture collects both channels in strings but leaves the flag undeclared, so
 * a test declares the forms it needs before it executes the tree. Parameterized cases cover the
 * default, accepted and refused forms; the other tests cover the help line, a different default
 * and a missing flag.
 */
#include "plugin-runtime/plugin/output.h"

#include <gtest/gtest.h>

namespace dral::plugin {
namespace {

// app
// └── list   -o, rows {1, "milk"}, written through the command's writer
class Output : public testing::Test {
 protected:
  Output() {
    // Set on the root alone: list has no sink of its own, so its rows reach these strings through
    // its ancestor.
    root.SetOut([this](std::string_view t) { out += t; });
    root.SetErr([this](std::string_view t) { err += t; });
    list = &root.AddCommand(std::make_unique<cli::Command>(cli::CommandOptions{
        .use = "list", .handler = [](cli::Command& command, const std::vector<std::string>&) -> errors::Status {
          auto writer = NewOutputWriter(command, {"id", "text"});
          if (!writer) return std::unexpected(writer.error());
          writer->AddRow({1, "milk"});
          writer->Render();
          return {};
        }}));
  }

  cli::Command root{{.use = "app"}};
  // Owned by root; the constructor sets it, and it stays valid as long as the fixture.
  cli::Command* list = nullptr;
  std::string out;
  std::string err;
};

struct FormCase {
  const char* label;
  std::vector<std::string> args;
  const char* out;
  const char* err;
};

class OutputForms : public Output, public testing::WithParamInterface<FormCase> {};

TEST_P(OutputForms, RenderIntoTheCommandsSinkOrRefuseTheForm) {
  AddOutputFlag(*list);
  const FormCase& c = GetParam();
  // An empty expected error text marks a case that must succeed.
  EXPECT_EQ(root.Execute(c.args).has_value(), *c.err == '\0');
  EXPECT_EQ(out, c.out);
  EXPECT_EQ(err.substr(0, std::string(c.err).size()), c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, OutputForms,
    testing::Values(
        FormCase{"DefaultTable", {"list"}, "  ID  TEXT  \n  1   milk  \n", ""},
        FormCase{"Json", {"list", "-o", "json"}, "[\n  {\n    \"id\": 1,\n    \"text\": \"milk\"\n  }\n]", ""},
        FormCase{"Yaml", {"list", "--output=yaml"}, "- id: 1\n  text: milk\n", ""},
        FormCase{"UnknownForm",
                 {"list", "-o", "xml"},
                 "",
                 "Error: invalid argument \"xml\" for \"-o, --output\" flag: must be one of: table, json, yaml\n"
                 "Usage:\n  app list [flags]\n"},
        // The writer's own fallback (any other text is a table) no longer
        // hides a typing mistake.
        FormCase{"NoCaseFolding",
                 {"list", "-o", "JSON"},
                 "",
                 "Error: invalid argument \"JSON\" for \"-o, --output\" flag: must be one of: table, json, yaml\n"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

TEST_F(Output, FlagHelpNamesTheForms) {
  AddOutputFlag(*list, {"json", "listtable"});
  ASSERT_TRUE(root.Execute({"list", "--help"}).has_value());
  EXPECT_NE(out.find("  -o, --output string   output format: json or listtable (default \"json\")\n"),
            std::string::npos)
      << out;
}

TEST_F(Output, TheFirstFormIsTheDefault) {
  AddOutputFlag(*list, {"json", "listtable"});
  ASSERT_TRUE(root.Execute({"list"}).has_value());
  EXPECT_EQ(out, "[\n  {\n    \"id\": 1,\n    \"text\": \"milk\"\n  }\n]");
}

TEST_F(Output, AWriterNeedsTheFlag) {
  // The handler does start here, and fails when NewOutputWriter looks up the undeclared flag.
  ASSERT_FALSE(root.Execute({"list"}).has_value());
  // 45 is the length of the expected line with its newline; whatever follows it is not compared.
  EXPECT_EQ(err.substr(0, 45), "Error: flag accessed but not defined: output\n");
}

}  // namespace
}  // namespace dral::plugin
