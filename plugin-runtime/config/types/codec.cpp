/*
 * Converts between the YAML node tree and the typed configuration records. Each record has a
 * YamlFields table that pairs its file keys with its members, and yaml::Decode and yaml::Encode
 * work from the root record's table. Two kinds of value need their own conversion: timestamps,
 * through the free functions YamlDecode, YamlEncode and YamlIsEmpty, and raw bytes, through
 * BytesCodec, which a field has to name explicitly. Failures come back as errors, and the output
 * record is handed out only after the whole tree has decoded.
 */
#include "plugin-runtime/config/types/codec.h"

#include "plugin-runtime/base/hex.h"
#include "plugin-runtime/base/rfc3339.h"
#include "plugin-runtime/base/text_cursor.h"
#include "plugin-runtime/base/time.h"
#include "plugin-runtime/yaml/record.h"

namespace dral::config::types {

// --- Field codecs -----------------------------------------------------------

// A point in time: RFC 3339, plus the other timestamp forms YAML allows
// ("2001-12-14 21:59:43.10 -5", a lowercase "t", a date alone).
errors::Status YamlDecode(const yaml::Node& node, Timestamp* out);
yaml::Node YamlEncode(const Timestamp& value);
bool YamlIsEmpty(const Timestamp& value);

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

errors::Status NotATimestamp() { return errors::New("expected a timestamp"); }

}  // namespace

// Reads the text from left to right: date, optional time, optional fraction, optional zone. The
// output is assigned only at the end, so a failed decode leaves it untouched.
errors::Status YamlDecode(const yaml::Node& node, Timestamp* out) {
  using namespace std::chrono;
  if (node.kind != yaml::Kind::kScalar) return NotATimestamp();
  base::TextCursor in(node.value);
  base::CivilTime t;
  // The year needs four digits, month and day one or two. SecondsOf then turns down a date it
  // cannot convert, before any time is read.
  if (!in.Digits(4, t.year) || !in.Char('-') || !in.Digits(1, 2, t.month) || !in.Char('-') || !in.Digits(1, 2, t.day) ||
      !base::SecondsOf(t)) {
    return NotATimestamp();
  }
  nanoseconds fraction{0};
  // With nothing after the date the time fields and the offset keep their initial values.
  if (!in.AtEnd()) {
    if (!in.Char('T') && !in.Char('t')) {
      // Without a "T" or "t" at least one blank must separate date and time.
      if (in.TakeWhile(IsBlank).empty()) return NotATimestamp();
    }
    // The hour may have one digit, minute and second need two. Second 60 is let through because
    // RFC 3339 allows leap seconds.
    if (!in.Digits(1, 2, t.hour) || !in.Char(':') || !in.Digits(2, t.minute) || !in.Char(':') ||
        !in.Digits(2, t.second) || t.hour > 23 || t.minute > 59 || t.second > 60) {
      return NotATimestamp();
    }
    if (in.Char('.')) {
      const std::string_view digits = in.TakeWhile(base::IsDigit);
      if (digits.empty()) return NotATimestamp();
      // The digits are passed on as text because their position counts: "1" and "10" are both a
      // tenth, "01" is a hundredth.
      fraction = nanoseconds(base::FractionNanoseconds(digits));
    }
    (void)in.TakeWhile(IsBlank);
    // Blanks before the zone have been consumed by now, which admits forms like "21:59:43.10 -5".
    if (const bool east = in.Char('+'); east || in.Char('-')) {
      int32_t oh = 0, om = 0;
      // Minutes are optional but need the colon: "+5:30" is accepted, while "+0530" leaves "30"
      // unread and fails at the final end check.
      if (!in.Digits(1, 2, oh) || (in.Char(':') && !in.Digits(2, om)) || oh > 23 || om > 59) return NotATimestamp();
      // The sign covers hours and minutes together: "-5" gives -18000 seconds, "+5:30" gives
      // 19800, and "-0:30" still comes out negative.
      t.offset_seconds = (east ? 1 : -1) * (oh * 3600 + om * 60);
    } else if (!in.AtEnd() && !in.Char('Z') && !in.Char('z')) {
      return NotATimestamp();
    }
    // Rejects anything left over, such as text after a "Z".
    if (!in.AtEnd()) return NotATimestamp();
  }
  Timestamp result;
  // Converted anew because the earlier call saw only the date; time and offset have been filled in
  // since.
  result.Time = *base::SecondsOf(t) + fraction;
  // Exact, since the offset was built from whole hours and minutes.
  result.Offset = minutes(t.offset_seconds / 60);
  *out = result;
  return {};
}

