/*
 * Tests the record codec from text to record and back, using sample records in their own namespace
 * that list their keys through YamlFields. Doc parses a text and takes its first document, and
 * DecodeText decodes that into a fresh Config. The decoding tests check values, nulls, exact error
 * messages and aliases. The encoding test emits a record, compares the text, then decodes and
 * emits it again to show that nothing was lost. The last test covers the natural order of map
 * keys.
 */
#include "plugin-runtime/yaml/record.h"

#include <gtest/gtest.h>

#include "plugin-runtime/yaml/emit.h"
#include "plugin-runtime/yaml/parse.h"

namespace app {

// A value type with its own codec: seconds written as "<n>s".
struct Duration {
  long long seconds = 0;
  bool operator==(const Duration&) const = default;
};
// Cuts the suffix and converts the rest, so "30s" gives 30, while "5m" fails on its ending. The
// error states only the problem; the mismatch test below expects the position and key path to be
// put in front of it.
dral::errors::Status YamlDecode(const dral::yaml::Node& node, Duration* out) {
  if (node.kind != dral::yaml::Kind::kScalar || !node.value.ends_with("s"))
    return dral::errors::New("expected a duration");
  out->seconds = std::stoll(node.value.substr(0, node.value.size() - 1));
  return {};
}
dral::yaml::Node YamlEncode(const Duration& d) { return dral::yaml::NewScalar(std::to_string(d.seconds) + "s"); }
// Zero counts as empty, so a default timeout is not written, and a Server without any other
// content still counts as empty.
bool YamlIsEmpty(const Duration& d) { return d.seconds == 0; }

// A field codec: a list of small numbers kept as bytes.
struct BytesCodec {
  // Takes two forms: a scalar is kept as its text, and a sequence is read as one number per byte,
  // so [104, 105] becomes "hi".
  static dral::errors::Status Decode(const dral::yaml::Node& node, std::string* out) {
    if (node.kind == dral::yaml::Kind::kScalar) {
      *out = node.value;
      return {};
    }
    if (node.kind != dral::yaml::Kind::kSequence) return dral::errors::New("expected bytes");
    // Bytes are appended below, so earlier content has to go first.
    out->clear();
    for (const dral::yaml::Node& item : node.content) out->push_back(char(std::stoi(item.value)));
    return {};
  }
  // Writes the scalar form, which the first branch of Decode reads back unchanged.
  static dral::yaml::Node Encode(const std::string& bytes) { return dral::yaml::NewScalar(bytes); }
  static bool IsEmpty(const std::string& bytes) { return bytes.empty(); }
};

struct Auth {
  std::string User;
  std::vector<std::string> Permissions;
  std::string Token;
};
// Login is a plain record, not an optional, so it cannot be present but empty: with no content it
// is left out of the output.
struct Server {
  std::string Endpoint;
  Auth Login;
  Duration Timeout;
};
// Metadata keeps its values as nodes, so entries of different shapes can sit side by side in one
// map.
struct Context {
  std::string Name;
  std::optional<Server> Global;
  std::map<std::string, dral::yaml::Node> Metadata;
  std::string Blob;
};
struct Telemetry {
  std::string Source;
};
// The optional tells a missing telemetry key from an empty mapping, while zero Retries and a false
// Verbose look the same as missing keys once encoded.
struct Cli {
  std::string OptIn;
  std::optional<Telemetry> Telemetry_;
  int Retries = 0;
  bool Verbose = false;
};
// Combines the nested field types: a list of optionals, a map with a transparent comparator, maps
// inside a map inside an optional, and a shared pointer.
struct Config {
  std::vector<std::optional<Context>> Contexts;
  std::map<std::string, std::string, std::less<>> Current;
  std::optional<std::map<std::string, std::map<std::string, std::string>>> Features;
  std::optional<Cli> Cli_;
  std::shared_ptr<Telemetry> Shared;
};

// The pointer parameter is unnamed and unread; its type alone selects the overload for a record.
// The encoding test expects keys in the order of these lists, so reordering fields changes the
// output.
constexpr auto YamlFields(const Auth*) {
  return dral::yaml::Fields(dral::yaml::Field("userName", &Auth::User),
                            dral::yaml::Field("permissions", &Auth::Permissions),
                            dral::yaml::Field("accessToken", &Auth::Token));
}
constexpr auto YamlFields(const Server*) {
  return dral::yaml::Fields(dral::yaml::Field("endpoint", &Server::Endpoint), dral::yaml::Field("auth", &Server::Login),
                            dral::yaml::Field("timeout", &Server::Timeout));
}
// Blob is a std::string, which by default would refuse a sequence. Naming BytesCodec for this one
// field lets it take a list of numbers and leaves other strings alone.
constexpr auto YamlFields(const Context*) {
  return dral::yaml::Fields(dral::yaml::Field("name", &Context::Name),
                            dral::yaml::Field("globalOpts", &Context::Global),
                            dral::yaml::Field("additionalMetadata", &Context::Metadata),
                            dral::yaml::Field<BytesCodec>("blob", &Context::Blob));
}
constexpr auto YamlFields(const Telemetry*) {
  return dral::yaml::Fields(dral::yaml::Field("source", &Telemetry::Source));
}
constexpr auto YamlFields(const Cli*) {
  return dral::yaml::Fields(dral::yaml::Field("ceipOptIn", &Cli::OptIn),
                            dral::yaml::Field("telemetry", &Cli::Telemetry_),
                            dral::yaml::Field("retries", &Cli::Retries), dral::yaml::Field("verbose", &Cli::Verbose));
}
constexpr auto YamlFields(const Config*) {
  return dral::yaml::Fields(dral::yaml::Field("contexts", &Config::Contexts),
                            dral::yaml::Field("currentContext", &Config::Current),
                            dral::yaml::Field("features", &Config::Features), dral::yaml::Field("cli", &Config::Cli_),
                            dral::yaml::Field("shared", &Config::Shared));
}

}  // namespace app

