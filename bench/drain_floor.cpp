// drain_floor: the least work a drain of a usage table does, for the collect
// benchmark's floor. Every value of every row read through one statement, in
// rowid order; each batch encoded by a lean encoder into one preallocated
// buffer through a pointer and posted from that buffer over TLS on one
// connection; then the rows deleted by rowid range, ROWS_PER_COMMIT rows a
// transaction (two batches: the most the lag bound lets wait).
//
//   drain_floor --db usage.db --table dral_cli_operations --batches counts.txt --commit 20000
//               --url https://lumbrook.example/lb/api/collectors/dral-cli.v0/batch --capath store
//   drain_floor ... --check saved/      # encode only; compare each batch with saved/body-N.json
//
// `--batches` names a file of row counts, one a line: the batches the program
// posted (the benchmark counts them in the bodies the receiver saved), so the
// floor sends the same batches. `--check` proves the encoding byte-identical
// to the program's for the table at hand: the lean encoder knows only what the
// benchmark's table holds (integers, finite floats, texts, time texts in the
// columns declared DATE, DATETIME or TIMESTAMP, NULL) and stops on anything
// else. Trust: `--capath DIR` verifies against the directory alone (no
// bundle), `--cacert FILE` against the bundle (and libcurl's default
// directory). The proxy is HTTPS_PROXY, as for the program.
#include <curl/curl.h>
#include <sqlite3.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "drain_floor: %s\n", what.c_str());
  std::exit(1);
}

void Check(sqlite3* db, int code, const char* what) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
    Fail(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

// One buffer, allocated once for the largest batch and grown only if a
// batch is larger; values are written through `at`.
struct Buffer {
  char* begin = nullptr;
  char* at = nullptr;
  char* end = nullptr;

  void Reserve(size_t bytes) {
    if (static_cast<size_t>(end - at) >= bytes) return;
    const size_t used = static_cast<size_t>(at - begin);
    const size_t capacity = std::max(used + bytes, static_cast<size_t>(end - begin) * 2);
    begin = static_cast<char*>(std::realloc(begin, capacity));
    if (!begin) Fail("out of memory");
    at = begin + used;
    end = begin + capacity;
  }
  void Put(std::string_view bytes) {
    std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
  }
  std::string_view Text() const { return {begin, static_cast<size_t>(at - begin)}; }
};

// Which bytes a JSON string writes as they are: printable ASCII but for the
// quote, the backslash and <, >, &.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
};
constexpr PlainBytes kPlain;

