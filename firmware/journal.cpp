/*
 * Builds each port word's journal path in the state folder, writes an fw_journal as indented JSON,
 * and reads one back with kind and range checks. journal_keeper carries one update's journal:
 * reached rewrites the file, throttled to one write per 250 ms unless exact, and finished deletes
 * it. stopped_updates lists the folder's journal files by prefix and suffix and returns those that
 * parse.
 */
#include "journal.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#if defined(_WIN32)
#include <io.h>
#else
#include <dirent.h>
#endif

#include "state_folder.h"

namespace {

constexpr const char* JOURNAL_PREFIX = "firmware-";
constexpr const char* JOURNAL_SUFFIX = ".journal";

// A file name for any port word: its safe characters, then a fingerprint of
// the whole word, so that two words never share a journal.
std::string file_name_for(const std::string& port) {
  // Safe characters are kept and others become '_', so "a/b" and "a_b" give the same stem; the
  // hash covers every byte of the word, so their names still differ.
  std::string name = JOURNAL_PREFIX;
  std::uint32_t hash = 2166136261u;
  for (const char ch : port) {
    hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
    const bool safe = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                      (ch >= '0' && ch <= '9') || ch == '-' || ch == '.';
    // The 60-character cap counts the 9-character prefix, so at most 51 port characters show;
    // bytes beyond that still feed the hash.
    if (name.size() < 60) name += safe ? ch : '_';
  }
  char tail[16];
  // "-%08x" is always 9 characters plus a NUL, so the 16-byte buffer fits.
  std::snprintf(tail, sizeof tail, "-%08x", static_cast<unsigned>(hash));
  return name + tail + JOURNAL_SUFFIX;
}

std::string read_text(const std::string& path, bool* exists) {
  std::ifstream in(path, std::ios::binary);
  *exists = static_cast<bool>(in);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string journal_path(const std::string& port) {
  const std::string folder = user_state_folder();
  if (folder.empty()) return "";
#if defined(_WIN32)
  return folder + "\\" + file_name_for(port);
#else
  return folder + "/" + file_name_for(port);
#endif
}

std::string journal_text(const fw_journal& j) {
  const nlohmann::json doc = {{"port", j.port},   {"file", j.file}, {"hash", j.hash},
                              {"total", j.total}, {"next", j.next}, {"time", j.time}};
  return doc.dump(2) + "\n";
}

bool parse_journal(const std::string& text, fw_journal* out, std::string* why) {
  // With exceptions off, bad text yields a discarded value instead of throwing.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    *why = "not JSON";
    return false;
  }
  fw_journal j;
  const auto take_text = [&doc](const char* key, std::string* to) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_string()) return false;
    *to = it->get<std::string>();
    return true;
  };
  const auto take_number = [&doc](const char* key, std::int64_t* to) {
    const auto it = doc.find(key);
    if (it == doc.end() || !it->is_number_integer()) return false;
    *to = it->get<std::int64_t>();
    return true;
  };
  std::int64_t total = 0, next = 0;
  if (!take_text("port", &j.port) || !take_text("file", &j.file) || !take_text("hash", &j.hash) ||
      !take_number("total", &total) || !take_number("next", &next) ||
      !take_number("time", &j.time)) {
    *why = "a field is missing or of the wrong kind";
    return false;
  }
  // The total cap keeps both casts to unsigned lossless; next must lie within 1..total, so total 5
  // with next 6 is refused.
  if (total < 1 || total > 10000000 || next < 1 || next > total) {
    *why = "its record numbers do not fit together";
    return false;
  }
  j.total = static_cast<unsigned>(total);
  j.next = static_cast<unsigned>(next);
  *out = j;
  return true;
}

journal_found read_journal(const std::string& port, fw_journal* out, std::string* why) {
  const std::string path = journal_path(port);
  if (path.empty()) return journal_found::none;
  bool exists = false;
  const std::string text = read_text(path, &exists);
  if (!exists) return journal_found::none;
  if (!parse_journal(text, out, why)) return journal_found::unreadable;
  // The file name holds a cut and cleaned port word; this check refuses a journal whose full port
  // word differs.
  if (out->port != port) {
    *why = "it is another port's";
    return journal_found::unreadable;
  }
  return journal_found::read;
}

journal_keeper::journal_keeper(std::string port, std::string file, std::string hash,
                               unsigned total) {
  j_.port = std::move(port);
  j_.file = std::move(file);
  j_.hash = std::move(hash);
  j_.total = total;
  path_ = journal_path(j_.port);
  if (path_.empty()) {
    std::printf(
        "Warning: no state folder (no HOME): the update keeps no journal to resume from.\n");
    warned_ = true;
  }
}

void journal_keeper::reached(unsigned next, bool exact) {
  if (path_.empty()) return;
  // With pending_ set, the same next still goes through, so a deferred write is not lost by being
  // skipped.
  if (written_ && next == j_.next && !pending_) return;
  // Clamped to the total: with 40 records, a next of 41 is stored as 40.
  j_.next = next > j_.total ? j_.total : next;
  const auto now = std::chrono::steady_clock::now();
  // A deferred write only happens on a later call to reached; exact forces it now.
  if (written_ && !exact && now - last_write_ < std::chrono::milliseconds(250)) {
    pending_ = true;
    return;
  }
  pending_ = false;
  last_write_ = now;
  j_.time = static_cast<std::int64_t>(std::time(nullptr));
  const std::size_t slash = path_.find_last_of("/\\");
  // The folder is made only until a write succeeds; a failure leaves written_ false, so the next
  // call tries to make it again.
  if ((!written_ && !make_state_folder(path_.substr(0, slash))) ||
      !write_whole_file(path_, journal_text(j_))) {
    // warned_ keeps the warning to one per keeper, whatever the failure.
    if (!warned_)
      std::printf("\nWarning: cannot write the journal %s: the update goes on.\n", path_.c_str());
    warned_ = true;
    return;
  }
  written_ = true;
}

void journal_keeper::finished() {
  if (!path_.empty()) std::remove(path_.c_str());
  // Resetting written_ lets a later reached create the folder and write afresh.
  written_ = false;
}

std::vector<fw_journal> stopped_updates() {
  std::vector<fw_journal> found;
  const std::string folder = user_state_folder();
  if (folder.empty()) return found;
  std::vector<std::string> names;
#if defined(_WIN32)
  _finddata_t entry;
  const intptr_t h = _findfirst((folder + "\\firmware-*.journal").c_str(), &entry);
  if (h == -1) return found;
  do names.push_back(entry.name);
  while (_findnext(h, &entry) == 0);
  _findclose(h);
  const std::string separator = "\\";
#else
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return found;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    // The suffix ".journal" is 8 characters, hence the size test before comparing the name's tail.
    if (name.rfind(JOURNAL_PREFIX, 0) == 0 && name.size() > 8 &&
        name.compare(name.size() - 8, 8, JOURNAL_SUFFIX) == 0)
      names.push_back(name);
  }
  closedir(dir);
  const std::string separator = "/";
#endif
  for (const std::string& name : names) {
    bool exists = false;
    fw_journal j;
    std::string why;
    // A journal that cannot be read or parsed is left out with no message; its reason is
    // discarded.
    if (parse_journal(read_text(folder + separator + name, &exists), &j, &why)) found.push_back(j);
  }
  return found;
}