namespace dral::yaml {
namespace {

// Uses EXPECT because the ASSERT macros return without a value and so work only in void functions.
// Text without a document, such as "", gives a default Node rather than a failure.
Node Doc(std::string_view text) {
  auto docs = Parse(text);
  EXPECT_TRUE(docs) << (docs ? "" : docs.error().message());
  if (!docs || docs->empty()) return Node();
  return (*docs)[0];
}

// The parsed tree is a temporary that is gone before the record is returned, so the tests that use
// this helper also rely on a decoded record owning all of its data.
errors::Result<app::Config> DecodeText(std::string_view text) {
  app::Config config;
  if (auto ok = Decode(Doc(text), &config); !ok) return std::unexpected(ok.error());
  return config;
}

// One text exercises the field types together, including flow and block style, a null list entry,
// a hexadecimal integer and a key that no field names.
TEST(RecordTest, DecodesEveryKindOfField) {
  auto config = DecodeText(R"(
contexts:
    - name: one
      globalOpts:
          endpoint: https://x
          auth: {userName: me, permissions: [read, write], accessToken: secret}
          timeout: 30s
      additionalMetadata: {a: [1, 2], b: {c: d}}
      blob: [104, 105]
    - ~
currentContext: {kubernetes: one}
features: {global: {flag: "true"}}
cli:
    ceipOptIn: true
    telemetry:
        source: /tmp/db
    retries: 0x10
    verbose: yes
    unknown: [ignored]
shared: {source: s}
)");
  ASSERT_TRUE(config) << config.error().message();
  // The null entry still takes a place in the list, so later positions do not shift.
  ASSERT_EQ(config->Contexts.size(), 2u);
  ASSERT_TRUE(config->Contexts[0]);
  EXPECT_FALSE(config->Contexts[1]);  // a null entry is an absent record
  const app::Context& c = *config->Contexts[0];
  EXPECT_EQ(c.Name, "one");
  ASSERT_TRUE(c.Global);
  EXPECT_EQ(c.Global->Endpoint, "https://x");
  EXPECT_EQ(c.Global->Login.User, "me");
  EXPECT_EQ(c.Global->Login.Permissions, (std::vector<std::string>{"read", "write"}));
  EXPECT_EQ(c.Global->Timeout.seconds, 30);
  // The byte values 104 and 105 are the letters h and i, which shows that the field's own codec
  // was used.
  EXPECT_EQ(c.Blob, "hi");
  ASSERT_EQ(c.Metadata.size(), 2u);
  EXPECT_EQ(c.Metadata.at("a").kind, Kind::kSequence);
  EXPECT_EQ(config->Current.at("kubernetes"), "one");
  EXPECT_EQ(config->Features->at("global").at("flag"), "true");
  ASSERT_TRUE(config->Cli_);
  EXPECT_EQ(config->Cli_->OptIn, "true");  // a boolean scalar gives its text
  EXPECT_EQ(config->Cli_->Telemetry_->Source, "/tmp/db");
  // The text is 0x10, so the prefix selects base 16 and the digits "10" give 16.
  EXPECT_EQ(config->Cli_->Retries, 16);
  EXPECT_TRUE(config->Cli_->Verbose);
  ASSERT_TRUE(config->Shared);
  EXPECT_EQ(config->Shared->Source, "s");
}

// The rows separate three states: a key that is missing or null gives an absent optional, an empty
// mapping gives a present one with default fields, and a null inside it gives an empty text.
TEST(RecordTest, NullsAndMissingKeys) {
  struct Case {
    std::string_view text;
    bool has_cli, has_telemetry;
    std::string_view opt_in;
  };
  const Case cases[] = {
      {"", false, false, ""},
      {"{}", false, false, ""},
      {"cli:", false, false, ""},
      {"cli: ~", false, false, ""},
      {"cli: {}", true, false, ""},
      {"cli: {ceipOptIn: }", true, false, ""},
      {"cli: {ceipOptIn: null, telemetry: }", true, false, ""},
      {"cli: {telemetry: {}}", true, true, ""},
      {"cli: {ceipOptIn: 'false'}", true, false, "false"},
      {"CLI: {ceipOptIn: 'false'}", false, false, ""},  // keys match exactly
  };
  for (const Case& c : cases) {
    auto config = DecodeText(c.text);
    ASSERT_TRUE(config) << c.text << ": " << config.error().message();
    EXPECT_EQ(bool(config->Cli_), c.has_cli) << c.text;
    // The inner expectations apply only when the record is present, so in rows without one the
    // last two columns are not compared.
    if (config->Cli_) {
      EXPECT_EQ(bool(config->Cli_->Telemetry_), c.has_telemetry) << c.text;
      EXPECT_EQ(config->Cli_->OptIn, c.opt_in) << c.text;
    }
  }
}

// Compares whole messages, so wording, position and path are all fixed here. Columns count from 1:
// in "cli: [a, b]" the bracket is the sixth character, hence column 6. A mismatch at the root has
// no path, so its problem follows the position directly.
TEST(RecordTest, ShapeMismatchesFailWithPositionAndPath) {
  struct Case {
    std::string_view text, message;
  };
  const Case cases[] = {
      {"cli: [a, b]", "yaml: line 1, column 6: cli: expected a mapping, found a sequence"},
      {"cli: text", "yaml: line 1, column 6: cli: expected a mapping, found a scalar"},
      {"cli:\n    ceipOptIn: [x]", "yaml: line 2, column 16: cli.ceipOptIn: expected a scalar, found a sequence"},
      {"contexts: {a: b}", "yaml: line 1, column 11: contexts: expected a sequence, found a mapping"},
      {"contexts:\n    - name: a\n    - globalOpts: {auth: []}",
       "yaml: line 3, column 26: contexts[1].globalOpts.auth: expected a mapping, found a sequence"},
      {"- a", "yaml: line 1, column 1: expected a mapping, found a sequence"},
      {"cli: {retries: many}",
       "yaml: line 1, column 16: cli.retries: expected an integer, found a scalar that is not one"},
      {"contexts: [{globalOpts: {timeout: 5m}}]",
       "yaml: line 1, column 35: contexts[0].globalOpts.timeout: expected a duration"},
      // Keys from the file show with their control characters escaped.
      {"features: {\"p\\e]0;x\\a\": []}",
       "yaml: line 1, column 25: features.p\\x1b]0;x\\a: expected a mapping, found a sequence"},
  };
  for (const Case& c : cases) {
    auto config = DecodeText(c.text);
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error().message(), c.message);
  }
}

// The secret sits in a list where a scalar belongs, so decoding fails right at the value. The
// message may name the key and the shape found, but not the content.
TEST(RecordTest, ErrorsNeverQuoteValues) {
  auto config = DecodeText("contexts: [{globalOpts: {auth: {accessToken: [s3cr3t-token]}}}]");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message().find("s3cr3t"), std::string::npos) << config.error().message();
}

