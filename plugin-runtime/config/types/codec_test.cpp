/*
 * Runs YAML text through the parser and the decoder and compares the resulting ClientConfig with
 * expected values. One small helper joins the two stages, so a failure of either reaches a test as
 * the same kind of Result. The tests go from a document that fills many records, through nulls and
 * wrong shapes, to tables of timestamp and byte forms. Encoding is exercised only for an empty
 * record. Each test builds its own input and shares no state with the others.
 */
#include "plugin-runtime/config/types/codec.h"

#include <gtest/gtest.h>

#include "plugin-runtime/yaml/emit.h"
#include "plugin-runtime/yaml/parse.h"

namespace dral::config::types {
namespace {

// Only the first document of the text is decoded. A text that parses to no documents gives an
// empty record instead of an error, which also keeps the index 0 below in range.
errors::Result<ClientConfig> DecodeText(std::string_view text) {
  auto documents = yaml::Parse(text);
  if (!documents) return std::unexpected(documents.error());
  if (documents->empty()) return ClientConfig{};
  return DecodeClientConfig((*documents)[0]);
}

TEST(CodecTest, DecodesEveryRecord) {
  auto config = DecodeText(R"(
contexts:
    - name: prod
      contextType: tarnwell
      unknownKey: ignored
      globalOpts:
          endpoint: https://prod.example.com
          auth:
              issuer: https://issuer.example.com
              userName: ann
              permissions: [read, write]
              accessToken: SECRET-A
              IDToken: SECRET-I
              refresh_token: SECRET-R
              expiration: 2026-12-15T10:20:30.5+01:00
              type: id-token
      additionalMetadata: {project: p1, tier: 2, nested: {a: [1]}}
    - ~
    - name: dev
      contextType: kubernetes
      clusterOpts: {endpoint: https://dev, path: /kube, context: admin}
currentContext: {kubernetes: dev, tarnwell: prod}
clientOptions:
    features:
        global: {context-target-v2: true, n: 2}
    env: {EDITOR: vi}
cli:
    ceipOptIn: true
    cliId: 42
    telemetry: {source: /db}
    discoverySources:
        - oci: {name: default, image: reg/img}
        - rest: {name: r, endpoint: https://r, basePath: /p}
        - k8s: {name: k, path: /k, context: c, kubeConfigBytes: "abc", version: v1}
        - local: {name: l, path: /l}
certs:
    - host: h
      caCertData: data
      insecure: false
      skipCertVerify: "true"
)");
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // Result that holds a value.
  ASSERT_TRUE(config.has_value()) << config.error().message();
  // The null item between prod and dev counts: it stays in the list as an empty optional, which
  // puts dev at index 2.
  ASSERT_EQ(config->KnownContexts.size(), 3u);
  const Context& prod = *config->KnownContexts[0];
  EXPECT_EQ(prod.ContextType, "tarnwell");
  EXPECT_EQ(prod.GlobalOpts->Auth.Permissions, (std::vector<std::string>{"read", "write"}));
  EXPECT_EQ(prod.GlobalOpts->Auth.AccessToken, "SECRET-A");
  EXPECT_EQ(prod.GlobalOpts->Auth.IDToken, "SECRET-I");
  EXPECT_EQ(prod.GlobalOpts->Auth.RefreshToken, "SECRET-R");
  ASSERT_TRUE(prod.GlobalOpts->Auth.Expiration.has_value());
  // The +01:00 suffix is kept as an offset of 60 minutes beside the time itself.
  EXPECT_EQ(prod.GlobalOpts->Auth.Expiration->Offset, std::chrono::minutes(60));
  // Metadata values stay YAML nodes: the number is read through its text, and the nested mapping
  // keeps its kind.
  EXPECT_EQ(prod.AdditionalMetadata.at("tier").value, "2");
  EXPECT_EQ(prod.AdditionalMetadata.at("nested").kind, yaml::Kind::kMapping);
  EXPECT_FALSE(config->KnownContexts[1].has_value());
  EXPECT_EQ(config->KnownContexts[2]->ClusterOpts->Context, "admin");
  // currentContext maps kubernetes to dev, so the lookup has to arrive at the record of the third
  // list item.
  EXPECT_EQ((*config->GetActiveContext("kubernetes"))->Name, "dev");
  EXPECT_EQ(config->IsConfigFeatureActivated("features.global.context-target-v2"), true);
  EXPECT_EQ(config->ClientOptions->Env.at("EDITOR"), "vi");
  const CoreCliOptions& cli = *config->CoreCliOptions;
  EXPECT_EQ(cli.CEIPOptIn, "true");  // a boolean's text
  EXPECT_EQ(cli.CliID, "42");
  EXPECT_EQ(cli.TelemetryOptions->Source, "/db");
  ASSERT_EQ(cli.DiscoverySources.size(), 4u);
  EXPECT_EQ(cli.DiscoverySources[0].OCI->Image, "reg/img");
  EXPECT_EQ(cli.DiscoverySources[1].REST->BasePath, "/p");
  EXPECT_EQ(cli.DiscoverySources[2].Kubernetes->KubeConfigBytes, "abc");
  EXPECT_EQ(cli.DiscoverySources[3].Local->Path, "/l");
  // The unquoted boolean and the quoted string both arrive as plain text.
  EXPECT_EQ(config->Certs[0]->Insecure, "false");
  EXPECT_EQ(config->Certs[0]->SkipCertVerify, "true");
}

TEST(CodecTest, NullsAndEmptiness) {
  auto empty = DecodeText("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_FALSE(empty->CoreCliOptions.has_value());

  // A key with nothing after its colon is null in YAML, just like a tilde. clientOptions itself is
  // a mapping here, so it is present while its features are absent.
  auto nulls = DecodeText("cli: ~\nclientOptions:\n    features:\ncontexts: ~\n");
  ASSERT_TRUE(nulls.has_value());
  EXPECT_FALSE(nulls->CoreCliOptions.has_value());
  EXPECT_FALSE(nulls->ClientOptions->Features.has_value());
  EXPECT_EQ(nulls->GetAllFeatureFlags().error().message(), "not found");

  // An empty mapping is not null: the record exists with nothing in it, and asking for the flags
  // succeeds instead of reporting "not found".
  auto present = DecodeText("cli: {}\nclientOptions: {features: {}}\n");
  ASSERT_TRUE(present.has_value());
  EXPECT_TRUE(present->CoreCliOptions.has_value());
  EXPECT_TRUE(present->GetAllFeatureFlags().has_value());

  auto node = EncodeClientConfig(ClientConfig{});
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(yaml::Emit(*node), "{}\n");
}

// Each text puts a wrong shape or an unusable value in one field; in the last, 256 does not fit in
// a byte. The two texts containing SECRET check that the error message does not repeat the input.
TEST(CodecTest, ShapeMismatchesFailWithoutQuotingValues) {
  for (const char* text : {
           "cli: [a]\n",
           "cli:\n    telemetry: text\n",
           "cli:\n    ceipOptIn: {a: b}\n",
           "contexts: {a: b}\n",
           "contexts:\n    - globalOpts:\n          auth:\n              accessToken: [SECRET-A]\n",
           "contexts:\n    - globalOpts:\n          auth:\n              expiration: SECRET-NOT-A-TIME\n",
           "cli:\n    discoverySources:\n        - k8s: {kubeConfigBytes: [1, 256]}\n",
       }) {
    auto config = DecodeText(text);
    ASSERT_FALSE(config.has_value()) << text;
    EXPECT_EQ(config.error().message().find("SECRET"), std::string::npos) << config.error().message();
  }
}

// Expected times are in UTC: 10:20:30 at -05:30 becomes 15:50:30, and 21:59:43 at -5 becomes
// 02:59:43 on the next day. A date alone means midnight. Rejected rows leave utc empty because it
// is compared only for accepted ones.
TEST(CodecTest, Timestamps) {
  using namespace std::chrono;
  const struct {
    const char* text;
    bool ok;
    sys_seconds utc;
  } cases[] = {
      {"2026-12-15T10:20:30Z", true, sys_days(2026y / 12 / 15) + 10h + 20min + 30s},
      {"2026-12-15t10:20:30-05:30", true, sys_days(2026y / 12 / 15) + 15h + 50min + 30s},
      {"2001-12-14 21:59:43 -5", true, sys_days(2001y / 12 / 15) + 2h + 59min + 43s},
      {"2002-1-2", true, sys_days(2002y / 1 / 2)},
      {"2026-02-30", false, {}},
      {"2026-12-15T25:00:00Z", false, {}},
      {"yesterday", false, {}},
      {"2026-12-15T10:20:30Zjunk", false, {}},
  };
  for (const auto& c : cases) {
    auto config = DecodeText(std::string("contexts:\n    - globalOpts:\n          auth:\n              expiration: ") +
                             c.text + "\n");
    // Stops the test on a mismatch, so a row marked ok is known to hold a value before it is
    // dereferenced below.
    ASSERT_EQ(config.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(floor<seconds>((*config->KnownContexts[0]).GlobalOpts->Auth.Expiration->Time), c.utc) << c.text;
    }
  }
}

// Three spellings give raw bytes: plain text is taken as it is, a !!binary scalar is decoded from
// base64, and a sequence lists byte values, so 104 and 105 become "hi".
TEST(CodecTest, KubeConfigBytesForms) {
  const struct {
    const char* value;
    std::string bytes;
  } cases[] = {
      {"plain text", "plain text"},
      {"!!binary aGVsbG8=", "hello"},
      {"[104, 105]", "hi"},
  };
  for (const auto& c : cases) {
    auto config = DecodeText(
        std::string("cli:\n    discoverySources:\n        - k8s:\n              kubeConfigBytes: ") + c.value + "\n");
    ASSERT_TRUE(config.has_value()) << c.value << config.error().message();
    EXPECT_EQ(config->CoreCliOptions->DiscoverySources[0].Kubernetes->KubeConfigBytes, c.bytes);
  }
}

}  // namespace
}  // namespace dral::config::types