yaml::Node YamlEncode(const Timestamp& value) {
  std::string text;
  // The offset goes from minutes back to seconds, so the text shows the time in the zone it was
  // written with.
  base::AppendRfc3339(text, base::CivilTimeAt(value.Time, static_cast<int32_t>(value.Offset.count() * 60)));
  return yaml::NewScalar(std::move(text), yaml::kTimestampTag);
}

// The default value, 1970-01-01 00:00 with offset 0, counts as empty; the same instant with
// another offset does not.
bool YamlIsEmpty(const Timestamp& value) { return value == Timestamp{}; }

namespace {

// Raw bytes: a text's own bytes, a !!binary scalar's Base64 content, or a
// list of numbers 0 to 255.
struct BytesCodec {
  // The output is cleared first and then appended to, so after an error it may hold the bytes
  // decoded up to that point.
  static errors::Status Decode(const yaml::Node& node, std::string* out) {
    out->clear();
    if (node.kind == yaml::Kind::kSequence) {
      out->reserve(node.content.size());
      for (const yaml::Node& item : node.content) {
        // The checks before std::stoi limit the item to one to three digits, so the conversion
        // cannot throw. "255" passes, "256" fails, and "007" is read as 7.
        if (item.kind != yaml::Kind::kScalar || item.value.empty() || item.value.size() > 3 ||
            item.value.find_first_not_of("0123456789") != std::string::npos || std::stoi(item.value) > 255) {
          return errors::New("expected a list of byte values");
        }
        out->push_back(static_cast<char>(std::stoi(item.value)));
      }
      return {};
    }
    if (node.kind != yaml::Kind::kScalar) return errors::New("expected a scalar or a sequence");
    // Only the tag selects Base64; text that merely looks like Base64 is taken as it stands.
    if (node.tag != yaml::kBinaryTag) {
      *out = node.value;
      return {};
    }
    return DecodeBase64(node.value, out);
  }
  // Writes the number list that Decode reads back: "AB" becomes [65, 66].
  static yaml::Node Encode(const std::string& bytes) {
    yaml::Node list = yaml::NewSequence();
    list.style = yaml::Style::kFlow;
    // Going through unsigned char keeps high bytes positive: 0xFF is written as 255, not -1.
    for (unsigned char byte : bytes) list.content.push_back(yaml::NewScalar(std::to_string(byte), yaml::kIntTag));
    return list;
  }
  static bool IsEmpty(const std::string& bytes) { return bytes.empty(); }

  // Collects six bits per character and emits a byte whenever eight are pending. For "QUI=" the
  // values are 16, 20 and 8: after "U" 12 bits are pending and 65 ("A") comes out, after "I" 10
  // are pending and 66 ("B") comes out, and the last two bits are dropped.
  static errors::Status DecodeBase64(std::string_view text, std::string* out) {
    unsigned buffer = 0;
    int bits = 0;
    size_t padding = 0;
    for (char c : text) {
      int v;
      if (c >= 'A' && c <= 'Z') {
        v = c - 'A';
      } else if (c >= 'a' && c <= 'z') {
        v = c - 'a' + 26;
      } else if (c >= '0' && c <= '9') {
        v = c - '0' + 52;
      } else if (c == '+') {
        v = 62;
      } else if (c == '/') {
        v = 63;
      } else if (c == '=') {
        ++padding;
        continue;
      } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        // Whitespace is skipped anywhere, since a long !!binary value is usually folded over
        // several lines.
        continue;
      } else {
        return errors::New("invalid base64 data");
      }
      // No data character may follow an "=".
      if (padding != 0) return errors::New("invalid base64 data");
      // Used bits are never cleared; they move up and the mask below removes them. At most 12 low
      // bits matter at a time, and unsigned overflow is well defined.
      buffer = (buffer << 6) | static_cast<unsigned>(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out->push_back(static_cast<char>((buffer >> bits) & 0xFF));
      }
    }
    if (padding > 2) return errors::New("invalid base64 data");
    return {};
  }
};

}  // namespace

// --- Keys of each record ---------------------------------------------------

constexpr auto YamlFields(const GlobalServerAuth*) {
  using R = GlobalServerAuth;
  // The key strings are the file format, with their mixed spellings such as "IDToken" and
  // "refresh_token"; renaming a member is harmless, changing a key stops existing files from being
  // read.
  return yaml::Fields(yaml::Field("issuer", &R::Issuer), yaml::Field("userName", &R::UserName),
                      yaml::Field("permissions", &R::Permissions), yaml::Field("accessToken", &R::AccessToken),
                      yaml::Field("IDToken", &R::IDToken), yaml::Field("refresh_token", &R::RefreshToken),
                      yaml::Field("expiration", &R::Expiration), yaml::Field("type", &R::Type));
}

