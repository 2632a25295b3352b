#include "resume_offer.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "device_protocol.h"
#include "journal.h"
#include "operator_line.h"

// The fingerprint as the journal keeps it.
std::string fingerprint_text(std::uint64_t fingerprint) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(fingerprint));
  return text;
}

// One line from the operator: true for yes (the default, end of input too),
// false for an answer beginning with n; a Ctrl-C stops (the link marked).
bool ask_yes(connection& c, const char* question, bool* stopped) {
  std::printf("%s", question);
  std::fflush(stdout);
  char line[256];
  const operator_line read = read_operator_line(c, line, sizeof line);
  *stopped = read == operator_line::stopped;
  if (read == operator_line::end_of_input) std::printf("\n");
  return read == operator_line::end_of_input ||
         (read == operator_line::answered && line[0] != 'n' && line[0] != 'N');
}

// What the port's journal offers: the record to resume from, or 0 to start
// over (said why when there is a journal). Sets *stopped on a Ctrl-C.
unsigned offer_resume(connection& c, const char* port, const std::string& hash, unsigned total,
                      bool* stopped) {
  *stopped = false;
  fw_journal j;
  std::string why;
  switch (read_journal(port, &j, &why)) {
    case journal_found::none: return 0;
    case journal_found::unreadable:
      std::printf("The journal %s cannot be read (%s): this update starts over.\n",
                  journal_path(port).c_str(), why.c_str());
      return 0;
    case journal_found::read: break;
  }
  if (j.hash != hash || j.total != total) {
    std::printf(
        "The update of %s that stopped at record %u of %u on %s was of another file%s: "
        "this update starts over.\n",
        port, j.next, j.total, j.file.c_str(),
        j.hash != hash ? " or the file has changed since" : "");
    return 0;
  }
  char when[32] = "an unknown time";
  const std::time_t t = static_cast<std::time_t>(j.time);
  if (const std::tm* local = std::localtime(&t))
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", local);
  char question[400];
  std::snprintf(question, sizeof question,
                "An update of this file stopped at record %u of %u on %s; the %s may still be "
                "waiting for it. Resume from record %u (y), or start over (n)? [y]: ",
                j.next, j.total, when, DEV_PRODUCT, j.next);
  const bool yes = ask_yes(c, question, stopped);
  return yes && !*stopped ? j.next : 0;
}