constexpr char kHex[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at `s`, 0 when it is not one.
size_t Utf8Length(const unsigned char* s, const unsigned char* end) {
  const auto tail = [&](size_t i) { return s + i < end && (s[i] & 0xC0) == 0x80; };
  if (s[0] >= 0xC2 && s[0] <= 0xDF) return tail(1) ? 2 : 0;
  if (s[0] >= 0xE0 && s[0] <= 0xEF) {
    if (!tail(1) || !tail(2)) return 0;
    if (s[0] == 0xE0 && s[1] < 0xA0) return 0;   // overlong
    if (s[0] == 0xED && s[1] >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (s[0] >= 0xF0 && s[0] <= 0xF4) {
    if (!tail(1) || !tail(2) || !tail(3)) return 0;
    if (s[0] == 0xF0 && s[1] < 0x90) return 0;
    if (s[0] == 0xF4 && s[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

void PutString(Buffer& out, const unsigned char* s, size_t size) {
  out.Reserve(size * 6 + 2);
  *out.at++ = '"';
  const unsigned char* end = s + size;
  while (s < end) {
    const unsigned char* run = s;
    while (s < end && kPlain.plain[*s]) ++s;
    std::memcpy(out.at, run, static_cast<size_t>(s - run));
    out.at += s - run;
    if (s == end) break;
    const unsigned char c = *s;
    if (c >= 0x80) {
      const size_t length = Utf8Length(s, end);
      if (length == 0) {
        out.Put("\\ufffd");
        ++s;
      } else if (length == 3 && c == 0xE2 && s[1] == 0x80 && (s[2] == 0xA8 || s[2] == 0xA9)) {
        out.Put(s[2] == 0xA8 ? "\\u2028" : "\\u2029");
        s += 3;
      } else {
        std::memcpy(out.at, s, length);
        out.at += length;
        s += length;
      }
      continue;
    }
    switch (c) {
      case '"':
        out.Put("\\\"");
        break;
      case '\\':
        out.Put("\\\\");
        break;
      case '\b':
        out.Put("\\b");
        break;
      case '\f':
        out.Put("\\f");
        break;
      case '\n':
        out.Put("\\n");
        break;
      case '\r':
        out.Put("\\r");
        break;
      case '\t':
        out.Put("\\t");
        break;
      default:
        out.Put("\\u00");
        *out.at++ = kHex[c >> 4];
        *out.at++ = kHex[c & 15];
    }
    ++s;
  }
  *out.at++ = '"';
}

void PutDouble(Buffer& out, double v) {
  if (!std::isfinite(v)) Fail("a float that is not finite");
  out.Reserve(32);
  const double magnitude = std::fabs(v);
  if (v == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    out.at = std::to_chars(out.at, out.end, v, std::chars_format::fixed).ptr;
    return;
  }
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific).ptr;
  std::string_view written(text, static_cast<size_t>(end - text));
  const size_t e = written.find('e');
  out.Put(written.substr(0, e + 2));  // mantissa, "e", sign
  std::string_view exponent = written.substr(e + 2);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out.Put(exponent);
}

bool Digits(const unsigned char* s, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// "YYYY-MM-DD HH:MM:SS[.fff][Z|+hh:mm]" (or with "T") as RFC 3339 with the
// fraction trimmed and "Z" for UTC: the forms the benchmark's table holds.
void PutTime(Buffer& out, const unsigned char* s, size_t size) {
  if (size < 19 || !Digits(s, 4) || s[4] != '-' || !Digits(s + 5, 2) || s[7] != '-' || !Digits(s + 8, 2) ||
      (s[10] != ' ' && s[10] != 'T') || !Digits(s + 11, 2) || s[13] != ':' || !Digits(s + 14, 2) || s[16] != ':' ||
      !Digits(s + 17, 2)) {
    Fail("a time text the lean encoder does not know");
  }
  out.Reserve(48);
  *out.at++ = '"';
  std::memcpy(out.at, s, 19);
  out.at[10] = 'T';
  out.at += 19;
  size_t i = 19;
  if (i < size && s[i] == '.') {
    size_t digits = 0;
    while (i + 1 + digits < size && s[i + 1 + digits] >= '0' && s[i + 1 + digits] <= '9') ++digits;
    size_t kept = std::min<size_t>(digits, 9);
    while (kept > 0 && s[i + kept] == '0') --kept;
    if (kept > 0) {
      *out.at++ = '.';
      std::memcpy(out.at, s + i + 1, kept);
      out.at += kept;
    }
    i += 1 + digits;
  }
  const std::string_view zone(reinterpret_cast<const char*>(s) + i, size - i);
  if (zone.empty() || zone == "Z" || zone == "+00:00" || zone == "-00:00") {
    *out.at++ = 'Z';
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
    out.Put(zone);
  } else {
    Fail("a time offset the lean encoder does not know");
  }
  *out.at++ = '"';
}

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

struct Options {
  std::string db, table, batches, url, cacert, capath, check;
  long per_commit = 20000;
};

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--db")
      options.db = value;
    else if (flag == "--table")
      options.table = value;
    else if (flag == "--batches")
      options.batches = value;
    else if (flag == "--commit")
      options.per_commit = std::atol(value);
    else if (flag == "--url")
      options.url = value;
    else if (flag == "--cacert")
      options.cacert = value;
    else if (flag == "--capath")
      options.capath = value;
    else if (flag == "--check")
      options.check = value;
    else
      Fail("unknown flag " + std::string(flag));
  }
  if (options.db.empty() || options.table.empty() || options.batches.empty() ||
      (options.check.empty() && options.url.empty())) {
    Fail(
        "usage: drain_floor --db DB --table TABLE --batches FILE [--commit ROWS] "
        "(--url URL [--cacert FILE | --capath DIR] | --check DIR)");
  }
  return options;
}

// A connection kept for every batch, as the program keeps one.
struct Poster {
  Poster(const Poster&) = delete;
  Poster& operator=(const Poster&) = delete;
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;

  explicit Poster(const Options& options) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    curl = curl_easy_init();
    if (!curl) Fail("curl_easy_init");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept:");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, options.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardBody);
    if (const char* proxy = std::getenv("HTTPS_PROXY")) curl_easy_setopt(curl, CURLOPT_PROXY, proxy);
    if (!options.capath.empty()) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
      curl_easy_setopt(curl, CURLOPT_CAPATH, options.capath.c_str());
    } else if (!options.cacert.empty()) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, options.cacert.c_str());
    }
  }
  ~Poster() {
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
  }

  void Post(std::string_view body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (const CURLcode code = curl_easy_perform(curl); code != CURLE_OK) Fail(curl_easy_strerror(code));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) Fail("status " + std::to_string(status));
  }
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  std::vector<long> batches;
  {
    std::ifstream in(options.batches);
    for (long rows; in >> rows;) batches.push_back(rows);
  }

  sqlite3* db = nullptr;
  Check(db, sqlite3_open_v2(options.db.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr), "open");
  sqlite3_stmt* stmt = nullptr;
  const std::string select = "SELECT rowid, * FROM \"" + options.table + "\" ORDER BY rowid";
  Check(db, sqlite3_prepare_v2(db, select.c_str(), -1, &stmt, nullptr), "prepare");

  // The members in ascending byte order of their keys, each with the text
  // that goes before its value, and the fixed "@table" member among them.
  struct Member {
    std::string key;
    int column;  // -1: the table's name
    bool time;
  };
  std::vector<Member> members = {{"@table", -1, false}};
  for (int i = 1; i < sqlite3_column_count(stmt); ++i) {
    const char* declared = sqlite3_column_decltype(stmt, i);
    const std::string type = declared ? declared : "";
    const bool time = strcasecmp(type.c_str(), "DATE") == 0 || strcasecmp(type.c_str(), "DATETIME") == 0 ||
                      strcasecmp(type.c_str(), "TIMESTAMP") == 0;
    members.push_back({sqlite3_column_name(stmt, i), i, time});
  }
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  std::vector<std::string> prefixes;
  std::string table_text;
  {
    Buffer scratch;
    PutString(scratch, reinterpret_cast<const unsigned char*>(options.table.data()), options.table.size());
    table_text = std::string(scratch.Text());
    for (size_t m = 0; m < members.size(); ++m) {
      scratch.at = scratch.begin;
      scratch.Put(m == 0 ? "{" : ",");
      PutString(scratch, reinterpret_cast<const unsigned char*>(members[m].key.data()), members[m].key.size());
      scratch.Put(":");
      prefixes.emplace_back(scratch.Text());
    }
    std::free(scratch.begin);
  }

  Buffer body;
  body.Reserve(12 << 20);  // the program's largest batch, and room to spare
  std::optional<Poster> poster;
  if (options.check.empty()) poster.emplace(options);
  unsigned long long encoded = 0;
  sqlite3_int64 first = 0, last = 0;
  long total = 0;
  int code = SQLITE_ROW;
  for (size_t b = 0; b < batches.size(); ++b) {
    body.at = body.begin;
    *body.at++ = '[';
    long in_batch = 0;
    while (in_batch < batches[b] && (code = sqlite3_step(stmt)) == SQLITE_ROW) {
      last = sqlite3_column_int64(stmt, 0);
      if (total++ == 0) first = last;
      if (in_batch++ > 0) *body.at++ = ',';
      for (size_t m = 0; m < members.size(); ++m) {
        body.Reserve(prefixes[m].size() + 32);
        body.Put(prefixes[m]);
        if (members[m].column < 0) {
          body.Reserve(table_text.size());
          body.Put(table_text);
          continue;
        }
        sqlite3_value* value = sqlite3_column_value(stmt, members[m].column);
        switch (sqlite3_value_type(value)) {
          case SQLITE_INTEGER:
            body.at = std::to_chars(body.at, body.end, sqlite3_value_int64(value)).ptr;
            break;
          case SQLITE_FLOAT:
            PutDouble(body, sqlite3_value_double(value));
            break;
          case SQLITE_TEXT: {
            const unsigned char* text = sqlite3_value_text(value);
            const auto size = static_cast<size_t>(sqlite3_value_bytes(value));
            if (members[m].time) {
              PutTime(body, text, size);
            } else {
              PutString(body, text, size);
            }
            break;
          }
          case SQLITE_NULL:
            body.Put("null");
            break;
          default:
            Fail("a value the lean encoder does not know");
        }
      }
      body.Reserve(2);
      *body.at++ = '}';
    }
    body.Reserve(1);
    *body.at++ = ']';
    encoded += static_cast<unsigned long long>(body.at - body.begin);
    if (poster) {
      poster->Post(body.Text());
    } else {
      const std::string saved = options.check + "/body-" + std::to_string(b + 1) + ".json";
      std::ifstream in(saved, std::ios::binary);
      const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (expected != body.Text()) Fail("batch " + std::to_string(b + 1) + " differs from " + saved);
    }
  }
  Check(db, code, "step");
  sqlite3_finalize(stmt);
  poster.reset();
  std::free(body.begin);

  if (options.check.empty()) {
    const std::string remove = "DELETE FROM \"" + options.table + "\" WHERE rowid BETWEEN ?1 AND ?2";
    Check(db, sqlite3_prepare_v2(db, remove.c_str(), -1, &stmt, nullptr), "prepare");
    for (sqlite3_int64 from = first; total > 0 && from <= last; from += options.per_commit) {
      Check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "begin");
      sqlite3_bind_int64(stmt, 1, from);
      sqlite3_bind_int64(stmt, 2, from + options.per_commit - 1);
      Check(db, sqlite3_step(stmt), "delete");
      sqlite3_reset(stmt);
      Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  std::printf("%ld rows in %zu batches, %llu bytes\n", total, batches.size(), encoded);
  return 0;
}
