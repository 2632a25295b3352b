/*
 * Finds the per-user folder where state is kept between runs, creates it, and writes files into it
 * whole. state_folder builds the path from the XDG_STATE_HOME and HOME values it is given, and
 * user_state_folder feeds it the process environment, or LOCALAPPDATA on Windows.
 * make_state_folder creates each prefix of that path in turn. write_whole_file writes a ".new"
 * sibling and renames it over the target, so its folder must already exist.
 */
#include "state_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

std::string state_folder(const char* xdg_state_home, const char* home) {
  // Only an absolute XDG_STATE_HOME counts: "/x" gives "/x/zentrohost", while "state" falls
  // through to HOME.
  if (xdg_state_home != nullptr && xdg_state_home[0] == '/')
    return std::string(xdg_state_home) + "/zentrohost";
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/zentrohost";
  return "";
}

std::string user_state_folder() {
#if defined(_WIN32)
  const char* local = std::getenv("LOCALAPPDATA");
  return local != nullptr && local[0] != '\0' ? std::string(local) + "\\zentrohost" : "";
#else
  return state_folder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
#endif
}

bool make_state_folder(const std::string& folder) {
  if (folder.empty()) return false;
  // Starting at 1 skips a leading '/'. Each separator, and the end, cuts one prefix, so "/a/b"
  // creates "/a" and then "/a/b"; EEXIST lets existing parents pass.
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/' && folder[at] != '\\') continue;
    const std::string part = folder.substr(0, at);
#if defined(_WIN32)
    if (_mkdir(part.c_str()) != 0 && errno != EEXIST) return false;
#else
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
#endif
  }
  return true;
}

bool write_whole_file(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".new";
#if defined(_WIN32)
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) {
    std::remove(temporary.c_str());
    return false;
  }
  // Windows renames over an existing file only once it is gone.
  std::remove(path.c_str());
#else
  // 0600 keeps the file private, and O_TRUNC drops any leftover from an earlier failed write.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write ends the loop instead of spinning, and is reported below as a short write.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 || done != text.size()) {
    // A short write that left errno at 0 reports EIO. The code is saved because unlink may change
    // errno.
    const int why = done != text.size() && errno == 0 ? EIO : errno;
    unlink(temporary.c_str());
    errno = why;
    return false;
  }
#endif
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // rename's errno is kept across the cleanup remove, so the caller sees why the rename failed.
    const int why = errno;
    std::remove(temporary.c_str());
    errno = why;
    return false;
  }
  return true;
}