// The base key matches no field, yet its anchor still works, because aliases are paired over the
// whole tree before any field is read. One anchor fills both an optional and a shared pointer, and
// an anchor on a plain scalar does not affect its value.
TEST(RecordTest, AliasesAreFollowed) {
  auto config = DecodeText("base: &b {source: /db}\ncli: {telemetry: *b, ceipOptIn: &t 'true'}\nshared: *b\n");
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->Cli_->Telemetry_->Source, "/db");
  EXPECT_EQ(config->Shared->Source, "/db");
}

// A mapping of a thousand aliases to a mapping of a thousand entries: a
// million strings from a file of a few kilobytes. Decoding refuses it.
TEST(RecordTest, AliasExpansionIsBounded) {
  // The text holds about 4,000 keys and values. Ten times that plus 100,000 gives a budget of
  // about 140,000, far below the million entries that full expansion would need.
  std::string text = "inner: &in {";
  for (int k = 0; k < 1000; ++k) text += (k ? ", k" : "k") + std::to_string(k) + ": v";
  text += "}\nfeatures: {";
  for (int k = 0; k < 1000; ++k) text += (k ? ", p" : "p") + std::to_string(k) + ": *in";
  text += "}\n";
  app::Config config;
  auto ok = Decode(Doc(text), &config);
  ASSERT_FALSE(ok);
  // Only the start of the key is compared, so the test does not depend on which entry uses up the
  // budget. No line or column appears, because Spend clears the position.
  EXPECT_TRUE(ok.error().message().starts_with("yaml: features.p")) << ok.error().message();
  EXPECT_TRUE(ok.error().message().ends_with(": the document expands through its aliases beyond what can be decoded"))
      << ok.error().message();
}