// The pointer parameter is unnamed and only selects the overload by record type.
constexpr auto YamlFields(const GlobalServer*) {
  return yaml::Fields(yaml::Field("endpoint", &GlobalServer::Endpoint), yaml::Field("auth", &GlobalServer::Auth));
}

constexpr auto YamlFields(const ClusterServer*) {
  using R = ClusterServer;
  return yaml::Fields(yaml::Field("endpoint", &R::Endpoint), yaml::Field("path", &R::Path),
                      yaml::Field("context", &R::Context));
}

constexpr auto YamlFields(const Context*) {
  using R = Context;
  return yaml::Fields(yaml::Field("name", &R::Name), yaml::Field("contextType", &R::ContextType),
                      yaml::Field("globalOpts", &R::GlobalOpts), yaml::Field("clusterOpts", &R::ClusterOpts),
                      yaml::Field("additionalMetadata", &R::AdditionalMetadata));
}

constexpr auto YamlFields(const ClientOptions*) {
  return yaml::Fields(yaml::Field("features", &ClientOptions::Features), yaml::Field("env", &ClientOptions::Env));
}

constexpr auto YamlFields(const TelemetryOptions*) {
  return yaml::Fields(yaml::Field("source", &TelemetryOptions::Source));
}

constexpr auto YamlFields(const OCIDiscovery*) {
  return yaml::Fields(yaml::Field("name", &OCIDiscovery::Name), yaml::Field("image", &OCIDiscovery::Image));
}

constexpr auto YamlFields(const GenericRESTDiscovery*) {
  using R = GenericRESTDiscovery;
  return yaml::Fields(yaml::Field("name", &R::Name), yaml::Field("endpoint", &R::Endpoint),
                      yaml::Field("basePath", &R::BasePath));
}

constexpr auto YamlFields(const KubernetesDiscovery*) {
  using R = KubernetesDiscovery;
  // KubeConfigBytes is a std::string like its neighbours, so its type alone cannot select the byte
  // conversion; the codec has to be named here.
  return yaml::Fields(yaml::Field("name", &R::Name), yaml::Field("path", &R::Path), yaml::Field("context", &R::Context),
                      yaml::Field<BytesCodec>("kubeConfigBytes", &R::KubeConfigBytes),
                      yaml::Field("version", &R::Version));
}

constexpr auto YamlFields(const LocalDiscovery*) {
  return yaml::Fields(yaml::Field("name", &LocalDiscovery::Name), yaml::Field("path", &LocalDiscovery::Path));
}

constexpr auto YamlFields(const PluginDiscovery*) {
  using R = PluginDiscovery;
  return yaml::Fields(yaml::Field("oci", &R::OCI), yaml::Field("rest", &R::REST), yaml::Field("k8s", &R::Kubernetes),
                      yaml::Field("local", &R::Local));
}

constexpr auto YamlFields(const CoreCliOptions*) {
  using R = CoreCliOptions;
  return yaml::Fields(yaml::Field("ceipOptIn", &R::CEIPOptIn), yaml::Field("discoverySources", &R::DiscoverySources),
                      yaml::Field("cliId", &R::CliID), yaml::Field("telemetry", &R::TelemetryOptions));
}

constexpr auto YamlFields(const Cert*) {
  using R = Cert;
  return yaml::Fields(yaml::Field("host", &R::Host), yaml::Field("caCertData", &R::CACertData),
                      yaml::Field("insecure", &R::Insecure), yaml::Field("skipCertVerify", &R::SkipCertVerify));
}

constexpr auto YamlFields(const ClientConfig*) {
  using R = ClientConfig;
  // Several keys differ from their members: "contexts" fills KnownContexts and "cli" fills
  // CoreCliOptions.
  return yaml::Fields(yaml::Field("contexts", &R::KnownContexts), yaml::Field("currentContext", &R::CurrentContext),
                      yaml::Field("clientOptions", &R::ClientOptions), yaml::Field("cli", &R::CoreCliOptions),
                      yaml::Field("certs", &R::Certs));
}

// --- Entry points ----------------------------------------------------------

errors::Result<ClientConfig> DecodeClientConfig(const yaml::Node& node) {
  ClientConfig config;
  // On failure the partly filled record is dropped and only the error is returned.
  if (auto decoded = yaml::Decode(node, &config); !decoded) return decoded.error();
  return config;
}

// The tree is built from the record alone, so it holds no comments and no keys that the tables do
// not list.
errors::Result<yaml::Node> EncodeClientConfig(const ClientConfig& config) { return yaml::Encode(config); }

}  // namespace dral::config::types