TEST(RecordTest, EncodeLeavesOutEmptyFields) {
  struct Case {
    app::Config config;
    std::string_view want;
  };
  app::Config full;
  full.Cli_.emplace();
  full.Cli_->OptIn = "true";
  full.Cli_->Telemetry_.emplace();  // present but empty: still written
  // std::less keeps item10 before item2 in the map, so the expected text, with item2 first, shows
  // that the encoder sorts by NaturalLess itself.
  full.Current = {{"item10", "b"}, {"item2", "a"}};
  full.Contexts.emplace_back(app::Context{"c1", app::Server{"https://e", {"me", {}, ""}, {90}}, {}, ""});
  // An absent list entry is written as a bare dash instead of being dropped, so the list keeps its
  // length when read back.
  full.Contexts.emplace_back(std::nullopt);
  app::Config with_empty_server;
  // A present but empty server inside a list entry is written as {}, while its empty auth and
  // timeout are left out.
  with_empty_server.Contexts.emplace_back(app::Context{"c", app::Server{}, {}, ""});
  const Case cases[] = {
      {app::Config{}, "{}\n"},
      {full,
       "contexts:\n"
       "    - name: c1\n"
       "      globalOpts:\n"
       "          endpoint: https://e\n"
       "          auth:\n"
       "              userName: me\n"
       "          timeout: 90s\n"
       "    -\n"
       "currentContext:\n"
       "    item2: a\n"
       "    item10: b\n"
       "cli:\n"
       "    ceipOptIn: \"true\"\n"
       "    telemetry: {}\n"},
      {with_empty_server, "contexts:\n    - name: c\n      globalOpts: {}\n"},
  };
  for (const Case& c : cases) {
    auto doc = Encode(c.config);
    ASSERT_TRUE(doc);
    auto text = Emit(*doc);
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, c.want);
    // What is written reads back to the same record.
    app::Config back;
    // The records define no equality, so the comparison goes through text: emitting the decoded
    // record must give the expected output again.
    ASSERT_TRUE(Decode(Doc(*text), &back));
    auto again = Emit(*Encode(back));
    EXPECT_EQ(*again, c.want);
  }
}

// The list is in its expected order, and comparing all pairs both ways, each entry with itself
// included, checks that the order is strict. Since item02 and item2 have the same numeric value,
// the final plain comparison puts item02 first.
TEST(RecordTest, NaturalOrder) {
  const std::vector<std::string> sorted = {"", "a", "a1", "a2", "a10", "a10b", "b", "item02", "item2", "item3"};
  for (size_t i = 0; i < sorted.size(); ++i) {
    for (size_t j = 0; j < sorted.size(); ++j) {
      EXPECT_EQ(NaturalLess(sorted[i], sorted[j]), i < j) << sorted[i] << " vs " << sorted[j];
    }
  }
}

}  // namespace
}  // namespace dral::yaml
